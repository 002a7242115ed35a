// The client's version check against the upgrade server, and the upgrade
// wizard KyClientUpdate it may start.
//
// The installed manifest (Config/KyVersion.xml) and the server's
// (<UpgradePath>/KyVersion.xml.gz, fetched from the current upgrade server)
// are compared by their MainVersion with ky::CompareVersions: numerically
// part by part, so "1.0.10" is newer than "1.0.9". Temporary files are removed
// on every path. Nothing is shown here; the dialog "更新提示" is the form's.
#pragma once

#include <string>

namespace ky {

// What the server offers when its version is newer: the fields of the
// update dialog.
struct ClientVersionOffer {
  std::string MainVersion;
  std::string ReleaseDate;
  std::string UpdateNote;
  bool MustUpdate = false; // "MustUpdate" upper-cased equals "TRUE"
};

// 1: nothing to do (no upgrade server configured: blank UpgradeHost or
//    UpgradePort 0; or the installed version is not older);
// 0: the server's version is newer, aOffer filled;
// -1: failure, with aErrMsg and aErrDetail:
//    "本地版本配置文件解密出错！" + the file name,
//    "下载远程版本配置文件出错！" + the transfer's reason,
//    "远程版本配置文件解压缩出错！" + the ".gz" name and the reason,
//    "远程版本配置文件解密出错！" + the file name,
//    "检测系统版本出错！" + the reason of anything else.
// aOffer, aErrMsg and aErrDetail are cleared on entry.
int CheckClientVersion(ClientVersionOffer& aOffer, std::string& aErrMsg, std::string& aErrDetail);

// Whether the upgrade wizard is running (ky::IsInstanceNameHeld of
// UpgradeWizardInstanceName(), KyProgramStart.h).
bool IsUpgradeWizardRunning();

// Starts the wizard gAppPath + "KyClientUpdate" detached with three
// arguments: the console's command line (JoinConsoleCommand of aProgram,
// aArg1, aArg2), gAppMapName and "". 0, or -1 with "启动升级程序出错！" and
// the reason (the file is missing or cannot be started): "立即更新(&O)"
// never ends silently.
int StartClientUpdate(const std::string& aProgram, const std::string& aArg1, const std::string& aArg2,
                      std::string& aErrMsg, std::string& aErrDetail);

} // namespace ky
