// The code selector: an editable drop-down over two parallel lists, codes
// and names (accounts and their names, funds and theirs). The list shows
// each entry as code + ItemSplit + name; the user types into the edit to
// narrow the list to the entries whose code or name contains what he typed
// (ignoring case) and picks one. Once picked, the edit shows the entry's
// code (ShowCode, the default) or its name, and Value gives the code.
//
// The code part and the name part each have an input restriction
// (CodeLimitType/CodeLimitText, LimitType/LimitText): the control's own
// clean-up removes the refused characters from the lists, and the edit
// refuses them as they are typed. Fit for lists of a few thousand entries:
// lists are set in one step, and narrowing is done by the drop-down's filter
// model, not by rebuilding the list.
#pragma once

#include "KyExport.h"
#include "RzEdit.h"

#include <QComboBox>
#include <QString>
#include <QStringList>

class QCompleter;

class KY_EXPORT TKyCodeSelect : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(QString Value READ Value)
  Q_PROPERTY(int LimitType READ LimitType WRITE SetLimitType)
  Q_PROPERTY(QString LimitText READ LimitText WRITE SetLimitText)
  Q_PROPERTY(int CodeLimitType READ CodeLimitType WRITE SetCodeLimitType)
  Q_PROPERTY(QString CodeLimitText READ CodeLimitText WRITE SetCodeLimitText)
  Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
  Q_PROPERTY(int Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool ShowCode READ ShowCode WRITE SetShowCode)
  Q_PROPERTY(QString ItemSplit READ ItemSplit WRITE SetItemSplit)
  Q_PROPERTY(QString ItemKeyValue READ ItemKeyValue WRITE SetItemKeyValue)
  Q_PROPERTY(QString EncryptValue READ EncryptValue WRITE SetEncryptValue)

public:
  explicit TKyCodeSelect(QWidget* aParent = nullptr);

  // The two lists, parallel. SetLists replaces both; a name missing at the
  // end of a shorter name list reads as "", codes missing at the end of a
  // shorter code list as "".
  QStringList Codes() const { return FCodes; }
  QStringList Names() const { return FNames; }
  void SetLists(const QStringList& aCodes, const QStringList& aNames);
  // Appends one entry to both lists.
  void AddCode(const QString& aCode, const QString& aName);
  // Empties both lists and the edit.
  void ClearLists();
  int Count() const { return static_cast<int>(FCodes.size()); }

  // The edit's text.
  QString Text() const { return currentText(); }
  // Sets the edit's text; an entry whose code (or else name) it is becomes
  // the selected one.
  void SetText(const QString& aText);
  // The code of what the edit names: the selected entry while the edit
  // shows it, else the entry whose code, or else whose name, the edit holds;
  // "" when it names none.
  QString Value() const;
  // Selects the entry with code aCode; false (nothing changed) when none.
  bool SetValue(const QString& aCode);

  int LimitType() const { return FLimitType; }
  void SetLimitType(int a);
  QString LimitText() const { return FLimitText; }
  void SetLimitText(const QString& a);
  int CodeLimitType() const { return FCodeLimitType; }
  void SetCodeLimitType(int a) { FCodeLimitType = a; }
  QString CodeLimitText() const { return FCodeLimitText; }
  void SetCodeLimitText(const QString& a) { FCodeLimitText = a; }
  // The longest text the edit takes; 0 means no limit.
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int a);
  // Text alignment of the edit: 0 left, 1 right, 2 centre.
  int Alignment() const { return FAlignment; }
  void SetAlignment(int a);
  bool ShowCode() const { return FShowCode; }
  void SetShowCode(bool a) { FShowCode = a; }
  // Between code and name in the drop-down's entries; " - " unless changed.
  QString ItemSplit() const { return FItemSplit; }
  void SetItemSplit(const QString& a);

  // The public-code type the form fills the lists from ("" for none).
  QString ItemKeyValue() const { return FItemKeyValue; }
  void SetItemKeyValue(const QString& a) { FItemKeyValue = a; }
  // The enciphered copy of the code, kept for the form's protected values.
  QString EncryptValue() const { return FEncryptValue; }
  void SetEncryptValue(const QString& a) { FEncryptValue = a; }

  // The control's own clean-up: removes the refused characters from every
  // code (CodeLimitType) and every name (LimitType), and from the edit.
  void RemoveInvalidChars();

  // The narrowing of the list as the user types (for tests and forms that
  // want to look at what is offered).
  QCompleter* Completer() const { return FCompleter; }

private:
  void Rebuild();
  void Pick(int aRow);
  QString EditTextFor(int aRow) const;
  int FindRow(const QString& aText) const;

  QStringList FCodes;
  QStringList FNames;
  QCompleter* FCompleter = nullptr;
  TRzEdit* FEdit = nullptr;
  int FLimitType = ltNoLimit;
  QString FLimitText;
  int FCodeLimitType = ltNoLimit;
  QString FCodeLimitText;
  int FMaxLength = 0;
  int FAlignment = 0;
  bool FShowCode = true;
  QString FItemSplit = QStringLiteral(" - ");
  QString FItemKeyValue;
  QString FEncryptValue;
};
