// The list box of the forms: beside every item it keeps the item's code
// value (the public code behind the text shown). Filled from the public-code
// table of the type in ItemKeyValue, optionally preceded by an "all" entry
// and optionally showing each code before its text, joined by ItemSplit.
#pragma once

#include "KyExport.h"

#include <QListWidget>
#include <QString>
#include <QStringList>

class KY_EXPORT TRzListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QString ItemKeyValue READ ItemKeyValue WRITE SetItemKeyValue)
  Q_PROPERTY(bool ItemShowAll READ ItemShowAll WRITE SetItemShowAll)
  Q_PROPERTY(QString ItemAllText READ ItemAllText WRITE SetItemAllText)
  Q_PROPERTY(bool ItemShowCode READ ItemShowCode WRITE SetItemShowCode)
  Q_PROPERTY(QString ItemSplit READ ItemSplit WRITE SetItemSplit)

public:
  explicit TRzListBox(QWidget* aParent = nullptr);

  // The public-code type the list is filled from ("" for none).
  QString ItemKeyValue() const { return FItemKeyValue; }
  void SetItemKeyValue(const QString& a) { FItemKeyValue = a; }
  bool ItemShowAll() const { return FItemShowAll; }
  void SetItemShowAll(bool a) { FItemShowAll = a; }
  QString ItemAllText() const { return FItemAllText; }
  void SetItemAllText(const QString& a) { FItemAllText = a; }
  bool ItemShowCode() const { return FItemShowCode; }
  void SetItemShowCode(bool a) { FItemShowCode = a; }
  // Joins code and text when the code is shown; "-" unless changed, as in
  // the combo box.
  QString ItemSplit() const { return FItemSplit; }
  void SetItemSplit(const QString& a) { FItemSplit = a; }

  // Items and their code values move together: each item carries its own
  // value ("" when none was given), so no insertion or removal can shift
  // the values against the texts.
  void AddItemValue(const QString& aText, const QString& aValue = QString());
  // Clears the items and their values.
  void ClearItems() { clear(); }
  QStringList Items() const;
  QString ItemValue(int aIndex) const;
  void SetItemValue(int aIndex, const QString& aValue);
  // One value per item, in item order.
  QStringList Values() const;
  // The code value of the current item ("" when there is none).
  QString Value() const { return ItemValue(currentRow()); }

  // Clears, adds the "all" entry (aAllText, empty value) when aShowAll, then
  // per (code, text) the text, or code + ItemSplit + text with aShowCode,
  // valued with the code; the first entry becomes current.
  void FillCodeItems(const QStringList& aCodes, const QStringList& aTexts, bool aShowAll, const QString& aAllText,
                     bool aShowCode);

protected:
  // The item for a new entry; the check list makes it checkable.
  virtual QListWidgetItem* NewItem(const QString& aText);

private:
  QString FItemKeyValue;
  bool FItemShowAll = false;
  QString FItemAllText;
  bool FItemShowCode = false;
  QString FItemSplit = QStringLiteral("-");
};
