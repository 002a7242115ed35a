/*
 * These functions put messages in front of the user. Each Ky function calls a dialog loader and,
 * when the loader returns below zero, hands the loader's error text to ShowError. ShowError logs
 * it as ltError and tries the error or information dialog. When that also fails,
 * ShowFallbackMessage shows a plain QMessageBox or, with no screen, writes to standard error.
 * Questions turn every non-answer into 0, so a caller testing for Yes never goes on. The progress
 * functions return their failures in aErrMsg instead of showing them, and pump pending events
 * after each success.
 */
#include "KyMessage.h"

#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormProcess.h"
#include "KyFormQuestion.h"
#include "KyFormQuestionEx.h"
#include "KyLogApi.h"
#include "KyMessagePump.h"
#include "KyQtText.h"
#include "KyScreen.h"
#include "KyShareUnit.h"
#include "KySysParam.h"
#include "KyText.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace {

// Pending window messages, on the interface thread only: a transfer or a
// load running elsewhere leaves the window alone.
void PumpEvents() {
  // instance() is null in a program with no application object, so nothing is pumped there.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

// The error path of every message function. aUnshown is a message of the
// caller that never reached the screen; the last resort shows it too.
void ShowError(const std::string& aMessage, const std::string& aDetail, const std::string& aUnshown) {
  KyWriteLog(ltError, aMessage, aDetail);
  std::string error;
  // A detail that trims to nothing, such as " \t\r\n", gets the information dialog; any other
  // detail gets the error dialog with both texts.
  const int rc = ky::TrimView(aDetail).empty() ? LoadMessageInfomation(aMessage, error)
                                                : LoadMessageError(aMessage, aDetail, error);
  if (rc < 0) {
    // aUnshown wins over aDetail when given, so the caller's own text still reaches the user even
    // though the dialog path only knew the load error.
    ky::ShowFallbackMessage(error, aMessage, aUnshown.empty() ? aDetail : aUnshown);
  }
}

} // namespace

namespace ky {

void ShowFallbackMessage(const std::string& aReason, const std::string& aMessage, const std::string& aDetail) {
  // The box path returns; an exception thrown while building or running it falls through to the
  // standard-error text below.
  if (CanShowDialog()) {
    try {
      QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"), Q(aReason));
      box.setTextFormat(Qt::PlainText);
      // Texts equal to aReason are skipped so the same line is not shown twice.
      if (!aMessage.empty() && aMessage != aReason) box.setInformativeText(Q(aMessage));
      if (!TrimView(aDetail).empty() && aDetail != aReason) box.setDetailedText(Q(aDetail));
      box.exec();
      return;
    } catch (const std::exception&) {
    }
  }
  // Same three parts as the box, one per line, with repeats of aReason dropped the same way.
  std::string text = "提示：" + aReason + "\n";
  if (!aMessage.empty() && aMessage != aReason) text += aMessage + "\n";
  if (!TrimView(aDetail).empty() && aDetail != aReason) text += aDetail + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

int ProcessWindowProgress::Update(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int aStep) {
  return KyMessageProcessUpdate(aMessage, aCancel, aErrMsg, aStep);
}

void InstallMessageHooks(TKySysParam* aSysParam) {
  TKySysParam* param = aSysParam ? aSysParam : gKySysParam;
  if (param) {
    // The handler reads GetLastError when a save fails, not when the hook is installed, so the
    // detail is the reason for that failure.
    param->SetOnError([param](const std::string& aMessage) { KyMessageError(aMessage, param->GetLastError()); });
  }
  // The pump is installed even when no parameter object exists.
  SetProcessMessagesHook(PumpEvents);
}

} // namespace ky

void KyMessageInformation(const std::string& aMessage, bool aWriteLog) {
  if (aWriteLog) KyWriteLog(ltSystem, aMessage, "");
  std::string error;
  // The load error becomes both message and detail, and aMessage is passed as the unshown text so
  // the fallback still prints what the user should have read.
  if (LoadMessageInfomation(aMessage, error) < 0) ShowError(error, error, aMessage);
}

int KyMessageQuestion(const std::string& aMessage, int aDefaultButton) {
  std::string error;
  const int answer = LoadMessageQuestion(aMessage, aDefaultButton, error);
  if (answer == mrYes || answer == mrNo) return answer;
  // Not asked, so not answered: 0 is neither Yes nor No.
  if (answer < 0) ShowError(error, error, aMessage);
  return 0;
}

int KyMessageQuestionEx(const std::string& aMessage, int aDefaultButton) {
  std::string error;
  const int answer = LoadMessageQuestionEx(aMessage, aDefaultButton, error);
  // Any other code, including -1, falls through to 0.
  if (answer == mrYes || answer == mrNo || answer == mrCancel) return answer;
  // Only a negative result means the dialog failed; any other unexpected code returns 0 without
  // showing anything.
  if (answer < 0) ShowError(error, error, aMessage);
  return 0;
}

void KyMessageError(const std::string& aMessage, const std::string& aDetail) { ShowError(aMessage, aDetail, ""); }

int KyMessageProcessInit(QWidget* aParentForm, const std::string& aMessage, std::string& aErrMsg, bool aParentModaled,
                         bool aShowProgress, int aMaxValue, int aPosition, bool aCanCancel) {
  // Cleared first so a success leaves aErrMsg empty even when the caller passed in old text.
  aErrMsg.clear();
  std::string error;
  const int rc = LoadMessageProcess(aParentForm, aMessage, aParentModaled, aShowProgress, aMaxValue, aPosition,
                                    aCanCancel, error);
  if (rc < 0) {
    aErrMsg = error;
    return rc;
  }
  // Runs only after the window opened, so it can paint before the caller starts its long work.
  PumpEvents();
  return 0;
}

int KyMessageProcessUpdate(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int aStep) {
  aErrMsg.clear();
  std::string error;
  // UpdateMessageProcess takes the step before the cancel flag, the reverse of this function's
  // parameter order.
  const int rc = UpdateMessageProcess(aMessage, aStep, aCancel, error);
  if (rc < 0) {
    aErrMsg = error;
    return rc;
  }
  PumpEvents();
  return 0;
}

int KyMessageProcessFree(std::string& aErrMsg) {
  aErrMsg.clear();
  std::string error;
  // Like Init and Update, a failure is passed back in aErrMsg and never shown.
  const int rc = FreeMessageProcess(error);
  if (rc < 0) {
    aErrMsg = error;
    return rc;
  }
  PumpEvents();
  return 0;
}
