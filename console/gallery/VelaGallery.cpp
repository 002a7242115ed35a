// The console's windows, each grabbed into a PNG file of <dir> ("--shots
// <dir>"): the login on a plain and on a secure installation and in the
// middle of an attempt, the update dialog in both layouts, the password
// change in both modes, the security settings and the main window. The
// installations are written by KyBankSim (--init) in a temporary directory.
#include "CheckVersion.h"
#include "ControlCenter.h"
#include "KyConsoleStart.h"
#include "KyFormProcess.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "ModiPass.h"
#include "RzEdit.h"
#include "SecuConfig.h"
#include "UserLogin.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#ifdef KY_GALLERY_SERVICES
// gallery/VelaGalleryServices.cpp: the control center's own dialogs (lock,
// task reminder, About), written as PNG files into aDir; aRoot is a
// temporary directory for the installations they need.
void ServiceDialogShots(const QString& aDir, const fs::path& aRoot);
#endif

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
  QApplication::setApplicationDisplayName(ky::Q(ky::ConsoleApplicationTitle()));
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
  gKySysConfig->SetCorpName("上海甲实业有限公司");
  gKySysConfig->SetAccDate("20261214");
  TfrmControlCenter window;
  window.resize(1024, 700);
  window.show();
  Save(&window, "controlcenter");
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
#ifdef KY_GALLERY_SERVICES
  ServiceDialogShots(gDir, root);
#endif
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
