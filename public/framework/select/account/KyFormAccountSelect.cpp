/*
 * Sets up the account dialog on the shared base. The constructor lays out the six common fields in
 * three rows of two and adds the shared columns. Init applies the caller's values and then the
 * flags of eleven product codes. The overrides check the lists, add product and corporation to the
 * request and take the results. Every Load function goes through ky::LoadAccountLookup on
 * frmAccountSelect.
 */
#include "KyFormAccountSelect.h"

#include "KyQtText.h"
#include "KyXMLDoc.h"
#include "RzButtonEdit.h"
#include "RzComboBox.h"
#include "RzEdit.h"

TfrmAccountSelect* frmAccountSelect = nullptr;

TfrmAccountSelect::TfrmAccountSelect(QWidget* aParent)
    : TKyAccountLookupDialog("frmAccountSelect", QStringLiteral("账户选择"), 634, 448, "AccountSelect", 93, aParent) {
  // Rows 0 to 2, two fields per row: number and currency, name and kind, corporation and product.
  AddAccountFields({0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, QStringLiteral("签约产品:"));
  AddShownColumns(280);
  AddFurtherColumns(QStringLiteral("BANKNAME"));
  AddCodeColumns();
}

QString TfrmAccountSelect::Init() {
  QString error = TKyLookupDialog::Init();
  if (!error.isEmpty()) return error;
  try {
    ApplyCallerValues();
    // Each code stands for the flag position of its number, for example "07" for the seventh
    // character.
    static const std::vector<QString> kFlagged = {
        QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"),
        QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08"),
        QStringLiteral("09"), QStringLiteral("10"), QStringLiteral("11")};
    ApplyProductFlags(kFlagged);
  } catch (const std::exception& e) {
    // An exception during start-up becomes the returned message after StartInitFailure has been
    // given it.
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
  }
  return error;
}

QString TfrmAccountSelect::InitErrorMessage() const { return QStringLiteral("初始化账户信息选择窗体出错！"); }

bool TfrmAccountSelect::CheckCondition() {
  // && stops at the first list without a selection, so the user is told of one list at a time,
  // currency first.
  return Selected(cbbCurrType, "请先选择币种！") && Selected(cbbAccKind, "请先选择账户种类！") &&
         Selected(cbbProduct, "请先选择签约产品！");
}

void TfrmAccountSelect::AddRequestFields(TKyXMLDoc& aDoc) {
  AddCommonFields(aDoc);
  aDoc.AppendChildNode("body", "product_type", ky::S(cbbProduct->Value()));
  aDoc.AppendChildNode("body", "vela_corp_no", ky::S(edtCorpName->Value()));
}

void TfrmAccountSelect::TakeResults(const std::vector<int>& aRows) {
  TakeAccountResults(aRows, QStringLiteral("BANKNAME"));
  // The product fields are emptied, so the caller's flag string does not come back with the chosen
  // accounts.
  AccountInfo.ProductCode.clear();
  AccountInfo.ProductName.clear();
}

int LoadAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple) {
  return ky::LoadAccountLookup(frmAccountSelect, "加载账户信息选择窗体出错！", nullptr, aAccountInfo, aMultiple);
}

int LoadAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple) {
  return ky::LoadAccountLookup(frmAccountSelect, "加载账户信息选择窗体出错！", aField, aAccountInfo, aMultiple);
}

int KyLoadAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple) { return LoadAccountSelect(aAccountInfo, aMultiple); }

int KyLoadAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple) {
  return LoadAccountSelect(aField, aAccountInfo, aMultiple);
}
