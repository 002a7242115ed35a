// The Koal secure channel (SecuOption "ProviderKind" 1): the vendor's
// security library Security/Koal/sslclient.so (certificates and key modules
// only) and token library Security/Koal/keycheck.so, loaded and used as the
// BiSafe channel uses its own. Requests travel over the plain socket to the
// trade port; the signature of a request comes from the Koal signing server
// at SecuOption "SignHost":"SignPort", which holds the customer's
// certificate. Files go over the plain socket, neither signed nor verified.
//
// Answers: a detached signature is checked against the configured root
// certificate (RootCertFile) before the answer is accepted; an attached one
// cannot be taken apart here and fails with "安全接口不支持签名验证".
#pragma once

#include "KyExport.h"
#include "KyBiSafeInterface.h"

#include <string>

class KY_EXPORT TKyKoal : public TKyBiSafe {
public:
  TKyKoal();

  int SendAndRecv(const std::string& aHost, int aPort, const std::string& aRequest, std::string& aAnswer,
                  std::string& aErrMsg) override;
  int SendFile(const std::string& aHost, int aPort, const std::string& aRemoteFile, const std::string& aLocalFile,
               std::string& aErrMsg) override;
  int RecvFile(const std::string& aHost, int aPort, const std::string& aRemoteFile, const std::string& aLocalFile,
               std::string& aErrMsg) override;

  // One call of the signing server: message "1040" (attached) or "1005"
  // (detached) for aSource (the system's ANSI text); the signature it
  // answers, or -1 with "签名出错, 返回值: %d, 详细信息: %s" for an error
  // code of the server and "与签名服务通讯出错，错误原因：%s" when it cannot be
  // reached or answers what is no answer.
  int Koal_ServerSign(const std::string& aSource, bool aDetached, std::string& aSignature, std::string& aErrMsg);

protected:
  int AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override;
  int DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override;
  int AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) override;
  int DetachSignVerify(const std::string& aSignature, const std::string& aSource, std::string& aErrMsg) override;

  // What one signing call came to: -1 with "签名出错, 返回值: %d, 详细信息:
  // %s" for a code other than 0 (aCodeText its meaning), or with
  // "<aWords>出错, 详细信息: 签名数据为空" when no signature came back.
  static int SignOutcome(int aCode, const std::string& aCodeText, const char* aWords, std::string& aSignature,
                         std::string& aErrMsg);

  // Checks a CMS signature (Base64) against the root certificate of the
  // configuration: detached against aSource, attached giving the content it
  // carries in aContent. -1 with "<aWords>出错, 返回值: -1, 详细信息: %s" when
  // it does not verify.
  int VerifyWithRoot(const char* aWords, const std::string& aSignature, const std::string* aSource,
                     std::string& aContent, std::string& aErrMsg);
};

namespace ky {

// The text the signing server's error code stands for.
std::string KoalServerErrorText(int aCode);
// The message of the signing server's request for aSource (bytes as sent).
std::string KoalSignRequest(const std::string& aMessageId, const std::string& aSource);
// Reads the signing server's answer (bytes up to and including "</msg>"):
// 0 with the signature; 1 with the server's error code; -1 with the reason
// when the text is no answer.
int ParseKoalSignAnswer(const std::string& aAnswer, std::string& aSignature, int& aErrorNo, std::string& aReason);

} // namespace ky
