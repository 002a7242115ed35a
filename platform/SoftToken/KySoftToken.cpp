/*
 * Reads PKCS#12 data from a file or from memory into a Credential that owns the OpenSSL key,
 * certificate and chain, and formats certificate fields as text. ReadPkcs12 loads the whole file
 * and passes the bytes to ReadPkcs12Bytes, which checks the MAC, parses, then requires a key with
 * a matching certificate. aOut is filled only when every check passes and is left empty on any
 * failure. The remaining functions hold no state and only wrap OpenSSL calls.
 */
#include "KySoftToken.h"

#include "KyOpenSslText.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <ctime>
#include <cstddef>
#include <filesystem>
#include <utility>

namespace ky::soft {

Credential::Credential(Credential&& aOther) noexcept
    : Key(std::exchange(aOther.Key, nullptr)), Cert(std::exchange(aOther.Cert, nullptr)),
      Chain(std::exchange(aOther.Chain, nullptr)) {}

Credential& Credential::operator=(Credential&& aOther) noexcept {
  if (this != &aOther) {
    // Whatever this object held is freed before the other's pointers are taken; the self-move
    // guard keeps this from freeing the pointers it is about to take over.
    Clear();
    Key = std::exchange(aOther.Key, nullptr);
    Cert = std::exchange(aOther.Cert, nullptr);
    Chain = std::exchange(aOther.Chain, nullptr);
  }
  return *this;
}

// The OpenSSL free functions accept null, so Clear is harmless on an empty or moved-from
// Credential; nulling afterwards keeps the destructor from freeing twice.
void Credential::Clear() {
  EVP_PKEY_free(Key);
  X509_free(Cert);
  sk_X509_pop_free(Chain, X509_free);
  Key = nullptr;
  Cert = nullptr;
  Chain = nullptr;
}

ReadResult ReadPkcs12(const std::string& aFile, const std::string& aPassword, Credential& aOut, std::string& aReason) {
  aOut.Clear();
  BIO* bio = BIO_new_file(aFile.c_str(), "rb");
  if (!bio) {
    aReason = "cannot open " + aFile;
    return ReadResult::CannotOpen;
  }
  std::string bytes;
  char buffer[8192];
  // Reads until BIO_read returns 0 at end of file, or a negative value on error.
  for (int n; (n = BIO_read(bio, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  BIO_free(bio);
  return ReadPkcs12Bytes(bytes, aPassword, aOut, aReason, aFile);
}

ReadResult ReadPkcs12Bytes(const std::string& aBytes, const std::string& aPassword, Credential& aOut,
                           std::string& aReason, const std::string& aFile) {
  aOut.Clear();
  BIO* bio = BIO_new_mem_buf(aBytes.data(), static_cast<int>(aBytes.size()));
  PKCS12* p12 = bio ? d2i_PKCS12_bio(bio, nullptr) : nullptr;
  BIO_free(bio);
  if (!p12) {
    aReason = "not a PKCS#12 file: " + aFile;
    return ReadResult::NotPkcs12;
  }
  // A wrong password and a damaged file both fail the parse; the MAC alone
  // tells the password.
  if (!PKCS12_verify_mac(p12, aPassword.c_str(), -1)) {
    PKCS12_free(p12);
    aReason = "wrong password for " + aFile;
    return ReadResult::WrongPassword;
  }
  Credential c;
  // Parsed into a local first: an early return below frees it through c's destructor, and aOut
  // stays cleared.
  const int ok = PKCS12_parse(p12, aPassword.c_str(), &c.Key, &c.Cert, &c.Chain);
  PKCS12_free(p12);
  if (!ok) {
    aReason = "cannot read " + aFile;
    return ReadResult::Unreadable;
  }
  if (!c.Key || !c.Cert) {
    aReason = "no key with a certificate in " + aFile;
    return ReadResult::NoCertificate;
  }
  // Only a return of 1 means the certificate's public key matches the private key.
  if (X509_check_private_key(c.Cert, c.Key) != 1) {
    aReason = "the certificate does not belong to the key in " + aFile;
    return ReadResult::Mismatch;
  }
  aOut = std::move(c);
  return ReadResult::Ok;
}

std::string TokenFile(const std::string& aCertSource) {
  std::error_code ec;
  // The error_code overload means a missing or unreadable path gives false instead of throwing,
  // and the source is returned unchanged.
  if (std::filesystem::is_directory(aCertSource, ec)) return (std::filesystem::path(aCertSource) / "token.p12").string();
  return aCertSource;
}

std::string NameText(const X509_NAME* aName) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  // RFC 2253 string flags, minus escaping of high bytes, so UTF-8 passes through; ", " separates
  // fields, and without XN_FLAG_DN_REV they keep certificate order.
  X509_NAME_print_ex(bio, aName, 0, XN_FLAG_SEP_CPLUS_SPC | (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB));
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  const long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return text;
}

std::string SerialText(const X509* aCert) { return ky::CertSerialHex(aCert); }

std::string LocalTimeText(const ASN1_TIME* aTime) {
  std::tm utc{};
  if (!aTime || ASN1_TIME_to_tm(aTime, &utc) != 1) return {};
  // timegm reads the broken-down time as UTC; localtime_r then gives the same instant in local
  // time.
  const std::time_t t = timegm(&utc);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

// X509_cmp_current_time returns 0 on error, so both strict comparisons make an unreadable time
// count as not valid.
bool IsValidNow(const X509* aCert) {
  return aCert && X509_cmp_current_time(X509_get0_notBefore(aCert)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(aCert)) > 0;
}

std::string Base64(const unsigned char* aData, int aLength) {
  // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock writes;
  // 5 bytes give 8 + 1. The resize drops the NUL.
  std::string out(static_cast<std::size_t>(4 * ((aLength + 2) / 3)) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), aData, aLength);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool Unbase64(const char* aText, int aLength, std::string& aOut) {
  aOut.clear();
  if (!aText || aLength <= 0) return false;
  std::string clean;
  clean.reserve(static_cast<std::size_t>(aLength));
  for (int i = 0; i < aLength; ++i) {
    const char c = aText[i];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    clean.push_back(c);
  }
  if (clean.empty() || clean.size() % 4 != 0) return false;
  aOut.assign(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(aOut.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) {
    aOut.clear();
    return false;
  }
  // EVP_DecodeBlock counts each '=' as a zero byte, so 8 characters ending in "==" give n = 6;
  // dropping the two pads leaves 4 bytes.
  std::size_t pad = 0;
  if (clean.back() == '=') ++pad;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
  aOut.resize(static_cast<std::size_t>(n) - pad);
  return true;
}

} // namespace ky::soft
