/*
 * The yes/no/cancel dialog: each button stores its code in Result (6, 7 or 2) and closes the
 * dialog, while Init resets Result to 2 on each show and makes one button the default.
 * LoadMessageQuestionEx runs one dialog per call and returns its Result.
 */
#include "KyFormQuestionEx.h"

#include "KyDialogParts.h"
#include "KyError.h"
#include "KySkinScheme.h"
#include "KyWindowMessages.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

#include <memory>

TfrmQuestionEx* frmQuestionEx = nullptr;

TfrmQuestionEx::TfrmQuestionEx(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmQuestionEx"));
  setWindowTitle(QStringLiteral("询问"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  const ky::MessageFrame frame = ky::BuildMessageFrame(this, QStyle::SP_MessageBoxQuestion);
  redtMessage = frame.Message;
  btnYes = ky::AddButton(frame.Buttons, QStringLiteral("是(&Y)"), "btnYes");
  btnNo = ky::AddButton(frame.Buttons, QStringLiteral("否(&N)"), "btnNo");
  btnCancel = ky::AddButton(frame.Buttons, QStringLiteral("取消(&C)"), "btnCancel");
  connect(btnYes, &QPushButton::clicked, this, [this] {
    Result = 6;
    accept();
  });
  connect(btnNo, &QPushButton::clicked, this, [this] {
    Result = 7;
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    Result = 2;
    reject();
  });
  // Escape and the system menu's close go through reject() and leave Result.
}

QString TfrmQuestionEx::Init() {
  const QString error = TfrmBase::Init();
  if (!error.isEmpty()) return error;
  ky::ShowMessageText(redtMessage, Message);
  // Reset on every show, so closing by Escape or the window's close button yields 2 even when the
  // dialog was shown before.
  Result = 2;
  // Example: aDefaultButton 256 makes No the default, 0 makes Yes, and 1 or any other value makes
  // Cancel.
  ky::MakeDefaultButton(DefaultButton == 0 ? btnYes : DefaultButton == 256 ? btnNo : btnCancel,
                        {btnYes, btnNo, btnCancel});
  return {};
}


int LoadMessageQuestionEx(const std::string& aMessage, int aDefaultButton, std::string& aErrMsg) {
  aErrMsg.clear();
  TfrmQuestionEx* const outer = frmQuestionEx;
  try {
    ky::CheckCanShowDialog();
    auto dialog = std::make_unique<TfrmQuestionEx>();
    frmQuestionEx = dialog.get();
    dialog->Message = ky::Q(aMessage);
    dialog->DefaultButton = aDefaultButton;
    dialog->exec();
    frmQuestionEx = outer;
    // Read after exec() while the unique_ptr still holds the dialog, which is freed on return.
    return dialog->Result;
  } catch (const std::exception& e) {
    // The global is put back as it was, just as on the success path.
    frmQuestionEx = outer;
    aErrMsg = ky::Format("加载系统询问窗口出错，错误原因：%s", e.what());
    return -1;
  }
}
