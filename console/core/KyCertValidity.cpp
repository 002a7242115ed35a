/*
 * Assesses the user certificate's validity dates and drives its renewal through the bank.
 * AssessCertDates and AssessUserCert turn start and end dates into texts and flags (not yet valid,
 * notice, expired, days left), and ApplyServerDate re-runs those tests on the server date that
 * QueryCertStatus returns. The text helpers turn the same CertDates into messages. Renewal is four
 * calls made in order (request, download, write, confirm); each is wrapped by ServiceCall, and any
 * failure is logged. Every request is built fresh by InitCertRequest and needs gKySysConfig
 * loaded.
 */
#include "KyCertValidity.h"

#include "KyEnvelope.h"
#include "KyError.h"
#include "KyLogApi.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <exception>
#include <memory>

namespace ky {

namespace {

// CertRenewalRetryQuestion compares an error message against this exact text to tell a head
// failure from a failure of the step itself, so the two must stay identical.
const char kHeadFailed[] = "初始化报文头出错！";
const char kTakeKeyToBank[] = "如果不重试，需要将UKey拿到银行进行更新！";

using std::chrono::days;
using std::chrono::sys_days;

// Text that ParseDateText cannot read becomes kZeroDate instead of failing, so every later
// comparison still has a date to work on.
std::chrono::year_month_day CertDate(const std::string& aText) { return ParseDateText(aText).value_or(kZeroDate); }

// The expiry tests on aToday: they only ever add a notice.
void AssessExpiry(CertDates& aDates, std::chrono::year_month_day aToday, int aNoticeDays) {
  const std::chrono::year_month_day end = CertDate(aDates.End);
  aDates.Today = DateText(aToday);
  // Whole days from aToday to the end date; an end ten days after today gives 10, and an end that
  // has passed gives a negative number.
  aDates.DaysLeft = static_cast<int>((sys_days{end} - sys_days{aToday}).count());
  // Expired compares the date texts, and the end day itself does not count as expired (DaysLeft 0,
  // Expired false).
  if (aDates.Today > aDates.End) {
    aDates.Notice = true;
    aDates.Expired = true;
  } else if (!(DateText(sys_days{aToday} + days{aNoticeDays}) < aDates.End)) {
    aDates.Notice = true;
  }
}

// Raises instead of returning null, so every caller below needs gKySysConfig set.
TKySysConfig& Config() {
  if (!gKySysConfig) Raise("系统配置未加载！");
  return *gKySysConfig;
}

// The user whose certificate is checked: the one the certificate in use
// names. During a login the configured user code is still the last user's
// until the bank accepts this one; without a certificate it is the only one.
std::string CertUserCode(const TKySysConfig& aConfig) {
  std::string user;
  try {
    // Any std::exception from the security channel is swallowed, and both that case and a blank
    // code fall back to the configured user code.
    user = Trim(KySecurity()->UserCertInfo().UserCode);
  } catch (const std::exception&) {
  }
  return user.empty() ? Trim(aConfig.GetUserCode()) : user;
}

// A fresh head with aTrCode and the body org_code, vela_corp_no, user_no.
// False with "初始化报文头出错！" and the reason.
bool InitCertRequest(std::unique_ptr<TKyXMLDoc>& aXMLDoc, const char* aTrCode, std::string& aErrMsg,
                     std::string& aErrDetail) {
  std::string error;
  if (KyInitXMLHead(aXMLDoc, error) != 0) {
    aErrMsg = kHeadFailed;
    aErrDetail = error;
    return false;
  }
  const TKySysConfig& config = Config();
  TKyXMLDoc& doc = *aXMLDoc;
  doc.UpdateChildNodeText("head", "tr_code", aTrCode);
  doc.AppendChildNode("body", "org_code", config.GetOrganCode());
  doc.AppendChildNode("body", "vela_corp_no", config.GetCorpCode());
  doc.AppendChildNode("body", "user_no", CertUserCode(config));
  return true;
}

// A failed renewal step goes to the error log as well.
int Logged(int aResult, const std::string& aErrMsg, const std::string& aErrDetail) {
  // The result is passed through unchanged; only nonzero results reach the log.
  if (aResult != 0) KyWriteLog(ltError, aErrMsg, aErrDetail);
  return aResult;
}

} // namespace

bool CertCheckNeeded() {
  // Returns false without a configuration rather than raising. Otherwise it needs all three
  // settings, including certificate type 1.
  if (!gKySysConfig) return false;
  const TKySysConfig& config = *gKySysConfig;
  return config.GetSecuEnabled() && config.GetSecuCertUpdateEnabled() && config.GetSecuCertType() == 1;
}

// The text is parsed and formatted again, so each caller compares texts in one form.
std::string CertDateText(const std::string& aCertDate) { return DateText(CertDate(aCertDate)); }

CertDates AssessCertDates(std::chrono::year_month_day aToday, const std::string& aStart, const std::string& aEnd,
                          int aNoticeDays) {
  CertDates dates;
  dates.Start = CertDateText(aStart);
  dates.End = CertDateText(aEnd);
  dates.Today = DateText(aToday);
  // Today's text always comes from aToday, but an invalid aToday is assessed for expiry as
  // kZeroDate.
  dates.NotYetValid = dates.Today < dates.Start;
  AssessExpiry(dates, aToday.ok() ? aToday : kZeroDate, aNoticeDays);
  return dates;
}

CertDates AssessUserCert() {
  try {
    const TUserCertInfo& cert = KySecurity()->UserCertInfo();
    return AssessCertDates(Today(), cert.StartDate, cert.EndDate,
                           gKySysConfig ? gKySysConfig->GetSecuCertUpdateNoticeDays() : 0);
  } catch (const std::exception&) {
    // No channel: dates unknown, which reads as an expired certificate.
    return AssessCertDates(Today(), "", "", 0);
  }
}

void ApplyServerDate(CertDates& aDates, std::chrono::year_month_day aServerDate, int aNoticeDays) {
  // Nothing changes when the server date is invalid or matches the local day.
  if (!aServerDate.ok() || DateText(aServerDate) == aDates.Today) return;
  aDates.Today = DateText(aServerDate);
  aDates.NotYetValid = aDates.Today < aDates.Start;
  // AssessExpiry never clears a flag, so a Notice or Expired set on the local date survives a
  // server date that differs. A not-yet-valid result keeps the local DaysLeft.
  if (!aDates.NotYetValid) AssessExpiry(aDates, aServerDate, aNoticeDays);
}

void CertNotYetValidText(const CertDates& aDates, bool aServerDate, std::string& aMessage, std::string& aDetail) {
  aMessage = Format("您的证书还未生效，证书有效期从%s至%s！", aDates.Start.c_str(), aDates.End.c_str());
  aDetail = Format(aServerDate ? "当前服务器日期为%s，若系统日期有误，请调整正确后尝试再次登录！"
                               : "当前系统日期为%s，若系统日期有误，请调整正确后尝试再次登录！",
                   aDates.Today.c_str());
}

std::string CertRenewalQuestion(const CertDates& aDates) {
  // Expired is checked first; DaysLeft 0 without Expired means the certificate ends today.
  if (aDates.Expired) return Format("您的证书已于%s到期，是否立即更新？", aDates.End.c_str());
  if (aDates.DaysLeft > 0)
    return Format("您的证书有效期截至%s，将于%d天后到期，是否立即更新？", aDates.End.c_str(), aDates.DaysLeft);
  return Format("您的证书有效期截至%s，将于今天到期，是否立即更新？", aDates.End.c_str());
}

std::string CertExpiryNotice(const CertDates& aDates) {
  // The advice is added only while the certificate has not yet expired.
  static const char kAdvice[] = "\r\n\r\n为不影响您的正常使用，请于证书有效期截止日前及时登录系统并进行证书更新申请！";
  if (aDates.Expired) return Format("您的证书已于%s到期，请登录后立即进行证书更新申请！", aDates.End.c_str());
  if (aDates.DaysLeft > 0)
    return Format("您的证书有效期截至%s，将于%d天后到期！", aDates.End.c_str(), aDates.DaysLeft) + kAdvice;
  return Format("您的证书有效期截至%s，将于今天到期！", aDates.End.c_str()) + kAdvice;
}

int SaveSecuNetworkCheckFlag(bool aValue, std::string& aErrMsg, std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "保存系统参数配置出错！", [&] {
    // The flag is set in memory before saving, so a failed SaveToFile raises its error but leaves
    // the flag changed.
    TKySysConfig& config = Config();
    config.SetSecuNetworkCheckFlag(aValue);
    std::string error;
    if (config.SaveToFile(error) != 0) Raise(error);
  });
}

int QueryCertStatus(CertStatus& aStatus, std::string& aErrMsg, std::string& aErrDetail) {
  // The status is reset and the local date preset, so any failure leaves RenewalAllowed false and
  // ServerDate as today.
  aStatus = CertStatus{};
  aStatus.ServerDate = Today();
  return ServiceCall(aErrMsg, aErrDetail, "证书状态查询出错！", [&] {
    std::unique_ptr<TKyXMLDoc> request;
    // Returns -1 for a head failure and -2 when the submit fails.
    if (!InitCertRequest(request, "586015", aErrMsg, aErrDetail)) return -1;
    if (KySubmitCert(request, aErrMsg, aErrDetail) != 0) {
      // The certificate servers are to be checked again next time.
      std::string msg, detail;
      // If clearing the flag fails, its message is appended to the detail, but the result stays
      // -2.
      if (SaveSecuNetworkCheckFlag(false, msg, detail) != 0) aErrDetail += "\r\n" + msg + detail;
      return -2;
    }
    // Renewal is allowed only when the trimmed stat is exactly "0"; an unreadable tr_acdt falls
    // back to the local date.
    aStatus.RenewalAllowed = Trim(request->GetChildNodeText("body", "stat")) == "0";
    aStatus.ServerDate = ParseCompactDate(Trim(request->GetChildNodeText("head", "tr_acdt"))).value_or(Today());
    return 0;
  });
}

int CertRenewRequest(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail) {
  // Cleared first, so a failure leaves the request data empty.
  aReqData.clear();
  return Logged(ServiceCall(aErrMsg, aErrDetail, "生成证书更新请求出错！",
                            [&] { return KySecurity()->GetCertReqData(aReqData, aErrMsg, aErrDetail) == 0 ? 0 : -1; }),
                aErrMsg, aErrDetail);
}

int CertRenewDownload(const std::string& aReqData, std::string& aCertData, std::string& aErrMsg,
                      std::string& aErrDetail) {
  aCertData.clear();
  return Logged(ServiceCall(aErrMsg, aErrDetail, "下载证书出错！", [&] {
                  std::unique_ptr<TKyXMLDoc> request;
                  if (!InitCertRequest(request, "586014", aErrMsg, aErrDetail)) return -1;
                  TKySecurity* security = KySecurity();
                  // The request carries the key's serial number, the certificate subject and the
                  // data from CertRenewRequest.
                  request->AppendChildNode("body", "key_serial_no", security->TokenInfo().KeySerialNo);
                  request->AppendChildNode("body", "cert_dn", security->UserCertInfo().Subject);
                  request->AppendChildNode("body", "cert_req", aReqData);
                  if (KySubmitCert(request, aErrMsg, aErrDetail) != 0) return -1;
                  aCertData = Trim(request->GetChildNodeText("body", "cert_data"));
                  // A successful submit with no certificate data still counts as a failure.
                  if (aCertData.empty()) Raise("银行返回的证书数据为空！");
                  return 0;
                }),
                aErrMsg, aErrDetail);
}

int CertRenewWrite(const std::string& aCertData, std::string& aErrMsg, std::string& aErrDetail) {
  return Logged(ServiceCall(aErrMsg, aErrDetail, "更新证书出错！",
                            [&] { return KySecurity()->WriteUserCert(aCertData, aErrMsg, aErrDetail) == 0 ? 0 : -1; }),
                aErrMsg, aErrDetail);
}

int CertRenewConfirm(std::string& aErrMsg, std::string& aErrDetail) {
  return Logged(ServiceCall(aErrMsg, aErrDetail, "确认证书更新出错！", [&] {
                  std::unique_ptr<TKyXMLDoc> request;
                  if (!InitCertRequest(request, "586002", aErrMsg, aErrDetail)) return -1;
                  request->AppendChildNode("body", "batch_type", "1");
                  request->AppendChildNode("body", "succ_flag", "0");
                  return KySubmitCert(request, aErrMsg, aErrDetail) == 0 ? 0 : -1;
                }),
                aErrMsg, aErrDetail);
}

// Steps 1 to 4 follow the order of the renewal calls; any other number gives empty text.
std::string CertRenewStepText(int aStep) {
  switch (aStep) {
  case 1: return "正在生成证书更新请求, 请稍候...";
  case 2: return "正在下载证书, 请稍候...";
  case 3: return "正在更新证书, 请稍候...";
  case 4: return "正在确认证书更新, 请稍候...";
  default: return {};
  }
}

std::string CertRenewalRetryQuestion(int aStep, const std::string& aErrMsg) {
  const char* what = nullptr;
  // A head failure is named ahead of the step, and any step outside 1 to 3 reads as the confirm
  // step.
  if (aErrMsg == kHeadFailed) what = "初始化报文头出错";
  else if (aStep == 1) what = "生成证书更新请求出错";
  else if (aStep == 2) what = "下载证书出错";
  else if (aStep == 3) what = "更新证书出错";
  else what = "确认证书更新出错";
  return std::string(what) + "，是否重试？" + kTakeKeyToBank;
}

std::string CertProgressRetryQuestion(bool aFirstUpdate) {
  // Only when aFirstUpdate is false does the question add the advice to take the key to the bank.
  return aFirstUpdate ? "更新系统等待窗口出错，是否重试？" : std::string("更新系统等待窗口出错，是否重试？") + kTakeKeyToBank;
}

} // namespace ky
