/*
 * Shows an information message with a single OK button, modally. The constructor takes the message
 * box and button row from ky::BuildMessageFrame, and Init writes Message into the box.
 * LoadMessageInfomation builds the dialog and runs it under frmInformation with a result lambda
 * that returns 0.
 */
#include "KyFormInformation.h"

#include "KyDialogParts.h"
#include "KyQtText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

TfrmInformation* frmInformation = nullptr;

TfrmInformation::TfrmInformation(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmInformation"));
  setWindowTitle(QStringLiteral("提示"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  const ky::MessageFrame frame = ky::BuildMessageFrame(this, QStyle::SP_MessageBoxInformation);
  redtMessage = frame.Message;
  btnOK = ky::AddButton(frame.Buttons, QStringLiteral("确定(&O)"), "btnOK");
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmInformation::Init() {
  const QString error = TfrmBase::Init();
  if (!error.isEmpty()) return error;
  ky::ShowMessageText(redtMessage, Message);
  return {};
}

void TfrmInformation::FormShow() {
  TfrmBase::FormShow();
  // OK takes the focus only when it is enabled.
  if (btnOK->isEnabled()) btnOK->setFocus();
}

int LoadMessageInfomation(const std::string& aMessage, std::string& aErrMsg) {
  auto make = [&] {
    auto dialog = std::make_unique<TfrmInformation>();
    dialog->Message = ky::Q(aMessage);
    return dialog;
  };
  return ky::RunModal(frmInformation, "加载系统提示窗口出错，错误原因：%s", aErrMsg, make,
                      [](TfrmInformation&) { return 0; });
}
