// A signature as the bank's answer carries it, taken apart by the Koal
// signing library: the source it carries, its signer's certificate and that
// certificate's subject.
#include "kii_czb_sign.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  std::vector<char> out(aSize + 64);
  int len = static_cast<int>(out.size());
  kii_pkcs7GetOriData(text.c_str(), static_cast<int>(text.size()), out.data(), &len);
  std::vector<char> cert(16384);
  len = static_cast<int>(cert.size());
  if (kii_pkcs7GetSignCert(text.c_str(), static_cast<int>(text.size()), cert.data(), &len) == 0) {
    char dn[1024];
    int dnLen = sizeof dn;
    kii_cert_getDn(cert.data(), dn, &dnLen);
    dnLen = sizeof dn;
    kii_cert_getSubjectInfo(cert.data(), "OU", dn, &dnLen);
    kii_cert_isValid(cert.data());
  }
  // The certificate readers take outside text as well.
  char dn[64];
  len = sizeof dn;
  kii_cert_getDn(text.c_str(), dn, &len);
  return 0;
}
