/*
 * Compares the installed manifest's MainVersion with the upgrade server's and, when the server's
 * is newer, fills the update offer; it also tests for and starts the upgrade wizard.
 * CheckClientVersion runs its whole check inside ServiceCall. Each early return from the lambda
 * leaves result as it was set: 1 for nothing to do, 0 for an offer, -1 for a reported failure. A
 * nonzero rc from ServiceCall overrides all of them with -1. Manifest failures go through Fail,
 * which keeps the message short and puts the file name and the reason into the detail.
 */
#include "KyClientVersion.h"

#include "KyProgramStart.h"

#include "KyCommandLine.h"
#include "KyConsoleStart.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyVersion.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace ky {

namespace {

const char kManifestName[] = "KyVersion.xml";
const char kServerManifestName[] = "KyVersion.xml.gz";

// Removes the downloaded manifest however the check ends.
struct TempFile {
  std::string Path;
  // Removal uses the error_code overload, so a file that was never written or is already gone ends
  // the scope without an exception leaving the destructor.
  ~TempFile() {
    std::error_code ec;
    fs::remove(Path, ec);
  }
};

// The reason part of a manifest error ("...出错！错误原因：reason"), so that the
// detail names the file and the reason without repeating the message.
std::string ReasonOf(const std::string& aManifestError) {
  static constexpr std::string_view kReason = "错误原因：";
  // Example: for an error ending in "错误原因：bad key" the result is "bad key"; a text without the
  // marker is returned whole.
  const std::size_t at = aManifestError.find(kReason);
  return at == std::string::npos ? aManifestError : aManifestError.substr(at + kReason.size());
}

void Fail(std::string& aErrMsg, std::string& aErrDetail, const char* aMessage, const std::string& aFile,
          const std::string& aManifestError) {
  aErrMsg = aMessage;
  aErrDetail = aFile + "\r\n" + ReasonOf(aManifestError);
}

bool UpgradeServerConfigured() {
  // A missing configuration counts as no upgrade server, so the check ends with 1 rather than
  // failing.
  return gKySysConfig && !Trim(gKySysConfig->GetUpgradeHost()).empty() && gKySysConfig->GetUpgradePort() != 0;
}

} // namespace

int CheckClientVersion(ClientVersionOffer& aOffer, std::string& aErrMsg, std::string& aErrDetail) {
  aOffer = {};
  int result = 1;
  const int rc = ServiceCall(aErrMsg, aErrDetail, "检测系统版本出错！", [&] {
    if (!UpgradeServerConfigured()) return;

    // The installed version: a missing manifest is an installation never
    // upgraded, older than any release.
    TVersionManifestHead local;
    const std::string localFile = KyGetConfigPath() + kManifestName;
    std::error_code ec;
    if (fs::exists(localFile, ec)) {
      TKyXMLDoc doc;
      std::string error;
      if (ReadLocalManifest(localFile, doc, error) != 0) {
        Fail(aErrMsg, aErrDetail, "本地版本配置文件解密出错！", localFile, error);
        result = -1;
        return;
      }
      local = ManifestHead(doc);
    }

    // Declared before the download so that a partial file left by a failed transfer is removed
    // too.
    TempFile gz{KyGetTempPath() + kServerManifestName};
    std::string error;
    if (KyRecvUpgradeFile(KyGetRemoteUpgradePath() + kServerManifestName, gz.Path, error) != 0) {
      aErrMsg = "下载远程版本配置文件出错！";
      aErrDetail = error;
      result = -1;
      return;
    }
    TKyXMLDoc doc;
    if (ReadServerManifest(gz.Path, doc, error) != 0) {
      // The reason text decides which step failed: a mention of "解压缩" names the .gz file in the
      // detail, anything else the manifest's name in the temp folder.
      const bool inflate = error.find("解压缩") != std::string::npos;
      Fail(aErrMsg, aErrDetail, inflate ? "远程版本配置文件解压缩出错！" : "远程版本配置文件解密出错！",
           inflate ? gz.Path : KyGetTempPath() + kManifestName, error);
      result = -1;
      return;
    }
    const TVersionManifestHead remote = ManifestHead(doc);
    // When the installed version is equal or newer, the lambda returns with result still 1.
    if (CompareVersions(local.MainVersion, remote.MainVersion) >= 0) return;

    aOffer.MainVersion = remote.MainVersion;
    aOffer.ReleaseDate = remote.ReleaseDate;
    aOffer.UpdateNote = remote.UpdateNote;
    aOffer.MustUpdate = remote.MustUpdate;
    result = 0;
  });
  return rc != 0 ? -1 : result;
}

bool IsUpgradeWizardRunning() { return IsInstanceNameHeld(UpgradeWizardInstanceName()); }

int StartClientUpdate(const std::string& aProgram, const std::string& aArg1, const std::string& aArg2,
                      std::string& aErrMsg, std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "启动升级程序出错！", [&] {
    std::string error;
    if (SpawnDetached(gAppPath + "KyClientUpdate", {JoinConsoleCommand(aProgram, aArg1, aArg2), gAppMapName, ""},
                      error) != 0)
      Raise(error);
  });
}

} // namespace ky
