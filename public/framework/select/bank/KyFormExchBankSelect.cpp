/*
 * Builds the exchange-bank dialog on the shared bank dialog. The number goes on condition row 0
 * and the name on row 1, the columns read BANK_NO and BANK_NAME from the answer, and a query needs
 * one of the two conditions. Each loader goes through LoadExchBankSelect, which passes
 * frmExchBankSelect to RunBankSelect as the dialog's global.
 */
#include "KyFormExchBankSelect.h"

#include "RzEdit.h"

TfrmExchBankSelect* frmExchBankSelect = nullptr;

TfrmExchBankSelect::TfrmExchBankSelect()
    : TKyBankLookupDialog("frmExchBankSelect", QStringLiteral("交换行选择"), "ExchBankSelect", 66,
                          QStringLiteral("BANK_NO"), QStringLiteral("BANK_NAME")) {
  AddBankFields(0, 0, QStringLiteral("交换行号:"), 1, 0, QStringLiteral("交换行名:"));
  AddBankColumns(QStringLiteral("交换行号"), QStringLiteral("交换行名"), 295);
}

bool TfrmExchBankSelect::CheckCondition() { return RequireNoOrName("交换行号、交换行名必须至少输入一项！"); }

int LoadExchBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple) {
  return ky::RunBankSelect(frmExchBankSelect, "加载交换行选择窗体出错！", aBankNo, aBankName, aMultiple);
}

int KyLoadExchBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple) {
  return LoadExchBankSelect(aBankNo, aBankName, aMultiple);
}

int KyLoadExchBankSelect(TRzEdit* aField, bool aMultiple) {
  return ky::SelectIntoField(
      aField, [&](std::string& aNo, std::string& aName) { return LoadExchBankSelect(aNo, aName, aMultiple); });
}
