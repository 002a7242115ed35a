// The information box: "提示", the message and "确定(&O)".
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"

#include <string>

class QPushButton;
class QTextEdit;

class KY_EXPORT TfrmInformation : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmInformation(QWidget* aParent = nullptr);

  QString Message;

  // The form's start-up step: the message goes into the box. Returns the
  // error text, empty on success.
  QString Init() override;

  QTextEdit* redtMessage = nullptr;
  QPushButton* btnOK = nullptr;

protected:
  void FormShow() override;
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmInformation* frmInformation;

// Shows aMessage modally. 0, or -1 with aErrMsg when the dialog could not be
// shown.
KY_EXPORT int LoadMessageInfomation(const std::string& aMessage, std::string& aErrMsg);
