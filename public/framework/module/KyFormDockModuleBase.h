// TfrmDockModuleBase: the docked module form with the shared toolbar whose
// buttons drive a form's work: entry (add, edit, delete, import, submit),
// the work-flow actions on an existing trade (undo, check and its return,
// approval and its return, void), voucher, flow, query, print, export,
// display, help and close.
#pragma once

#include "KyExport.h"
#include "KyFormModuleBase.h"

#include <functional>
#include <string>

class QAction;
class QToolBar;

class KY_EXPORT TfrmDockModuleBase : public TfrmModuleBase {
  Q_OBJECT
public:
  TfrmDockModuleBase(const TModuleInfo& aModuleInfo, TActionKind aActionKind);
  TfrmDockModuleBase();

  QWidget* tbDockControl = nullptr;
  QToolBar* tbControl = nullptr;
  QAction* tbnAdd = nullptr;
  QAction* tbnEdit = nullptr;
  QAction* tbnDelete = nullptr;
  QAction* tbnImport = nullptr;
  QAction* tbsEdit = nullptr;
  QAction* tbnSubmit = nullptr;
  QAction* tbnUndo = nullptr;
  QAction* tbnCheck = nullptr;
  QAction* tbnUnCheck = nullptr;
  QAction* tbnAuditing = nullptr;
  QAction* tbnUnAuditing = nullptr;
  QAction* tbnAbort = nullptr;
  QAction* tbsSubmit = nullptr;
  QAction* tbnVoucher = nullptr;
  QAction* tbnFlow = nullptr;
  QAction* tbsFlow = nullptr;
  QAction* tbnQuery = nullptr;
  QAction* tbsQuery = nullptr;
  QAction* tbnPrint = nullptr;
  QAction* tbnExport = nullptr;
  QAction* tbnDisplay = nullptr;
  QAction* tbsHelp = nullptr;
  QAction* tbnHelp = nullptr;
  QAction* tbnClose = nullptr;

  // Enables the toolbar (and its shortcut keys) only on the active page.
  virtual void ChangeDockControl(bool aEnabled);
  // Uploads the form's screen data again (only when aUpload is true).
  virtual void ReSendFormData(bool aUpload);

  // The toolbar's actions. The entry and view actions do nothing here;
  // derived forms override them and call the inherited body first. The
  // work-flow actions ask for a comment and submit the action on
  // TradeSerialInfo.
  virtual void ExecAddClick(QObject* aSender);
  virtual void ExecEditClick(QObject* aSender);
  virtual void ExecDeleteClick(QObject* aSender);
  virtual void ExecImportClick(QObject* aSender);
  virtual void ExecSubmitClick(QObject* aSender);
  virtual void ExecUndoClick(QObject* aSender);
  virtual void ExecCheckClick(QObject* aSender);
  virtual void ExecUnCheckClick(QObject* aSender);
  virtual void ExecAuditingClick(QObject* aSender);
  virtual void ExecUnAuditingClick(QObject* aSender);
  virtual void ExecAbortClick(QObject* aSender);
  virtual void ExecVoucherClick(QObject* aSender);
  virtual void ExecFlowClick(QObject* aSender);
  virtual void ExecQueryClick(QObject* aSender);
  virtual void ExecPrintClick(QObject* aSender);
  virtual void ExecExportClick(QObject* aSender);
  virtual void ExecDisplayClick(QObject* aSender);
  virtual void ExecHelpClick(QObject* aSender);
  // Asks the page host to close this form's page (posted: the page goes
  // once the current handler has returned). A form without a page closes.
  virtual void ExecCloseClick(QObject* aSender);

protected:
  void CloseAfterInitError() override;
  bool event(QEvent* aEvent) override;

  // The work-flow action of aKind: comment, submission, to-do refresh.
  void SubmitFlowAction(TActionKind aKind);

private:
  QAction* AddButton(const char* aName, const QString& aCaption, const QString& aHint, int aImage, bool aVisible,
                     Qt::Key aMnemonic);
  QAction* AddSeparator(const char* aName, bool aVisible);
  // Whether a toolbar action may start now: not while this form, or any
  // other form of the work area, is busy.
  bool MayAct() const;
  // One guarded toolbar action: nothing unless MayAct.
  void Guarded(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender);
  // A work-flow action: guarded like the others; once it succeeded, aReport
  // gets the answer's serial number and status code, and the form closes.
  void FlowClick(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender,
                 const std::function<void(const std::string&, const std::string&)>& aReport);
  // Undo, the two returns and the void: report and close after success.
  void ReportedFlowClick(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender, const char* aFormat,
                         bool aClearsData);
  // Check and approval: voucher question or report, then close.
  void ApprovedFlowClick(void (TfrmDockModuleBase::*aExec)(QObject*), QObject* aSender);
  void tbnCloseClick();
};
