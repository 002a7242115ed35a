// The services of the control center: the start page's queries, the task
// reminder, locking, the forced sign-off, re-login and the closing sequence.
#include "ControlCenter.h"

#include "CheckVersion.h"
#include "KyConsoleSession.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyInputClock.h"
#include "KyMessage.h"
#include "KyFormPrintConfig.h"
#include "KyModuleLookup.h"
#include "KyPrintOptions.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KyStartPage.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KyUserConfig.h"
#include "KyXMLDoc.h"
#include "ModiPass.h"
#include "ShowTask.h"
#include "UserLock.h"
#include "UserLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

// Dialogs of later versions of the console.
int StandIn(const char* aName) {
  // Shows a notice naming the function and returns -1, so a caller that goes on only on 0 never
  // goes on; ShowUserOptions therefore never reapplies the options.
  KyMessageInformation(ky::Format("%s功能尚未提供，将在后续版本中开放。", aName));
  return -1;
}

// With no system parameters loaded the forced sign-off counts as off: 0 minutes keeps the
// online-lock timer stopped in StartServices and RestartLockTimers and makes OnOnlineLockTimer
// return at once.
int AutoSignOffMinutes() { return gKySysParam ? gKySysParam->GetAutoSignOffTime() : 0; }

} // namespace

void TfrmControlCenter::StartServices() {
  // Started before the timers, since both lock handlers compare IdleMilliseconds against their
  // limits.
  ky::StartInputClock();
  if (AutoSignOffMinutes() > 0)
    tmrOnlineLock->start();
  else
    tmrOnlineLock->stop();
  ky::CallTaskPlugin(ky::TaskPluginAction::Start);
  // Only the corporate console shows the start page's boxes, loads notices and queries to-dos; the
  // task reminder starts on either console.
  const bool corporate = !ky::IsBankConsole();
  nbStart->SetBoxesVisible(corporate);
  if (corporate) {
    // One-shot: OnLogonInfoTimer stops it before loading the notices.
    LogonInfo->start();
    nbStart->reNotice->setReadOnly(true);
    nbStart->StartTodoQuery();
  }
  TaskMsg->start();
}

void TfrmControlCenter::StopLockTimers() {
  tmrAutoLock->stop();
  tmrOnlineLock->stop();
}

void TfrmControlCenter::RestartLockTimers() {
  // Only what the options call for restarts: without automatic lock the auto-lock timer stays
  // stopped.
  if (gKyUserConfig->GetAutoLock()) tmrAutoLock->start();
  if (AutoSignOffMinutes() > 0) tmrOnlineLock->start();
}

void TfrmControlCenter::OnAutoLockTimer() {
  // Minutes to milliseconds in 64 bits, e.g. 10 minutes gives 600000 ms; below or at that idle
  // time the timer just keeps ticking.
  const std::int64_t interval = std::int64_t(gKyUserConfig->GetAutoLockIntervalTime()) * 60 * 1000;
  if (ky::IdleMilliseconds() <= interval) return;
  // Stopped before locking so no further tick locks again while the lock dialog is up; LockSystem
  // restarts it afterwards.
  tmrAutoLock->stop();
  LockSystem();
}

void TfrmControlCenter::OnOnlineLockTimer() {
  const int minutes = AutoSignOffMinutes();
  // Same comparison as the automatic lock, e.g. 30 minutes signs off once idle time passes 1800000
  // ms.
  if (minutes <= 0 || ky::IdleMilliseconds() <= std::int64_t(minutes) * 60 * 1000) return;
  StopLockTimers();
  std::string message, detail;
  // The channel is released only after a successful sign-off, and logs are deleted only when both
  // succeed; the notice and the restart follow in every case.
  if (ky::SignOffSession(message, detail) != 0) {
    KyMessageError(message, detail);
  } else if (ky::ReleaseSecureChannel(false, message, detail) != 0) {
    KyMessageError(message, detail);
  } else {
    ky::DeleteSessionLogs();
  }
  KyMessageInformation("对不起，由于您长时间没进行任何操作，为安全起见系统已强制退出，如需继续操作请重新登录！");
  ky::RestartApplication();
}

void TfrmControlCenter::LockSystem() {
  StopLockTimers();
  SysLocked = true;
  // Nothing of the business stays in view behind the lock dialog.
  const int workSpacePage = pcWorkSpace->currentIndex();
  const int startPage = nbStartPage->currentIndex();
  // A QPointer turns null if that window is destroyed while locked, so the check below never
  // touches a deleted window.
  QPointer<QWidget> activeWindow = QApplication::activeWindow();
  showNormal();
  raise();
  activateWindow();
  pcWorkSpace->setCurrentIndex(wpStart);
  nbStartPage->setCurrentIndex(0);

  // The restoring steps below run once LoadUserLock returns.
  LoadUserLock();

  showNormal();
  raise();
  activateWindow();
  // Hands focus back to the window that was active before, such as a module dialog, instead of
  // leaving the main window on top.
  if (activeWindow && activeWindow != this) {
    activeWindow->raise();
    activeWindow->activateWindow();
  }
  pcWorkSpace->setCurrentIndex(workSpacePage);
  nbStartPage->setCurrentIndex(startPage);
  SysLocked = false;
  // Resets the idle time so the restarted timers do not lock again at once.
  ky::NoteInput();
  RestartLockTimers();
}

void TfrmControlCenter::Relogin() {
  // Refused while a module page is open, before anything is signed off.
  if (ky::AnyModulePageOpen()) {
    KyMessageInformation("系统有业务交易窗口正在运行，请先全部关闭后重试！");
    return;
  }
  std::string message, detail;
  // A failed sign-off leaves the current user logged in and the window unchanged.
  if (ky::SignOffSession(message, detail) != 0) {
    KyMessageError(message, detail);
    return;
  }
  ky::DeleteSessionLogs();
  // Signed off: from here a failure ends the program, never leaves the
  // window open without a user.
  std::string error;
  if (KySysInit(error) != 0) {
    KyMessageError("系统初始化出错！", error);
    ky::TerminateApplication();
    return;
  }
  // Stopped before the login dialog so neither lock fires while the new user logs in.
  StopLockTimers();
  if (LoadUserLogin(std::string()) != 0) {
    ky::TerminateApplication();
    return;
  }
  // An empty string means success; any text is shown as the error before the program ends.
  if (const std::string failure = InitControlCenter(); !failure.empty()) {
    KyMessageError("初始化控制中心窗体出错！", failure);
    ky::TerminateApplication();
  }
}

void TfrmControlCenter::ModifyPassword() {
  // Any check mode other than "0" is refused.
  if (gKySysConfig->GetCheckMode() != "0") {
    KyMessageInformation("只有平台验密的用户才允许修改密码！");
    return;
  }
  LoadModiPass(0, TTokenInfo{});
}

void TfrmControlCenter::ShowUserOptions() {
  if (StandIn("用户选项") == 0) ApplyUserOptions();
}

// The options every report starts from: the dialog saves them whatever the
// user ticks.
void TfrmControlCenter::ShowPrintOptions() {
  // The dialog starts from the options currently stored in the system configuration.
  TPrintOptionInfo options = ky::ReadPrintOptions(*gKySysConfig);
  LoadPrintConfig(true, options);
}

void TfrmControlCenter::CheckUpdate() {
  // Only result 1 brings the up-to-date notice; other results show nothing here.
  if (CheckClientVersion(nullptr) == 1)
    KyMessageInformation("您的系统已经是最新版本，不需要更新！\r\r欢迎以后继续关注我们的产品更新。");
}

void TfrmControlCenter::OnLogonInfoTimer() {
  LogonInfo->stop();
  nbStart->LoadNotices();
}

void TfrmControlCenter::OnTaskMsgTimer() {
  // Stopped first, so each start runs the query once, also when it fails.
  TaskMsg->stop();
  std::unique_ptr<TKyXMLDoc> request;
  std::unique_ptr<TKyStrQuery> table;
  std::string message, detail;
  if (KyInitXMLHead(request, message) != 0) {
    KyMessageError("初始化报文头出错！", message);
    return;
  }
  request->UpdateChildNodeText("head", "tr_code", "586085");
  request->AppendChildNode("body", "vela_corp_no", gKySysConfig->GetCorpCode());
  if (KySubmitTrade(request, table, message, detail, nullptr, false, nullptr, nullptr) != 0) {
    KyMessageError(message, detail);
    return;
  }
  // No reply table or an empty one means no task; only the first row is read.
  if (!table || table->IsEmpty()) return;
  TTaskMessage task;
  task.Text = table->GetFieldValue("data", 1);
  task.ModuleCode = table->GetFieldValue("tr_code", 1);
  // Both the text and the module code must be non-empty before the task is shown.
  if (!task.Text.empty() && !task.ModuleCode.empty()) LoadShowTask(task, 9);
}

void TfrmControlCenter::closeEvent(QCloseEvent* aEvent) {
  // Once the user has confirmed, any later close event is accepted without asking again.
  if (FClosing) {
    aEvent->accept();
    return;
  }
  const std::string title = ky::S(QApplication::applicationDisplayName());
  // Any answer but mrYes ignores the event and the window stays open.
  if (KyMessageQuestion(ky::Format("您确定要关闭%s吗？", title.c_str()), 256) != mrYes) {
    aEvent->ignore();
    return;
  }
  // Set before signing off so close events arriving during the sign-off pass straight through.
  FClosing = true;
  StopLockTimers();
  // The window closes whatever SignOffAndClose returns.
  SignOffAndClose();
  aEvent->accept();
  ky::TerminateApplication();
}

bool TfrmControlCenter::SignOffAndClose() {
  std::string message, detail;
  // True only when both sign-off and channel release succeed; a failed release returns false
  // before the logs are deleted.
  const bool signedOff = ky::SignOffSession(message, detail) == 0;
  if (!signedOff) {
    KyMessageError(message, detail);
    // The user's side is tidied up all the same: nothing of the session
    // (plug-in, USB key, channel) may outlive the program.
    ky::CallTaskPlugin(ky::TaskPluginAction::Stop);
  }
  if (ky::ReleaseSecureChannel(true, message, detail) != 0) {
    KyMessageError(message, detail);
    return false;
  }
  ky::DeleteSessionLogs();
  return signedOff;
}
