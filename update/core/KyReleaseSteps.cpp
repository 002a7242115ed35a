/*
 * Implements the steps of applying a downloaded release: checking the downloaded files, restoring
 * backups, installing files one at a time, running executable entries, and starting the console.
 * Each step resolves file locations through TUpdatePlaces. Failures go back to the caller either
 * in a fault record (TReleaseCheck, TInstallFault, TRunReport) or through a per-file callback.
 * RunReleaseExecutables relies on the download manifest's Executed marks to skip scripts already
 * started.
 */
#include "KyReleaseSteps.h"

#include "KyArchive.h"
#include "KyCommandLine.h"
#include "KyDownloadManifest.h"
#include "KyFileIO.h"
#include "KyProgramStart.h"
#include "KyUpdateFiles.h"
#include "KyText.h"
#include "KyUpdatePath.h"

#include <filesystem>

namespace ky {

bool CheckReleaseFiles(const TUpdatePlaces& aPlaces, const std::vector<TFileInfo>& aList, bool aDownloads,
                       const std::function<bool(const TFileInfo& aInfo, const std::string& aInstalled)>& aSkipDownload,
                       const std::function<void(const TFileInfo& aInfo)>& aChecked, TReleaseCheck& aFault) {
  // Reset so that nothing from an earlier call survives.
  aFault = TReleaseCheck();
  if (aPlaces.CheckList(aList, aFault.ErrMsg) != 0) {
    aFault.Fault = TReleaseFault::Places;
    return false;
  }
  for (const TFileInfo& info : aList)
    if (info.IsExecute && TrimView(info.CheckCode).empty()) {
      aFault.Fault = TReleaseFault::NoCheckCode;
      aFault.Entry = info;
      return false;
    }
  // Without downloads, only the list-level checks apply.
  if (!aDownloads) return true;
  for (const TFileInfo& info : aList) {
    std::string download, installed, error;
    // This call's result is not tested. Whatever path it leaves then goes through the existence
    // test below.
    aPlaces.Download(info, download, error);
    // The installed path is empty when it cannot be resolved, and it is passed that way to
    // aSkipDownload.
    if (!aPlaces.Installed(info, installed, error)) installed.clear();
    if (aSkipDownload && aSkipDownload(info, installed)) continue;
    // Filled before the checks, so any fault names the file it stopped at.
    aFault.Entry = info;
    aFault.Download = download;
    if (!FileExists(download)) {
      aFault.Fault = TReleaseFault::Missing;
      return false;
    }
    if (MustVerify(info)) {
      aFault.Rc = VerifyCheckCode(info, download, aFault.Computed, aFault.ErrMsg);
      if (aFault.Rc != 0) {
        aFault.Fault = TReleaseFault::CheckCode;
        return false;
      }
    }
    if (aChecked) aChecked(info);
  }
  // Cleared on success, so the last file's Entry and Download are not left behind.
  aFault = TReleaseCheck();
  return true;
}

int RestoreBackups(const std::string& aRoot, const std::string& aMainVersion, const std::vector<TFileInfo>& aList,
                   const std::function<bool(const TFileInfo& aInfo, const std::string& aInstalled)>& aSkip,
                   const std::function<void(std::size_t aRow, const TFileInfo& aInfo, TRestoreEvent aEvent,
                                            const std::string& aErrMsg)>& aOnFile,
                   std::string& aErrMsg) {
  const TUpdatePlaces places(aRoot);
  TBackupJournal journal(aRoot);
  // A journal that fails to open does not stop the loop. Each file still gets its Start event,
  // none is restored, and the result is -1.
  const bool journalOpen = journal.Open(aMainVersion, aErrMsg) == 0;
  for (std::size_t row = 0; row < aList.size(); ++row) {
    const TFileInfo& info = aList[row];
    // Executable entries are never restored.
    if (info.IsExecute) continue;
    std::string installed, backup, error;
    const bool placed = places.Installed(info, installed, error);
    if (!placed) installed.clear();
    // aSkip and aOnFile are called without an emptiness test, so both must be set.
    if (aSkip(info, installed)) continue;
    aOnFile(row, info, TRestoreEvent::Start, std::string());
    // A restore happens only when the file is installed, the journal records it, and its backup
    // path resolves and exists. Otherwise only Start is reported.
    if (!journalOpen || !placed || !journal.Has(info) || !places.Backup(info, backup, error) || !FileExists(backup))
      continue;
    // The read-only flag is cleared first so the replacement can write over the file.
    if (ClearReadOnly(installed, error) != 0) {
      aOnFile(row, info, TRestoreEvent::ReadOnlyFailed, error);
      continue;
    }
    if (ReplaceFile(backup, installed, error) == 0)
      aOnFile(row, info, TRestoreEvent::Restored, std::string());
    else
      aOnFile(row, info, TRestoreEvent::RestoreFailed, error);
  }
  // Runs whether or not the journal opened.
  SyncInstallation(aRoot);
  return journalOpen ? 0 : -1;
}

bool InstallReleaseFile(const TUpdatePlaces& aPlaces, const TFileInfo& aInfo, TInstallFault& aFault) {
  aFault = TInstallFault();
  const auto fail = [&](TInstallStep aStep) {
    aFault.Step = aStep;
    return false;
  };
  // Either failure gives Place, with ErrMsg from whichever call failed.
  if (!aPlaces.Installed(aInfo, aFault.Installed, aFault.ErrMsg) ||
      !aPlaces.Download(aInfo, aFault.Download, aFault.ErrMsg))
    return fail(TInstallStep::Place);
  if (!FileExists(aFault.Download)) return fail(TInstallStep::Missing);
  // An installed path of "/opt/ky/Plugin/a.so" gives "/opt/ky/Plugin".
  aFault.Directory = std::filesystem::path(aFault.Installed).parent_path().string();
  if (!KyCreateDirectory(aFault.Directory)) return fail(TInstallStep::Directory);
  if (ClearReadOnly(aFault.Installed, aFault.ErrMsg) != 0) return fail(TInstallStep::ReadOnly);
  if (MustVerify(aInfo)) {
    aFault.Rc = VerifyCheckCode(aInfo, aFault.Download, aFault.Computed, aFault.ErrMsg);
    if (aFault.Rc != 0) return fail(TInstallStep::CheckCode);
  }
  // The file is replaced only after verification, when verification is required.
  if (ReplaceFile(aFault.Download, aFault.Installed, aFault.ErrMsg) != 0) return fail(TInstallStep::Replace);
  return true;
}

bool RunReleaseExecutables(TDownloadManifest& aManifest, const TUpdatePlaces& aPlaces,
                           const std::vector<TFileInfo>& aList, int aTimeoutMs, bool aStopOnError,
                           const std::function<void(const TFileInfo& aInfo, const TRunReport& aReport)>& aOnFile) {
  for (const TFileInfo& info : aList) {
    // Entries already marked are skipped, so a repeated run resumes after the last started script.
    if (!info.IsExecute || aManifest.Executed(info)) continue;
    TRunReport report;
    // Reports the event and returns aStopOnError. True makes the whole run return false, and false
    // moves on to the next entry.
    const auto fault = [&](TRunEvent aEvent) {
      report.Event = aEvent;
      aOnFile(info, report);
      return aStopOnError;
    };
    if (!aPlaces.Download(info, report.Download, report.ErrMsg)) {
      if (fault(TRunEvent::Place)) return false;
      continue;
    }
    // Verified again just before it runs: the file may have changed since.
    report.Rc = VerifyCheckCode(info, report.Download, report.Computed, report.ErrMsg);
    if (report.Rc != 0) {
      if (fault(TRunEvent::CheckCode)) return false;
      continue;
    }
    // Marked first: a run interrupted and repeated never starts it twice.
    if (aManifest.MarkExecuted(info, report.ErrMsg) != 0) {
      if (fault(TRunEvent::Mark)) return false;
      continue;
    }
    report.Event = TRunEvent::Starting;
    aOnFile(info, report);
    // The script runs in its download file's directory.
    const std::string dir = std::filesystem::path(report.Download).parent_path().string();
    // A failed run does not stop the loop, and the mark already saved keeps it from being retried.
    report.Event = RunReleaseFile(report.Download, dir, aTimeoutMs, report.ErrMsg) == 0 ? TRunEvent::Ran
                                                                                         : TRunEvent::RunFailed;
    aOnFile(info, report);
  }
  // True unless a fault stopped the run because aStopOnError was set.
  return true;
}

int StartConsoleCommand(const std::string& aCommand, std::string& aErrMsg) {
  std::string program, arg1, arg2;
  if (!SplitConsoleCommand(aCommand, program, arg1, arg2)) {
    aErrMsg = "系统启动命令无效：" + aCommand;
    // -2 marks a command that cannot be split, and -1 marks a failed start, so callers can tell
    // the two apart.
    return -2;
  }
  return SpawnDetached(program, {arg1, arg2}, aErrMsg) == 0 ? 0 : -1;
}

} // namespace ky
