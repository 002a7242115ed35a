// The connectivity checks of the login: which of the configured servers can
// be reached, and, while finding out, choosing them. CheckNetwork tries the
// upgrade servers (fetching the version manifest) and the trade servers (a
// "888888" probe on the trade port and a test file from the file port);
// CheckCertServers tries the certificate-update servers with "888888" over
// the secure channel. Each builds a report for the user, line by line, and
// leaves the server that answered (or, when none did, the last one tried) as
// the current one in gKySysConfig (in memory; the login saves the
// configuration later).
//
// Nothing is shown here: a failed check returns false with the message and
// the report, and the login dialog shows them with KyMessageError. Temporary
// files are removed on every path. No exception leaves these functions.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TKyXMLDoc;

namespace ky {

// Receives the progress of a check while it runs: each probe's result line
// as soon as it is known (without its line break), and for the certificate
// servers first "正在检测网络通讯环境, 请稍候...". May be empty.
using TCheckStatus = std::function<void(const std::string& aText)>;

// What to check: the upgrade servers and the trade servers, only the trade
// servers (with their file service), or only the upgrade servers.
enum TNetworkCheckMode { ncmAll = 0, ncmTrade = 1, ncmUpgrade = 2 };

// The message of a failed check and the advice line that ends its report.
inline constexpr char kNetworkCheckFailed[] = "检测网络通讯环境失败，请检查网络连接是否正常！";
inline constexpr char kNetworkCheckAdvice[] =
    "请检查网络连接及代理服务器设置是否正常，或联系网络管理员开放以上失败端口后重试！";

// aMode 0, 1 or 2 (TNetworkCheckMode). True when every part checked passed
// (a part with no usable entry passes). aReport and aErrMsg are cleared on
// entry; aReport holds the report in either case, and on failure ends with
// the advice line while aErrMsg is kNetworkCheckFailed. Any other mode is
// refused: false, aErrMsg "网络检测模式%d无效！", nothing tried.
bool CheckNetwork(int aMode, std::string& aReport, std::string& aErrMsg, const TCheckStatus& aOnStatus = {});

// The certificate-update servers (GetSecuCertServerList), in order, skipping
// entries with a blank host or port 0: each in turn becomes the current
// SecuCertUpdateHost/Port and receives "888888" through KySubmitCert; the
// first that answers ends the loop. True when one answered or none
// qualified; false with aErrMsg kNetworkCheckFailed and the report (ending
// with the advice line) otherwise. The caller records the success
// (SecuNetworkCheckFlag, see KyCertValidity.h).
bool CheckCertServers(std::string& aReport, std::string& aErrMsg, const TCheckStatus& aOnStatus = {});

// The connectivity probe "888888": a fresh head (KyInitXMLHead) whose
// tr_code is "888888" and whose org_code, vela_corp_no and user_no are the
// configured organisation code, corporation code and trimmed user code.
// 0, or -1 with "初始化报文头出错！" and the reason.
int InitProbeRequest(std::unique_ptr<TKyXMLDoc>& aXMLDoc, std::string& aErrMsg, std::string& aErrDetail);

} // namespace ky
