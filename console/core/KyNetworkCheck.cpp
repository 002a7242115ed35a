#include "KyNetworkCheck.h"

#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <filesystem>
#include <exception>

namespace fs = std::filesystem;

namespace ky {

namespace {

// The remote manifest every upgrade server keeps below its path, and the
// file every trade server's file service offers for the probe.
const char kUpgradeProbeFile[] = "KyVersion.xml.gz";
const char kFileProbeFile[] = "TestFileSvr.txt";

void Status(const TCheckStatus& aOnStatus, const std::string& aText) {
  if (!aOnStatus) return;
  try {
    aOnStatus(aText);
  } catch (...) {
    // The status line is a courtesy; the check goes on without it.
  }
}

void RemoveQuietly(const std::string& aFile) {
  std::error_code ec;
  fs::remove(aFile, ec);
}

// "已启用代理服务器(host:port)..." when the secure channel goes through a
// proxy, else "未启用代理服务器..."; then an empty line.
std::string ProxyLines(const TKySysConfig& aConfig) {
  std::string line;
  if (aConfig.GetSecuEnabled() && aConfig.GetSecuProxyType() != 0)
    line = Format("已启用代理服务器(%s:%d)...\r\n", aConfig.GetSecuProxyHostName().c_str(), aConfig.GetSecuProxyPort());
  else
    line = "未启用代理服务器...\r\n";
  return line + "\r\n";
}

// The line of one probe, also handed to the status receiver (without its
// line break) as soon as it is known.
std::string ResultLine(bool aPassed, const std::string& aName, const std::string& aHost, int aPort,
                       const TCheckStatus& aOnStatus) {
  const std::string line = Format(aPassed ? "尝试与 %s(%s:%d) 通讯连接成功..." : "尝试与 %s(%s:%d) 通讯连接失败...",
                                  aName.c_str(), aHost.c_str(), aPort);
  Status(aOnStatus, line);
  return line + "\r\n";
}

bool Blank(const std::string& aText) { return TrimView(aText).empty(); }

// Upgrade servers: the first that hands out the manifest stays current.
bool CheckUpgradeServers(TKySysConfig& aConfig, std::string& aReport, const TCheckStatus& aOnStatus) {
  bool tried = false;
  for (const TUpgradeServerInfo& server : aConfig.GetUpgradeServerList()) {
    if (Blank(server.Host) || server.Port == 0) continue;
    tried = true;
    aConfig.SetUpgradeHost(server.Host);
    aConfig.SetUpgradePort(server.Port);
    aConfig.SetUpgradeSecuEnabled(server.SecuEnabled);
    aConfig.SetUpgradePath(server.Path);
    const std::string local = KyGetTempPath() + kUpgradeProbeFile;
    std::string error;
    const int rc = KyRecvUpgradeFile(server.Path + "/" + kUpgradeProbeFile, local, error);
    RemoveQuietly(local);
    if (rc == 0) {
      aReport += ResultLine(true, server.ServerName, server.Host, server.Port, aOnStatus) + "\r\n";
      return true;
    }
    aReport += ResultLine(false, server.ServerName, server.Host, server.Port, aOnStatus) + error + "\r\n\r\n";
  }
  return !tried;
}

// Trade servers: the first whose trade probe and file probe both pass stays
// current.
bool CheckTradeServers(TKySysConfig& aConfig, std::string& aReport, const TCheckStatus& aOnStatus) {
  bool tried = false;
  for (const TServerInfo& server : aConfig.GetServerList()) {
    if (Blank(server.Host) || server.TradePort == 0 || server.FilePort == 0) continue;
    tried = true;
    aConfig.SetServerHost(server.Host);
    aConfig.SetTradePort(server.TradePort);
    aConfig.SetFilePort(server.FilePort);

    std::unique_ptr<TKyXMLDoc> request;
    std::string msg, detail;
    bool tradePassed = InitProbeRequest(request, msg, detail) == 0 && KySubmitTrade(request, msg, detail) == 0;
    aReport += ResultLine(tradePassed, server.ServerName, server.Host, server.TradePort, aOnStatus);
    if (!tradePassed) aReport += msg + "\r\n" + detail + "\r\n";
    aReport += "\r\n";

    const std::string local = KyGetTempPath() + kFileProbeFile;
    std::string error;
    const bool filePassed = KyRecvFile(kFileProbeFile, local, error) == 0;
    RemoveQuietly(local);
    aReport += ResultLine(filePassed, server.ServerName, server.Host, server.FilePort, aOnStatus);
    if (!filePassed) aReport += error + "\r\n";
    aReport += "\r\n";

    if (tradePassed && filePassed) return true;
  }
  return !tried;
}

TKySysConfig& Config() {
  if (!gKySysConfig) Raise("系统配置未加载！");
  return *gKySysConfig;
}

// The frame of a check: the proxy lines, the servers' part (aServers, true
// when it passed), and on failure the advice line and the message. Something
// that fails outright underneath ends the report with its reason.
template <class Servers>
bool RunCheck(std::string& aReport, std::string& aErrMsg, Servers&& aServers) {
  std::string detail;
  bool passed = false;
  const int rc = ServiceCall(aErrMsg, detail, kNetworkCheckFailed, [&] {
    TKySysConfig& config = Config();
    aReport = ProxyLines(config);
    passed = aServers(config);
  });
  if (rc != 0) {
    aReport += detail + "\r\n";
    passed = false;
  }
  if (!passed) {
    aReport += kNetworkCheckAdvice;
    aErrMsg = kNetworkCheckFailed;
  }
  return passed;
}

} // namespace

int InitProbeRequest(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg, std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "初始化报文头出错！", [&] {
    std::string error;
    if (KyInitXMLHead(aXMLDoc, error) != 0) Raise(error);
    const TKySysConfig& config = Config();
    TKyXMLDoc& doc = *aXMLDoc;
    doc.UpdateChildNodeText("head", "tr_code", "888888");
    doc.UpdateChildNodeText("head", "org_code", config.GetOrganCode());
    doc.UpdateChildNodeText("head", "vela_corp_no", config.GetCorpCode());
    doc.UpdateChildNodeText("head", "user_no", Trim(config.GetUserCode()));
  });
}

bool CheckNetwork(int aMode, std::string& aReport, std::string& aErrMsg, const TCheckStatus& aOnStatus) {
  aReport.clear();
  aErrMsg.clear();
  if (aMode != ncmAll && aMode != ncmTrade && aMode != ncmUpgrade) {
    aErrMsg = Format("网络检测模式%d无效！", aMode);
    return false;
  }
  return RunCheck(aReport, aErrMsg, [&](TKySysConfig& aConfig) {
    bool upgradePassed = true, tradePassed = true;
    if (aMode == ncmAll || aMode == ncmUpgrade) upgradePassed = CheckUpgradeServers(aConfig, aReport, aOnStatus);
    if (aMode == ncmAll || aMode == ncmTrade) tradePassed = CheckTradeServers(aConfig, aReport, aOnStatus);
    return upgradePassed && tradePassed;
  });
}

bool CheckCertServers(std::string& aReport, std::string& aErrMsg, const TCheckStatus& aOnStatus) {
  aReport.clear();
  aErrMsg.clear();
  Status(aOnStatus, "正在检测网络通讯环境, 请稍候...");
  return RunCheck(aReport, aErrMsg, [&](TKySysConfig& aConfig) {
    bool tried = false;
    for (const TCertServerInfo& server : aConfig.GetSecuCertServerList()) {
      if (Blank(server.Host) || server.Port == 0) continue;
      tried = true;
      aConfig.SetSecuCertUpdateHost(server.Host);
      aConfig.SetSecuCertUpdatePort(server.Port);
      std::unique_ptr<TKyXMLDoc> request;
      std::string msg, why;
      const bool ok = InitProbeRequest(request, msg, why) == 0 && KySubmitCert(request, msg, why) == 0;
      aReport += ResultLine(ok, server.ServerName, server.Host, server.Port, aOnStatus);
      if (!ok) aReport += msg + "\r\n" + why + "\r\n";
      aReport += "\r\n";
      if (ok) return true;
    }
    return !tried;
  });
}

} // namespace ky
