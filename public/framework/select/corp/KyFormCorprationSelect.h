// The corporation selection dialog: the corporations the user may see, by
// code, core-customer number, name and opening organs (trade "200016"), one
// or several taken. The organs come from the organ dialog, several at a
// time and limited to the user's organ and those below it.
#pragma once

#include "KyExport.h"
#include "KyLookupDialog.h"

#include <string>

class TRzButtonEdit;
class TRzEdit;

class KY_EXPORT TfrmCorprationSelect : public TKyLookupDialog {
  Q_OBJECT
public:
  explicit TfrmCorprationSelect(QWidget* aParent = nullptr);

  // The choice once confirmed: codes and organ codes and core-customer
  // numbers joined by "/", names and organ names by ";".
  std::string CorpCode;
  std::string CorpName;
  std::string OrgCode;
  std::string OrgName;
  std::string HostCustNo;

  TRzEdit* edtCorpCode = nullptr;
  TRzEdit* edtHostCustNo = nullptr;
  TRzEdit* edtCorpName = nullptr;
  // Display text: the chosen organs' names ("所有机构" while none is
  // chosen); hidden code: their codes joined by "/".
  TRzButtonEdit* edtOpenOrgan = nullptr;

  QString Init() override;

  // A blank organ text no longer names organs: the hidden codes go too.
  void edtOpenOrganChange();
  // The organ dialog (several organs, the user's own and below) into the
  // organ field: its find button, or Alt+Down in it.
  void edtOpenOrganAltBtnClick();

protected:
  std::string TradeCode() const override { return "200016"; }
  void AddRequestFields(TKyXMLDoc& aDoc) override;
  std::string NothingChosenMessage() const override { return "请先选择企业！"; }
  void TakeResults(const std::vector<int>& aRows) override;
  int WidenedColumn() const override { return FNameColumn; }
  QWidget* FirstFocus() const override;
  QString InitErrorMessage() const override;

private:
  int FNameColumn = 0;
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmCorprationSelect* frmCorprationSelect;

// Shows the dialog with aMultiple; confirmed, the five strings hold the
// choice. 0 when confirmed, -1 otherwise (the strings unchanged).
KY_EXPORT int LoadCorprationSelect(std::string& aCorpCode, std::string& aCorpName, std::string& aOrgCode,
                                   std::string& aOrgName, std::string& aHostCustNo, bool aMultiple);

// The chosen corporations' codes ("/"), names (";"), organ codes ("/"),
// organ names (";") and core-customer numbers ("/"). 0 when the user
// confirmed a choice, -1 otherwise.
KY_EXPORT int KyLoadCorprationSelect(std::string& aCorpCode, std::string& aCorpName, std::string& aOrgCode,
                                     std::string& aOrgName, std::string& aHostCustNo, bool aMultiple);
// The same into a text field of the caller: hidden code := the codes, text :=
// the names.
KY_EXPORT int KyLoadCorprationSelect(TRzEdit* aField, bool aMultiple);
