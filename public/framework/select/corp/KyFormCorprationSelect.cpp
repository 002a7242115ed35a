/*
 * Builds the corporation lookup dialog on TKyLookupDialog. The constructor lays out four condition
 * fields and five grid columns. AddRequestFields turns the fields into the request body, and
 * TakeResults joins the chosen rows into the five public strings. The organ field's find button
 * opens the organ dialog through KyLoadOrganSelect; the organ codes it leaves in the field's
 * hidden value are what goes out as org_code_list. LoadCorprationSelect runs the dialog through
 * ky::RunLookup, seeding it with the caller's strings and copying the choice back. The field form
 * keeps only codes and names.
 */
#include "KyFormCorprationSelect.h"

#include "KyDialogParts.h"
#include "KyFormOrganSelect.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "RzButtonEdit.h"
#include "RzEdit.h"


TfrmCorprationSelect* frmCorprationSelect = nullptr;

namespace {

// Shown in the organ field while its hidden value is empty, that is while no organ narrows the
// query.
const QString kAllOrgans = QStringLiteral("所有机构");

} // namespace

TfrmCorprationSelect::TfrmCorprationSelect(QWidget* aParent)
    : TKyLookupDialog("frmCorprationSelect", QStringLiteral("企业选择"), 659, 462, "CorpSelect", 66, aParent) {
  // The last argument is the length limit, as the organ field's 0 for none shows.
  edtCorpCode = AddDigitField(0, 0, QStringLiteral("企业代码:"), "edtCorpCode", 20);
  edtHostCustNo = AddDigitField(0, 1, QStringLiteral("核心客户号:"), "edtHostCustNo", 20);
  edtCorpName = AddTextField(1, 0, QStringLiteral("企业名称:"), "edtCorpName", 60);
  // No length limit: the names of several chosen organs are shown whole.
  edtOpenOrgan = AddFindField(1, 1, QStringLiteral("开户机构:"), "edtOpenOrgan", 0);
  // Keeps the hidden codes in step with the text on every edit, so a query is never narrowed to
  // organs the field no longer names.
  connect(edtOpenOrgan, &QLineEdit::textChanged, this, [this] { edtOpenOrganChange(); });
  connect(edtOpenOrgan, &TRzButtonEdit::ButtonClick, this, [this] { edtOpenOrganAltBtnClick(); });

  // The code column holds a whole 20-digit code in this font; the organ
  // column gives up the width it takes.
  AddColumn(QStringLiteral("企业代码"), QStringLiteral("vela_corp_no"), 160);
  // The index is kept for WidenedColumn: without a check column, in single selection, this column
  // takes that width as well.
  FNameColumn = AddColumn(QStringLiteral("企业名称"), QStringLiteral("corp_cn_name"), 250);
  AddColumn(QStringLiteral("开户机构"), QStringLiteral("ORG_NAME"), 170);
  // Width 0, so not shown; TakeResults still reads ORG_CODE and host_cust_no from the chosen rows.
  AddColumn(QStringLiteral("机构代码"), QStringLiteral("ORG_CODE"), 0, QString(), true);
  AddColumn(QStringLiteral("核心客户号"), QStringLiteral("host_cust_no"), 0, QString(), true);
}

QString TfrmCorprationSelect::Init() {
  QString error = TKyLookupDialog::Init();
  // On a base failure the organ field is left as it was and the error goes back unchanged.
  if (!error.isEmpty()) return error;
  // Every showing starts unnarrowed. The setText fires edtOpenOrganChange, but the text is not
  // blank, so it changes nothing; SetValue then clears the codes.
  edtOpenOrgan->setText(kAllOrgans);
  edtOpenOrgan->SetValue(QString());
  return error;
}

QWidget* TfrmCorprationSelect::FirstFocus() const { return edtCorpCode; }

QString TfrmCorprationSelect::InitErrorMessage() const { return QStringLiteral("初始化企业信息选择窗体出错！"); }

void TfrmCorprationSelect::edtOpenOrganChange() {
  // Only a blank text clears the codes. Hand edits to the names keep them, so the query still uses
  // the last chosen organs. Example: " " trims to empty, so the value becomes "".
  if (edtOpenOrgan->text().trimmed().isEmpty()) edtOpenOrgan->SetValue(QString());
}

// The organ dialog writes the chosen names into the field's text and their "/"-joined codes into
// its hidden value.
void TfrmCorprationSelect::edtOpenOrganAltBtnClick() { KyLoadOrganSelect(edtOpenOrgan, true, true); }

// The order here is the order the bank receives. Codes and names are trimmed; the organ list goes
// as stored, e.g. "0101/0111".
void TfrmCorprationSelect::AddRequestFields(TKyXMLDoc& aDoc) {
  aDoc.AppendChildNode("body", "vela_corp_no", ky::Trim(ky::S(edtCorpCode->text())));
  aDoc.AppendChildNode("body", "host_cust_no", ky::Trim(ky::S(edtHostCustNo->text())));
  aDoc.AppendChildNode("body", "corp_cn_name", ky::Trim(ky::S(edtCorpName->text())));
  aDoc.AppendChildNode("body", "org_code_list", ky::S(edtOpenOrgan->Value()));
}

// Each string joins the same rows in the same order, so the nth part of every string belongs to
// one corporation. Example: rows for A and C give "A/C" and "nameA;nameC".
void TfrmCorprationSelect::TakeResults(const std::vector<int>& aRows) {
  CorpCode = Joined(aRows, QStringLiteral("vela_corp_no"), '/');
  CorpName = Joined(aRows, QStringLiteral("corp_cn_name"), ';');
  OrgCode = Joined(aRows, QStringLiteral("ORG_CODE"), '/');
  OrgName = Joined(aRows, QStringLiteral("ORG_NAME"), ';');
  HostCustNo = Joined(aRows, QStringLiteral("host_cust_no"), '/');
}

int LoadCorprationSelect(std::string& aCorpCode, std::string& aCorpName, std::string& aOrgCode,
                         std::string& aOrgName, std::string& aHostCustNo, bool aMultiple) {
  // The first lambda seeds the dialog with the caller's strings before showing; the second copies
  // the dialog's strings back. The result is RunLookup's.
  return ky::RunLookup(
      frmCorprationSelect, "加载企业信息选择窗体出错！", aMultiple,
      [&](TfrmCorprationSelect& aDialog) {
        aDialog.CorpCode = aCorpCode;
        aDialog.CorpName = aCorpName;
        aDialog.OrgCode = aOrgCode;
        aDialog.OrgName = aOrgName;
        aDialog.HostCustNo = aHostCustNo;
      },
      [&](TfrmCorprationSelect& aDialog) {
        aCorpCode = aDialog.CorpCode;
        aCorpName = aDialog.CorpName;
        aOrgCode = aDialog.OrgCode;
        aOrgName = aDialog.OrgName;
        aHostCustNo = aDialog.HostCustNo;
      });
}

int KyLoadCorprationSelect(std::string& aCorpCode, std::string& aCorpName, std::string& aOrgCode,
                           std::string& aOrgName, std::string& aHostCustNo, bool aMultiple) {
  return LoadCorprationSelect(aCorpCode, aCorpName, aOrgCode, aOrgName, aHostCustNo, aMultiple);
}

int KyLoadCorprationSelect(TRzEdit* aField, bool aMultiple) {
  // A null field gets -1 at once, with no dialog shown.
  if (!aField) return -1;
  // Only the code and name slots reach the caller's field. The organ and core-customer strings
  // start empty and are dropped afterwards.
  return ky::SelectIntoField(aField, [&](std::string& aCode, std::string& aName) {
    std::string orgCode, orgName, hostCustNo;
    return LoadCorprationSelect(aCode, aName, orgCode, orgName, hostCustNo, aMultiple);
  });
}
