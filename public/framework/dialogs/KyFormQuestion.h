// The question: "询问", the message, "是(&Y)" and "否(&N)", and in the form
// with Cancel (KyFormQuestionEx.h) also "取消(&C)". One class asks both.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"

#include <string>

class QPushButton;
class QTextEdit;

class KY_EXPORT TfrmQuestion : public TfrmBase {
  Q_OBJECT
public:
  // aWithCancel: the three-button form.
  explicit TfrmQuestion(bool aWithCancel = false, QWidget* aParent = nullptr);

  QString Message;
  // Without Cancel: 0 "是(&Y)", any other code "否(&N)". With Cancel:
  // 0 "是(&Y)", 256 "否(&N)", any other code "取消(&C)".
  int DefaultButton = 0;
  // 6 Yes, 7 No, 2 Cancel. Closing by the system menu or Escape leaves the
  // starting answer: 7 without Cancel, 2 with it.
  int Result = 7;

  bool WithCancel() const { return FWithCancel; }

  // Start-up step: the message, the starting answer and the default button.
  // Returns the error text, empty on success.
  QString Init() override;

  QTextEdit* redtMessage = nullptr;
  QPushButton* btnYes = nullptr;
  QPushButton* btnNo = nullptr;
  // Only in the form with Cancel (nullptr otherwise).
  QPushButton* btnCancel = nullptr;

private:
  int StartResult() const { return FWithCancel ? 2 : 7; }
  void Answer(int aResult);
  bool FWithCancel;
};

KY_EXPORT extern TfrmQuestion* frmQuestion;

// Asks aMessage modally: 6 or 7, or -1 with aErrMsg when the dialog could not
// be shown.
KY_EXPORT int LoadMessageQuestion(const std::string& aMessage, int aDefaultButton, std::string& aErrMsg);

namespace ky {

// Asks aMessage with the question form (aWithCancel: the three-button one),
// naming it in aGlobal while it is up. The answer, or -1 with aErrMsg.
int AskQuestion(TfrmQuestion*& aGlobal, bool aWithCancel, const std::string& aMessage, int aDefaultButton,
                std::string& aErrMsg);

} // namespace ky
