// The information box: "提示", the message and "确定(&O)".
#pragma once

#include <QDialog>

#include <string>

class QPushButton;
class QTextEdit;

class TfrmInformation : public QDialog {
  Q_OBJECT
public:
  explicit TfrmInformation(QWidget* aParent = nullptr);

  QString Message;

  // The form's start-up step, run when it is shown: the message goes into
  // the box. Returns the error text, empty on success.
  virtual QString Init();

  QTextEdit* redtMessage = nullptr;
  QPushButton* btnOK = nullptr;

protected:
  void showEvent(QShowEvent* aEvent) override;
  bool event(QEvent* aEvent) override;
};

// The dialog while it is shown, nullptr otherwise.
extern TfrmInformation* frmInformation;

// Shows aMessage modally. 0, or -1 with aErrMsg when the dialog could not be
// shown.
int LoadMessageInfomation(const std::string& aMessage, std::string& aErrMsg);
