// KyAutoUpdate, the updater: installs a release the upgrade wizard
// downloaded but could not put in place, then starts the console again.
// It links no shared library of the system (it replaces them): the
// foundation and the form base are built into it.
//
//   KyAutoUpdate "<console command>" "<console single-instance name>"
//
// Argument 1 is the console's command line (ky::JoinConsoleCommand form),
// argument 2 the name by which a running console is recognised.
#include "AutoUpdate.h"
#include "KyAutoUpdateSteps.h"
#include "KyProgramStart.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KySysConfig.h"
#include "KyUpdateLog.h"
#include "KyUpdateNotice.h"

#include <QApplication>
#include <QEventLoop>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Configuration (the bank's and the product's names) and paths: all the
// updater needs of the system's initialisation.
int InitSystem(std::string& aErrMsg) {
  if (!gKySysConfig) gKySysConfig = new TKySysConfig();
  return gKySysConfig->LoadFromFile(aErrMsg);
}

int Run(int argc, char* argv[]) {
  // Taken before Qt sees the command line: the console's command may hold
  // any bytes and must come back unchanged.
  const std::string consoleCommand = argc > 1 ? argv[1] : "";
  const std::string consoleMapName = argc > 2 ? argv[2] : "";

  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("自动升级"));
  ky::SetUpdateLogErrorHandler([](const std::string& aText) { ky::UpdateNotice(aText); });

  std::string error;
  if (InitSystem(error) != 0) {
    ky::WriteUpdateLog("系统初始化出错！" + error);
    ky::UpdateNotice("系统初始化出错！\r\n" + error);
    return 1;
  }
  const std::string title = ky::ApplicationTitle();

  // One updater per installation, whichever console started it.
  KyCreateAppMapFile(ky::UpdaterInstanceName());
  if (KyCheckAppIsRunning(0)) {
    ky::UpdateNotice(title + "自动升级程序已经启动！");
    KySetAppForeground();
    return 1;
  }
  ky::SetRaiseWindowHandler([] {
    QMetaObject::invokeMethod(qApp, [] {
      if (frmAutoUpdate) frmAutoUpdate->raise();
    }, Qt::QueuedConnection);
  });

  ky::TAutoUpdateSteps steps(gAppPath, consoleCommand, consoleMapName);
  steps.ProductTitle = title;
  std::error_code ec;
  steps.SelfFile = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  steps.OnProgress = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  ky::TAutoUpdateResult result = ky::TAutoUpdateResult::NothingPending;
  LoadAutoUpdate([&] { result = steps.Run(); });

  ky::SetRaiseWindowHandler({});
  KyFreeAppMapFile();
  const bool ok = result == ky::TAutoUpdateResult::Updated || result == ky::TAutoUpdateResult::NothingPending;
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
  KyShareUnitLoad();
  const int rc = Run(argc, argv);
  KyShareUnitUnload();
  return rc;
}
