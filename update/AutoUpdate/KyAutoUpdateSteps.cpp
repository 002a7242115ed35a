/*
 * Completes a pending release in a fixed order. It loads the download manifest and stops if the
 * console still holds its instance name. It then checks the whole release, replaces the ordinary
 * files (restoring backups on the first failure), syncs the installation and runs the release's
 * executables. Finally it rewrites the local manifest, deletes the download manifest and starts
 * the console. Run fills FManifest, FPending, FMainVersion and FReleaseDate at the start, and
 * every later private step reads them. Every failure goes through Fail, which writes the log and
 * raises a notice. Progress is called between files so the caller's window keeps processing
 * events.
 */
#include "KyAutoUpdateSteps.h"

#include "KyCommandLine.h"
#include "KyProgramStart.h"
#include "KyReleaseSteps.h"
#include "KyDownloadManifest.h"
#include "KyError.h"
#include "KySingleInstance.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyUpdateFiles.h"
#include "KyUpdateLog.h"
#include "KyUpdateManifest.h"
#include "KyUpdateNotice.h"
#include "KyUpdatePath.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace ky {

namespace {

// An empty path never matches. A textual match via SameTextAZ is tried first, then filesystem
// equivalence; the error_code overload makes a path that cannot be resolved yield false instead of
// throwing.
bool SamePlace(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (SameTextAZ(a, b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

} // namespace

TAutoUpdateSteps::TAutoUpdateSteps(std::string aRoot, std::string aConsoleCommand, std::string aConsoleMapName)
    : FRoot(std::move(aRoot)), FConsoleCommand(std::move(aConsoleCommand)),
      FConsoleMapName(std::move(aConsoleMapName)) {
  // Guarantees a trailing slash so FRoot + "KyAutoUpdate" forms a path inside the installation; an
  // empty root becomes "/".
  if (FRoot.empty() || FRoot.back() != '/') FRoot += '/';
  FManifestFile = DownloadManifestFile(FRoot);
}

TAutoUpdateSteps::~TAutoUpdateSteps() = default;

void TAutoUpdateSteps::Progress() const {
  if (OnProgress) OnProgress();
}

bool TAutoUpdateSteps::IsSelf(const std::string& aTarget) const {
  return SamePlace(aTarget, FRoot + "KyAutoUpdate") || SamePlace(aTarget, SelfFile);
}

void TAutoUpdateSteps::Fail(const std::string& aLog, const std::string& aNotice) {
  WriteUpdateLog(aLog);
  UpdateNotice(aNotice);
}

void TAutoUpdateSteps::SetFlagFalse() {
  std::string error;
  // Marks the release as not to be handed over again. A failure to write the flag is only logged
  // and does not change the result.
  if (FManifest->SetDownloadFlag(false, error) != 0) WriteUpdateLog(error);
}

TAutoUpdateResult TAutoUpdateSteps::Run() {
  // 1. The pending list. A manifest that cannot be read is left as it is
  // (the console's start-up does not hand over for it either).
  FManifest = std::make_unique<TDownloadManifest>(FManifestFile);
  std::error_code ec;
  const bool manifestExists = fs::exists(FManifestFile, ec);
  if (manifestExists) {
    std::string error;
    if (FManifest->Load("", error) != 0) {
      // When the manifest cannot be loaded, FPending stays empty, so the console is started and
      // NothingPending is returned with the flag untouched.
      Fail(error, error);
    } else {
      FPending = FManifest->Entries();
      FMainVersion = FManifest->MainVersion();
      FReleaseDate = FManifest->ReleaseDate();
      // A manifest with no entries gets the flag set to "False" so the console will not hand over
      // for it again.
      if (FPending.empty()) SetFlagFalse();
    }
  }
  if (FPending.empty()) {
    StartConsole();
    return TAutoUpdateResult::NothingPending;
  }

  // 2, 3.
  WriteUpdateLog("重新启动系统，开始更新...");
  // With no map name given, the running-console check is skipped.
  if (!FConsoleMapName.empty() && IsInstanceNameHeld(FConsoleMapName)) {
    UpdateNotice(Format("系统检测到【%s】正在运行，将在下次启动时自动完成升级！", ProductTitle.c_str()));
    WriteUpdateLog("系统正在运行，将在下次启动时自动完成升级...");
    // Nothing is touched here and the console is not started; the flag stays as it is, so the next
    // start tries again.
    return TAutoUpdateResult::ConsoleRunning;
  }

  // 4.
  WriteUpdateLog("开始更新文件...");
  if (!CheckRelease()) {
    SetFlagFalse();
    WriteUpdateLog("版本：" + FMainVersion + " 更新失败！");
    return TAutoUpdateResult::Refused;
  }
  // InstallFiles has already told the user and restored the backups; the flag is kept and the
  // console is not started.
  if (!InstallFiles()) return TAutoUpdateResult::InstallFailed;
  SyncInstallation(FRoot);

  // 5.
  RunExecutables();

  // 6.
  std::string message, detail;
  // The local manifest in the config path receives this release's version, date and entries. On
  // failure, detail is appended to message in the log when it is non-empty.
  if (RewriteLocalManifest(KyGetConfigPath() + "KyVersion.xml", FMainVersion, FReleaseDate, FPending,
                           TManifestWriter::Updater, message, detail) != 0) {
    WriteUpdateLog(detail.empty() ? message : message + detail);
    UpdateNotice(message);
    SetFlagFalse();
    WriteUpdateLog("版本：" + FMainVersion + " 更新失败！");
    return TAutoUpdateResult::RewriteFailed;
  }
  UpdateTestKillPoint("rewrite", 0);
  std::string error;
  // A failed removal is only logged; the run still ends as Updated.
  if (FManifest->Remove(error) != 0) WriteUpdateLog(error);
  WriteUpdateLog("版本: " + FMainVersion + " 更新成功！");

  // 7.
  StartConsole();
  return TAutoUpdateResult::Updated;
}

bool TAutoUpdateSteps::CheckRelease() {
  const TUpdatePlaces places(FRoot);
  TReleaseCheck fault;
  // Non-executable entries whose installed target is this updater are left unchecked, matching
  // InstallFiles, which never replaces them.
  const auto skip = [this](const TFileInfo& aInfo, const std::string& aTarget) {
    return !aInfo.IsExecute && IsSelf(aTarget);
  };
  if (CheckReleaseFiles(places, FPending, true, skip, [this](const TFileInfo&) { Progress(); }, fault)) return true;
  switch (fault.Fault) {
  case TReleaseFault::NoCheckCode:
    Fail(fault.Entry.FileName + "校验码不存在，不能执行！", "文件" + fault.Entry.FileName + "校验码不存在，不能执行！");
    break;
  case TReleaseFault::Missing:
    Fail(fault.Download + " 文件不存在", "文件" + fault.Download + "不存在！");
    break;
  case TReleaseFault::CheckCode:
    CheckCodeFailed(fault.Entry, fault.Download, fault.Rc, fault.Computed, fault.ErrMsg);
    break;
  // Any other fault uses its ErrMsg for both the log and the notice.
  default:
    Fail(fault.ErrMsg, fault.ErrMsg);
    break;
  }
  return false;
}

bool TAutoUpdateSteps::VerifyDownload(const TFileInfo& aInfo, const std::string& aSource) {
  std::string computed, error;
  const int rc = VerifyCheckCode(aInfo, aSource, computed, error);
  if (rc == 0) return true;
  CheckCodeFailed(aInfo, aSource, rc, computed, error);
  return false;
}

void TAutoUpdateSteps::CheckCodeFailed(const TFileInfo& aInfo, const std::string& aSource, int aRc,
                                       const std::string& aComputed, const std::string& aErrMsg) {
  // An rc of -2 selects the notice about a wrong check code. Any other non-zero rc selects the
  // notice about failing to produce the code, with aErrMsg as the reason.
  const std::string notice = aRc == -2 ? "校验文件" + aSource + "校验码出错，可能文件下载不完整或已被篡改！"
                                       : "生成文件" + aSource + "校验码出错，错误原因: " + aErrMsg;
  Fail(CheckCodeMessage(aInfo, aRc, aComputed, aErrMsg), notice);
}

bool TAutoUpdateSteps::InstallFiles() {
  const TUpdatePlaces places(FRoot);
  int installed = 0;
  for (const TFileInfo& info : FPending) {
    // Executables are not installed here; RunExecutables handles them after all ordinary files are
    // in place.
    if (info.IsExecute) continue;
    std::string source, target, error;
    places.Download(info, source, error);
    places.Installed(info, target, error);
    // Self entries are skipped without counting toward installed or calling Progress.
    if (IsSelf(target)) continue;
    TInstallFault fault;
    const bool done = InstallReleaseFile(places, info, fault);
    if (done) {
      WriteUpdateLog(info.FileName + " 文件更新成功");
    } else {
      switch (fault.Step) {
      case TInstallStep::Place:
        Fail(fault.ErrMsg, fault.ErrMsg);
        break;
      case TInstallStep::Missing:
        Fail(source + " 文件不存在", "文件" + source + "不存在！");
        break;
      case TInstallStep::Directory:
        Fail(source + " 创建文件目录错误", "目录" + fault.Directory + "创建出错！");
        break;
      case TInstallStep::ReadOnly:
        Fail(info.FileName + "取消文件只读属性错误", "取消文件" + info.FileName + "只读属性错误！");
        break;
      case TInstallStep::CheckCode:
        CheckCodeFailed(info, source, fault.Rc, fault.Computed, fault.ErrMsg);
        break;
      case TInstallStep::Replace:
        Fail(info.FileName + " 文件正在使用", "复制文件" + source + "出错， 可能文件正在使用！");
        break;
      }
    }
    // The first failure restores every backup of this release and stops, so the remaining entries
    // are not attempted.
    if (!done) {
      Restore();
      return false;
    }
    // installed counts only replaced files, starting at 1 for the first.
    UpdateTestKillPoint("file", ++installed);
    Progress();
  }
  return true;
}

void TAutoUpdateSteps::Restore() {
  std::string error;
  // Unlike CheckRelease's skip, this one ignores IsExecute: any entry whose target is this updater
  // is never restored.
  const auto skip = [this](const TFileInfo&, const std::string& aTarget) { return IsSelf(aTarget); };
  const auto onFile = [this](std::size_t, const TFileInfo& aInfo, TRestoreEvent aEvent, const std::string&) {
    switch (aEvent) {
    case TRestoreEvent::Start:
      break;
    case TRestoreEvent::ReadOnlyFailed:
      Fail(aInfo.FileName + "取消文件只读属性错误", "取消文件" + aInfo.FileName + "只读属性错误！");
      break;
    case TRestoreEvent::Restored:
      WriteUpdateLog(aInfo.FileName + "文件恢复成功");
      Progress();
      break;
    case TRestoreEvent::RestoreFailed:
      WriteUpdateLog(aInfo.FileName + "文件恢复失败,请手动更新！");
      Progress();
      break;
    }
  };
  // A RestoreBackups error is logged, and the completion and failure lines are written in either
  // case.
  if (RestoreBackups(FRoot, FMainVersion, FPending, skip, onFile, error) != 0) WriteUpdateLog(error);
  WriteUpdateLog("文件恢复完成...");
  WriteUpdateLog("版本：" + FMainVersion + " 更新失败！");
}

void TAutoUpdateSteps::RunExecutables() {
  const TUpdatePlaces places(FRoot);
  // Check-code and run failures are only reported through the callback. RunExecutables returns
  // nothing, so Run goes on to rewrite the manifest whatever happened here.
  RunReleaseExecutables(*FManifest, places, FPending, RunTimeoutMs, false,
                        [this](const TFileInfo& aInfo, const TRunReport& aReport) {
                          switch (aReport.Event) {
                          case TRunEvent::CheckCode:
                            CheckCodeFailed(aInfo, aReport.Download, aReport.Rc, aReport.Computed, aReport.ErrMsg);
                            break;
                          case TRunEvent::Place:
                          case TRunEvent::Mark:
                            WriteUpdateLog(aReport.ErrMsg);
                            break;
                          case TRunEvent::Starting:
                            break;
                          case TRunEvent::Ran:
                            WriteUpdateLog(aInfo.FileName + " 文件运行成功");
                            Progress();
                            break;
                          case TRunEvent::RunFailed:
                            WriteUpdateLog(aInfo.FileName + " 文件运行出错, 错误原因: " + aReport.ErrMsg);
                            Progress();
                            break;
                          }
                        });
}

bool TAutoUpdateSteps::StartConsole() {
  // With no console command there is nothing to start, and this counts as success.
  if (FConsoleCommand.empty()) return true;
  std::string error;
  if (StartConsoleCommand(FConsoleCommand, error) == 0) return true;
  // Run does not look at this return value, so a failed restart is only reported and the run
  // result is left unchanged.
  Fail("重新启动系统出错！" + error, "重新启动系统出错！\r\n" + error);
  return false;
}

} // namespace ky
