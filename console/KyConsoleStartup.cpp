#include "KyConsoleStartup.h"

#include "ControlCenter.h"
#include "KyConsoleProgram.h"
#include "KyConsoleStart.h"
#include "KyGlobalVariable.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "UserLogin.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

namespace ky {

namespace {

// Step 13's release, whichever way the start-up ends.
struct MapRelease {
  bool MultiInstance = false;
  ~MapRelease() {
    if (MultiInstance) KyFreeAppMapFile();
  }
};

// Brings the console to the front when a second one asks: the window that
// is active now (the login dialog, later the main window).
void InstallRaiseHandler(QApplication& aApp) {
  QPointer<QApplication> app(&aApp);
  SetRaiseWindowHandler([app] {
    if (!app) return;
    QMetaObject::invokeMethod(app, [] {
      QWidget* window = QApplication::activeModalWidget();
      if (!window) window = QApplication::activeWindow();
      if (!window)
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible()) window = w;
      if (!window) return;
      window->showNormal();
      window->raise();
      window->activateWindow();
    }, Qt::QueuedConnection);
  });
}

} // namespace

bool ScreenBelowMinimum(const QSize& aSize) { return aSize.width() < 1024 || aSize.height() < 768; }

QString AlreadyRunningText() {
  return Q(gKySysConfig->GetRegBankCnName() + gKySysConfig->GetRegProductName()) + QStringLiteral("已经在运行中！");
}

int RunConsole(QApplication& aApp, const QStringList& aArgs) {
  ConsoleCommand command;
  command.Program = aArgs.isEmpty() ? std::string() : S(aArgs.value(0));
  command.Arg1 = S(aArgs.value(1));
  command.Arg2 = S(aArgs.value(2));
  if (const QString self = QCoreApplication::applicationFilePath(); !self.isEmpty()) command.Program = S(self);
  SetConsoleCommand(command);

  // 1-2: the title and the bank's icon.
  QApplication::setApplicationDisplayName(QString::fromUtf8(kDefaultProductName));
  const QString icon = Q(KyGetResPath()) + QStringLiteral("BankLogo.ico");
  if (QFileInfo(icon).isFile()) QApplication::setWindowIcon(QIcon(icon));

  // 3: the configuration.
  std::string error;
  if (KySysInit(error) != 0) {
    KyMessageError("系统初始化出错！", error);
    return 1;
  }
  InstallMessageHooks();

  // 4-6: title, help, the single-instance name of this console's kind.
  QApplication::setApplicationDisplayName(Q(ApplicationTitle()));
  SetApplicationHelpFile(ConsoleHelpFile());
  SetConsoleMapName();

  // 7: a downloaded upgrade goes to the updater first. An unreadable
  // manifest or an updater that cannot start is reported, and the console
  // starts all the same: the user is never locked out by it.
  bool pending = false;
  if (CheckPendingUpgrade(pending, error) != 0) {
    KyMessageError("读取下载版本配置文件出错！", error);
  } else if (pending) {
    std::string message, detail;
    if (StartAutoUpdate(command.Program, command.Arg1, command.Arg2, message, detail) == 0) return 0;
    KyMessageError(message, detail);
  }

  // 8-9: one console of each kind, unless "-M".
  MapRelease release;
  release.MultiInstance = IsMultiInstanceArg(command.Arg1);
  KyCreateAppMapFile(gAppMapName);
  if (!release.MultiInstance) {
    InstallRaiseHandler(aApp);
    if (KyCheckAppIsRunning(std::intptr_t(1))) {
      QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), AlreadyRunningText(), QMessageBox::Ok);
      box.exec();
      KySetAppForeground();
      return 0;
    }
  }

  // 10: the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && ScreenBelowMinimum(screen->size()))
    KyMessageInformation(
        "系统检测到您当前的屏幕显示分辨率过低，建议您调整到1024*768以上以获得更好的显示效果！", false);

  // 11-12: the login, then the main window's loop.
  if (LoadUserLogin(command.Arg2) < 0) return 0;
  TfrmControlCenter* window = nullptr;
  if (LoadControlCenter(window) < 0) return 1;
  return aApp.exec();
}

} // namespace ky
