// The exchange-bank selection dialog: the local exchange banks by exchange
// number and name (trade 200030); one or, in multiple selection, several
// are taken.
#pragma once

#include "KyBankLookupDialog.h"
#include "KyExport.h"

#include <string>

class TRzEdit;

class KY_EXPORT TfrmExchBankSelect : public TKyBankLookupDialog {
  Q_OBJECT
public:
  TfrmExchBankSelect();

protected:
  std::string TradeCode() const override { return "200030"; }
  void AddRequestFields(TKyXMLDoc& aDoc) override { AddBankNoAndName(aDoc); }
  // The number or the name must be given.
  bool CheckCondition() override;
  std::string NothingChosenMessage() const override { return "请先选择交换行！"; }
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmExchBankSelect* frmExchBankSelect;

// The chosen exchange bank's number and name (in multiple selection the
// numbers joined by "/", the names by ";"). 0 when the user confirmed a
// choice, -1 otherwise (both strings unchanged).
KY_EXPORT int LoadExchBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple);
KY_EXPORT int KyLoadExchBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple);
// The same into a text field of the caller: hidden code := the number(s),
// text := the name(s).
KY_EXPORT int KyLoadExchBankSelect(TRzEdit* aField, bool aMultiple);
