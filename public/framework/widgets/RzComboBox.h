// The combo box of the forms: beside every item it keeps the item's code
// value (the public code behind the text shown), so that a form reads the
// code of the chosen entry while the user reads its name. Filled from the
// public-code table of the type in ItemKeyValue, optionally preceded by an
// "all" entry and optionally showing each code before its text.
#pragma once

#include "KyExport.h"
#include "RzEdit.h"

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class KY_EXPORT TRzComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QString ItemKeyValue READ ItemKeyValue WRITE SetItemKeyValue)
  Q_PROPERTY(bool ItemShowAll READ ItemShowAll WRITE SetItemShowAll)
  Q_PROPERTY(QString ItemAllText READ ItemAllText WRITE SetItemAllText)
  Q_PROPERTY(bool ItemShowCode READ ItemShowCode WRITE SetItemShowCode)
  Q_PROPERTY(QString ItemSplit READ ItemSplit WRITE SetItemSplit)
  Q_PROPERTY(int LimitType READ LimitType WRITE SetLimitType)
  Q_PROPERTY(QString LimitText READ LimitText WRITE SetLimitText)

public:
  explicit TRzComboBox(QWidget* aParent = nullptr);

  // The public-code type the list is filled from ("" for none).
  QString ItemKeyValue() const { return FItemKeyValue; }
  void SetItemKeyValue(const QString& a) { FItemKeyValue = a; }
  bool ItemShowAll() const { return FItemShowAll; }
  void SetItemShowAll(bool a) { FItemShowAll = a; }
  QString ItemAllText() const { return FItemAllText; }
  void SetItemAllText(const QString& a) { FItemAllText = a; }
  bool ItemShowCode() const { return FItemShowCode; }
  void SetItemShowCode(bool a) { FItemShowCode = a; }
  // Joins code and text when ItemShowCode is set; "-" unless changed, the
  // separator KyUnPackDataValue / KyUnPackDataText take apart again.
  QString ItemSplit() const { return FItemSplit; }
  void SetItemSplit(const QString& a) { FItemSplit = a; }

  // Restriction of the typed text of an editable combo box, and of the item
  // texts by the clean-up below. Make the combo box editable first: the
  // restriction is handed to its edit when it is set.
  int LimitType() const { return FLimitType; }
  void SetLimitType(int a);
  QString LimitText() const { return FLimitText; }
  void SetLimitText(const QString& a);
  // The longest typed text of an editable combo box; 0 means no limit.
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int a);

  // The enciphered copies of the code values and of the item texts that
  // KyEncryptFormData keeps in the control.
  QStringList EncryptValues() const { return FEncryptValues; }
  void SetEncryptValues(const QStringList& a) { FEncryptValues = a; }
  QStringList EncryptItems() const { return FEncryptItems; }
  void SetEncryptItems(const QStringList& a) { FEncryptItems = a; }

  // Items and their code values always move together: every way of adding
  // an item adds its value ("" when none is given).
  void AddItemValue(const QString& aText, const QString& aValue);
  void InsertItemValue(int aIndex, const QString& aText, const QString& aValue);
  // One code of a public-code list: shown as code + ItemSplit + text with
  // ItemShowCode, else as the text; its value is the code.
  void AddCodeItem(const QString& aCode, const QString& aText);
  // The "all" entry: ItemAllText with an empty value.
  void AddAllItem() { AddItemValue(FItemAllText, QString()); }
  // Clears the items and the values.
  void ClearItems() { clear(); }
  // Clears, adds the "all" entry when ItemShowAll is set, then one entry per
  // (code, text) pair; cleans the texts and selects the first entry.
  void FillCodeItems(const std::vector<std::pair<QString, QString>>& aCodes);

  QString ItemValue(int aIndex) const;
  QStringList Values() const;
  // The code value of the selected entry ("" when none is selected).
  QString Value() const { return ItemValue(currentIndex()); }
  // Selects the first entry whose value is aValue; false when there is none
  // (the selection is then left as it was).
  bool SetValue(const QString& aValue);

  // The control's own clean-up: removes the refused characters from every
  // item text and from the typed text.
  void RemoveInvalidChars();

  // Read-only: the list cannot be opened and the selection does not change
  // by keyboard or wheel, but the control still shows its entry and takes
  // the focus; the program still selects entries. Forms go through
  // ky::SetControlReadOnly, which also paints the read-only colour.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool a);

  void showPopup() override;

protected:
  void keyPressEvent(QKeyEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;

private:
  QString FilterText(const QString& aText) const;
  void SyncEditLimit();

  QString FItemKeyValue;
  bool FItemShowAll = false;
  QString FItemAllText;
  bool FItemShowCode = false;
  QString FItemSplit = QStringLiteral("-");
  int FLimitType = ltNoLimit;
  QString FLimitText;
  bool FReadOnly = false;
  int FMaxLength = 0;
  QStringList FEncryptValues;
  QStringList FEncryptItems;
};
