// TfrmReferenceQuery: the reference docked form, the template every module
// form starts from. A query of the corporation's accounts ("账户查询"):
// conditions above a result grid, in a page of the console with the shared
// toolbar, against the bank.
//
// What every form copies from it:
// - the widgets are built once, in the constructor, into pnlData, each with
//   its object name (the form settings and the form data go by those names);
// - Init calls the inherited Init first and stops on its error; it sets the
//   help keyword, the form's key, the toolbar buttons it shows, makes
//   editable the inputs the user changes, and loads what the form needs
//   from the server; a failure goes to StartInitFailure (the page closes
//   after one error dialog). Init runs once per form;
// - each Exec* override calls the inherited body first;
// - one change handler (FormChange) is connected to every input and sets
//   DataChanged;
// - requests go through KyInitXMLHead and KySubmitTrade, with the progress
//   window over the form while they run, and every failure through
//   KyMessageError.
#pragma once

#include "KyFormDockModuleBase.h"

class QLabel;
class QTableWidget;
class TRzComboBox;
class TRzEdit;

class TfrmReferenceQuery : public TfrmDockModuleBase {
  Q_OBJECT
public:
  TfrmReferenceQuery(const TModuleInfo& aModuleInfo, TActionKind aActionKind);

  QString Init() override;
  void ExecQueryClick(QObject* aSender) override;

  TRzPanel* pnlCondition = nullptr;
  QLabel* lblAccNo = nullptr;
  TRzComboBox* cbbAccNo = nullptr;
  QLabel* lblAccName = nullptr;
  TRzEdit* edtAccName = nullptr;
  QTableWidget* grdList = nullptr;
  QLabel* lblCount = nullptr;

private:
  void BuildControls();
  // The look-up of Init: the corporation's accounts into cbbAccNo. Returns
  // the error text, empty on success.
  QString LoadAccounts();
  // The answer table into the grid.
  void ShowResult();
  void FormChange();
};

// Opens the reference form in a page of the page host for aModuleInfo. 0, or
// -1 when it could not be created.
int LoadReferenceQuery(const TModuleInfo& aModuleInfo);
