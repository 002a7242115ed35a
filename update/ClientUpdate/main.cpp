// The upgrade wizard KyClientUpdate: the program's entry.
//
// Arguments: 1 the console's command line (one argument, JoinConsoleCommand
// form), 2 the console's single-instance name, 3 "-H" for an unattended run.
#include "ClientUpdate.h"
#include "KyClientUpdateSteps.h"
#include "KyProgramStart.h"
#include "KyMessage.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KyUpdateLog.h"
#include "KyUpdateNotice.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("智能升级"));
  ky::SetClientUpdateArgs(std::vector<std::string>(argv + 1, argv + argc));

  std::string error;
  if (KySysInit(error) != 0) {
    ky::UpdateNotice("系统初始化出错！\r\n" + error);
    return 1;
  }
  ky::InstallMessageHooks();
  ky::SetUpdateLogErrorHandler([](const std::string& aText) { ky::UpdateNotice(aText); });

  // One wizard per installation, under the name the console looks for.
  KyCreateAppMapFile(ky::UpgradeWizardInstanceName());
  if (KyCheckAppIsRunning(0)) {
    ky::UpdateNotice(ky::ApplicationTitle() + "智能升级程序已经启动！");
    KySetAppForeground();
    return 0;
  }
  ky::SetRaiseWindowHandler([] {
    QMetaObject::invokeMethod(qApp, [] {
      if (frmClientUpdate) frmClientUpdate->mniShow->trigger();
    }, Qt::QueuedConnection);
  });
  const int rc = LoadClientUpdate();
  ky::SetRaiseWindowHandler({});
  KyFreeAppMapFile();
  return rc == 0 ? 0 : 1;
}
