// The updater's work without its window: completing a release whose files
// the upgrade wizard downloaded and verified but could not put in place
// (the console or the wizard itself was running).
//
// Nothing is replaced before the whole release is known to be installable:
// every entry's places are checked, every download is present and every
// file that must be verified is verified first, so a tampered, missing or
// misplaced file refuses the release with the installation untouched. Such
// a release cannot be mended by trying again, so its download manifest gets
// "DownloadFlag" "False" and the next start of the console reaches the
// console instead of handing over here again. A file that could not be
// replaced (in use) restores this release's backups and keeps the flag, so
// the next start tries again. The console is started again only after full
// success (or at once when nothing was pending): after a failure it is left
// to the user, so console and updater never hand the job to each other in
// a loop.
//
// Every step is written to the update log; what the user must know goes
// through ky::UpdateNotice as well.
#pragma once

#include "KyClientUpdateInterface.h"

#include <functional>
#include <memory>
#include <string>

namespace ky {

class TDownloadManifest;

// How a run ended.
enum class TAutoUpdateResult {
  NothingPending, // no download manifest, or no entry in it: the console started at once
  ConsoleRunning, // the console still runs: nothing touched, the flag kept
  Refused,        // a bad path, a missing download or a wrong check code: nothing replaced, flag "False"
  InstallFailed,  // a file could not be replaced: this release's backups restored, flag kept
  RewriteFailed,  // the files are in place but the local manifest could not be rewritten: flag "False"
  Updated,        // installed, manifest rewritten, download manifest deleted, console started
};

class TAutoUpdateSteps {
public:
  // aRoot: the installation (gAppPath). aConsoleCommand: argument 1, the
  // console's command line (ky::JoinConsoleCommand form), may be empty.
  // aConsoleMapName: argument 2, the console's single-instance name, may be
  // empty.
  TAutoUpdateSteps(std::string aRoot, std::string aConsoleCommand, std::string aConsoleMapName);
  ~TAutoUpdateSteps();

  // The bank's Chinese name and the product name, as the notices name the
  // system ("系统检测到【%s】正在运行...").
  std::string ProductTitle;
  // The running program's own file, never replaced by itself (besides the
  // installation's KyAutoUpdate, which is always skipped).
  std::string SelfFile;
  // Time given to each program or script of the release.
  int RunTimeoutMs = 60000;
  // Called between files so a window stays alive.
  std::function<void()> OnProgress;

  // Update steps 1 to 7.
  TAutoUpdateResult Run();

  // The release as read by Run (for the caller's report).
  const std::string& MainVersion() const { return FMainVersion; }
  const TFileInfoList& Pending() const { return FPending; }

private:
  bool IsSelf(const std::string& aTarget) const;
  // Every entry installable: places, downloads, check codes. False after
  // telling the user.
  bool CheckRelease();
  // Step 4d for one file; false after telling the user.
  bool VerifyDownload(const TFileInfo& aInfo, const std::string& aSource);
  // Tells of a failed VerifyCheckCode of aSource (log and notice).
  void CheckCodeFailed(const TFileInfo& aInfo, const std::string& aSource, int aRc, const std::string& aComputed,
                       const std::string& aErrMsg);
  // Step 4 for each ordinary file; false after telling the user and
  // restoring.
  bool InstallFiles();
  void Restore();
  void RunExecutables();
  bool StartConsole();
  void SetFlagFalse();
  void Fail(const std::string& aLog, const std::string& aNotice);
  void Progress() const;

  std::string FRoot;
  std::string FConsoleCommand;
  std::string FConsoleMapName;
  std::string FManifestFile;
  std::string FMainVersion;
  std::string FReleaseDate;
  TFileInfoList FPending;
  std::unique_ptr<TDownloadManifest> FManifest;
};

} // namespace ky
