// The console's start-up in this process against an installation the bank
// wrote: a downloaded upgrade handed to the updater (its arguments recorded
// by a stand-in updater), a flag with a blank not taken, an updater that is
// missing reported and the login shown all the same, a second console of
// the same kind turned away unless "-M", and the screen check.
#include "KyCommandLine.h"
#include "KyConsoleStart.h"
#include "KyConsoleStartup.h"
#include "KyConsoleTestSupport.h"
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyQtText.h"
#include "KySingleInstance.h"
#include "UserLogin.h"

#include <QMessageBox>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using kytest::OnNextModal;

class StartupTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    root = kytest::MakeTestRoot("velastart");
    ASSERT_FALSE(root.empty());
    // A guard directory of our own: other tests' consoles never meet ours.
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    fs::create_directories(root / "run");
    bank = std::make_unique<kytest::BankInstallation>(KY_BANKSIM, root);
    ASSERT_TRUE(bank->Ready()) << bank->LoadError;
    home = bank->Home;
  }
  static void TearDownTestSuite() {
    bank.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void TearDown() override {
    // A start-up without "-M" keeps its guard for the life of the process.
    KyFreeAppMapFile();
    fs::remove(home / "Downloads" / "KyVersion.xml");
    fs::remove(home / "KyAutoUpdate");
    fs::remove(root / "updater.args");
  }

  // The pending-upgrade manifest with aFlag as its DownloadFlag.
  void WriteDownloadManifest(const std::string& aFlag) {
    fs::create_directories(home / "Downloads");
    std::ofstream(home / "Downloads" / "KyVersion.xml")
        << "<?xml version=\"1.0\" encoding=\"gb2312\"?><KyVersion><DownloadFlag>" << aFlag
        << "</DownloadFlag></KyVersion>";
  }
  // A stand-in updater that writes its arguments, one a line.
  void WriteUpdater() {
    const fs::path updater = home / "KyAutoUpdate";
    std::ofstream(updater) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << (root / "updater.args").string() << "'\n";
    fs::permissions(updater, fs::perms::owner_all);
  }
  std::vector<std::string> UpdaterArgs() {
    std::vector<std::string> lines;
    for (int i = 0; i < 500 && !fs::exists(root / "updater.args"); ++i) ::usleep(10000);
    std::ifstream in(root / "updater.args");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Runs the start-up; every dialog on the way is answered by aHand (or
  // closed), the login dialog counted and cancelled.
  int Run(const QStringList& aArgs, std::vector<std::string>& aSeen) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&aSeen] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || !w->isVisible()) return;
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        aSeen.push_back("box:" + ky::S(box->text()));
      } else if (auto* info = qobject_cast<TfrmInformation*>(w)) {
        aSeen.push_back("info:" + ky::S(info->Message));
      } else if (auto* error = qobject_cast<TfrmError*>(w)) {
        aSeen.push_back("error:" + ky::S(error->Message));
      } else {
        aSeen.push_back(w->metaObject()->className());
      }
      QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    });
    timer->start(10);
    const int rc = ky::RunConsole(*kytest::App(), aArgs);
    timer->stop();
    timer->deleteLater();
    QApplication::processEvents();
    return rc;
  }
  static bool Saw(const std::vector<std::string>& aSeen, const std::string& aWhat) {
    for (const std::string& s : aSeen)
      if (s.find(aWhat) != std::string::npos) return true;
    return false;
  }

  static inline fs::path root;
  static inline fs::path home;
  static inline std::unique_ptr<kytest::BankInstallation> bank;
};

TEST_F(StartupTest, DownloadedUpgradeGoesToTheUpdaterWithTheConsolesCommandLine) {
  WriteDownloadManifest("true");
  WriteUpdater();
  std::vector<std::string> seen;
  const std::string autoLogin = "x/10000000000000000001/0001/pa ss\"w/";
  EXPECT_EQ(Run({QStringLiteral("Vela"), QStringLiteral("-x"), ky::Q(autoLogin)}, seen), 0);
  EXPECT_FALSE(Saw(seen, "TfrmUserLogin"));
  const std::vector<std::string> args = UpdaterArgs();
  ASSERT_EQ(args.size(), 2u);
  std::string program, arg1, arg2;
  ASSERT_TRUE(ky::SplitConsoleCommand(args[0], program, arg1, arg2));
  EXPECT_FALSE(program.empty());
  EXPECT_EQ(arg1, "-x");
  EXPECT_EQ(arg2, autoLogin);
  EXPECT_EQ(args[1], gAppMapName);
}

TEST_F(StartupTest, FlagWithABlankOrAMissingUpdaterLeadsToTheLogin) {
  struct Case {
    const char* Flag;
    bool Updater;
    bool Reported;
  } cases[] = {{" TRUE", true, false}, {"FALSE", true, false}, {"TRUE", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flag);
    WriteDownloadManifest(c.Flag);
    if (c.Updater) WriteUpdater();
    std::vector<std::string> seen;
    EXPECT_EQ(Run({QStringLiteral("Vela")}, seen), 0);
    EXPECT_TRUE(Saw(seen, "TfrmUserLogin"));
    EXPECT_EQ(Saw(seen, "error:启动自动更新程序出错！"), c.Reported);
    EXPECT_FALSE(fs::exists(root / "updater.args"));
    fs::remove(home / "KyAutoUpdate");
  }
}

TEST_F(StartupTest, SecondConsoleOfTheKindIsTurnedAwayUnlessMultiInstance) {
  const std::string name = ky::SetConsoleMapName();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    KyCreateAppMapFile(name);
    const bool running = KyCheckAppIsRunning(1);
    const char c = running ? 'n' : 'y';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  std::vector<std::string> seen;
  EXPECT_EQ(Run({QStringLiteral("Vela")}, seen), 0);
  EXPECT_TRUE(Saw(seen, "box:" + ky::S(ky::AlreadyRunningText())));
  EXPECT_FALSE(Saw(seen, "TfrmUserLogin"));
  seen.clear();
  EXPECT_EQ(Run({QStringLiteral("Vela"), QStringLiteral(" -m ")}, seen), 0);
  EXPECT_TRUE(Saw(seen, "TfrmUserLogin"));
  EXPECT_FALSE(Saw(seen, "box:"));
  ::kill(first, SIGTERM);
  ::waitpid(first, nullptr, 0);
}

// The program itself on screens either side of 1024×768: below it, the
// notice comes before the login dialog.
TEST_F(StartupTest, ProgramOnASmallScreenGivesTheNoticeFirst) {
  const struct {
    int Width, Height;
    const char* FirstDialog;
  } cases[] = {{1023, 768, "TfrmInformation"}, {1024, 767, "TfrmInformation"}, {1024, 768, "TfrmUserLogin"}};
  fs::create_directories(root / "run-program");
  fs::permissions(root / "run-program", fs::perms::owner_all);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    const fs::path screen = root / "screen.json";
    std::ofstream(screen) << "{\"screens\":[{\"name\":\"s\",\"x\":0,\"y\":0,\"width\":" << c.Width
                          << ",\"height\":" << c.Height << ",\"logicalDpi\":96}]}";
    const fs::path shown = root / "shown.txt";
    fs::remove(shown);
    EXPECT_EQ(kytest::RunProgram({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen:configfile=" + screen.string(),
                                  std::string("LD_PRELOAD=") + KY_SHOWN_PROBE, "KY_SHOWN_PROBE_FILE=" + shown.string(),
                                  "KY_HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (root / "run-program").string(),
                                  KY_VELA}),
              0);
    EXPECT_EQ(kytest::ReadText(shown), c.FirstDialog);
  }
}

TEST(StartupScreen, BelowTheConsolesMinimum) {
  struct Case {
    int Width, Height;
    bool Below;
  } cases[] = {{1023, 768, true}, {1024, 767, true}, {1024, 768, false}, {1920, 1080, false}};
  for (const Case& c : cases) EXPECT_EQ(ky::ScreenBelowMinimum(QSize(c.Width, c.Height)), c.Below) << c.Width;
}

} // namespace
