// The certificate check of the login: whether the user's certificate (on a
// USB key) is valid, how soon it expires, whether the bank allows renewing it
// online, and the renewal itself in four steps the login dialog runs one by
// one inside its progress window.
//
// Dates are compared as "yyyy-MM-dd" texts, as the system does; a
// certificate date that cannot be read counts as the zero date
// "1899-12-30". Nothing is shown here: every function returns its verdict or
// 0/-1 with the message and detail for the dialogs. No exception leaves
// these functions.
#pragma once

#include "KyDateText.h"

#include <chrono>
#include <string>

namespace ky {

// The check applies only when the secure channel is enabled, certificate
// update is enabled and the certificate is on a USB key (SecuCertType 1).
bool CertCheckNeeded();

// "yyyy-MM-dd" of the date part of a certificate date ("yyyy-MM-dd HH:mm:ss",
// "yyyy-MM-dd", "yyyyMMdd..."; ParseDateText), "1899-12-30" when it is no
// valid date.
std::string CertDateText(const std::string& aCertDate);

// The assessment of the certificate's dates on one day.
struct CertDates {
  std::string Today;        // yyyy-MM-dd
  std::string Start;        // yyyy-MM-dd
  std::string End;          // yyyy-MM-dd
  bool NotYetValid = false; // Today before Start
  bool Notice = false;      // the user is to be told (expired, or within the notice days)
  bool Expired = false;     // Today after End
  int DaysLeft = 0;         // whole days from Today to End (0: expires today)
};

// The assessment on aToday of a certificate valid from aStart to aEnd
// (certificate date texts) with aNoticeDays days of notice: not yet valid;
// else expired; else a notice when aToday + aNoticeDays is not before End.
CertDates AssessCertDates(std::chrono::year_month_day aToday, const std::string& aStart, const std::string& aEnd,
                          int aNoticeDays);

// The same for the certificate of the secure channel (KySecurity()->
// UserCertInfo()), today and SecuCertUpdateNoticeDays.
CertDates AssessUserCert();

// The server's date, when it differs from Today, replaces it: NotYetValid is
// judged again, and the expiry tests are repeated with it; they can only
// add a notice (Notice and Expired once true stay true). DaysLeft is counted
// from the server's date.
void ApplyServerDate(CertDates& aDates, std::chrono::year_month_day aServerDate, int aNoticeDays);

// "您的证书还未生效，证书有效期从%s至%s！" and, as detail,
// "当前系统日期为%s，若系统日期有误，请调整正确后尝试再次登录！" (aServerDate false)
// or "当前服务器日期为%s，..." (true).
void CertNotYetValidText(const CertDates& aDates, bool aServerDate, std::string& aMessage, std::string& aDetail);

// The question when renewal is allowed: "您的证书已于%s到期，是否立即更新？"
// (expired), "您的证书有效期截至%s，将于%d天后到期，是否立即更新？" or
// "...将于今天到期，是否立即更新？".
std::string CertRenewalQuestion(const CertDates& aDates);
// The information when it is not: "您的证书已于%s到期，请登录后立即进行证书更新申请！",
// "您的证书有效期截至%s，将于%d天后到期！\r\n\r\n为不影响..." or "...将于今天到期！...".
std::string CertExpiryNotice(const CertDates& aDates);

// Sets SecuNetworkCheckFlag and saves the configuration. 0, or -1 with
// "保存系统参数配置出错！" and the reason.
int SaveSecuNetworkCheckFlag(bool aValue, std::string& aErrMsg, std::string& aErrDetail);

// The bank's view of the certificate (trade "586015").
struct CertStatus {
  bool RenewalAllowed = false;               // body stat, trimmed, is "0"
  std::chrono::year_month_day ServerDate;    // head tr_acdt (yyyyMMdd); today when it is no date
};

// Trade "586015" with body org_code, vela_corp_no, user_no (trimmed), sent
// with KySubmitCert. 0 with aStatus; -1: the head could not be made
// ("初始化报文头出错！", the login stops); -2: the request failed (its message
// and detail; SecuNetworkCheckFlag is cleared and saved, the login goes on).
int QueryCertStatus(CertStatus& aStatus, std::string& aErrMsg, std::string& aErrDetail);

// The renewal, four steps, each 0 or -1 with message and detail; a failure is
// also written to the log (ltError). The login runs them in order and, when
// one fails, asks CertRenewalRetryQuestion; Yes starts again from step 1.
//
// Step 1 "正在生成证书更新请求, 请稍候...": the channel's GetCertReqData.
int CertRenewRequest(std::string& aReqData, std::string& aErrMsg, std::string& aErrDetail);
// Step 2 "正在下载证书, 请稍候...": trade "586014" with body org_code,
// vela_corp_no, user_no, key_serial_no (the token's serial number), cert_dn
// (the certificate's distinguished name), cert_req (aReqData), sent with
// KySubmitCert; aCertData := body cert_data, trimmed (an empty one fails with
// "下载证书出错！").
int CertRenewDownload(const std::string& aReqData, std::string& aCertData, std::string& aErrMsg,
                      std::string& aErrDetail);
// Step 3 "正在更新证书, 请稍候...": the channel's WriteUserCert.
int CertRenewWrite(const std::string& aCertData, std::string& aErrMsg, std::string& aErrDetail);
// Step 4 "正在确认证书更新, 请稍候...": trade "586002" with body org_code,
// vela_corp_no, user_no, batch_type "1", succ_flag "0", sent with KySubmitCert.
int CertRenewConfirm(std::string& aErrMsg, std::string& aErrDetail);

// The status text of renewal step aStep (1..4); "" for any other.
std::string CertRenewStepText(int aStep);
// The retry question after step aStep (1..4) failed with aErrMsg (a failing
// head, "初始化报文头出错！", has its own question), e.g.
// "下载证书出错，是否重试？如果不重试，需要将UKey拿到银行进行更新！".
std::string CertRenewalRetryQuestion(int aStep, const std::string& aErrMsg);
// The question after the progress window could not be updated: the first
// update ("更新系统等待窗口出错，是否重试？"), or a later one (with the advice to take
// the UKey to the bank).
std::string CertProgressRetryQuestion(bool aFirstUpdate);

} // namespace ky
