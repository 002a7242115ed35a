// The console's windows, each grabbed into a PNG file of <dir> ("--shots
// <dir>"): the login on a plain and on a secure installation and in the
// middle of an attempt, the update dialog in both layouts, the password
// change in both modes, the security settings, the main window after real
// logins (a corporate user's start page, function list and module pages
// with the page menu; a bank console) and its own dialogs. The
// installations are written by KyBankSim (--init) in a temporary directory;
// the main window's bank runs while it is grabbed.
#include "CheckVersion.h"
#include "ControlCenter.h"
#include "KyConsoleStart.h"
#include "KyFormProcess.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyModuleLoader.h"
#include "KyGroupTabBar.h"
#include "KyStartPage.h"
#include "KyBankProgram.h"
#include "KyTestFunctions.h"
#include "ModiPass.h"
#include "RzEdit.h"
#include "SecuConfig.h"
#include "UserLogin.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// gallery/VelaGalleryServices.cpp: the control center's own dialogs (lock,
// task reminder, About), written as PNG files into aDir; aRoot is a
// temporary directory for the installations they need.
void ServiceDialogShots(const QString& aDir, const fs::path& aRoot);

namespace {

QString gDir;

void Save(QWidget* aWindow, const char* aName) {
  QApplication::processEvents();
  const QString file = gDir + "/" + QString::fromLatin1(aName) + ".png";
  aWindow->grab().save(file);
  std::printf("%s\n", qPrintable(file));
}

// Closes every modal dialog but the one named, as a user dismissing them.
void DismissOthers(const char* aKeep) {
  auto* timer = new QTimer;
  const std::string keep = aKeep;
  QObject::connect(timer, &QTimer::timeout, [timer, keep] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && keep != w->metaObject()->className()) QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
  });
  timer->start(50);
}

int Run(const std::vector<std::string>& aArgs) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    std::vector<std::string> args = aArgs;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(args[0].c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An installation written by the bank, made the process's own.
bool UseInstallation(const fs::path& aRoot, const std::vector<std::string>& aExtra) {
  std::vector<std::string> init = {KY_BANKSIM, "--data", (aRoot / "bank").string(), "--home",
                                   (aRoot / "home").string(), "--init", "--port-base", "29010"};
  init.insert(init.end(), aExtra.begin(), aExtra.end());
  if (Run(init) != 0) return false;
  ::setenv("KY_HOME", (aRoot / "home").c_str(), 1);
  KyShareUnitUnload();
  KyShareUnitLoad();
  std::string error;
  if (KySysInit(error) != 0) {
    std::fprintf(stderr, "VelaGallery: %s\n", error.c_str());
    return false;
  }
  ky::InstallMessageHooks();
  // The title the console takes from the installation, as Vela does.
  QApplication::setApplicationDisplayName(ky::Q(ky::ApplicationTitle()));
  return true;
}

void LoginShots(const fs::path& aRoot) {
  if (!UseInstallation(aRoot / "plain", {})) return;
  {
    TfrmUserLogin login;
    login.show();
    Save(&login, "login_plain");
  }
  {
    // An attempt against a bank that does not answer: grabbed while the
    // connectivity check runs.
    TfrmUserLogin login;
    login.show();
    QApplication::processEvents();
    login.edtUserCode->setText(QStringLiteral("0001"));
    login.edtUserPass->SetPassWord("Ky123456");
    bool saved = false;
    auto* timer = new QTimer(&login);
    QObject::connect(timer, &QTimer::timeout, [&] {
      if (saved || !login.lblStatus->isVisible() || login.pbStatus->value() < 3) return;
      saved = true;
      Save(&login, "login_attempt");
    });
    timer->start(1);
    DismissOthers("TfrmUserLogin");
    login.btnLoginClick();
  }
  if (!UseInstallation(aRoot / "secure", {"--secure-port-base", "29110", "--cert-type", "1"})) return;
  TfrmUserLogin login;
  login.show();
  Save(&login, "login_secure");
}

void DialogShots() {
  for (const bool must : {false, true}) {
    TfrmCheckVersion dialog;
    dialog.Version = QStringLiteral("1.2.0");
    dialog.ReleaseDate = QStringLiteral("2026-12-20");
    dialog.Note = QStringLiteral("1. 基金申购支持预约交易；\n2. 修正账户查询的分页显示；\n3. 提升登录速度。");
    dialog.MustUpdate = must;
    dialog.show();
    Save(&dialog, must ? "checkversion_must" : "checkversion");
  }
  gKySysConfig->SetUserName("张录入");
  {
    TfrmModiPass dialog(0, TTokenInfo{});
    dialog.show();
    dialog.edtNewPass->SetPassWord("Abcd1234");
    Save(&dialog, "modipass_password");
  }
  {
    TTokenInfo token;
    token.TokenLabel = "张录入的Key";
    token.TokenName = "张录入的Key";
    TfrmModiPass dialog(1, token);
    dialog.show();
    Save(&dialog, "modipass_pin");
  }
  {
    TfrmSecuConfig dialog;
    dialog.show();
    Save(&dialog, "secuconfig");
  }
}

constexpr const char* kPassword = "Ky123456";

bool LogIn(const std::string& aUser) {
  DismissOthers("TfrmUserLogin");
  TfrmUserLogin login;
  login.show();
  QApplication::processEvents();
  login.edtUserCode->setText(ky::Q(aUser));
  login.edtUserPass->SetPassWord(kPassword);
  login.btnLoginClick();
  return login.result() == QDialog::Accepted;
}

void Wait(const std::function<bool()>& aDone) {
  for (int i = 0; i < 400 && !aDone(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    ::usleep(5000);
  }
}

// The window grabbed with the pop-up menu aMenu drawn where it opened.
void SaveWithMenu(QWidget* aWindow, QMenu* aMenu, const QPoint& aGlobal, const char* aName) {
  QPixmap shot = aWindow->grab();
  aMenu->popup(aGlobal);
  QApplication::processEvents();
  QPainter painter(&shot);
  painter.drawPixmap(aWindow->mapFromGlobal(aGlobal), aMenu->grab());
  painter.end();
  aMenu->hide();
  const QString file = gDir + "/" + QString::fromLatin1(aName) + ".png";
  shot.save(file);
  std::printf("%s\n", qPrintable(file));
}

// The main window after a corporate user's login against a running bank:
// the start page with the user's facts, to-do lines and notices, the
// function list, module pages with the page menu; then a bank console.
void ControlCenterShots(const fs::path& aRoot) {
  if (!UseInstallation(aRoot / "center", {"--seed-password", kPassword})) return;
  kytest::BankProgram bank(KY_BANKSIM, (aRoot / "center" / "bank").string(), 29010,
                           {"--seed-password", kPassword});
  if (!bank.Ready) return;
  std::error_code ec;
  fs::copy_file(fs::path(KY_TEST_PACKAGES) / "KyTestModule.so", fs::path(gAppPath) / "KyTestModule.so",
                fs::copy_options::overwrite_existing, ec);
  if (!LogIn("0001")) return;
  kytest::AddTestFunction("888801", "测试功能一");
  {
    TfrmControlCenter window;
    window.resize(1280, 800);
    window.show();
    window.TaskMsg->stop();
    window.LogonInfo->stop();
    window.OnLogonInfoTimer();
    Wait([&] { return window.nbStart->lblUserLines[0]->isVisible(); });
    Save(&window, "controlcenter_corp");

    window.tvFuncList->setCurrentItem(window.tvFuncList->topLevelItem(2));
    Save(&window, "controlcenter_funclist");

    window.tcModuleGroup->setCurrentIndex(window.tcModuleGroup->count() - 1);
    for (const char* key : {"", "2"}) {
      auto* info = new TModuleInfo;
      info->ModuleCode = "888801";
      info->ModuleName = "测试功能一";
      info->ModuleKey = key;
      KyLoadModule(info);
    }
    Save(&window, "controlcenter_module");
    std::unique_ptr<QMenu> menu(window.BuildPageMenu());
    const QPoint at = window.btnPageMenu->mapToGlobal(QPoint(0, window.btnPageMenu->height()));
    SaveWithMenu(&window, menu.get(), at - QPoint(menu->sizeHint().width() - window.btnPageMenu->width(), 0),
                 "controlcenter_pagemenu");
    window.CloseAllPages();
  }
  gKySysConfig->SetCorpCode(gKySysConfig->GetBankCorpCode());
  if (!LogIn("9001")) return;
  TfrmControlCenter window;
  window.resize(1280, 800);
  window.show();
  window.TaskMsg->stop();
  Save(&window, "controlcenter_bank");
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int at = int(args.indexOf(QStringLiteral("--shots")));
  if (at < 1 || at + 1 >= args.size()) {
    std::fprintf(stderr, "usage: VelaGallery --shots DIR\n");
    return 2;
  }
  gDir = args[at + 1];
  QDir().mkpath(gDir);
  std::string pattern = (fs::temp_directory_path() / "velagallery_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  LoginShots(root);
  DialogShots();
  ControlCenterShots(root);
  ServiceDialogShots(gDir, root);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
