/*
 * The information dialog and its loader: the constructor builds the shared message frame with a
 * single OK button that accepts, Init fills the box once the base steps succeed, and FormShow puts
 * the focus on OK. Each load creates, runs and frees its own dialog.
 */
#include "KyFormInformation.h"

#include "KyDialogParts.h"
#include "KyError.h"
#include "KySkinScheme.h"
#include "KyWindowMessages.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

#include <memory>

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
  // On a base failure the message box stays unfilled and the error text is returned.
  if (!error.isEmpty()) return error;
  ky::ShowMessageText(redtMessage, Message);
  return {};
}

void TfrmInformation::FormShow() {
  TfrmBase::FormShow();
  if (btnOK->isEnabled()) btnOK->setFocus();
}

int LoadMessageInfomation(const std::string& aMessage, std::string& aErrMsg) {
  aErrMsg.clear();
  // A dialog of our own for each call: a message raised while another one is
  // open must not re-use (and free) the one that is still showing.
  TfrmInformation* const outer = frmInformation;
  try {
    ky::CheckCanShowDialog();
    auto dialog = std::make_unique<TfrmInformation>();
    frmInformation = dialog.get();
    dialog->Message = ky::Q(aMessage);
    dialog->exec();
    // Restored on both paths, so after a nested call the global again names the dialog that is
    // still open.
    frmInformation = outer;
    return 0;
  } catch (const std::exception& e) {
    frmInformation = outer;
    aErrMsg = ky::Format("加载系统提示窗口出错，错误原因：%s", e.what());
    return -1;
  }
}
