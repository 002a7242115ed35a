// The organ selection dialog: the bank's organs by code, name and grade
// (trade "200015"), one or several taken. With the grade limit the bank
// answers only the user's own organ and those below it.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"
#include "KyLookupDialog.h"

class TRzComboBox;
class TRzEdit;

class KY_EXPORT TfrmOrganSelect : public TKyLookupDialog {
  Q_OBJECT
public:
  explicit TfrmOrganSelect(QWidget* aParent = nullptr);

  // The caller's record: its code, name and grade are the first conditions
  // (GradeEditable false fixes the grade); on confirmation OrgCode ("/"),
  // OrgName (";") and OrgGrade ("/") hold the choice, the rest is kept.
  TOrgSelectInfo OrgInfo;
  // Asks for the user's organ and those below it only.
  bool GradeLimit = false;

  TRzEdit* edtOrgCode = nullptr;
  TRzEdit* edtOrgName = nullptr;
  TRzComboBox* cbbOrgGrade = nullptr;

  QString Init() override;

protected:
  std::string TradeCode() const override { return "200015"; }
  void AddRequestFields(TKyXMLDoc& aDoc) override;
  std::string NothingChosenMessage() const override { return "请先选择机构！"; }
  void TakeResults(const std::vector<int>& aRows) override;
  int WidenedColumn() const override { return FNameColumn; }
  QWidget* FirstFocus() const override;
  QString InitErrorMessage() const override;

private:
  int FNameColumn = 0;
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmOrganSelect* frmOrganSelect;

// Shows the dialog with aInfo's values and aMultiple; confirmed, aInfo holds
// the choice. 0 when confirmed, -1 otherwise.
KY_EXPORT int LoadOrganSelect(TOrgSelectInfo& aInfo, bool aMultiple, bool aGradeLimit);

// The chosen organs into aInfo (OrgCode "/", OrgName ";", OrgGrade "/");
// aGradeLimit asks for the user's organ and those below it only. 0 when the
// user confirmed a choice, -1 otherwise.
KY_EXPORT int KyLoadOrganSelect(TOrgSelectInfo& aInfo, bool aMultiple, bool aGradeLimit);
// The same into a text field of the caller (a fresh record, grade editable):
// hidden code := OrgCode, text := OrgName.
KY_EXPORT int KyLoadOrganSelect(TRzEdit* aField, bool aMultiple, bool aGradeLimit);
