// What the vendor library stand-ins share about soft tokens and
// certificates: reading a PKCS#12 key (a certificate file, or the token.p12
// of a soft USB key's directory), the texts of a certificate as the vendors
// hand them out, and the Base64 form of their signatures. Plain functions
// over OpenSSL; no state.
#pragma once

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace ky::soft {

// A key with its certificate and the rest of the chain, owned.
struct Credential {
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
  STACK_OF(X509)* Chain = nullptr;
  Credential() = default;
  Credential(const Credential&) = delete;
  Credential& operator=(const Credential&) = delete;
  Credential(Credential&& aOther) noexcept;
  Credential& operator=(Credential&& aOther) noexcept;
  ~Credential() { Clear(); }
  void Clear();
};

enum class ReadResult {
  Ok,
  CannotOpen,    // the file is missing or unreadable
  NotPkcs12,     // the file is no PKCS#12 data
  WrongPassword, // the MAC does not check with the password
  Unreadable,    // the contents cannot be decrypted or parsed
  NoCertificate, // a key without a certificate (or none at all)
  Mismatch,      // the certificate does not belong to the key
};

// A PKCS#12 file into aOut; aReason says why not in English.
ReadResult ReadPkcs12(const std::string& aFile, const std::string& aPassword, Credential& aOut, std::string& aReason);

// The same for the bytes of a PKCS#12 file already read; aFile names them in
// aReason.
ReadResult ReadPkcs12Bytes(const std::string& aBytes, const std::string& aPassword, Credential& aOut,
                           std::string& aReason, const std::string& aFile = "the PKCS#12 data");

// The PKCS#12 file behind a certificate source: the file itself, or
// <dir>/token.p12 when the source is a soft key's directory (the library
// file keycheck's showtoken hands out for a key).
std::string TokenFile(const std::string& aCertSource);

// "C=CN, O=..., OU=..., CN=...", fields in certificate order, UTF-8.
std::string NameText(const X509_NAME* aName);
// Upper-case hexadecimal.
std::string SerialText(const X509* aCert);
// "yyyy-MM-dd HH:mm:ss" in local time; "" when unreadable.
std::string LocalTimeText(const ASN1_TIME* aTime);
// True when now lies within the certificate's validity period.
bool IsValidNow(const X509* aCert);

// Base64 without line breaks.
std::string Base64(const unsigned char* aData, int aLength);
// Base64 with or without line breaks; false on anything else.
bool Unbase64(const char* aText, int aLength, std::string& aOut);

} // namespace ky::soft
