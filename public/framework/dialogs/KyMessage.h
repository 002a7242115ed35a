// The message functions every program and module calls to speak to the
// user: information, questions, errors (also written to the error log) and
// the progress window. They belong with the shared unit KyShareUnit but need
// widgets, so they live in the framework.
#pragma once

#include "KyExport.h"
#include "KyProgress.h"

#include <string>

class QWidget;
class TKySysParam;

// Answer codes of the questions.
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrCancel = 2;

// Shows aMessage; with aWriteLog it is first written to the log as ltSystem.
KY_EXPORT void KyMessageInformation(const std::string& aMessage, bool aWriteLog = false);
// 6 or 7; 0 when the question could not be asked (never Yes).
KY_EXPORT int KyMessageQuestion(const std::string& aMessage, int aDefaultButton = 0);
// 6, 7 or 2; 0 when the question could not be asked.
KY_EXPORT int KyMessageQuestionEx(const std::string& aMessage, int aDefaultButton = 0);
// Writes aMessage and aDetail to the log as ltError, then shows the error
// dialog (or the information dialog when the detail is blank).
KY_EXPORT void KyMessageError(const std::string& aMessage, const std::string& aDetail);

KY_EXPORT int KyMessageProcessInit(QWidget* aParentForm, const std::string& aMessage, std::string& aErrMsg,
                         bool aParentModaled = false, bool aShowProgress = false, int aMaxValue = 0,
                         int aPosition = 0, bool aCanCancel = false);
KY_EXPORT int KyMessageProcessUpdate(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int aStep = 0);
KY_EXPORT int KyMessageProcessFree(std::string& aErrMsg);

namespace ky {

// The progress window as the core's loaders and transfers take it.
class KY_EXPORT ProcessWindowProgress : public IKyProgress {
public:
  int Update(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int aStep) override;
};

// Connects the core's "tell the user" and "keep the window alive" hooks to
// the dialogs: the parameter object's save-error handler (aSysParam, or
// gKySysParam when nullptr; nothing when neither exists) and the message
// pump that file transfers and table loads call. Programs call it once the
// configuration objects exist.
KY_EXPORT void InstallMessageHooks(TKySysParam* aSysParam = nullptr);

// Last resort when no dialog can be shown: a plain message box, or standard
// error when there is no screen at all. Nothing is dropped: aReason and,
// when given, the message and detail the user should have seen.
KY_EXPORT void ShowFallbackMessage(const std::string& aReason, const std::string& aMessage, const std::string& aDetail);

} // namespace ky
