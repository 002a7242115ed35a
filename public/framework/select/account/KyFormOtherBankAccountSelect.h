// The cross-bank account selection dialog: the corporation's accounts at
// other banks by number, currency, name, bank, kind, nature, corporation and
// product (trade "200790"), one or several taken into a TAccountInfo with
// the products each account is signed up for.
#pragma once

#include "KyAccountLookupDialog.h"
#include "KyExport.h"
#include "KyGlobalVariable.h"

class KY_EXPORT TfrmOtherBankAccountSelect : public TKyAccountLookupDialog {
  Q_OBJECT
public:
  explicit TfrmOtherBankAccountSelect(QWidget* aParent = nullptr);

  TRzComboBox* cbbBank = nullptr;    // "所属银行:"
  TRzComboBox* cbbAccType = nullptr; // "账户性质:"
  int colProductName = -1;           // "签约产品", filled from the flags

  // The base start-up; the product list cut to the cross-bank product; then
  // the caller's values, a fixed nature or bank among them.
  QString Init() override;

protected:
  QString InitErrorMessage() const override;
  std::string TradeCode() const override { return "200790"; }
  bool CheckCondition() override;
  void AddRequestFields(TKyXMLDoc& aDoc) override;
  // Every row's "签约产品" from its flags, then the first row current.
  void AfterQuery() override;
  // The fourteen account fields, and ProductCode (the flag strings),
  // ProductName (each account's products), OtherBankCode, OtherBankName:
  // several of these four joined by "/".
  void TakeResults(const std::vector<int>& aRows) override;
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmOtherBankAccountSelect* frmOtherBankAccountSelect;

// The cross-bank account dialog on aAccountInfo (the caller's values in, the
// choice out). 0 when the user confirmed a choice, -1 otherwise
// (aAccountInfo unchanged).
KY_EXPORT int LoadOtherBankAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple);
// The same, and aField's text := the chosen AccNo.
KY_EXPORT int LoadOtherBankAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple);
KY_EXPORT int KyLoadOtherBankAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple);
KY_EXPORT int KyLoadOtherBankAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple);
