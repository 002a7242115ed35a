/*
 * Sets up the cross-bank account dialog. Beside the shared fields it adds bank and nature lists, a
 * shown bank column, a hidden "签约产品" column, and hidden flag and bank-code columns. Init cuts the
 * product list to the cross-bank product before the caller's values and flags are applied.
 * CheckCondition, AddRequestFields and TakeResults extend the shared query and results with
 * nature, bank and products. After each query, AfterQuery turns every row's VELA_KINDSFLAG into
 * product names in colProductName, and TakeResults reads them back.
 */
#include "KyFormOtherBankAccountSelect.h"

#include "KyModuleLookup.h"
#include "KyQtText.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"
#include "RzButtonEdit.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <cstdio>

TfrmOtherBankAccountSelect* frmOtherBankAccountSelect = nullptr;

namespace {

// The one product the cross-bank dialog offers, and its flag position.
const QString kCrossBankProduct = QStringLiteral("10");
// AfterQuery names products only from the first ten flag characters; later characters are ignored.
constexpr int kProductPositions = 10;

} // namespace

TfrmOtherBankAccountSelect::TfrmOtherBankAccountSelect(QWidget* aParent)
    : TKyAccountLookupDialog("frmOtherBankAccountSelect", QStringLiteral("跨行账户选择"), 747, 551,
                             "OtherBankAccountSelect", 120, aParent) {
  // Kind moves to row 2 and the corporation to row 3, which leaves pair 1 of rows 1 and 2 free for
  // the bank and nature lists.
  AddAccountFields({0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, QStringLiteral("产品类型:"));
  cbbBank = AddCodeList(1, 1, QStringLiteral("所属银行:"), "cbbBank", "198", QStringLiteral("全  部"));
  cbbAccType = AddCodeList(2, 1, QStringLiteral("账户性质:"), "cbbAccType", "26", QStringLiteral("全  部"));
  // The one list in the column of the long text fields keeps a list's width.
  cbbAccKind->setMaximumWidth(150);
  // Tab order as the fields read, row by row.
  setTabOrder(edtAccNo, cbbCurrType);
  setTabOrder(cbbCurrType, edtAccName);
  setTabOrder(edtAccName, cbbBank);
  setTabOrder(cbbBank, cbbAccKind);
  setTabOrder(cbbAccKind, cbbAccType);
  setTabOrder(cbbAccType, edtCorpName);
  setTabOrder(edtCorpName, cbbProduct);

  AddShownColumns(270);
  AddColumn(QStringLiteral("所属银行"), QStringLiteral("BANK_CODE"), 120, QStringLiteral("198"));
  AddFurtherColumns(QStringLiteral("BANK_NAME"));
  // The index is kept so AfterQuery can write each row's names straight into this column.
  colProductName = AddFurtherColumn(QStringLiteral("签约产品"), QStringLiteral("PRODUCT_NAMES"), 200);
  AddCodeColumns();
  // Each row's flag string, read by field name in AfterQuery and TakeResults.
  AddColumn(QString(), QStringLiteral("VELA_KINDSFLAG"), 0);
  AddColumn(QString(), QStringLiteral("BANK_CODE"), 0);
}

QString TfrmOtherBankAccountSelect::Init() {
  QString error = TKyLookupDialog::Init();
  if (!error.isEmpty()) return error;
  try {
    // Done first, so ApplyCallerValues and ApplyProductFlags work on a list holding only the
    // code-less entry and "10".
    ReduceList(*cbbProduct, [](const QString& aCode) { return aCode.isEmpty() || aCode == kCrossBankProduct; });
    ApplyCallerValues();
    if (const QString type = ky::Q(ky::Trim(AccountInfo.AccTypeCode)); !type.isEmpty())
      ReduceList(*cbbAccType, [&](const QString& aCode) { return aCode == type; });
    if (const QString bank = ky::Q(ky::Trim(AccountInfo.OtherBankCode)); !bank.isEmpty())
      ReduceList(*cbbBank, [&](const QString& aCode) { return aCode == bank; });
    // "10" is the only flagged code, so it stays only when the flags have '1' at position 10, as
    // in "0000000001"; flags with no '1' leave both entries.
    ApplyProductFlags({kCrossBankProduct});
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
  }
  return error;
}

QString TfrmOtherBankAccountSelect::InitErrorMessage() const {
  return QStringLiteral("初始化跨行账户信息选择窗体出错！");
}

bool TfrmOtherBankAccountSelect::CheckCondition() {
  // A hidden bank list is not required to have a selection.
  return Selected(cbbCurrType, "请先选择币种！") &&
         (cbbBank->isHidden() || Selected(cbbBank, "请先选择所属银行！")) &&
         Selected(cbbAccKind, "请先选择账户种类！") && Selected(cbbAccType, "请先选择账户性质！") &&
         Selected(cbbProduct, "请先选择产品类型！");
}

void TfrmOtherBankAccountSelect::AddRequestFields(TKyXMLDoc& aDoc) {
  AddCommonFields(aDoc);
  aDoc.AppendChildNode("body", "ac_type", ky::S(cbbAccType->Value()));
  aDoc.AppendChildNode("body", "product_type", ky::S(cbbProduct->Value()));
  aDoc.AppendChildNode("body", "bank_code", ky::S(cbbBank->Value()));
  aDoc.AppendChildNode("body", "vela_corp_no", ky::S(edtCorpName->Value()));
}

void TfrmOtherBankAccountSelect::AfterQuery() {
  grdList->BeginUpdate();
  // Example: flags "0100000001" set k=2 and k=10, which gives codes "02" and "10" and their two
  // names joined by ';'.
  for (int r = 0; r < grdList->RowCount(); ++r) {
    const std::string flags = Cell(r, QStringLiteral("VELA_KINDSFLAG"));
    std::string names;
    for (int k = 1; k <= kProductPositions && k <= static_cast<int>(flags.size()); ++k) {
      if (flags[static_cast<std::size_t>(k - 1)] != '1') continue;
      char code[4];
      // k is at most 10, so "%02d" writes two digits and the terminator into the four-byte buffer.
      std::snprintf(code, sizeof code, "%02d", k);
      names += KyGetPubCodeText("78", code) + ";";
    }
    if (!names.empty()) names.pop_back();
    grdList->SetCellText(r, colProductName, ky::Q(names));
  }
  grdList->EndUpdate();
  // The base step runs after the names are filled in, so it sees the complete column.
  TKyAccountLookupDialog::AfterQuery();
}

void TfrmOtherBankAccountSelect::TakeResults(const std::vector<int>& aRows) {
  TakeAccountResults(aRows, QStringLiteral("BANK_NAME"));
  // Each row's flag string and names stay whole, with rows separated by '/'; inside a row, the
  // names keep their own ';'.
  AccountInfo.ProductCode = Joined(aRows, QStringLiteral("VELA_KINDSFLAG"), '/');
  AccountInfo.ProductName = Joined(aRows, QStringLiteral("PRODUCT_NAMES"), '/');
  AccountInfo.OtherBankCode = Joined(aRows, QStringLiteral("BANK_CODE"), '/');
  // Bank names are looked up per BANK_CODE and joined by '/', unlike the shared name fields.
  AccountInfo.OtherBankName = JoinedNames(aRows, QStringLiteral("BANK_CODE"), "198", '/');
}

int LoadOtherBankAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple) {
  return ky::LoadAccountLookup(frmOtherBankAccountSelect, "加载跨行账户信息选择窗体出错！", nullptr, aAccountInfo, aMultiple);
}

int LoadOtherBankAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple) {
  return ky::LoadAccountLookup(frmOtherBankAccountSelect, "加载跨行账户信息选择窗体出错！", aField, aAccountInfo, aMultiple);
}

int KyLoadOtherBankAccountSelect(TAccountInfo& aAccountInfo, bool aMultiple) { return LoadOtherBankAccountSelect(aAccountInfo, aMultiple); }

int KyLoadOtherBankAccountSelect(TRzEdit* aField, TAccountInfo& aAccountInfo, bool aMultiple) {
  return LoadOtherBankAccountSelect(aField, aAccountInfo, aMultiple);
}
