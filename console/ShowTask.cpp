/*
 * Builds and runs the task reminder dialog. The constructor adds a read-only text area to the base
 * form's data panel and puts a "查看(&S)" button in front of the close button. Init fills in the
 * title and text only for the main window's task query kind. The view button passes the reminder's
 * function number to the module loader and then accepts. LoadShowTask runs the dialog modally and
 * returns 0 only when it was accepted.
 */
#include "ShowTask.h"

#include "KyDialogParts.h"
#include "KyMessage.h"
#include "KyModuleLoader.h"
#include "KyQtText.h"
#include "KyScreen.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TfrmShowTask::TfrmShowTask(const TTaskMessage& aMessage, int aKind)
    : TfrmModalModuleBase(), FMessage(aMessage), FKind(aKind) {
  setObjectName(QStringLiteral("frmShowTask"));
  setWindowTitle(QStringLiteral("活动任务提示"));
  setFixedSize(404, 132);

  auto* body = new QVBoxLayout(pnlData);
  body->setContentsMargins(10, 8, 10, 4);
  memTask = new QPlainTextEdit(pnlData);
  memTask->setObjectName(QStringLiteral("memTask"));
  memTask->setReadOnly(true);
  memTask->setFrameShape(QFrame::NoFrame);
  body->addWidget(memTask);

  // "查看(&S)" beside the close button, which closes as "关闭(&C)".
  btnClose->setText(QStringLiteral("关闭(&C)"));
  // The cast assumes the base form's control panel already has a horizontal layout that holds
  // btnClose. indexOf(btnClose) is read again after the first insert, so the 6-pixel spacing ends
  // up between the new button and the close button.
  auto* row = static_cast<QHBoxLayout*>(pnlControl->layout());
  btnShow = new QPushButton(QStringLiteral("查看(&S)"));
  btnShow->setObjectName(QStringLiteral("btnShow"));
  // Given the close button's size so the two buttons in the row line up.
  btnShow->setFixedSize(btnClose->size());
  btnShow->setIcon(imlControl16(6));
  row->insertWidget(row->indexOf(btnClose), btnShow);
  row->insertSpacing(row->indexOf(btnClose), 6);
  connect(btnShow, &QPushButton::clicked, this, [this] { btnShowClick(); });
}

void TfrmShowTask::ChangeSkinScheme(TSkinScheme aScheme) {
  // The base scheme is applied first so that the white colours set below replace the scheme's
  // colours instead of being overwritten by them.
  TfrmModalModuleBase::ChangeSkinScheme(aScheme);
  // The reminder reads as a note: white, whatever the scheme.
  pnlData->SetGradientColors(Qt::white, Qt::white);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
}

QString TfrmShowTask::Init() {
  QString error = TfrmModalModuleBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  // Only kind 9 changes the title and fills the text. For any other kind the memo stays empty and
  // keeps the constructor's title "活动任务提示".
  if (FKind == kTaskQuery) {
    try {
      setWindowTitle(QStringLiteral("任务提醒"));
      memTask->setPlainText(ky::Q(FMessage.Text));
    } catch (const std::exception&) {
      error = QStringLiteral("取记录数据出错！");
      StartInitFailure(error);
      return error;
    }
  }
  // A note, not a read-only field: white like the form.
  QPalette memo = memTask->palette();
  memo.setColor(QPalette::Base, Qt::white);
  memTask->setPalette(memo);
  btnClose->setFocus();
  return {};
}

void TfrmShowTask::btnShowClick() {
  // The page host takes the record.
  auto info = std::make_unique<TModuleInfo>();
  info->ModuleCode = FMessage.ModuleCode;
  // release() hands ownership to the loader. Until then the unique_ptr frees the record if copying
  // the code throws.
  KyLoadModule(info.release());
  accept();
}

int LoadShowTask(const TTaskMessage& aMessage, int aKind) {
  try {
    ky::CheckCanShowDialog();
    TfrmShowTask dialog(aMessage, aKind);
    // Closing without viewing gives -1, the same value as a failure to show the dialog.
    return dialog.exec() == QDialog::Accepted ? 0 : -1;
  } catch (const std::exception& e) {
    KyMessageError("加载任务提醒窗体出错！", e.what());
    return -1;
  }
}
