/*
 * Sets up the bank selection dialog on the bank look-up base, with the number field on the first
 * row, the name field on the second and a 275-wide name column. Its query needs a number or a
 * name. The loaders run it through ky::RunBankSelect, holding it in frmNetBankSelect, and the
 * field overload goes through ky::SelectIntoField.
 */
#include "KyFormNetBankSelect.h"

#include "RzEdit.h"

TfrmNetBankSelect* frmNetBankSelect = nullptr;

TfrmNetBankSelect::TfrmNetBankSelect()
    : TKyBankLookupDialog("frmNetBankSelect", QStringLiteral("银行选择"), "NetBankSelect", 66,
                          QStringLiteral("BANK_NO"), QStringLiteral("BANK_NAME")) {
  AddBankFields(0, 0, QStringLiteral("行    号:"), 1, 0, QStringLiteral("行    名:"));
  // Narrow enough that the widened name column of single selection
  // still fits beside the vertical scroll bar.
  AddBankColumns(QStringLiteral("行号"), QStringLiteral("行名"), 275);
}

// RequireNoOrName shows the message when both fields are empty. The tests show that a name of only
// spaces counts as empty.
bool TfrmNetBankSelect::CheckCondition() { return RequireNoOrName("行号、行名必须至少输入一项！"); }

int LoadNetBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple) {
  // Returns 0 once a choice is confirmed. Closing the dialog gives -1, and the caller's strings
  // are left as they were.
  return ky::RunBankSelect(frmNetBankSelect, "加载银行选择窗体出错！", aBankNo, aBankName, aMultiple);
}

int KyLoadNetBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple) {
  return LoadNetBankSelect(aBankNo, aBankName, aMultiple);
}

int KyLoadNetBankSelect(TRzEdit* aField, bool aMultiple) {
  return ky::SelectIntoField(
      aField, [&](std::string& aNo, std::string& aName) { return LoadNetBankSelect(aNo, aName, aMultiple); });
}
