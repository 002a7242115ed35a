// The yes/no/cancel question: "询问", the message, "是(&Y)", "否(&N)" and
// "取消(&C)".
#pragma once

#include "KyFormBase.h"

#include <QDialog>

#include <string>

class QPushButton;
class QTextEdit;

class TfrmQuestionEx : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmQuestionEx(QWidget* aParent = nullptr);

  QString Message;
  int DefaultButton = 0; // 0 "是(&Y)", 256 "否(&N)", any other "取消(&C)"
  int Result = 2;        // 6 Yes, 7 No, 2 Cancel

  // Start-up step, run when shown. Returns the error text, empty on success.
  QString Init() override;

  QTextEdit* redtMessage = nullptr;
  QPushButton* btnYes = nullptr;
  QPushButton* btnNo = nullptr;
  QPushButton* btnCancel = nullptr;
};

extern TfrmQuestionEx* frmQuestionEx;

// Asks aMessage modally: 6, 7 or 2, or -1 with aErrMsg when the dialog could
// not be shown.
int LoadMessageQuestionEx(const std::string& aMessage, int aDefaultButton, std::string& aErrMsg);
