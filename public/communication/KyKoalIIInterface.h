// The second Koal secure channel (SecuOption "ProviderKind" 2): the Koal
// channel with the vendor's signing library Security/Koal/kii_czb_sign.so in
// place of the signing server. Requests are signed on this machine with the
// certificate in use (the certificate file, or the USB key chosen at login);
// attached answers give their signed values back through the library. Every
// signed answer is checked against the configured root certificate before
// it is accepted. The certificate information also shows the certificate's
// organisational unit (plug-in export "GetCertOUByDN").
#pragma once

#include "KyExport.h"
#include "KyKoalInterface.h"

#include <string>

class KY_EXPORT TKyKoalII : public TKyKoal {
public:
  TKyKoalII();
  ~TKyKoalII() override;

  int Initialize(std::string& aErrMsg, std::string& aErrDetail) override;
  int Finalize(std::string& aErrMsg, std::string& aErrDetail) override;
  int GetUserCertInfo(std::string& aErrMsg, std::string& aErrDetail) override;

  // The organisational unit of a certificate subject, through the plug-in
  // Plugin/KySecuCert.so.
  int GetCertOUByDN(const std::string& aSubject, std::string& aOU, std::string& aErrMsg, std::string& aErrDetail);
  // The OU of the certificate in use, read by GetUserCertInfo.
  const std::string& GetCertOU() const { return FCertOU; }

  // --- wrappers of the signing library -----------------------------------
  // "kii_pkcs7Sign" with the certificate in use: -1 with "签名出错, 返回值:
  // %d, 详细信息: %s" and the code's text.
  int Koal_Pkcs7Sign(const std::string& aSource, bool aDetached, std::string& aSignature, std::string& aErrMsg);
  // "kii_pkcs7GetOriData": the source an attached signature carries.
  int Koal_Pkcs7GetOriData(const std::string& aSignature, std::string& aSource, std::string& aErrMsg);

protected:
  int AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override;
  int DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override;
  int AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) override;

private:
  struct SignEntryPoints;
  void UnloadSignLibrary();

  void* FSignHandle = nullptr;
  SignEntryPoints* FSign = nullptr; // owned
  std::string FCertOU;
};

namespace ky {

// The text of an error code of the signing library ("未知错误" for a code
// it does not have).
std::string KoalSignErrorText(int aCode);

} // namespace ky
