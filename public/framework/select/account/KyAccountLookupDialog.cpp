/*
 * Builds and runs what the two account dialogs share: condition fields placed on the base dialog's
 * grid, result columns in three groups, start-up values taken from AccountInfo, the common request
 * body fields, and the write-back of the chosen rows. A subclass constructor calls
 * AddAccountFields and then the column adders in order. Its Init calls ApplyCallerValues before
 * ApplyProductFlags. Its query and confirm overrides call Selected, AddCommonFields and
 * TakeAccountResults. The corporation field keeps a code in its value beside the name it shows,
 * and the requests send that value, not the text. AccountInfo is both input and output: on
 * confirmation TakeAccountResults overwrites its account fields.
 */
#include "KyAccountLookupDialog.h"

#include "KyFormCorprationSelect.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyModuleLookup.h"
#include "KyQtText.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"
#include "RzButtonEdit.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QAction>

#include <algorithm>

namespace {

// Label of the leading entry that each code list here is given.
const QString kAllText = QStringLiteral("全  部");

} // namespace

// ---- Condition fields ------------------------------------------------------

void TKyAccountLookupDialog::AddAccountFields(Place aAccNo, Place aCurrType, Place aAccName, Place aAccKind,
                                              Place aCorp, Place aProduct, const QString& aProductLabel) {
  edtAccNo = AddTextField(aAccNo.Row, aAccNo.Pair, QStringLiteral("账    号:"), "edtAccNo", 35);
  cbbCurrType = AddCodeList(aCurrType.Row, aCurrType.Pair, QStringLiteral("币    种:"), "cbbCurrType", "12", kAllText);
  edtAccName = AddTextField(aAccName.Row, aAccName.Pair, QStringLiteral("户    名:"), "edtAccName", 70);
  cbbAccKind = AddCodeList(aAccKind.Row, aAccKind.Pair, QStringLiteral("账户种类:"), "cbbAccKind", "25", kAllText);
  edtCorpName = AddFindField(aCorp.Row, aCorp.Pair, QStringLiteral("所属企业:"), "edtCorpName", 70);
  cbbProduct = AddCodeList(aProduct.Row, aProduct.Pair, aProductLabel, "cbbProduct", "78", kAllText);

  // Every edit runs edtCorpNameChange, so erasing the name also drops the corporation code that
  // the request would send.
  connect(edtCorpName, &QLineEdit::textChanged, this, [this] { edtCorpNameChange(); });
  // The button and Alt+Down (the field's own key, off while the corporation
  // is fixed) open the corporations.
  connect(edtCorpName, &TRzButtonEdit::ButtonClick, this, [this] { edtCorpNameAltBtnClick(); });
}

void TKyAccountLookupDialog::edtCorpNameChange() {
  // Only a blank text clears the value; a typed name that was not picked in the corporation dialog
  // leaves the earlier code in place.
  if (edtCorpName->text().trimmed().isEmpty()) edtCorpName->SetValue(QString());
}

void TKyAccountLookupDialog::edtCorpNameAltBtnClick() { KyLoadCorprationSelect(edtCorpName, false); }

// ---- Grid columns ----------------------------------------------------------

void TKyAccountLookupDialog::AddShownColumns(int aNameWidth) {
  AddColumn(QStringLiteral("账号"), QStringLiteral("ACNO"), 200);
  AddColumn(QStringLiteral("币种"), QStringLiteral("CUR_CODE"), 70, QStringLiteral("12"));
  AddColumn(QStringLiteral("户名"), QStringLiteral("ACNAME"), aNameWidth);
}

int TKyAccountLookupDialog::AddFurtherColumn(const QString& aCaption, const QString& aField, int aWidth,
                                             const QString& aCodeType) {
  const int col = AddColumn(aCaption, aField, aWidth, aCodeType);
  // The column is taken by value, so the hidden flag takes effect only once SetColumn writes it
  // back.
  TNxColumn column = grdList->Column(col);
  column.Visible = false;
  grdList->SetColumn(col, column);
  return col;
}

void TKyAccountLookupDialog::AddFurtherColumns(const QString& aBankNameField) {
  AddFurtherColumn(QStringLiteral("所属企业"), QStringLiteral("CORP_CN_NAME"), 200);
  AddFurtherColumn(QStringLiteral("开户机构"), QStringLiteral("ORG_NAME"), 150);
  AddFurtherColumn(QStringLiteral("开户行号"), QStringLiteral("BANK_NO"), 100);
  AddFurtherColumn(QStringLiteral("开户行名"), aBankNameField, 150);
  AddFurtherColumn(QStringLiteral("账户种类"), QStringLiteral("ACNO_KIND"), 100, QStringLiteral("25"));
  AddFurtherColumn(QStringLiteral("账户性质"), QStringLiteral("ACNO_TYPE"), 100, QStringLiteral("26"));
}

// Width 0 and no caption: these columns hold raw codes that TakeAccountResults reads back, such as
// VELA_CORP_NO and ORG_CODE.
void TKyAccountLookupDialog::AddCodeColumns() {
  for (const char* field : {"CUR_CODE", "VELA_CORP_NO", "ORG_CODE", "ACNO_KIND", "ACNO_TYPE"})
    AddColumn(QString(), QString::fromLatin1(field), 0);
}

// ---- Start-up --------------------------------------------------------------

void TKyAccountLookupDialog::ApplyCallerValues() {
  edtAccNo->setText(ky::Q(AccountInfo.AccNo));
  edtAccName->setText(ky::Q(AccountInfo.AccName));
  // A caller's currency narrows the list to that one code, so the user cannot query another;
  // trimming makes a blank code count as none.
  if (const QString curr = ky::Q(ky::Trim(AccountInfo.CurrCode)); !curr.isEmpty())
    ReduceList(*cbbCurrType, [&](const QString& aCode) { return aCode == curr; });
  if (const QString kind = ky::Q(ky::Trim(AccountInfo.AccKindCode)); !kind.isEmpty())
    ReduceList(*cbbAccKind, [&](const QString& aCode) { return aCode == kind; });
  // TrimView makes a CorpCode of only spaces count as none, which leaves the field open.
  if (!ky::TrimView(AccountInfo.CorpCode).empty()) {
    // The caller's corporation: fixed, nothing to look up.
    edtCorpName->setText(ky::Q(AccountInfo.CorpName));
    edtCorpName->SetValue(ky::Q(ky::Trim(AccountInfo.CorpCode)));
    // The read-only text and the disabled button together keep the fixed code from being replaced
    // by typing or by the corporation dialog.
    ky::SetControlReadOnly(edtCorpName, true);
    edtCorpName->Button()->setEnabled(false);
  } else {
    // The placeholder is not blank, so edtCorpNameChange keeps the value empty, and vela_corp_no
    // goes out empty.
    edtCorpName->setText(QStringLiteral("所有企业"));
    edtCorpName->SetValue(QString());
    edtCorpName->Button()->setEnabled(true);
  }
}

void TKyAccountLookupDialog::ApplyProductFlags(const std::vector<QString>& aFlaggedProducts) {
  const std::string& flags = AccountInfo.ProductCode;
  // A flag string with no '1', including an empty one, leaves the product list whole.
  if (flags.find('1') == std::string::npos) return;
  // Position k of the flag string stands for product k written with two
  // digits; products that stand for no position are always offered.
  ReduceList(*cbbProduct, [&](const QString& aCode) {
    // Once flags apply, an entry with no code is removed, so the list offers only real products.
    if (aCode.isEmpty()) return false;
    if (std::find(aFlaggedProducts.begin(), aFlaggedProducts.end(), aCode) == aFlaggedProducts.end()) return true;
    // Example with flags "0100000000": "02" gives position 2 and flags[1] is '1', so it is kept;
    // "01" finds '0' and "11" lies past the ten flags, so both are removed.
    const std::size_t position = static_cast<std::size_t>(aCode.toInt());
    return position >= 1 && position <= flags.size() && flags[position - 1] == '1';
  });
}

QWidget* TKyAccountLookupDialog::FirstFocus() const { return edtAccNo; }

// ---- Query -----------------------------------------------------------------

bool TKyAccountLookupDialog::Selected(TRzComboBox* aList, const char* aMessage) {
  // currentIndex is -1 when nothing is chosen; any chosen entry passes, whatever its code.
  if (aList->currentIndex() >= 0) return true;
  KyMessageInformation(aMessage);
  aList->setFocus();
  return false;
}

void TKyAccountLookupDialog::AddCommonFields(TKyXMLDoc& aDoc) const {
  // The text fields are trimmed; the lists send their Value untrimmed.
  aDoc.AppendChildNode("body", "acno", ky::Trim(ky::S(edtAccNo->text())));
  aDoc.AppendChildNode("body", "cur_code", ky::S(cbbCurrType->Value()));
  aDoc.AppendChildNode("body", "acname", ky::Trim(ky::S(edtAccName->text())));
  aDoc.AppendChildNode("body", "ac_kind", ky::S(cbbAccKind->Value()));
}

// ---- Confirmation ----------------------------------------------------------

std::string TKyAccountLookupDialog::JoinedNames(const std::vector<int>& aRows, const QString& aField,
                                                const std::string& aCodeType, char aSeparator) const {
  // Example: rows {2,5} with codes "01" and "14" give "name01;name14"; no rows give "", because
  // pop_back runs only on a non-empty string.
  std::string joined;
  for (int row : aRows) {
    joined += KyGetPubCodeText(aCodeType, Cell(row, aField));
    joined += aSeparator;
  }
  if (!joined.empty()) joined.pop_back();
  return joined;
}

void TKyAccountLookupDialog::TakeAccountResults(const std::vector<int>& aRows, const QString& aBankNameField) {
  TAccountInfo& a = AccountInfo;
  // Every field is built over the same aRows with codes joined by '/' and names by ';', so a
  // caller splits each field the same way.
  a.AccNo = Joined(aRows, QStringLiteral("ACNO"), '/');
  a.CurrCode = Joined(aRows, QStringLiteral("CUR_CODE"), '/');
  // The name fields are looked up in the public code table from the code cells, not read from grid
  // text.
  a.CurrName = JoinedNames(aRows, QStringLiteral("CUR_CODE"), "12", ';');
  a.AccName = Joined(aRows, QStringLiteral("ACNAME"), ';');
  a.CorpCode = Joined(aRows, QStringLiteral("VELA_CORP_NO"), '/');
  a.CorpName = Joined(aRows, QStringLiteral("CORP_CN_NAME"), ';');
  a.OrgCode = Joined(aRows, QStringLiteral("ORG_CODE"), '/');
  a.OrgName = Joined(aRows, QStringLiteral("ORG_NAME"), ';');
  a.BankNo = Joined(aRows, QStringLiteral("BANK_NO"), '/');
  a.BankName = Joined(aRows, aBankNameField, ';');
  a.AccKindCode = Joined(aRows, QStringLiteral("ACNO_KIND"), '/');
  a.AccKindName = JoinedNames(aRows, QStringLiteral("ACNO_KIND"), "25", ';');
  a.AccTypeCode = Joined(aRows, QStringLiteral("ACNO_TYPE"), '/');
  a.AccTypeName = JoinedNames(aRows, QStringLiteral("ACNO_TYPE"), "26", ';');
}
