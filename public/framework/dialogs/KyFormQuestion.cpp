/*
 * Asks a yes/no question, or yes/no/cancel when built with aWithCancel. Answer stores the button's
 * code in Result and rejects when that code equals the starting answer, accepting otherwise. Init
 * resets the starting answer and picks the default button. ky::AskQuestion runs the dialog modally
 * and returns Result.
 */
#include "KyFormQuestion.h"

#include "KyDialogParts.h"
#include "KyQtText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

TfrmQuestion* frmQuestion = nullptr;

TfrmQuestion::TfrmQuestion(bool aWithCancel, QWidget* aParent) : TfrmBase(aParent), FWithCancel(aWithCancel) {
  setObjectName(aWithCancel ? QStringLiteral("frmQuestionEx") : QStringLiteral("frmQuestion"));
  setWindowTitle(QStringLiteral("询问"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  Result = StartResult();
  const ky::MessageFrame frame = ky::BuildMessageFrame(this, QStyle::SP_MessageBoxQuestion);
  redtMessage = frame.Message;
  btnYes = ky::AddButton(frame.Buttons, QStringLiteral("是(&Y)"), "btnYes");
  btnNo = ky::AddButton(frame.Buttons, QStringLiteral("否(&N)"), "btnNo");
  if (FWithCancel) btnCancel = ky::AddButton(frame.Buttons, QStringLiteral("取消(&C)"), "btnCancel");
  connect(btnYes, &QPushButton::clicked, this, [this] { Answer(6); });
  connect(btnNo, &QPushButton::clicked, this, [this] { Answer(7); });
  if (btnCancel) connect(btnCancel, &QPushButton::clicked, this, [this] { Answer(2); });
  // Escape and the system menu's close go through reject() and leave Result.
}

// Example: without Cancel, No gives 7, which equals the start, so the dialog rejects; with Cancel,
// No accepts and Cancel rejects.
void TfrmQuestion::Answer(int aResult) {
  Result = aResult;
  if (aResult == StartResult())
    reject();
  else
    accept();
}

QString TfrmQuestion::Init() {
  const QString error = TfrmBase::Init();
  if (!error.isEmpty()) return error;
  ky::ShowMessageText(redtMessage, Message);
  // Reset here, so a dialog initialised again starts from the starting answer.
  Result = StartResult();
  // Example: with Cancel, DefaultButton 512 picks Cancel; without Cancel, 512 picks No.
  QPushButton* def = DefaultButton == 0 ? btnYes : (!FWithCancel || DefaultButton == 256) ? btnNo : btnCancel;
  if (FWithCancel)
    ky::MakeDefaultButton(def, {btnYes, btnNo, btnCancel});
  else
    ky::MakeDefaultButton(def, {btnYes, btnNo});
  return {};
}

int ky::AskQuestion(TfrmQuestion*& aGlobal, bool aWithCancel, const std::string& aMessage, int aDefaultButton,
                    std::string& aErrMsg) {
  auto make = [&] {
    auto dialog = std::make_unique<TfrmQuestion>(aWithCancel);
    dialog->Message = Q(aMessage);
    dialog->DefaultButton = aDefaultButton;
    return dialog;
  };
  // Result is returned as it stands, including the starting answer after Escape or a close.
  return RunModal(aGlobal, "加载系统询问窗口出错，错误原因：%s", aErrMsg, make,
                  [](TfrmQuestion& aDialog) { return aDialog.Result; });
}

int LoadMessageQuestion(const std::string& aMessage, int aDefaultButton, std::string& aErrMsg) {
  return ky::AskQuestion(frmQuestion, false, aMessage, aDefaultButton, aErrMsg);
}
