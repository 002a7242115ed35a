// The information box: "提示", the message and "确定(&O)".
#pragma once

#include "KyFormBase.h"

#include <QDialog>

#include <string>

class QPushButton;
class QTextEdit;

class TfrmInformation : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmInformation(QWidget* aParent = nullptr);

  QString Message;

  // The form's start-up step, run when it is shown: the message goes into
  // the box. Returns the error text, empty on success.
  QString Init() override;

  QTextEdit* redtMessage = nullptr;
  QPushButton* btnOK = nullptr;

protected:
  void FormShow() override;
};

// The dialog while it is shown, nullptr otherwise.
extern TfrmInformation* frmInformation;

// Shows aMessage modally. 0, or -1 with aErrMsg when the dialog could not be
// shown.
int LoadMessageInfomation(const std::string& aMessage, std::string& aErrMsg);
