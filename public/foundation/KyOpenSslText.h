// Texts out of OpenSSL: its error queue, for messages that must say why a
// certificate, key or signature was refused, and a certificate's serial
// number. Header-only: the vendor library stand-ins and the bank's simulator
// use it too, without linking the foundation library for it.
#pragma once

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <string>

namespace ky {

// Every queued error, oldest first, joined by "; "; the queue is left empty.
inline std::string OpenSslErrorText() {
  std::string text;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

// A certificate's serial number in upper-case hexadecimal; "" when it
// cannot be read.
inline std::string CertSerialHex(const X509* aCert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(aCert), nullptr);
  if (!bn) return "";
  char* hex = BN_bn2hex(bn);
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(bn);
  return text;
}

} // namespace ky
