// Shared pieces of the tests that sign and check signatures the way the bank
// and the secure channels do: Base64 as the vendors write it, a signer read
// from a PKCS#12 file of the test CA, CMS signatures made and verified with
// OpenSSL. Header-only, over libcrypto.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>

namespace kytest {

// Base64 without line breaks.
inline std::string Base64(const std::string& aBytes) {
  std::string out(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(aBytes.data()), static_cast<int>(aBytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Base64 without line breaks back to bytes; "" when it is none.
inline std::string Unbase64(const std::string& aText) {
  if (aText.empty() || aText.size() % 4 != 0) return "";
  std::string out(aText.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(aText.data()), static_cast<int>(aText.size()));
  if (n < 0) return "";
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = aText.size(); i > 0 && aText[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

// A key and its certificate; the test that reads one frees it, or keeps it
// for the whole run.
struct Signer {
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
};

inline Signer LoadSigner(const std::string& aP12, const char* aPassword) {
  Signer s;
  BIO* in = BIO_new_file(aP12.c_str(), "rb");
  PKCS12* p12 = d2i_PKCS12_bio(in, nullptr);
  BIO_free(in);
  PKCS12_parse(p12, aPassword, &s.Key, &s.Cert, nullptr);
  PKCS12_free(p12);
  return s;
}

inline void FreeSigner(Signer& aSigner) {
  EVP_PKEY_free(aSigner.Key);
  X509_free(aSigner.Cert);
  aSigner = {};
}

// A CMS signature (SHA-256, with the signer's certificate) in Base64,
// attached or detached; "" when OpenSSL refuses.
inline std::string CmsSign(const Signer& aSigner, const std::string& aSource, bool aDetached) {
  BIO* in = BIO_new_mem_buf(aSource.data(), static_cast<int>(aSource.size()));
  CMS_ContentInfo* cms = CMS_sign(aSigner.Cert, aSigner.Key, nullptr, in, CMS_BINARY | (aDetached ? CMS_DETACHED : 0u));
  BIO_free(in);
  unsigned char* der = nullptr;
  const int len = cms ? i2d_CMS_ContentInfo(cms, &der) : 0;
  CMS_ContentInfo_free(cms);
  std::string out = len > 0 ? Base64(std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(len))) : "";
  OPENSSL_free(der);
  return out;
}

enum class CmsCheck { Ok, Malformed, Refused };

// Checks a Base64 CMS signature against the certificates in aStore: the
// content of an attached one goes to aContent, a detached one is checked
// against aDetachedSource; aDetached (when given) tells which it was.
inline CmsCheck CmsVerifyWith(X509_STORE* aStore, const std::string& aSignature, const std::string* aDetachedSource,
                              std::string& aContent, bool* aDetached = nullptr) {
  aContent.clear();
  const std::string der = Unbase64(aSignature);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (!cms) return CmsCheck::Malformed;
  if (aDetached) *aDetached = CMS_is_detached(cms) == 1;
  BIO* content =
      aDetachedSource ? BIO_new_mem_buf(aDetachedSource->data(), static_cast<int>(aDetachedSource->size())) : nullptr;
  BIO* out = BIO_new(BIO_s_mem());
  const bool ok = CMS_verify(cms, nullptr, aStore, content, out, CMS_BINARY) == 1;
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  aContent.assign(data, static_cast<std::size_t>(n));
  BIO_free(out);
  BIO_free(content);
  CMS_ContentInfo_free(cms);
  return ok ? CmsCheck::Ok : CmsCheck::Refused;
}

// The same against the CA certificate file aCAFile (PEM).
inline bool CmsVerify(const std::string& aSignature, const std::string& aCAFile, const std::string* aDetachedSource,
                      std::string& aContent, bool* aDetached = nullptr) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_load_file(store, aCAFile.c_str());
  const bool ok = CmsVerifyWith(store, aSignature, aDetachedSource, aContent, aDetached) == CmsCheck::Ok;
  X509_STORE_free(store);
  return ok;
}

} // namespace kytest
