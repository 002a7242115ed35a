// The updater as the console starts it: the program KyAutoUpdate run as a
// process on a test installation (KY_HOME), unattended (offscreen: notices
// go to standard error).
#include "KyAutoUpdateTestSupport.h"
#include "KySingleInstance.h"
#include "KyVersionManifest.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>

using kytest::ReleaseFile;
namespace fs = std::filesystem;

namespace {

// A fixture that runs the real updater binary as a child process on the fixture's installation
// directory and keeps what the child wrote to standard error.
class AutoUpdateProgram : public kytest::AutoUpdateInstallation {
protected:
  // Runs the updater with the console's two arguments; the wait status.
  int RunProgram(const char* aKillPoint = nullptr) {
    const std::string command = ConsoleCommand();
    // The second argument the console passes to the updater.
    const std::string mapName = "DemoBank.Vela.BankConsole";
    const std::string errFile = (dir / "stderr.txt").string();
    // Flushes stdio so output buffered in the test is written before the child gets a copy of the
    // buffers.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // In the child: the environment and standard error are set up before execl. _exit(127) is
    // reached only if execl fails, and it skips this process's exit handlers.
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // Unset when no kill point is given, so a value inherited from the test's environment cannot
      // kill the run.
      if (aKillPoint) ::setenv("KY_TEST_UPDATE_KILL", aKillPoint, 1);
      else ::unsetenv("KY_TEST_UPDATE_KILL");
      // Truncated on each run, so stderrText holds only the latest run's output.
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      ::execl(KY_AUTOUPDATE_BIN, KY_AUTOUPDATE_BIN, command.c_str(), mapName.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    stderrText = kytest::ReadFile(errFile);
    return status;
  }

  // Reading the manifest must succeed, and the XML text is returned for substring checks.
  std::string LocalManifestText() {
    TKyXMLDoc local;
    std::string error;
    EXPECT_EQ(ky::ReadLocalManifest((dir / "Config" / "KyVersion.xml").string(), local, error), 0) << error;
    return local.GetXMLText();
  }

  std::string stderrText;
};

TEST(AutoUpdateBuild, TheProgramLoadsNoLibraryOfTheSystem) {
  // readelf -d lists the binary's dynamic section, and only the NEEDED entries are kept.
  FILE* pipe = ::popen("readelf -d " KY_AUTOUPDATE_BIN, "r");
  ASSERT_NE(pipe, nullptr);
  std::string needed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe))
    if (std::string(line).find("(NEEDED)") != std::string::npos) needed += line;
  // pclose gives readelf's exit status, so a failed readelf fails the test here.
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_NE(needed.find("libQt6Widgets"), std::string::npos) << needed; // the listing was read
  EXPECT_EQ(needed.find("libKyPublic"), std::string::npos) << needed;
}

TEST_F(AutoUpdateProgram, InstallsAReleaseAndRestartsTheConsoleWithItsArguments) {
  const ReleaseFile lib{"KyPublic.so", "\\", "new library", false, true, "auto", "0"};
  const ReleaseFile plugin{"KyFundOnLine.so", "\\Plugin\\", "new module", false, true, "auto", "0"};
  Pend({lib, plugin});
  InstallOld(lib, "old library");
  // A snapshot of the backups, which the run must leave as they were.
  const auto backups = BackupTree();

  const int status = RunProgram();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderrText;

  EXPECT_EQ(kytest::ReadFile(Installed(lib)), "new library");
  EXPECT_EQ(kytest::ReadFile(Installed(plugin)), "new module");
  EXPECT_EQ(BackupTree(), backups);
  EXPECT_FALSE(fs::exists(DownloadManifest()));
  const std::string local = LocalManifestText();
  // The entry's size "0" is written with two decimals.
  EXPECT_NE(local.find("FileSize=\"0.00\""), std::string::npos) << local;
  const auto starts = ConsoleStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  // The console is restarted once, with the arguments "-M" and kAutoLogin.
  EXPECT_EQ(starts[0], (std::vector<std::string>{"-M", kytest::kAutoLogin}));
}

// Killed at a kill point, the updater leaves the release pending; the next
// run completes it, and the release's script has run once in all.
TEST_F(AutoUpdateProgram, KilledMidwayASecondRunCompletesTheRelease) {
  struct Case {
    const char* KillPoint;
    int NewAfterKill;   // files already new when the first run died
    int ScriptRunsAfterKill;
  };
  // "file:2" dies with two of the four files new and the script not yet run. "rewrite" dies with
  // all four new and the script run once.
  for (const Case& c : {Case{"file:2", 2, 0}, Case{"rewrite", 4, 1}}) {
    SCOPED_TRACE(c.KillPoint);
    // Each case starts from a fresh installation.
    TearDown();
    SetUp();
    std::vector<ReleaseFile> files;
    for (const char* name : {"a.so", "b.so", "c.so", "d.so"})
      files.push_back({name, "\\Library\\", std::string("new ") + name});
    const ReleaseFile script{"Setup.BAT", "\\", "echo ran >> \"$KY_HOME/script.runs\"\n", true};
    std::vector<ReleaseFile> release = files;
    release.push_back(script);
    Pend(release);
    for (const ReleaseFile& f : files) InstallOld(f, "old " + f.Name);
    const auto backups = BackupTree();

    int status = RunProgram(c.KillPoint);
    // The kill point ends the child by SIGKILL, so it never exits normally.
    ASSERT_TRUE(WIFSIGNALED(status)) << status << stderrText;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(kytest::ReadFile(Installed(files[k])), (k < c.NewAfterKill ? "new " : "old ") + files[k].Name);
    EXPECT_EQ(kytest::Count(kytest::ReadFile(dir / "script.runs"), "ran"), c.ScriptRunsAfterKill);
    // The flag is still "True", so the release remains pending for the next run.
    EXPECT_EQ(Flag(), "True");

    status = RunProgram();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << stderrText;
    for (const ReleaseFile& f : files) EXPECT_EQ(kytest::ReadFile(Installed(f)), "new " + f.Name);
    // Exactly one "ran" line: the second run runs the script in the "file:2" case but not again
    // after "rewrite".
    EXPECT_EQ(kytest::ReadFile(dir / "script.runs"), "ran\n");
    EXPECT_EQ(BackupTree(), backups);
    EXPECT_FALSE(fs::exists(DownloadManifest()));
    EXPECT_NE(LocalManifestText().find("<MainVersion>9.1</MainVersion>"), std::string::npos);
    EXPECT_EQ(ConsoleStarts(1).size(), 1u);
  }
}

// Before the update: the program ends with the reason on standard error and
// the release left pending.
TEST_F(AutoUpdateProgram, EndsUntouchedWhenAnotherUpdaterRunsOrTheConfigurationIsUnreadable) {
  const ReleaseFile lib{"KyPublic.so", "\\", "new library"};
  struct Case {
    const char* Name;
    bool HoldUpdater;         // another updater of this installation runs
    const char* Configuration; // replaces Config/KySysConfig.xml when set
    const char* Said;
  };
  for (const Case& c : {Case{"second updater", true, nullptr, "示例银行现金管理平台自动升级程序已经启动！"},
                        Case{"unreadable configuration", false, "garbage", "系统初始化出错！"}}) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Pend({lib});
    InstallOld(lib, "old library");
    if (c.Configuration) kytest::WriteFile(dir / "Config" / "KySysConfig.xml", c.Configuration);
    if (c.HoldUpdater) {
      // This process holds the updater's map name, so the child finds another updater running.
      KyCreateAppMapFile("DemoBank.KyAutoUpdate");
      ASSERT_FALSE(KyCheckAppIsRunning(0));
    }

    const int status = RunProgram();
    // Freed right after the run, so the next case does not inherit it.
    if (c.HoldUpdater) KyFreeAppMapFile();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(stderrText.find(c.Said), std::string::npos) << stderrText;
    EXPECT_EQ(kytest::ReadFile(Installed(lib)), "old library");
    EXPECT_EQ(Flag(), "True");
    // No console start is recorded on either failure.
    EXPECT_TRUE(ConsoleStarts().empty());
  }
}

} // namespace
