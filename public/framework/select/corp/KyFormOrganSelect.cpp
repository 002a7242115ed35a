/*
 * Builds the organ lookup dialog on TKyLookupDialog and returns the choice in a TOrgSelectInfo
 * record. LoadOrganSelect copies the caller's record and GradeLimit into the dialog before
 * showing, and Init starts the code, name and grade conditions from that record. TakeResults
 * overwrites only OrgCode, OrgName and OrgGrade, so every other field of the record passes
 * through. The field form starts from an empty, grade-editable record and puts the codes into the
 * field's hidden value and the names into its text.
 */
#include "KyFormOrganSelect.h"

#include "KyDialogParts.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "RzComboBox.h"
#include "RzEdit.h"

TfrmOrganSelect* frmOrganSelect = nullptr;

TfrmOrganSelect::TfrmOrganSelect(QWidget* aParent)
    : TKyLookupDialog("frmOrganSelect", QStringLiteral("机构选择"), 594, 412, "OrganSelect", 66, aParent) {
  edtOrgCode = AddTextField(0, 0, QStringLiteral("机构代码:"), "edtOrgCode", 20);
  edtOrgName = AddTextField(0, 1, QStringLiteral("机构名称:"), "edtOrgName", 60);
  // Code list "9" gives the grade choices with "全部" first; choosing it sends org_grade as "".
  cbbOrgGrade = AddCodeList(1, 0, QStringLiteral("机构级别:"), "cbbOrgGrade", "9", QStringLiteral("全部"));

  AddColumn(QStringLiteral("机构代码"), QStringLiteral("org_code"), 150);
  FNameColumn = AddColumn(QStringLiteral("机构名称"), QStringLiteral("org_name"), 265);
  // Shown through code list "9", e.g. grade "3" as "支行"; the zero-width org_grade column below
  // carries the same field once more.
  AddColumn(QStringLiteral("机构级别"), QStringLiteral("org_grade"), 100, QStringLiteral("9"));
  AddColumn(QString(), QStringLiteral("org_isn"), 0);
  AddColumn(QString(), QStringLiteral("org_grade"), 0);
}

QString TfrmOrganSelect::Init() {
  QString error = TKyLookupDialog::Init();
  if (!error.isEmpty()) return error;
  // Filling the conditions may throw. The message becomes Init's error and StartInitFailure is
  // called instead of letting the exception escape.
  try {
    edtOrgCode->setText(ky::Q(OrgInfo.OrgCode));
    edtOrgName->setText(ky::Q(OrgInfo.OrgName));
    // "全部" stands for no grade; a grade the list does not know selects
    // nothing rather than a wrong one.
    if (!cbbOrgGrade->SetValue(ky::Q(OrgInfo.OrgGrade))) cbbOrgGrade->setCurrentIndex(-1);
    // The grade is read-only only when the caller asks; the field form always passes an editable
    // record.
    if (!OrgInfo.GradeEditable) ky::SetControlReadOnly(cbbOrgGrade, true);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
  }
  return error;
}

QWidget* TfrmOrganSelect::FirstFocus() const { return edtOrgCode; }

QString TfrmOrganSelect::InitErrorMessage() const { return QStringLiteral("初始化机构选择窗体出错！"); }

void TfrmOrganSelect::AddRequestFields(TKyXMLDoc& aDoc) {
  aDoc.AppendChildNode("body", "org_code", ky::Trim(ky::S(edtOrgCode->text())));
  aDoc.AppendChildNode("body", "org_name", ky::Trim(ky::S(edtOrgName->text())));
  aDoc.AppendChildNode("body", "org_grade", ky::S(cbbOrgGrade->Value()));
  // Sent only when set, never as "0"; with it the bank answers just the user's organ and those
  // below.
  if (GradeLimit) aDoc.AppendChildNode("body", "grade_limit", "1");
}

void TfrmOrganSelect::TakeResults(const std::vector<int>& aRows) {
  // The rows are joined in the same order for all three strings, so the nth code, name and grade
  // describe one organ.
  OrgInfo.OrgCode = Joined(aRows, QStringLiteral("org_code"), '/');
  OrgInfo.OrgName = Joined(aRows, QStringLiteral("org_name"), ';');
  OrgInfo.OrgGrade = Joined(aRows, QStringLiteral("org_grade"), '/');
}

int LoadOrganSelect(TOrgSelectInfo& aInfo, bool aMultiple, bool aGradeLimit) {
  return ky::RunLookup(
      frmOrganSelect, "加载机构信息选择窗体出错！", aMultiple,
      [&](TfrmOrganSelect& aDialog) {
        aDialog.OrgInfo = aInfo;
        aDialog.GradeLimit = aGradeLimit;
      },
      [&](TfrmOrganSelect& aDialog) { aInfo = aDialog.OrgInfo; });
}

int KyLoadOrganSelect(TOrgSelectInfo& aInfo, bool aMultiple, bool aGradeLimit) {
  return LoadOrganSelect(aInfo, aMultiple, aGradeLimit);
}

int KyLoadOrganSelect(TRzEdit* aField, bool aMultiple, bool aGradeLimit) {
  if (!aField) return -1;
  return ky::SelectIntoField(aField, [&](std::string& aCode, std::string& aName) {
    TOrgSelectInfo info;
    info.GradeEditable = true;
    // A nonzero result becomes -1 and leaves aCode and aName untouched.
    if (LoadOrganSelect(info, aMultiple, aGradeLimit) != 0) return -1;
    aCode = info.OrgCode;
    aName = info.OrgName;
    return 0;
  });
}
