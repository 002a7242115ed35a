// The yes/no question: "询问", the message, "是(&Y)" and "否(&N)".
#pragma once

#include "KyFormBase.h"

#include <QDialog>

#include <string>

class QPushButton;
class QTextEdit;

class TfrmQuestion : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmQuestion(QWidget* aParent = nullptr);

  QString Message;
  int DefaultButton = 0; // 0: "是(&Y)"; any other code: "否(&N)"
  int Result = 7;        // 6 Yes, 7 No

  // Start-up step, run when shown. Returns the error text, empty on success.
  QString Init() override;

  QTextEdit* redtMessage = nullptr;
  QPushButton* btnYes = nullptr;
  QPushButton* btnNo = nullptr;
};

extern TfrmQuestion* frmQuestion;

// Asks aMessage modally: 6 or 7, or -1 with aErrMsg when the dialog could not
// be shown.
int LoadMessageQuestion(const std::string& aMessage, int aDefaultButton, std::string& aErrMsg);
