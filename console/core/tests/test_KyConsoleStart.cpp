// The start-up decisions: title, help file, single-instance name, pending
// upgrade, and the programs the console starts.
#include "KyConsoleStart.h"

#include "KyCommandLine.h"
#include "KySingleInstance.h"
#include "VelaCoreTestSupport.h"

namespace {

using namespace velatest;

class ConsoleStart : public HomeTest {
protected:
  // The console is the bank's when its corp code equals the bank corp code. Any other corp code
  // makes it a corporate console, which changes the map name and the help file.
  void BankConsole(bool aBank) {
    Config().SetBankCorpCode("00000000000000000000");
    Config().SetCorpCode(aBank ? "00000000000000000000" : "10000000000000000001");
  }
};

// A product name of blanks only counts as empty. The default name is then used in the title and
// written back to the configuration.
TEST_F(ConsoleStart, TitleStoresTheDefaultProductNameWhenBlank) {
  Config().SetRegBankCnName("模拟银行");
  Config().SetRegProductName("  ");
  EXPECT_EQ("模拟银行现金管理平台", ky::ApplicationTitle());
  EXPECT_EQ("现金管理平台", Config().GetRegProductName());

  Config().SetRegProductName("企业网银");
  EXPECT_EQ("模拟银行企业网银", ky::ApplicationTitle());
}

// The map name is the bank's English name, ".Vela.", then the console kind. SetConsoleMapName also
// stores it in gAppMapName, which later launches read.
TEST_F(ConsoleStart, KindChoosesMapNameAndHelpFile) {
  Config().SetRegBankEnName("SIMBANK");
  fs::create_directories(home / "Help");
  WriteFile(home / "Help" / "BankConsole.chm", "help");

  BankConsole(true);
  EXPECT_EQ("SIMBANK.Vela.BankConsole", ky::SetConsoleMapName());
  EXPECT_EQ("SIMBANK.Vela.BankConsole", gAppMapName);
  // The help file is Help/<kind>.chm under the home directory. The path is returned only when that
  // file exists, otherwise an empty string.
  EXPECT_EQ((home / "Help" / "BankConsole.chm").string(), ky::ConsoleHelpFile());

  BankConsole(false);
  EXPECT_EQ("SIMBANK.Vela.CorpConsole", ky::SetConsoleMapName());
  EXPECT_EQ("", ky::ConsoleHelpFile()) << "CorpConsole.chm does not exist";
}

// With no Downloads/KyVersion.xml there is no upgrade. That is not an error: the call returns 0
// and clears the flag.
TEST_F(ConsoleStart, PendingUpgradeFlag) {
  bool pending = true;
  std::string error;
  EXPECT_EQ(0, ky::CheckPendingUpgrade(pending, error));
  EXPECT_FALSE(pending) << "no manifest";

  const struct {
    const char* Body;
    bool Pending;
  } cases[] = {
      {"<DownloadFlag>TRUE</DownloadFlag>", true},
      {"<DownloadFlag>true</DownloadFlag>", true},
      {"<DownloadFlag>True</DownloadFlag>", true},
      {"<DownloadFlag> TRUE</DownloadFlag>", false}, // upper-cased, not trimmed
      {"<DownloadFlag>FALSE</DownloadFlag>", false},
      {"<MainVersion>2.0</MainVersion>", false},
  };
  fs::create_directories(home / "Downloads");
  for (const auto& c : cases) {
    WriteFile(home / "Downloads" / "KyVersion.xml",
              std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?><KyVersion>") + c.Body + "</KyVersion>");
    EXPECT_EQ(0, ky::CheckPendingUpgrade(pending, error)) << error;
    EXPECT_EQ(c.Pending, pending) << c.Body;
  }

  WriteFile(home / "Downloads" / "KyVersion.xml", "<KyVersion><DownloadFlag>TRUE</Download");
  // An unreadable manifest returns -1, clears the flag and gives the reading error. A stale true
  // from before never survives a failure.
  EXPECT_EQ(-1, ky::CheckPendingUpgrade(pending, error));
  EXPECT_FALSE(pending);
  EXPECT_NE(std::string::npos, error.find("读取升级文件清单出错！")) << error;
}

TEST_F(ConsoleStart, MultiInstanceArgument) {
  // The argument is trimmed of blanks and tabs and then must be exactly -M in either case. A
  // missing dash, a doubled letter or an inner blank fails.
  for (const char* yes : {"-M", "-m", "  -M ", "\t-m"}) EXPECT_TRUE(ky::IsMultiInstanceArg(yes)) << yes;
  for (const char* no : {"", "M", "-MM", "- M", "/M"}) EXPECT_FALSE(ky::IsMultiInstanceArg(no)) << no;
}

// A missing or non-executable KyAutoUpdate returns -1, and the detail names its path. On success
// the updater gets exactly two arguments: the joined console command and the map name. The blanks,
// quotes and backslash of the auto-login string stay inside the first.
TEST_F(ConsoleStart, UpdaterReceivesCommandLineAndMapNameAsTwoArguments) {
  gAppMapName = "SIMBANK.Vela.CorpConsole";
  const fs::path updater = home / "KyAutoUpdate";
  std::string msg, detail;
  EXPECT_EQ(-1, ky::StartAutoUpdate("/opt/ky/Vela", "-M", "", msg, detail));
  EXPECT_EQ("启动自动更新程序出错！", msg);
  EXPECT_NE(std::string::npos, detail.find(updater.string())) << detail;

  WriteArgsRecorder(updater);
  fs::permissions(updater, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(-1, ky::StartAutoUpdate("/opt/ky/Vela", "-M", "", msg, detail)) << "not executable";
  EXPECT_EQ("启动自动更新程序出错！", msg);

  fs::permissions(updater, fs::perms::owner_all);
  // An auto-login string with blanks, quotes and a backslash arrives whole.
  const std::string autoLogin = "x/0001/pa ss\"w\\d/123456";
  ASSERT_EQ(0, ky::StartAutoUpdate("/opt/ky/Vela", "-M", autoLogin, msg, detail)) << msg << detail;
  EXPECT_EQ(std::vector<std::string>({ky::JoinConsoleCommand("/opt/ky/Vela", "-M", autoLogin), gAppMapName}),
            RecordedArgs(updater));
}

TEST_F(ConsoleStart, RestartReleasesTheGuardUnlessMultiInstance) {
  const fs::path console = home / "Vela";
  // The pid in the name keeps concurrent test runs from holding the same instance name.
  const std::string name = "VelaCoreTest." + std::to_string(::getpid());
  std::string msg, detail;

  // A missing program keeps the guard: this instance goes on running.
  KyCreateAppMapFile(name);
  // No other instance may hold the name before the restarts below, or the guard checks would mean
  // nothing.
  ASSERT_FALSE(KyCheckAppIsRunning(0));
  EXPECT_EQ(-1, ky::RestartConsole(console.string(), "", msg, detail));
  EXPECT_EQ("重新启动系统出错！", msg);
  // A restart that cannot start the program leaves gAppHandle held, so this instance can go on as
  // the only one.
  EXPECT_GE(gAppHandle, 0);

  WriteArgsRecorder(console);
  // Arguments reach the new program as given, leading blank included. An argument that trims to -M
  // keeps the guard, since more than one instance is then allowed.
  EXPECT_EQ(0, ky::RestartConsole(console.string(), " -m", msg, detail)) << msg << detail;
  EXPECT_EQ(std::vector<std::string>{" -m"}, RecordedArgs(console));
  EXPECT_GE(gAppHandle, 0) << "-M keeps the guard";

  // The first launch's record is removed, so RecordedArgs shows only the second launch.
  fs::remove(console.string() + ".args");
  EXPECT_EQ(0, ky::RestartConsole(console.string(), "x", msg, detail)) << msg << detail;
  EXPECT_EQ(std::vector<std::string>{"x"}, RecordedArgs(console));
  // For any other argument the guard is given up before the new instance needs the name.
  // IsInstanceNameHeld then reports it free.
  EXPECT_LT(gAppHandle, 0) << "released for the new instance";
  EXPECT_FALSE(ky::IsInstanceNameHeld(name));
  KyFreeAppMapFile();
}

} // namespace
