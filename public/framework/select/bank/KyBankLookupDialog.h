// What the exchange-bank, bank and opening-bank selection dialogs share: a
// bank number and a bank name as conditions and as the two columns of the
// answer, and a choice that comes back as the number(s) and the name(s) —
// in multiple selection the numbers joined by "/" and the names by ";".
#pragma once

#include "KyDialogParts.h"
#include "KyExport.h"
#include "KyLookupDialog.h"
#include "KyMessage.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRzEdit;

class KY_EXPORT TKyBankLookupDialog : public TKyLookupDialog {
  Q_OBJECT
public:
  // The chosen bank number(s) and name(s), set on confirmation.
  std::string BankNo;
  std::string BankName;

  TRzEdit* edtBankNo = nullptr;
  TRzEdit* edtBankName = nullptr;

protected:
  // aNoField / aNameField: the answer's fields of the number and the name.
  TKyBankLookupDialog(const char* aObjectName, const QString& aCaption, const std::string& aHelpKeyword,
                      int aConditionHeight, QString aNoField, QString aNameField);

  // The number and name fields at the given rows of the condition panel,
  // then the two grid columns.
  void AddBankFields(int aNoRow, int aNoPair, const QString& aNoLabel, int aNameRow, int aNamePair,
                     const QString& aNameLabel);
  // aNameWidth: the name column's width in multiple selection (single
  // selection adds colSelect's 60 pixels to it).
  void AddBankColumns(const QString& aNoCaption, const QString& aNameCaption, int aNameWidth);

  // At least one of number and name must be given: otherwise aMessage as
  // information and the focus on the number.
  bool RequireNoOrName(const char* aMessage);
  // The two text conditions, trimmed, as body fields "bank_no", "bank_name".
  void AddBankNoAndName(TKyXMLDoc& aDoc) const;

  void TakeResults(const std::vector<int>& aRows) override;
  int WidenedColumn() const override { return FNameColumn; }
  QWidget* FirstFocus() const override;

private:
  QString FNoField, FNameField;
  int FNameColumn = -1;
};

namespace ky {

// The loader shared by the three dialogs: a dialog of class Dialog for
// aMultiple, prepared further by aPrepare, shown modally as aGlobal; on
// confirmation aBankNo and aBankName take the choice and the result is 0,
// otherwise -1 with both left as they were. A failure to show it is
// reported with aLoadMessage.
template <class Dialog, class Prepare>
int RunBankSelect(Dialog*& aGlobal, const char* aLoadMessage, std::string& aBankNo, std::string& aBankName,
                  bool aMultiple, Prepare&& aPrepare) {
  return RunLookup(aGlobal, aLoadMessage, aMultiple, aPrepare, [&](Dialog& aDialog) {
    aBankNo = aDialog.BankNo;
    aBankName = aDialog.BankName;
  });
}

template <class Dialog>
int RunBankSelect(Dialog*& aGlobal, const char* aLoadMessage, std::string& aBankNo, std::string& aBankName,
                  bool aMultiple) {
  return RunBankSelect(aGlobal, aLoadMessage, aBankNo, aBankName, aMultiple, [](Dialog&) {});
}

} // namespace ky
