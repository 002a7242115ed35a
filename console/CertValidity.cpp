/*
 * Checks the user certificate during login and, when its dates call for a notice, offers online
 * renewal. RunCertValidityCheck runs the sequence: it assesses the local dates, checks the
 * certificate servers once (until a flag is saved), asks for the certificate status and the
 * server's date, recomputes the dates if the server's day differs, and then informs or asks the
 * user. Renewal is done by RenewCertificate between KyMessageProcessInit and KyMessageProcessFree.
 * RenewCertificate runs the four steps of a Renewal object, which carries the request from step 1
 * to step 2 and the certificate from step 2 to step 3, and asks about a retry after any failure.
 */
#include "CertValidity.h"

#include "KyCertValidity.h"
#include "KyLogApi.h"
#include "KyMessage.h"
#include "KyNetworkCheck.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"

namespace {

// The renewal's four steps; the certificate request and the certificate
// pass from one step to the next.
struct Renewal {
  std::string Request;
  std::string Certificate;

  // Any step other than 1 to 3 runs the confirmation. Steps 2 and 3 read the fields filled by the
  // previous step, so the steps must run in order on the same object.
  int Run(int aStep, std::string& aErrMsg, std::string& aErrDetail) {
    switch (aStep) {
    case 1: return ky::CertRenewRequest(Request, aErrMsg, aErrDetail);
    case 2: return ky::CertRenewDownload(Request, Certificate, aErrMsg, aErrDetail);
    case 3: return ky::CertRenewWrite(Certificate, aErrMsg, aErrDetail);
    default: return ky::CertRenewConfirm(aErrMsg, aErrDetail);
    }
  }
};

// The progress window's own failure, before the step aStep runs.
std::string ProgressRetryQuestion(bool aFirstUpdate) {
  // The longer question, which adds that without a retry the UKey has to be taken to the bank, is
  // used once any progress update has succeeded.
  return aFirstUpdate ? "更新系统等待窗口出错，是否重试？"
                      : "更新系统等待窗口出错，是否重试？如果不重试，需要将UKey拿到银行进行更新！";
}

// Runs the four steps until they all succeed (true) or the user declines a
// retry (false). The progress window is open throughout.
bool RenewCertificate() {
  // The flag is set outside the retry loop. Once one progress update has succeeded, later retries
  // keep the longer wording.
  bool firstUpdate = true;
  for (;;) {
    // A fresh Renewal on each pass means a retry restarts at step 1 with an empty request and
    // certificate.
    Renewal renewal;
    bool failed = false;
    std::string question;
    // The loop stops at the first failed step, whether the progress window or the step itself
    // failed. Later steps never run on a failed earlier result.
    for (int step = 1; step <= 4 && !failed; ++step) {
      bool cancel = false;
      std::string error;
      // The progress window is updated with the step's text before the step runs. A nonzero result
      // is a failure of the window itself; it is logged and the step is not run.
      if (KyMessageProcessUpdate(ky::CertRenewStepText(step), cancel, error, 1) != 0) {
        KyWriteLog(ltError, "更新系统等待窗口出错！", error);
        question = ProgressRetryQuestion(firstUpdate);
        failed = true;
        break;
      }
      firstUpdate = false;
      std::string message, detail;
      if (renewal.Run(step, message, detail) != 0) {
        // The retry question is built from the failed step's number and its error message.
        question = ky::CertRenewalRetryQuestion(step, message);
        failed = true;
      }
    }
    if (!failed) return true;
    // Yes starts another full pass from step 1. Any other answer ends the renewal with false.
    if (KyMessageQuestion(question, 0) != mrYes) return false;
  }
}

} // namespace

bool RunCertValidityCheck(QWidget* aParent, const std::function<void(const std::string&)>& aStatus, bool& aRenewed) {
  // aRenewed is cleared first, so every early return below reports that no renewal took place.
  aRenewed = false;
  if (!ky::CertCheckNeeded()) return true;
  // The wrapper lets callers pass an empty std::function; the status texts are then dropped.
  const auto status = [&](const char* aText) {
    if (aStatus) aStatus(aText);
  };
  status("正在检查证书有效期, 请稍候...");
  ky::CertDates dates = ky::AssessUserCert();
  std::string message, detail;
  // A certificate that is not yet valid is reported, but the login still goes on (true).
  if (dates.NotYetValid) {
    ky::CertNotYetValidText(dates, false, message, detail);
    KyMessageError(message, detail);
    return true;
  }
  if (!dates.Notice) return true;

  // The server check runs only while the flag is unset. Once it passes, the flag is saved, so
  // later logins skip the check. Failing to save the flag is only reported. If the check itself
  // fails, its report is shown and the login continues without the status query.
  if (!gKySysConfig->GetSecuNetworkCheckFlag()) {
    status("正在检测网络通讯环境, 请稍候...");
    std::string report;
    if (!ky::CheckCertServers(report, message)) {
      KyMessageError(message, report);
      return true;
    }
    if (ky::SaveSecuNetworkCheckFlag(true, message, detail) != 0) KyMessageError(message, detail);
  }

  status("正在检查证书状态, 请稍候...");
  ky::CertStatus certStatus;
  const int rc = ky::QueryCertStatus(certStatus, message, detail);
  // Only -1 stops the login. Any other nonzero result is shown and lets the login continue.
  if (rc == -1) {
    KyMessageError(message, detail);
    return false;
  }
  if (rc != 0) {
    KyMessageError(message, detail);
    return true;
  }
  // When the server's date is not the local today, the dates are recomputed against it using the
  // configured notice days. The result may newly show the certificate as not yet valid.
  if (certStatus.ServerDate != ky::Today()) {
    ky::ApplyServerDate(dates, certStatus.ServerDate, gKySysConfig->GetSecuCertUpdateNoticeDays());
    if (dates.NotYetValid) {
      ky::CertNotYetValidText(dates, true, message, detail);
      KyMessageError(message, detail);
      return true;
    }
  }

  // When the bank does not allow renewal online, the user only sees the expiry notice.
  if (!certStatus.RenewalAllowed) {
    KyMessageInformation(ky::CertExpiryNotice(dates));
    return true;
  }
  // Declining the renewal lets the login continue only while the certificate has not expired.
  if (KyMessageQuestion(ky::CertRenewalQuestion(dates), 0) != mrYes) return !dates.Expired;
  status("正在更新证书, 请稍候...");
  KyMessageInformation("系统将自动完成证书更新，请不要在此过程中拔出移动USBKey！");
  std::string error;
  // If the progress window cannot be opened, no renewal is tried and the login stops.
  if (KyMessageProcessInit(aParent, "正在更新证书, 请稍候...", error, true) != 0) {
    KyMessageError("加载系统等待窗体出错！", error);
    return false;
  }
  const bool renewed = RenewCertificate();
  // The progress window is freed whatever RenewCertificate returned. A failure to free it is shown
  // but does not change the result.
  if (KyMessageProcessFree(error) != 0) KyMessageError("释放系统等待窗体出错！", error);
  // Both paths return false, so the login does not continue. Only success sets aRenewed, which
  // tells the caller the user must log in again.
  if (!renewed) return false;
  KyMessageInformation("证书更新成功，请重新登录！");
  aRenewed = true;
  return false;
}
