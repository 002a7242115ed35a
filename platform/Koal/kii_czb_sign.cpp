// The Koal signing library: PKCS#7 signatures with the certificate in use
// (a PKCS#12 file or a soft USB key) and readers of certificates. Every call
// names what it works on; the one key last opened stays decoded while its
// file is unchanged and the same PIN is given, so a session's signatures do
// not decode the PKCS#12 file again for each request (a key taken out or
// replaced, or another PIN, opens it afresh).
#include "kii_czb_sign.h"

#include "BiSafeText.h"
#include "KySoftToken.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

// Exposes six C entry points with default visibility: one signs bytes as CMS SignedData, five read
// signatures or certificates given as Base64 DER. Signing resolves the source to a key file and
// reads its bytes. It reuses the credential in gKey when path, bytes and PIN digest all match;
// otherwise it decodes the bytes and stores the result there under gKeyLock. The readers decode
// their input through ReadCms or ReadCert. Each entry point that returns text first empties the
// caller's buffer with ClearOut, then writes through PutOut.
#define KY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using CmsPtr = std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// The key last opened: its file's bytes as they were then and a digest of
// the PIN that opened it (the PIN itself is not kept). Reading the small
// file again costs little; decoding it (the PKCS#12 key derivation, the
// key's set-up) is what is saved.
struct OpenedKey {
  // Kept alongside Bytes, so the same contents at another path do not count as the same key.
  std::string File;
  // The whole file as read at open time; comparing it catches a key replaced under the same path.
  std::string Bytes;
  // Starts zeroed, but with Credential null a lookup misses whatever the digest holds.
  unsigned char PinDigest[32] = {};
  // Shared, so a signing call keeps its credential alive while another thread replaces the kept
  // one.
  std::shared_ptr<ky::soft::Credential> Credential;
};

// Guards every field of *gKey; lookup and store each hold it for the whole comparison or
// assignment.
std::mutex gKeyLock;
OpenedKey* gKey = new OpenedKey; // lives as long as the process

// SHA-256 fills exactly the 32 bytes; a null PIN hashes as the empty string, so null and "" share
// a cached key.
void PinDigest(const char* aPin, unsigned char (&aOut)[32]) {
  const std::string pin = aPin ? aPin : "";
  unsigned int n = 0;
  EVP_Digest(pin.data(), pin.size(), aOut, &n, EVP_sha256(), nullptr);
}

// Yields an empty string when the file cannot be opened or is empty; a read error partway returns
// the bytes read so far.
std::string FileBytes(const std::string& aFile) {
  std::string bytes;
  if (std::FILE* in = std::fopen(aFile.c_str(), "rb")) {
    char buffer[8192];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
  }
  return bytes;
}

// The decoded key of aFile under aPin, when it is the one last opened.
std::shared_ptr<ky::soft::Credential> OpenedCredential(const std::string& aFile, const std::string& aBytes,
                                                      const unsigned char (&aPin)[32]) {
  // sizeof aPin is 32 here because aPin is a reference to an array; CRYPTO_memcmp compares in
  // constant time.
  const std::lock_guard lock(gKeyLock);
  if (gKey->Credential && gKey->File == aFile && gKey->Bytes == aBytes &&
      CRYPTO_memcmp(gKey->PinDigest, aPin, sizeof aPin) == 0)
    return gKey->Credential;
  return nullptr;
}

// Only one key is kept: storing another replaces the previous one entirely.
void KeepCredential(const std::string& aFile, std::string aBytes, const unsigned char (&aPin)[32],
                    std::shared_ptr<ky::soft::Credential> aCredential) {
  const std::lock_guard lock(gKeyLock);
  gKey->File = aFile;
  gKey->Bytes = std::move(aBytes);
  std::memcpy(gKey->PinDigest, aPin, sizeof aPin);
  gKey->Credential = std::move(aCredential);
}

// Copies aText into a buffer of *aLen bytes (see the header's rule).
int PutOut(const std::string& aText, char* aOut, int* aLen) {
  // Size is widened to long long so text length plus one cannot overflow. Example: "abc" with
  // *aLen 3 needs 4, so it returns KII_ERR_BUFFER, sets *aLen to 4 and empties the buffer; with
  // *aLen 4 it copies and sets *aLen to 3.
  if (!aOut || !aLen) return KII_ERR_PARAM;
  const long long size = *aLen;
  if (size <= 0 || static_cast<long long>(aText.size()) + 1 > size) {
    if (size > 0) aOut[0] = '\0';
    *aLen = static_cast<int>(std::min<std::size_t>(aText.size() + 1, 0x7fffffff));
    return KII_ERR_BUFFER;
  }
  std::memcpy(aOut, aText.data(), aText.size());
  aOut[aText.size()] = '\0';
  *aLen = static_cast<int>(aText.size());
  return 0;
}

// Writes only when the size is positive, so a zero-size buffer is never touched.
void ClearOut(char* aOut, const int* aLen) {
  if (aOut && aLen && *aLen > 0) aOut[0] = '\0';
}

// The error queue is cleared after parsing so a failed decode leaves nothing for later calls on
// this thread; any CMS type other than signedData is KII_ERR_VERIFY.
int ReadCms(const char* aSignature, int aSignatureLen, CmsPtr& aOut) {
  if (!aSignature || aSignatureLen <= 0) return KII_ERR_PARAM;
  std::string der;
  if (!ky::soft::Unbase64(aSignature, aSignatureLen, der)) return KII_ERR_BASE64_DECODE;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  aOut.reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!aOut || OBJ_obj2nid(CMS_get0_type(aOut.get())) != NID_pkcs7_signed) return KII_ERR_VERIFY;
  return 0;
}

// The length comes from strlen, so aCert must be NUL-terminated.
int ReadCert(const char* aCert, X509Ptr& aOut) {
  if (!aCert || !*aCert) return KII_ERR_PARAM;
  std::string der;
  if (!ky::soft::Unbase64(aCert, static_cast<int>(std::strlen(aCert)), der)) return KII_ERR_BASE64_DECODE;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  aOut.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  return aOut ? 0 : KII_ERR_CERT_DECODE;
}

// i2d_X509 allocates der; a failed encoding gives an empty string, which callers treat as no
// certificate.
std::string CertBase64(X509* aCert) {
  unsigned char* der = nullptr;
  const int n = i2d_X509(aCert, &der);
  std::string text = n > 0 ? ky::soft::Base64(der, n) : std::string();
  OPENSSL_free(der);
  return text;
}

} // namespace

KY_EXPORT int kii_pkcs7Sign(const char* aCertSource, const char* aPin, const char* aData, int aDataLen, int aFlag,
                            char* aSignature, int* aSignatureLen) {
  // Cleared before the argument checks, so every failure from here leaves an empty string when the
  // buffer has room.
  ClearOut(aSignature, aSignatureLen);
  if (!aData || aDataLen <= 0 || !aSignature || !aSignatureLen) return KII_ERR_PARAM;
  if (aFlag != KII_SIGN_ATTACHED && aFlag != KII_SIGN_DETACHED) return KII_ERR_PARAM;
  if (!aCertSource || !*aCertSource) return KII_ERR_NO_SELECTION;
  const std::string file = ky::soft::TokenFile(aCertSource);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return KII_ERR_STORE;
  if (std::filesystem::file_size(file, ec) == 0) return KII_ERR_EMPTY_FILE;
  std::string bytes = FileBytes(file);
  unsigned char pin[32];
  PinDigest(aPin, pin);
  // Empty bytes (unreadable, or emptied after the size check) skip the cache and let ReadPkcs12
  // open the path itself.
  std::shared_ptr<ky::soft::Credential> opened = bytes.empty() ? nullptr : OpenedCredential(file, bytes, pin);
  if (!opened) {
    auto read = std::make_shared<ky::soft::Credential>();
    std::string reason;
    // The bytes just read are decoded, not the file read again.
    const std::string password = aPin ? aPin : "";
    // WrongPassword maps to KII_ERR_NO_PRIVATE_KEY; NoCertificate and Mismatch both map to
    // KII_ERR_NO_CERT.
    switch (bytes.empty() ? ky::soft::ReadPkcs12(file, password, *read, reason)
                          : ky::soft::ReadPkcs12Bytes(bytes, password, *read, reason, file)) {
    case ky::soft::ReadResult::Ok: break;
    case ky::soft::ReadResult::WrongPassword: return KII_ERR_NO_PRIVATE_KEY;
    case ky::soft::ReadResult::NoCertificate:
    case ky::soft::ReadResult::Mismatch: return KII_ERR_NO_CERT;
    case ky::soft::ReadResult::CannotOpen: return KII_ERR_OPEN_FILE;
    default: return KII_ERR_STORE;
    }
    // Stored only after a successful decode, so a wrong PIN leaves the previously kept key in
    // place.
    KeepCredential(file, std::move(bytes), pin, read);
    opened = std::move(read);
  }
  const ky::soft::Credential& cred = *opened;
  ERR_clear_error();
  // Checked on every call, cached key included, so a certificate that expires during a session
  // stops signing.
  if (!ky::soft::IsValidNow(cred.Cert)) return KII_ERR_CERT_EXPIRED;

  BioPtr in(BIO_new_mem_buf(aData, aDataLen), BIO_free);
  if (!in) return KII_ERR_MEMORY;
  // CMS_PARTIAL lets the signer be added with SHA-256 before CMS_final; CMS_BINARY keeps the bytes
  // from text canonicalisation.
  const unsigned flags = CMS_BINARY | CMS_PARTIAL | (aFlag == KII_SIGN_DETACHED ? CMS_DETACHED : 0u);
  CmsPtr cms(CMS_sign(nullptr, nullptr, cred.Chain, in.get(), flags), CMS_ContentInfo_free);
  int rc = KII_ERR_SIGN;
  std::string text;
  // BIO_reset rewinds the memory BIO so CMS_final digests the data from its first byte.
  if (cms && CMS_add1_signer(cms.get(), cred.Cert, cred.Key, EVP_sha256(), CMS_BINARY) && BIO_reset(in.get()) >= 0 &&
      CMS_final(cms.get(), in.get(), nullptr, flags)) {
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms.get(), &der);
    if (n > 0) {
      text = ky::soft::Base64(der, n);
      rc = text.empty() ? KII_ERR_BASE64_ENCODE : 0;
    }
    OPENSSL_free(der);
  }
  // Clears whatever OpenSSL queued on failure so it does not surface in a later call.
  ERR_clear_error();
  if (rc != 0) return rc;
  return PutOut(text, aSignature, aSignatureLen);
}

KY_EXPORT int kii_pkcs7GetOriData(const char* aSignature, int aSignatureLen, char* aData, int* aDataLen) {
  ClearOut(aData, aDataLen);
  if (!aData || !aDataLen) return KII_ERR_PARAM;
  CmsPtr cms(nullptr, CMS_ContentInfo_free);
  if (const int rc = ReadCms(aSignature, aSignatureLen, cms); rc != 0) return rc;
  ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
  // A detached signature has no content, giving KII_ERR_NO_CONTENT.
  if (!content || !*content) return KII_ERR_NO_CONTENT;
  // Copied by length, so content with embedded NUL bytes survives; PutOut adds the terminator.
  const std::string data(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                         static_cast<std::size_t>(ASN1_STRING_length(*content)));
  return PutOut(data, aData, aDataLen);
}

KY_EXPORT int kii_pkcs7GetSignCert(const char* aSignature, int aSignatureLen, char* aCert, int* aCertLen) {
  ClearOut(aCert, aCertLen);
  if (!aCert || !aCertLen) return KII_ERR_PARAM;
  CmsPtr cms(nullptr, CMS_ContentInfo_free);
  if (const int rc = ReadCms(aSignature, aSignatureLen, cms); rc != 0) return rc;
  // The signer is the certificate that matches the first signer's
  // identifier, among those the signature carries.
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  // get1 returns a new stack holding references, freed below; signer points into it, so it is
  // encoded before the free.
  STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
  X509* signer = nullptr;
  // Only the first SignerInfo is matched; no match or no certificates gives KII_ERR_NO_CERT.
  if (signers && sk_CMS_SignerInfo_num(signers) > 0)
    for (int i = 0; certs && i < sk_X509_num(certs) && !signer; ++i)
      if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(signers, 0), sk_X509_value(certs, i)) == 0)
        signer = sk_X509_value(certs, i);
  const std::string text = signer ? CertBase64(signer) : std::string();
  sk_X509_pop_free(certs, X509_free);
  ERR_clear_error();
  if (text.empty()) return KII_ERR_NO_CERT;
  return PutOut(text, aCert, aCertLen);
}

KY_EXPORT int kii_cert_getDn(const char* aCert, char* aDn, int* aDnLen) {
  ClearOut(aDn, aDnLen);
  if (!aDn || !aDnLen) return KII_ERR_PARAM;
  X509Ptr cert(nullptr, X509_free);
  if (const int rc = ReadCert(aCert, cert); rc != 0) return rc;
  const std::string dn = ky::soft::NameText(X509_get_subject_name(cert.get()));
  if (dn.empty()) return KII_ERR_SUBJECT;
  return PutOut(ky::BiSafeToAnsi(dn), aDn, aDnLen);
}

KY_EXPORT int kii_cert_getSubjectInfo(const char* aCert, const char* aItem, char* aValue, int* aValueLen) {
  ClearOut(aValue, aValueLen);
  if (!aValue || !aValueLen || !aItem || !*aItem) return KII_ERR_PARAM;
  X509Ptr cert(nullptr, X509_free);
  if (const int rc = ReadCert(aCert, cert); rc != 0) return rc;
  const std::string item = aItem;
  int nid = NID_undef;
  if (item == "C") nid = NID_countryName;
  else if (item == "O") nid = NID_organizationName;
  else if (item == "OU") nid = NID_organizationalUnitName;
  else if (item == "CN") nid = NID_commonName;
  else if (item == "name") nid = NID_name;
  else if (item.find_first_not_of("0123456789.") == std::string::npos) nid = OBJ_txt2nid(aItem);
  ERR_clear_error();
  if (nid == NID_undef) return KII_ERR_OID;
  const X509_NAME* name = X509_get_subject_name(cert.get());
  // Starting at -1 returns the first entry with that NID; later duplicates are ignored.
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return KII_ERR_SUBJECT;
  unsigned char* utf8 = nullptr;
  // Converts whatever string type the entry holds to UTF-8 before the ANSI conversion.
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
  if (n < 0) return KII_ERR_SUBJECT;
  const std::string value(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return PutOut(ky::BiSafeToAnsi(value), aValue, aValueLen);
}

KY_EXPORT int kii_cert_isValid(const char* aCert) {
  X509Ptr cert(nullptr, X509_free);
  if (const int rc = ReadCert(aCert, cert); rc != 0) return rc;
  // Decoding failures pass through as their own codes, not as KII_ERR_CERT_EXPIRED.
  return ky::soft::IsValidNow(cert.get()) ? 0 : KII_ERR_CERT_EXPIRED;
}
