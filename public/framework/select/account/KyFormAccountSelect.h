// The account selection dialog: the corporation's accounts at this bank by
// number, currency, name, kind, corporation and product (trade "200079"),
// one or several taken into a TAccountInfo.
#pragma once

#include "KyAccountLookupDialog.h"
#include "KyExport.h"
#include "KyGlobalVariable.h"

class KY_EXPORT TfrmAccountSelect : public TKyAccountLookupDialog {
  Q_OBJECT
public:
  explicit TfrmAccountSelect(QWidget* aParent = nullptr);

  // The base start-up, then the caller's values: number and name, a fixed
  // currency, kind or corporation, the products its flag string allows.
  QString Init() override;

protected:
  QString InitErrorMessage() const override;
  std::string TradeCode() const override { return "200079"; }
  bool CheckCondition() override;
  void AddRequestFields(TKyXMLDoc& aDoc) override;
  // The fourteen account fields; ProductCode and ProductName come back
  // empty, the rest of the caller's record is kept.
  void TakeResults(const std::vector<int>& aRows) override;
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmAccountSelect* frmAccountSelect;

// The account dialog on aAccountInfo (the caller's values in, the choice
// out), one account or several (aMultiple). 0 when the user confirmed a
// choice, -1 otherwise (aAccountInfo unchanged).
KY_EXPORT int LoadAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple);
// The same, and aField's text := the chosen AccNo.
KY_EXPORT int LoadAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple);
KY_EXPORT int KyLoadAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple);
KY_EXPORT int KyLoadAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple);
