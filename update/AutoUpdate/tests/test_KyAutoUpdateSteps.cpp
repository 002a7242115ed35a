// The updater's steps in this process: a release installed, refused before
// anything is replaced, postponed while the console runs, restored after a
// failed replace, and a failed rewrite of the local manifest.
#include "KyAutoUpdateSteps.h"
#include "KyAutoUpdateTestSupport.h"
#include "KySingleInstance.h"
#include "KyVersionManifest.h"

#include <functional>

using kytest::ReleaseFile;
using ky::TAutoUpdateResult;
namespace fs = std::filesystem;

namespace {

class AutoUpdateSteps : public kytest::AutoUpdateInstallation {
protected:
  // The release most tests use: a file replacing an installed one, a new
  // file in a new directory, and a script run after the copies.
  const ReleaseFile main{"KyPublic.so", "\\", "new library"};
  const ReleaseFile plugin{"KyFundOnLine.so", "\\Plugin\\", "new module", false, true, "auto", "2.5"};
  const ReleaseFile script{"Setup.BAT", "\\", "echo ran >> \"$KY_HOME/script.runs\"\n", true};

  void PendUsual() {
    Pend({main, plugin, script});
    InstallOld(main, "old library");
  }

  TAutoUpdateResult RunSteps(const std::string& aMapName = "DemoBank.Vela.BankConsole") {
    ky::TAutoUpdateSteps steps(gAppPath, ConsoleCommand(), aMapName);
    steps.ProductTitle = "示例银行现金管理平台";
    return steps.Run();
  }

  // A start the updater made would have recorded itself within this time.
  void ExpectConsoleNotStarted() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(ConsoleStarts().empty());
  }

  // The installation as the release found it.
  void ExpectUntouched() {
    EXPECT_EQ(kytest::ReadFile(Installed(main)), "old library");
    EXPECT_FALSE(fs::exists(Installed(plugin)));
    EXPECT_FALSE(fs::exists(dir / "script.runs"));
    EXPECT_FALSE(fs::exists(dir / "Config" / "KyVersion.xml"));
  }
};

TEST_F(AutoUpdateSteps, InstallsThePendingReleaseAndStartsTheConsoleOnce) {
  PendUsual();
  // The updater in its own list is left alone: it is the running program.
  const ReleaseFile self{"KyAutoUpdate", "\\", "new updater"};
  Pend({main, plugin, self, script});
  kytest::Put(Installed(self), "running updater");
  const auto backups = BackupTree();

  EXPECT_EQ(RunSteps(), TAutoUpdateResult::Updated);

  EXPECT_EQ(kytest::ReadFile(Installed(main)), "new library");
  EXPECT_EQ(kytest::ReadFile(Installed(plugin)), "new module");
  EXPECT_EQ(kytest::ReadFile(Installed(self)), "running updater");
  EXPECT_EQ(kytest::ReadFile(dir / "script.runs"), "ran\n");
  EXPECT_FALSE(fs::exists(Installed(script))) << "a script is run, not installed";
  EXPECT_EQ(BackupTree(), backups) << "the backups are the wizard's";
  EXPECT_FALSE(fs::exists(DownloadManifest()));

  TKyXMLDoc local;
  std::string error;
  ASSERT_EQ(ky::ReadLocalManifest((dir / "Config" / "KyVersion.xml").string(), local, error), 0) << error;
  EXPECT_EQ(local.GetChildNodeText("", "MainVersion"), "9.1");
  EXPECT_EQ(local.GetChildNodeText("", "ReleaseDate"), "2026-12-01 08:00:00");
  const std::string text = local.GetXMLText();
  EXPECT_NE(text.find("FileName=\"KyFundOnLine.so\""), std::string::npos) << text;
  EXPECT_NE(text.find("FileSize=\"2.50\""), std::string::npos) << text;
  EXPECT_EQ(text.find("CheckCode"), std::string::npos) << text;

  const auto starts = ConsoleStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (std::vector<std::string>{"-M", kytest::kAutoLogin}));
  const std::string log = UpdateLog();
  for (const char* line : {"重新启动系统，开始更新...", "开始更新文件...", "KyPublic.so 文件更新成功",
                           "KyFundOnLine.so 文件更新成功", "版本: 9.1 更新成功！"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(AutoUpdateSteps, NothingToInstallStartsTheConsoleAtOnce) {
  // No download manifest at all.
  EXPECT_EQ(RunSteps(), TAutoUpdateResult::NothingPending);
  // A manifest flagged but listing nothing: a retry cannot mend it, so the
  // next start of the console must not hand over again.
  Pend({});
  EXPECT_EQ(RunSteps(), TAutoUpdateResult::NothingPending);
  EXPECT_EQ(Flag(), "False");
  EXPECT_EQ(ConsoleStarts(2).size(), 2u);
  EXPECT_TRUE(notices.empty());
  // One that cannot be read is reported and left for whoever looks at it.
  kytest::Put(DownloadManifest(), "<KyVersion><DownloadFlag>True");
  EXPECT_EQ(RunSteps(), TAutoUpdateResult::NothingPending);
  EXPECT_EQ(kytest::ReadFile(DownloadManifest()), "<KyVersion><DownloadFlag>True");
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(ConsoleStarts(3).size(), 3u);
}

TEST_F(AutoUpdateSteps, ARunningConsolePostponesTheReleaseUntouched) {
  PendUsual();
  const std::string console = "DemoBank.Vela.BankConsole";
  KyCreateAppMapFile(console);
  ASSERT_FALSE(KyCheckAppIsRunning(0));

  EXPECT_EQ(RunSteps(console), TAutoUpdateResult::ConsoleRunning);
  KyFreeAppMapFile();

  EXPECT_EQ(kytest::ReadFile(Installed(main)), "old library");
  EXPECT_FALSE(fs::exists(Installed(plugin)));
  EXPECT_EQ(Flag(), "True") << "the next start of the console tries again";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "系统检测到【示例银行现金管理平台】正在运行，将在下次启动时自动完成升级！");
  EXPECT_NE(UpdateLog().find("系统正在运行，将在下次启动时自动完成升级..."), std::string::npos);
  ExpectConsoleNotStarted();
}

// A release that cannot be installed as it stands: found before any file is
// replaced, the installation untouched, nothing run, the flag "False", the
// console not started.
TEST_F(AutoUpdateSteps, AnUninstallableReleaseIsRefusedBeforeAnythingIsReplaced) {
  struct Case {
    const char* Name;
    std::function<void(ReleaseFile& aMain, ReleaseFile& aPlugin, ReleaseFile& aScript)> Change;
    std::function<void(const fs::path& aRoot)> After; // once the release is pending
    const char* Notice;
    const char* Log;
  };
  const std::vector<Case> cases = {
      {"missing download", {}, [](const fs::path& aRoot) { fs::remove(aRoot / "Downloads" / "Plugin" / "KyFundOnLine.so"); },
       "Downloads/Plugin/KyFundOnLine.so不存在！", "KyFundOnLine.so 文件不存在"},
      {"tampered download", {}, [](const fs::path& aRoot) { kytest::Put(aRoot / "Downloads" / "Plugin" / "KyFundOnLine.so", "evil"); },
       "校验码出错，可能文件下载不完整或已被篡改！", "KyFundOnLine.so校验码不一致, 远程校验码: "},
      {"no check code", [](auto&, auto& p, auto&) { p.CheckCode = ""; }, {}, "KyFundOnLine.so", "KyFundOnLine.so校验码"},
      {"path outside", [](auto&, auto& p, auto&) { p.Path = "\\..\\"; }, {}, "文件路径非法：", "文件路径非法："},
      {"path into the downloads", [](auto&, auto& p, auto&) { p.Path = "\\Downloads\\"; }, {}, "文件路径非法：",
       "文件路径非法："},
      {"unverifiable script", [](auto&, auto&, auto& s) { s.IsCheck = false; s.CheckCode = ""; }, {}, "Setup.BAT",
       "Setup.BAT校验码"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    ReleaseFile m = main, p = plugin, s = script;
    if (c.Change) c.Change(m, p, s);
    Pend({m, p, s});
    InstallOld(main, "old library");
    if (c.After) c.After(dir);
    const auto backups = BackupTree();

    EXPECT_EQ(RunSteps(), TAutoUpdateResult::Refused);

    ExpectUntouched();
    EXPECT_EQ(BackupTree(), backups);
    EXPECT_EQ(Flag(), "False");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(c.Notice), std::string::npos) << notices[0];
    const std::string log = UpdateLog();
    EXPECT_NE(log.find(c.Log), std::string::npos) << log;
    EXPECT_NE(log.find("版本：9.1 更新失败！"), std::string::npos) << log;
    ExpectConsoleNotStarted();
  }
}

TEST_F(AutoUpdateSteps, AFailedReplaceRestoresThisReleasesBackupsAndKeepsTheFlag) {
  const ReleaseFile report{"KyReport.so", "\\", "new report"};
  Pend({main, report, plugin, script});
  InstallOld(main, "old library");
  // An older release's backup of a file this release replaces: not this
  // release's, so never put back.
  kytest::Put(Installed(report), "current report");
  kytest::Put(Backup(report), "ancient report");
  // The module cannot be replaced: where it goes stands a directory that
  // holds files (a rename cannot put a file there, whoever runs).
  kytest::Put(Installed(plugin) / "in use", "x");
  const auto backups = BackupTree();

  EXPECT_EQ(RunSteps(), TAutoUpdateResult::InstallFailed);

  EXPECT_EQ(kytest::ReadFile(Installed(main)), "old library") << "restored from its backup";
  EXPECT_NE(kytest::ReadFile(Installed(report)), "ancient report");
  EXPECT_EQ(BackupTree(), backups);
  EXPECT_FALSE(fs::exists(dir / "script.runs"));
  EXPECT_FALSE(fs::exists(dir / "Config" / "KyVersion.xml"));
  EXPECT_EQ(Flag(), "True") << "a file in use may be free at the next start";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "复制文件" + Download(plugin).string() + "出错， 可能文件正在使用！");
  const std::string log = UpdateLog();
  for (const char* line : {"KyFundOnLine.so 文件正在使用", "KyPublic.so文件恢复成功", "文件恢复完成...",
                           "版本：9.1 更新失败！"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  ExpectConsoleNotStarted();
}

TEST_F(AutoUpdateSteps, AFailedManifestRewriteClearsTheFlagAndLeavesTheConsoleDown) {
  PendUsual();
  kytest::Put(dir / "Config" / "KyVersion.xml", "not an encrypted manifest");

  EXPECT_EQ(RunSteps(), TAutoUpdateResult::RewriteFailed);

  EXPECT_EQ(kytest::ReadFile(Installed(main)), "new library");
  EXPECT_EQ(kytest::ReadFile(dir / "Config" / "KyVersion.xml"), "not an encrypted manifest");
  ASSERT_TRUE(fs::exists(DownloadManifest()));
  EXPECT_EQ(Flag(), "False") << "else the console hands over again at every start";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "本地版本配置文件解密出错！");
  ExpectConsoleNotStarted();
}

} // namespace
