/*
 * Runs the upgrade wizard's work as free functions over the single gClientUpdate state.
 * PrepareUpdateList reads the local and server manifests and builds UpdateList, and then
 * StepDownload, StepBackup, StepInstall and StepVersion run in that order. Each step reads what
 * the earlier ones left in gClientUpdate and in the download manifest file. Every message goes to
 * the update log through UpdateStep or UpdateError; UpdateError also marks the run failed and
 * forwards the text to the view. The view is reached only through gView, which falls back to a
 * do-nothing instance, and FinishClientUpdate ends the run by restarting the console or starting
 * the updater.
 */
#include "KyClientUpdateSteps.h"

#include "KyProgramStart.h"
#include "KyReleaseSteps.h"

#include "KyArchive.h"
#include "KyDownloadManifest.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyUpdateFiles.h"
#include "KyUpdateLog.h"
#include "KyUpdateManifest.h"
#include "KyUpdateNotice.h"
#include "KyUpdatePath.h"
#include "KyVersion.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"
#include "KyCommandLine.h"

#include <QString>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ky {

// The process's one state; SetClientUpdateArgs resets it to defaults before filling in the
// arguments.
TClientUpdateState gClientUpdate;

namespace {

// Base-class instance whose virtual calls all do nothing; gView points here whenever no view is
// set, so calls through gView never need a null check.
IClientUpdateView gNoView;
IClientUpdateView* gView = &gNoView;

constexpr char kManifestName[] = "KyVersion.xml";
constexpr char kUpdaterName[] = "KyAutoUpdate";
constexpr char kWizardName[] = "KyClientUpdate";
// How long a program or script of the release may run before the wizard
// goes on without it.
constexpr int kRunTimeoutMs = 120000;

std::string DownloadManifestFile() { return ky::DownloadManifestFile(gAppPath); }
std::string LocalManifestFile() { return KyGetConfigPath() + kManifestName; }

// Both helpers pass an error_code, so a missing file or a filesystem error makes removal do
// nothing and Exists return false instead of throwing.
void RemoveQuietly(const std::string& aFile) {
  std::error_code ec;
  fs::remove(aFile, ec);
}

bool Exists(const std::string& aFile) {
  std::error_code ec;
  return fs::exists(aFile, ec);
}

// Whether the entry's installed place is aProgram directly in the
// installation (letter case ignored).
bool IsProgram(const TFileInfo& aInfo, const char* aProgram) {
  // IsPlainEntryPath's reason is discarded and only its verdict counts; an entry in a subdirectory
  // never matches, even when it has the program's name.
  std::string reason;
  return IsPlainEntryPath(aInfo, reason) && EntryDirectory(aInfo).empty() && SameTextAZ(aInfo.FileName, aProgram);
}

// A release a retry cannot mend: the download manifest's flag goes to
// "False", so the console's next start is not handed to the updater for it.
void ForgetPendingRelease() {
  // The flag is written only when the manifest loads and reports a complete download; errors from
  // the load or the write are dropped.
  if (!Exists(DownloadManifestFile())) return;
  TDownloadManifest manifest(DownloadManifestFile());
  std::string error;
  if (manifest.Load("", error) == 0 && manifest.DownloadComplete()) manifest.SetDownloadFlag(false, error);
}

// Verifies an entry that must be verified; true otherwise. The error logged.
bool Verified(const TFileInfo& aInfo, const std::string& aFile) {
  // Entries that need no verification pass untouched; on a mismatch the message built from the
  // return code and the computed value goes through UpdateError, which marks the run failed.
  if (!MustVerify(aInfo)) return true;
  std::string computed, error;
  const int rc = VerifyCheckCode(aInfo, aFile, computed, error);
  if (rc == 0) return true;
  UpdateError(CheckCodeMessage(aInfo, rc, computed, error));
  return false;
}

std::string RemoteFile(const TFileInfo& aInfo) {
  // Backslashes become slashes and trailing slashes are trimmed, so exactly one separator joins
  // the parts: upgrade path "up\\" with subdirectory "bin" and file "a.dll" gives
  // "up/bin/a.dll.gz".
  std::string dir = gKySysConfig ? gKySysConfig->GetUpgradePath() : std::string();
  for (char& c : dir)
    if (c == '\\') c = '/';
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  const std::string sub = EntryDirectory(aInfo);
  return dir + "/" + (sub.empty() ? "" : sub + "/") + aInfo.FileName + ".gz";
}

// Fetches, unpacks and verifies one file into aLocal. The error logged.
bool FetchFile(const TFileInfo& aInfo, const std::string& aLocal) {
  // The target's directory is created first; the compressed copy lands beside the target as aLocal
  // plus ".gz".
  const std::string dir = fs::path(aLocal).parent_path().string() + "/";
  if (!KyCreateDirectory(dir)) {
    UpdateError("本地目录创建错误：" + dir);
    return false;
  }
  const std::string gz = aLocal + ".gz";
  std::string error;
  // The progress callback forwards the byte counts to the view and pumps it, so the window stays
  // responsive during a long download. A failed receive removes any partial .gz, logs the
  // transport error as a step and the file name as the error.
  if (KyRecvUpgradeFile(RemoteFile(aInfo), gz, error, [](std::int64_t aDone, std::int64_t aTotal) {
        gView->Progress(aDone, aTotal);
        gView->Pump();
      }) != 0) {
    RemoveQuietly(gz);
    UpdateStep(error);
    UpdateError(aInfo.FileName + "下载错误");
    return false;
  }
  bool unpacked = false;
  // A throwing decompressor is treated like one that returns false; the .gz is removed in either
  // case before the result is checked.
  try {
    unpacked = KyDeCompressFile(gz, aLocal);
  } catch (const std::exception& e) {
    UpdateStep(e.what());
  }
  RemoveQuietly(gz);
  if (!unpacked) {
    UpdateError(aInfo.FileName + "解压缩错误");
    return false;
  }
  if (!Verified(aInfo, aLocal)) {
    // What failed its check is not kept: it is fetched again next time.
    RemoveQuietly(aLocal);
    return false;
  }
  return true;
}

// Whether a recorded download can stand: same version, still there and, when
// it must be verified, still of its code.
bool RecordedDownloadHolds(const TFileInfo& aInfo, const TFileInfo& aRecorded, const std::string& aLocal) {
  // Versions are compared after trimming, so whitespace around a recorded version does not force a
  // refetch; any difference, a missing file or a failed check code rejects the record.
  if (CompareVersions(Trim(aRecorded.FileVersion), Trim(aInfo.FileVersion)) != 0) return false;
  if (!Exists(aLocal)) return false;
  if (!MustVerify(aInfo)) return true;
  std::string computed, error;
  return VerifyCheckCode(aInfo, aLocal, computed, error) == 0;
}

// Before the first byte is fetched: every place plain and inside the
// installation, every program of the release with a check code; before the
// first file is replaced (aDownloads) also every download present and
// verified. The error logged.
bool ReleaseAcceptable(const TUpdatePlaces& aPlaces, bool aDownloads) {
  // On refusal CheckReleaseFiles fills fault; each known kind gets its own message, and any other
  // kind falls back to the fault's own error text.
  TReleaseCheck fault;
  if (CheckReleaseFiles(aPlaces, gClientUpdate.UpdateList, aDownloads, {}, {}, fault)) return true;
  switch (fault.Fault) {
  case TReleaseFault::NoCheckCode:
    UpdateError(fault.Entry.FileName + "校验码不存在，不能执行！");
    break;
  case TReleaseFault::Missing:
    UpdateError(fault.Download + " 文件不存在");
    break;
  case TReleaseFault::CheckCode:
    UpdateError(CheckCodeMessage(fault.Entry, fault.Rc, fault.Computed, fault.ErrMsg));
    break;
  default:
    UpdateError(fault.ErrMsg);
    break;
  }
  return false;
}

} // namespace

// A null view restores the do-nothing instance rather than storing nullptr.
void SetClientUpdateView(IClientUpdateView* aView) { gView = aView ? aView : &gNoView; }

void SetClientUpdateArgs(const std::vector<std::string>& aArgs) {
  // The whole state is reset first, so nothing from an earlier run in this process survives, and
  // missing arguments keep their defaults. The third argument is trimmed and compared without
  // regard to case, so " -h" also sets Hidden.
  gClientUpdate = TClientUpdateState();
  if (aArgs.size() > 0) gClientUpdate.ConsoleCommand = aArgs[0];
  if (aArgs.size() > 1) gClientUpdate.ConsoleMapName = aArgs[1];
  if (aArgs.size() > 2) gClientUpdate.Hidden = SameTextAZ(Trim(aArgs[2]), "-H");
}

void UpdateStep(const std::string& aMessage) { WriteUpdateLog(aMessage); }

// Each error is logged, appended to Errors for the complete page's memo, sets Result to urFailed
// and is shown by the view; only StepVersion later sets Result to urUpdated.
void UpdateError(const std::string& aMessage) {
  WriteUpdateLog(aMessage);
  gClientUpdate.Result = urFailed;
  gClientUpdate.Errors.push_back(aMessage);
  gView->Error(aMessage);
}

bool CheckUpgradeNetwork(std::string& aReport) {
  aReport.clear();
  if (!gKySysConfig) return false;
  TKySysConfig& config = *gKySysConfig;
  // Once a check has passed, NetworkCheckFlag answers later calls without contacting any server.
  if (config.GetNetworkCheckFlag()) return true;
  if (config.GetSecuEnabled() && config.GetSecuProxyType() != 0)
    aReport = Format("已启用代理服务器(%s:%d)...\r\n", config.GetSecuProxyHostName().c_str(), config.GetSecuProxyPort());
  else
    aReport = "未启用代理服务器...\r\n";
  aReport += "\r\n";
  bool tried = false;
  bool passed = false;
  // Servers are tried in list order, and those with a blank host or port 0 are skipped. Each
  // attempt first makes the server the current upgrade target so that the receive goes to it. The
  // first success stops the loop and leaves that server current; otherwise the last server tried
  // stays current.
  for (const TUpgradeServerInfo& server : config.GetUpgradeServerList()) {
    if (TrimView(server.Host).empty() || server.Port == 0) continue;
    tried = true;
    config.SetUpgradeHost(server.Host);
    config.SetUpgradePort(server.Port);
    config.SetUpgradeSecuEnabled(server.SecuEnabled);
    config.SetUpgradePath(server.Path);
    // The probe only tests reachability: the downloaded manifest is removed whatever the outcome.
    const std::string local = KyGetTempPath() + kManifestName + ".gz";
    std::string error;
    const int rc = KyRecvUpgradeFile(server.Path + "/" + kManifestName + ".gz", local, error);
    RemoveQuietly(local);
    const char* line = rc == 0 ? "尝试与 %s(%s:%d) 通讯连接成功...\r\n" : "尝试与 %s(%s:%d) 通讯连接失败...\r\n";
    aReport += Format(line, server.ServerName.c_str(), server.Host.c_str(), server.Port);
    if (rc == 0) {
      aReport += "\r\n";
      passed = true;
      break;
    }
    aReport += error + "\r\n\r\n";
  }
  // A list with no usable server counts as a pass, so it never blocks the wizard; only when every
  // server tried has failed does the report get its closing advice and the call return false.
  if (passed || !tried) {
    config.SetNetworkCheckFlag(true);
    return true;
  }
  aReport += "请检查网络连接及代理服务器设置是否正常，或联系网络管理员开放以上失败端口后重试！";
  return false;
}

int PrepareUpdateList(std::string& aMessage) {
  aMessage.clear();
  TClientUpdateState& s = gClientUpdate;
  // Result starts as urAlreadyLast and every list and version field is cleared, so a rerun from
  // the ready page starts fresh; any UpdateError below turns Result into urFailed.
  s.Result = urAlreadyLast;
  s.Errors.clear();
  s.DownloadComplete = false;
  s.UpdateList.clear();
  s.LocalVersion = s.LocalReleaseDate = s.ServerVersion = s.ServerReleaseDate = "";

  std::string error;
  TKyXMLDoc local("", "KyVersion");
  // A missing local manifest is not an error: local stays an empty document, and the local version
  // fields come from it. A manifest that exists but cannot be read also withdraws the pending
  // release.
  if (Exists(LocalManifestFile()) && ReadLocalManifest(LocalManifestFile(), local, error) != 0) {
    UpdateStep(error);
    aMessage = "本地版本配置文件解密出错！";
    UpdateError(aMessage);
    ForgetPendingRelease();
    return 1;
  }
  const TVersionManifestHead localHead = ManifestHead(local);
  s.LocalVersion = localHead.MainVersion;
  s.LocalReleaseDate = localHead.ReleaseDate;

  const std::string gz = KyGetTempPath() + kManifestName + ".gz";
  TKyXMLDoc server("", "KyVersion");
  // The server manifest is fetched as a temporary .gz, which is removed both when the download
  // fails and after it has been read.
  if (KyRecvUpgradeFile(KyGetRemoteUpgradePath() + kManifestName + ".gz", gz, error) != 0) {
    RemoveQuietly(gz);
    UpdateStep(error);
    aMessage = "下载远程版本配置文件出错！";
    UpdateError(aMessage);
    return 1;
  }
  const int read = ReadServerManifest(gz, server, error);
  RemoveQuietly(gz);
  if (read != 0) {
    aMessage = error;
    UpdateError(aMessage);
    return 1;
  }
  const TVersionManifestHead serverHead = ManifestHead(server);
  s.ServerVersion = serverHead.MainVersion;
  s.ServerReleaseDate = serverHead.ReleaseDate;

  // A nonzero result from GetUpdateList passes straight through, with the message that call set.
  if (GetUpdateList(local, server, s.UpdateList, aMessage) != 0) return 1;
  return 0;
}

bool StepDownload() {
  TClientUpdateState& s = gClientUpdate;
  // The numbers 1 to 4 given to SetCurrState stand for download, backup, install and version, in
  // that order.
  gView->SetCurrState(1);
  UpdateStep("版本: " + s.ServerVersion + " 开始更新！");
  UpdateStep("开始下载文件...");
  const TUpdatePlaces places(gAppPath);
  // With aDownloads false, the check covers places and check codes only, since nothing has been
  // fetched yet; a refusal also withdraws any pending release.
  if (!ReleaseAcceptable(places, false)) {
    ForgetPendingRelease();
    return false;
  }
  TDownloadManifest manifest(DownloadManifestFile());
  std::string error;
  if (manifest.Load(s.ServerVersion, error) != 0) UpdateStep(error); // starts afresh

  bool failed = false;
  // The stop flag is checked in the loop condition and again right after pumping, because a cancel
  // is handled inside Pump. A file whose record still holds is shown as done without fetching, and
  // a stale record is forgotten before the refetch. A failed file marks its row, but the loop goes
  // on with the remaining files.
  for (std::size_t row = 0; row < s.UpdateList.size() && !s.Stop; ++row) {
    const TFileInfo& info = s.UpdateList[row];
    gView->Pump(); // where a cancel is answered
    if (s.Stop) break;
    std::string local;
    places.Download(info, local, error);
    TFileInfo recorded;
    if (manifest.Find(info, recorded)) {
      if (RecordedDownloadHolds(info, recorded, local)) {
        gView->FileState(int(row), fsDone);
        continue;
      }
      if (manifest.Forget(info, error) != 0) UpdateStep(error);
    }
    gView->FileState(int(row), fsWorking);
    gView->Status("正在下载" + info.FileName + "...");
    gView->Progress(0, 0);
    if (FetchFile(info, local)) {
      // A fetched file counts only once the manifest records it; if recording fails, the row is an
      // error even though the file is on disk.
      if (manifest.Record(s.ServerVersion, s.ServerReleaseDate, info, error) == 0) {
        gView->FileState(int(row), fsDone);
        UpdateStep(info.FileName + "文件下载成功");
        continue;
      }
      UpdateError(error);
    }
    gView->FileState(int(row), fsError);
    failed = true;
  }
  // The complete flag is set only when every row succeeded and no stop came; FinishClientUpdate
  // later reads it to hand the release to the updater.
  if (failed || s.Stop) return false;
  s.DownloadComplete = true;
  if (manifest.SetDownloadFlag(true, error) != 0) {
    UpdateError(error);
    return false;
  }
  UpdateStep("文件下载完成...");
  return true;
}

bool StepBackup() {
  TClientUpdateState& s = gClientUpdate;
  gView->SetCurrState(2);
  UpdateStep("开始备份文件...");
  const TUpdatePlaces places(gAppPath);
  // The journal is opened for the server version and tells which entries are already backed up for
  // it.
  TBackupJournal journal(gAppPath);
  std::string error;
  if (journal.Open(s.ServerVersion, error) != 0) {
    UpdateError(error);
    return false;
  }
  // Executable entries are never backed up; a stop is honoured before each file, before it is
  // touched.
  for (const TFileInfo& info : s.UpdateList) {
    if (info.IsExecute) continue;
    gView->Pump();
    if (s.Stop) return false;
    gView->Status("正在备份" + info.FileName + "...");
    // Already backed up for this release: the installed file may be the
    // new one by now, and the backup must stay the old.
    if (journal.Has(info)) continue;
    std::string installed, backup;
    if (!places.Installed(info, installed, error) || !places.Backup(info, backup, error)) {
      UpdateError(error);
      return false;
    }
    // An entry with no installed file has nothing to back up: it is logged and skipped, not
    // treated as an error.
    if (!Exists(installed)) {
      UpdateStep(installed + "文件不存在");
      continue;
    }
    const std::string dir = fs::path(backup).parent_path().string();
    if (!KyCreateDirectory(dir)) {
      UpdateError(dir + "目录创建出错");
      return false;
    }
    // The backup target's read-only flag is cleared before ReplaceFile writes over it.
    if (ClearReadOnly(backup, error) != 0) {
      UpdateError(info.FileName + "取消文件只读属性错误");
      return false;
    }
    // The journal entry is added only after ReplaceFile succeeds, so no entry is journaled without
    // its backup.
    if (ReplaceFile(installed, backup, error) != 0 || journal.Add(info, error) != 0) {
      UpdateStep(error);
      UpdateError(info.FileName + "文件备份错误");
      return false;
    }
    UpdateStep(info.FileName + "文件备份成功");
  }
  UpdateStep("文件备份完成...");
  return true;
}

namespace {

// Puts one ordinary file in place; a failed replacement is logged with
// aInfo's name and aReplaceFailed. The error logged.
bool InstallFile(const TUpdatePlaces& aPlaces, const TFileInfo& aInfo, const char* aReplaceFailed) {
  TInstallFault fault;
  // For the Replace case the error text is logged as a step and aReplaceFailed gives the visible
  // message, so each caller picks its own wording.
  if (InstallReleaseFile(aPlaces, aInfo, fault)) {
    UpdateStep(aInfo.FileName + " 文件更新成功");
    return true;
  }
  switch (fault.Step) {
  case TInstallStep::Place:
    UpdateError(fault.ErrMsg);
    break;
  case TInstallStep::Missing:
    UpdateError(aInfo.FileName + " 文件不存在");
    break;
  case TInstallStep::Directory:
    UpdateError(aInfo.FileName + " 创建文件目录错误");
    break;
  case TInstallStep::ReadOnly:
    UpdateError(aInfo.FileName + "取消文件只读属性错误");
    break;
  case TInstallStep::CheckCode:
    UpdateError(CheckCodeMessage(aInfo, fault.Rc, fault.Computed, fault.ErrMsg));
    break;
  case TInstallStep::Replace:
    UpdateStep(fault.ErrMsg);
    UpdateError(aInfo.FileName + aReplaceFailed);
    break;
  }
  return false;
}

// Runs the release's programs and scripts from their downloads, each once
// per release and verified again just before it starts.
bool RunReleaseFiles(const TUpdatePlaces& aPlaces) {
  // The download manifest is reloaded for the server version; if it cannot be loaded, nothing runs
  // and the step fails.
  TDownloadManifest manifest(DownloadManifestFile());
  std::string error;
  if (manifest.Load(gClientUpdate.ServerVersion, error) != 0) {
    UpdateError(error);
    return false;
  }
  // Run failures reach the log only as steps, while check-code, placement and marking problems go
  // through UpdateError and mark the run failed.
  return RunReleaseExecutables(manifest, aPlaces, gClientUpdate.UpdateList, kRunTimeoutMs, true,
                               [](const TFileInfo& aInfo, const TRunReport& aReport) {
                                 switch (aReport.Event) {
                                 case TRunEvent::CheckCode:
                                   UpdateError(CheckCodeMessage(aInfo, aReport.Rc, aReport.Computed, aReport.ErrMsg));
                                   break;
                                 case TRunEvent::Place:
                                 case TRunEvent::Mark:
                                   UpdateError(aReport.ErrMsg);
                                   break;
                                 case TRunEvent::Starting:
                                   gView->Status("正在运行" + aInfo.FileName + "...");
                                   gView->Pump();
                                   break;
                                 case TRunEvent::Ran:
                                   break;
                                 case TRunEvent::RunFailed:
                                   UpdateStep(aInfo.FileName + " " + aReport.ErrMsg);
                                   break;
                                 }
                               });
}

} // namespace

bool StepInstall() {
  TClientUpdateState& s = gClientUpdate;
  gView->SetCurrState(3);
  const TUpdatePlaces places(gAppPath);
  // With aDownloads true, every download must be present and verified now, before the first file
  // is replaced.
  if (!ReleaseAcceptable(places, true)) {
    ForgetPendingRelease();
    return false;
  }
  std::string error;

  // The updater first, so that it can finish what the wizard cannot.
  for (const TFileInfo& info : s.UpdateList) {
    // If installing the updater fails, the step stops before any other file is touched, and no
    // restore is needed.
    if (!info.IsExecute && IsProgram(info, kUpdaterName) && !InstallFile(places, info, " 文件更新出错")) return false;
  }
  // The wizard's own program is replaced by the updater at the finish.
  for (const TFileInfo& info : s.UpdateList)
    if (!info.IsExecute && IsProgram(info, kWizardName)) {
      // Any entry for the wizard's own program ends the step as failed; when the download was
      // complete, FinishClientUpdate then hands the release to the updater.
      UpdateError(info.FileName + " 文件正在使用，点击【完成】后自动进行升级！");
      return false;
    }
  // A held single-instance name means the console is running: Stop is set, a notice is left and
  // the step fails before anything is replaced.
  if (!s.ConsoleMapName.empty() && IsInstanceNameHeld(s.ConsoleMapName)) {
    s.Stop = true;
    UpdateNotice(Format("系统检测到【%s】正在运行，将在下次启动时自动完成升级！", ApplicationTitle().c_str()));
    UpdateError("系统正在运行，将在下次启动时自动完成升级...");
    return false;
  }

  UpdateStep("开始更新文件...");
  // The stop is not read from here on: a cancel once files are being
  // replaced waits until the installation is complete (or restored).
  int count = 0;
  // Executables and the updater, which was already placed above, are marked done without
  // installing.
  for (std::size_t row = 0; row < s.UpdateList.size(); ++row) {
    const TFileInfo& info = s.UpdateList[row];
    gView->FileState(int(row), fsWorking);
    gView->Status("正在更新" + info.FileName + "...");
    gView->Pump();
    if (info.IsExecute || IsProgram(info, kUpdaterName)) {
      gView->FileState(int(row), fsDone);
      continue;
    }
    // The first failure restores this release's backups and ends the step; when that file's
    // download has vanished, the pending release is also withdrawn.
    if (!InstallFile(places, info, " 文件正在使用, 点击【完成】后自动进行升级")) {
      gView->FileState(int(row), fsError);
      // A download gone after the release was complete: the updater could
      // not finish it either.
      std::string download, error;
      if (places.Download(info, download, error) && !Exists(download)) ForgetPendingRelease();
      RestoreBackups();
      return false;
    }
    gView->FileState(int(row), fsDone);
    // The kill-point count covers only files actually installed: 1 for the first, 2 for the
    // second, and so on.
    UpdateTestKillPoint("file", ++count);
  }
  // Programs run only after every file is in place and SyncInstallation has been called; their
  // failure fails the step without restoring the backups.
  SyncInstallation(gAppPath);
  if (!RunReleaseFiles(places)) return false;
  UpdateStep("文件更新完成...");
  return true;
}

void RestoreBackups() {
  TClientUpdateState& s = gClientUpdate;
  std::string error;
  // The updater is skipped, so the new copy installed first by StepInstall stays in place.
  const auto skip = [](const TFileInfo& aInfo, const std::string&) { return IsProgram(aInfo, kUpdaterName); };
  // ReadOnlyFailed marks the row as an error, while RestoreFailed only logs and leaves the row's
  // picture as it was.
  const auto onFile = [](std::size_t aRow, const TFileInfo& aInfo, TRestoreEvent aEvent, const std::string& aError) {
    switch (aEvent) {
    case TRestoreEvent::Start:
      gView->Status("正在恢复" + aInfo.FileName + "...");
      gView->Pump();
      break;
    case TRestoreEvent::ReadOnlyFailed:
      UpdateError(aInfo.FileName + "取消文件只读属性出错！");
      gView->FileState(int(aRow), fsError);
      break;
    case TRestoreEvent::Restored:
      UpdateStep(aInfo.FileName + "文件恢复成功");
      break;
    case TRestoreEvent::RestoreFailed:
      UpdateStep(aError);
      UpdateError(aInfo.FileName + "文件恢复失败,请手动更新！");
      break;
    }
  };
  // A failure of the restore as a whole is added as one more error; the closing step line is
  // written either way.
  if (ky::RestoreBackups(gAppPath, s.ServerVersion, s.UpdateList, skip, onFile, error) != 0) UpdateError(error);
  UpdateStep("文件恢复完成...");
}

bool StepVersion() {
  TClientUpdateState& s = gClientUpdate;
  gView->SetCurrState(4);
  // Progress goes from 0 of 1 to 1 of 1 around the single rewrite.
  gView->Progress(0, 1);
  std::string message, detail;
  // The local manifest is rewritten with the server version, date and list; a message starting
  // with the decryption error text also withdraws the pending release, as in PrepareUpdateList.
  if (RewriteLocalManifest(LocalManifestFile(), s.ServerVersion, s.ServerReleaseDate, s.UpdateList,
                           TManifestWriter::Wizard, message, detail) != 0) {
    if (!detail.empty()) UpdateStep(detail);
    UpdateError(message);
    if (message.starts_with("本地版本配置文件解密出错")) ForgetPendingRelease();
    return false;
  }
  UpdateTestKillPoint("rewrite", 0);
  TDownloadManifest manifest(DownloadManifestFile());
  // Removing the download manifest ends the pending release, and a failed removal is only logged.
  // Result becomes urUpdated only here, replacing any earlier failure.
  if (manifest.Remove(message) != 0) UpdateStep(message);
  gView->Progress(1, 1);
  UpdateStep("版本: " + s.ServerVersion + " 更新成功！");
  s.Result = urUpdated;
  return true;
}

void FinishClientUpdate() {
  TClientUpdateState& s = gClientUpdate;
  // HandedOver makes a second call return at once.
  if (s.HandedOver) return;
  s.HandedOver = true;
  std::string error;
  // Any result other than urFailed restarts the console when a command was passed; a return of -2
  // is logged without the error text.
  if (s.Result != urFailed) {
    if (s.ConsoleCommand.empty()) return;
    const int rc = StartConsoleCommand(s.ConsoleCommand, error);
    if (rc == -2)
      UpdateStep("重新启动系统出错！");
    else if (rc != 0)
      UpdateStep("重新启动系统出错！" + error);
    return;
  }
  // A failed run hands over only when this run completed its download and the manifest file still
  // reports the download complete.
  if (!s.DownloadComplete) return;
  // Only a release still pending goes to the updater: one found unmendable
  // has had its flag taken back.
  TDownloadManifest manifest(DownloadManifestFile());
  if (manifest.Load("", error) != 0 || !manifest.DownloadComplete()) return;
  // The updater is started detached from the installation directory, with the console's command
  // and instance name as its arguments.
  if (SpawnDetached(gAppPath + kUpdaterName, {s.ConsoleCommand, s.ConsoleMapName}, error) != 0)
    UpdateStep("启动自动更新程序出错！" + error);
}

} // namespace ky
