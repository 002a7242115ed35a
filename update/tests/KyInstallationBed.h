// A real installation to upgrade: the build installed with `cmake --install`
// (once per test binary, then copied for each test), configured by KyBankSim
// --init against a bank of its own that offers a release, with a console
// stand-in that records how often and with what it was started.
//
// The test process is a child subreaper: the programs the upgrade programs
// start detached (the updater, the console) become its children when their
// parent ends, so a test waits for every one of them, without sleeping,
// before it looks at the result.
#pragma once

#include "KyBankProgram.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kytest {

namespace fs = std::filesystem;

// Relative path -> SHA-1 of every regular file below aDir, and "->target" for
// each symbolic link (not followed), skipping the top-level directories named
// in aSkip.
std::map<std::string, std::string> TreeDigest(const fs::path& aDir, const std::vector<std::string>& aSkip = {});

// A file's bytes ("" when it cannot be read) and writing them.
std::string ReadBytes(const fs::path& aFile);
void WriteBytes(const fs::path& aFile, const std::string& aBytes);

// The pristine installation of this test binary: made on first use in
// aRoot/pristine with `cmake --install --strip`. Empty when that failed.
fs::path PristineInstallation(const fs::path& aRoot);

// Runs aArgs (the program first) with aEnv added to the environment and
// KY_HOME removed, standard output and error into aLog; waits for it and
// then for every descendant it left (except aKeep). Its exit status, 128 +
// the signal when it was killed, -1 when it could not run.
int RunAndWaitAll(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv, const fs::path& aLog,
                  pid_t aKeep);

// Waits for every child of this process but aKeep (what a program started
// detached and left behind), killing all after a generous limit.
void WaitForDescendants(pid_t aKeep);

class UpgradeBed {
public:
  // A copy of the pristine installation in aRoot/inst, a bank in aRoot/bank
  // serving on free ports with aRunArgs (e.g. "--publish", "1.0.1",
  // "--release", DIR), and the installation configured against it.
  UpgradeBed(const fs::path& aRoot, const std::vector<std::string>& aRunArgs);
  ~UpgradeBed();

  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }

  fs::path Root;
  fs::path Inst;
  fs::path BankData;
  // The installation's files as configured, before any upgrade (TreeDigest).
  std::map<std::string, std::string> Configured;

  // The console's command line the upgrade programs get as argument 1: the
  // stand-in with an argument 1 and an auto-login string of blanks and
  // quotes; and the console's single-instance name (argument 2).
  std::string ConsoleCommand() const;
  std::string ConsoleMapName() const { return "KyBankSim.Vela.CorpConsole"; }
  // The argument lists the stand-in was started with, one per start.
  std::vector<std::vector<std::string>> ConsoleStarts() const;

  // The wizard in hidden mode (argument 3 "-H") with aEnv; its status.
  int RunWizard(const std::vector<std::string>& aEnv = {});
  // The updater as the console starts it; its status.
  int RunUpdater(const std::vector<std::string>& aEnv = {});

  // Today's update log of the installation, and how many of its lines hold
  // aText.
  std::string UpdateLog() const;
  int LogCount(const std::string& aText) const;

  pid_t BankPid() const;
  // The single-instance guards' directory: the suite's, which the test
  // process uses too (XDG_RUNTIME_DIR).
  fs::path RuntimeDir() const;

private:
  bool FReady = false;
  std::string FError;
  std::unique_ptr<BankProgram> FBank;
};

} // namespace kytest
