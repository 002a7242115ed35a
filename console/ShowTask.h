// TfrmShowTask: the task reminder. After login the bank may hold a task for
// the user's corporation (a campaign, a pending duty); the reminder shows
// its text and can open the function it names.
#pragma once

#include "KyFormModalModuleBase.h"

#include <string>

class QPlainTextEdit;
class QPushButton;

// One reminder: its text and the function number it leads to.
struct TTaskMessage {
  std::string Text;
  std::string ModuleCode;
};

class TfrmShowTask : public TfrmModalModuleBase {
  Q_OBJECT
public:
  TfrmShowTask(const TTaskMessage& aMessage, int aKind);

  QString Init() override;
  void ChangeSkinScheme(TSkinScheme aScheme) override;

  QPlainTextEdit* memTask = nullptr;
  QPushButton* btnShow = nullptr;

  // The kind of reminder the main window's task query shows.
  static constexpr int kTaskQuery = 9;

private:
  // Opens the remembered function and closes the reminder.
  void btnShowClick();

  TTaskMessage FMessage;
  int FKind = 0;
};

// Shows the reminder aMessage of kind aKind (9: the main window's task
// query). 0 when it closed with OK (the function was opened), -1 otherwise;
// a reminder that cannot be shown is an error naming it ("加载任务提醒窗体
// 出错！" with the reason).
int LoadShowTask(const TTaskMessage& aMessage, int aKind);
