/*
 * Makes a self-signed test CA with OpenSSL and issues server certificates and user PKCS#12 tokens
 * signed by it. Each issuing call reads the CA's key and certificate back from the files
 * CreateTestCA wrote, so those files must exist first. NewCert builds an unsigned certificate with
 * a random serial, key identifiers and basic constraints. Callers then add their own extensions
 * and sign last, because signing covers only what is already in the certificate. Failures throw
 * runtime_error with OpenSSL's first queued error, and WriteSoftToken lays out a token directory
 * around IssueUserToken.
 */
#include "KyBankSimCA.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace kysim {

namespace {

namespace fs = std::filesystem;

// Lets unique_ptr release OpenSSL objects with their own free functions.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Only the earliest queued error is reported. The queue is then cleared so stale errors do not
// attach to a later, unrelated throw.
[[noreturn]] void Throw(const std::string& aWhat) {
  std::string text = aWhat;
  if (const unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": " + std::string(buf);
  }
  ERR_clear_error();
  throw std::runtime_error(text);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_RSA_gen(2048));
  if (!key) Throw("cannot generate a key");
  return key;
}

KeyPtr ReadKey(const std::string& aFile) {
  FILE* f = std::fopen(aFile.c_str(), "rb");
  if (!f) Throw("cannot open " + aFile);
  // Keys written by WritePem carry no cipher, so they read back without a passphrase callback.
  KeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  if (!key) Throw("cannot read the key in " + aFile);
  return key;
}

CertPtr ReadCert(const std::string& aFile) {
  FILE* f = std::fopen(aFile.c_str(), "rb");
  if (!f) Throw("cannot open " + aFile);
  CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  if (!cert) Throw("cannot read the certificate in " + aFile);
  return cert;
}

// Empty values are skipped, so a user without a name gets no "name" entry instead of an empty one.
void AddName(X509_NAME* aName, const char* aField, const std::string& aValue) {
  if (aValue.empty()) return;
  if (!X509_NAME_add_entry_by_txt(aName, aField, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(aValue.data()),
                                  static_cast<int>(aValue.size()), -1, 0))
    Throw(std::string("cannot set subject field ") + aField);
}

// The issuer in the context lets the authority key identifier be taken from the issuer.
// X509_add_ext stores a copy, so the local extension is freed on both paths.
void AddExt(X509* aCert, X509* aIssuer, int aNid, const std::string& aValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, aIssuer, aCert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValue.c_str());
  if (!ext || !X509_add_ext(aCert, ext, -1)) {
    X509_EXTENSION_free(ext);
    Throw("cannot add extension " + aValue);
  }
  X509_EXTENSION_free(ext);
}

// A certificate for aKey with the given subject; self-signed when aIssuer
// is null.
CertPtr NewCert(EVP_PKEY* aKey, X509_NAME* aSubject, X509* aIssuer, std::int64_t aFrom,
                std::int64_t aTo) {
  CertPtr cert(X509_new());
  if (!cert) Throw("cannot create a certificate");
  // Version numbers count from zero, so 2 means an X.509 v3 certificate, which extensions require.
  X509_set_version(cert.get(), 2);
  // Random serial numbers: certificates of one CA made in one second differ.
  BIGNUM* bn = BN_new();
  // 64 random bits with the top bit set always give an eight-byte positive serial.
  BN_rand(bn, 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // aFrom and aTo are offsets in seconds from now. For example, -86400 starts the certificate one
  // day back.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(aFrom));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(aTo));
  X509_set_subject_name(cert.get(), aSubject);
  X509_set_issuer_name(cert.get(), aIssuer ? X509_get_subject_name(aIssuer) : aSubject);
  X509_set_pubkey(cert.get(), aKey);
  X509* issuer = aIssuer ? aIssuer : cert.get();
  AddExt(cert.get(), issuer, NID_subject_key_identifier, "hash");
  // Must follow the subject key identifier. For a self-signed certificate the issuer is the
  // certificate itself, and its key id is the one just added.
  AddExt(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  if (!aIssuer) {
    AddExt(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  }
  return cert;
}

void SignCert(X509* aCert, EVP_PKEY* aKey) {
  if (!X509_sign(aCert, aKey, EVP_sha256())) Throw("cannot sign the certificate");
}

void WritePem(const std::string& aFile, X509* aCert, EVP_PKEY* aKey) {
  FILE* f = std::fopen(aFile.c_str(), "wb");
  if (!f) Throw("cannot write " + aFile);
  // Exactly one of aCert and aKey is expected. The key is written without encryption.
  const bool ok = aCert ? PEM_write_X509(f, aCert) : PEM_write_PrivateKey(f, aKey, nullptr, nullptr, 0, nullptr, nullptr);
  if (std::fclose(f) != 0 || !ok) Throw("cannot write " + aFile);
}

void WriteText(const fs::path& aFile, const std::string& aText) {
  std::ofstream out(aFile, std::ios::binary | std::ios::trunc);
  out << aText;
  // A failed open or write shows up in the stream state, so checking the flush covers both.
  if (!out.flush()) throw std::runtime_error("cannot write " + aFile.string());
}

} // namespace

CAFiles CreateTestCA(const std::string& aDir, const std::string& aCommonName) {
  std::error_code ec;
  // The error is ignored here. A directory that could not be made surfaces when the PEM files are
  // written.
  fs::create_directories(aDir, ec);
  KeyPtr key = NewKey();
  X509_NAME* name = X509_NAME_new();
  AddName(name, "C", "CN");
  AddName(name, "O", "KyBankSim");
  AddName(name, "CN", aCommonName);
  // Valid from one day ago until 3650 days from now.
  CertPtr cert = NewCert(key.get(), name, nullptr, -86400, 3650L * 86400);
  X509_NAME_free(name);
  SignCert(cert.get(), key.get());
  CAFiles files{(fs::path(aDir) / "ca.pem").string(), (fs::path(aDir) / "ca.key").string()};
  WritePem(files.CertFile, cert.get(), nullptr);
  WritePem(files.KeyFile, nullptr, key.get());
  // The CA key is limited to its owner. A failure to set this is ignored, and the files are still
  // returned.
  fs::permissions(files.KeyFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return files;
}

void IssueServerCert(const CAFiles& aCA, const std::string& aCertFile, const std::string& aKeyFile,
                     const std::vector<std::string>& aExtraNames) {
  KeyPtr caKey = ReadKey(aCA.KeyFile);
  CertPtr caCert = ReadCert(aCA.CertFile);
  KeyPtr key = NewKey();
  X509_NAME* name = X509_NAME_new();
  AddName(name, "C", "CN");
  AddName(name, "O", "KyBankSim");
  AddName(name, "CN", "localhost");
  CertPtr cert = NewCert(key.get(), name, caCert.get(), -86400, 3650L * 86400);
  X509_NAME_free(name);
  // Loopback and localhost are always names of the server. Each extra name is an IP when inet_pton
  // parses it as IPv4 or IPv6, for example "::1", and a DNS name otherwise, for example
  // "bank.test". Sixteen bytes fit an IPv6 address.
  std::string san = "IP:127.0.0.1,DNS:localhost";
  for (const std::string& extra : aExtraNames) {
    unsigned char buf[16];
    const bool ip = ::inet_pton(AF_INET, extra.c_str(), buf) == 1 || ::inet_pton(AF_INET6, extra.c_str(), buf) == 1;
    san += (ip ? ",IP:" : ",DNS:") + extra;
  }
  AddExt(cert.get(), caCert.get(), NID_subject_alt_name, san);
  AddExt(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExt(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
  SignCert(cert.get(), caKey.get());
  WritePem(aCertFile, cert.get(), nullptr);
  WritePem(aKeyFile, nullptr, key.get());
  std::error_code ec;
  fs::permissions(aKeyFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

void IssueUserToken(const CAFiles& aCA, const UserCertOptions& aUser, const std::string& aP12File,
                    const std::string& aPassword, const std::string& aCertPemFile) {
  KeyPtr caKey = ReadKey(aCA.KeyFile);
  CertPtr caCert = ReadCert(aCA.CertFile);
  KeyPtr key = NewKey();
  X509_NAME* name = X509_NAME_new();
  AddName(name, "C", "CN");
  AddName(name, "O", aUser.BankCode);
  AddName(name, "OU", aUser.CorpCode);
  AddName(name, "CN", aUser.UserCode);
  AddName(name, "name", aUser.UserName);
  // Relative offsets first. A non-zero absolute NotBeforeTime or NotAfterTime then overrides the
  // matching end.
  CertPtr cert = NewCert(key.get(), name, caCert.get(), aUser.NotBeforeSeconds, aUser.NotAfterSeconds);
  X509_NAME_free(name);
  if (aUser.NotBeforeTime != 0 && !ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(aUser.NotBeforeTime)))
    Throw("cannot set the certificate's start");
  if (aUser.NotAfterTime != 0 && !ASN1_TIME_set(X509_getm_notAfter(cert.get()), static_cast<time_t>(aUser.NotAfterTime)))
    Throw("cannot set the certificate's end");
  // Client authentication for the channel, e-mail protection for the CMS
  // signatures (the purpose signature verifiers check).
  AddExt(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
  AddExt(cert.get(), caCert.get(), NID_ext_key_usage, "clientAuth,emailProtection");
  SignCert(cert.get(), caKey.get());
  if (!aCertPemFile.empty()) WritePem(aCertPemFile, cert.get(), nullptr);

  // With KeyOnly the file holds only the key. The user code becomes the friendly name, and the
  // zero arguments leave the algorithms and counts to OpenSSL.
  PKCS12* p12 = PKCS12_create(aPassword.c_str(), aUser.UserCode.c_str(), key.get(), aUser.KeyOnly ? nullptr : cert.get(),
                              nullptr, 0, 0, 0, 0, 0);
  if (!p12) Throw("cannot build the PKCS#12 file");
  FILE* f = std::fopen(aP12File.c_str(), "wb");
  // A failed fopen skips the write and the close. The PKCS12 object is freed before any throw.
  const bool ok = f && i2d_PKCS12_fp(f, p12);
  const bool closed = f && std::fclose(f) == 0;
  PKCS12_free(p12);
  if (!ok || !closed) Throw("cannot write " + aP12File);
}

void WriteSoftToken(const std::string& aTokenDir, int aIndex, const std::string& aName, const std::string& aSerial,
                    const CAFiles& aCA, const UserCertOptions& aUser, const std::string& aPin) {
  const fs::path dir = fs::path(aTokenDir) / std::to_string(aIndex);
  fs::create_directories(dir);
  // The key file comes last: a token directory counts as a key once it
  // holds token.p12, so a half-written token is never listed.
  WriteText(dir / "name", aName);
  WriteText(dir / "serial", aSerial);
  // cert.pem is the public copy a real key lets anyone read without the PIN:
  // the key list shows whose certificate a key holds from it.
  const fs::path tmp = dir / "token.p12.tmp";
  // Writes cert.pem and then the temporary p12. Only the rename below makes the token visible
  // under its final name.
  IssueUserToken(aCA, aUser, tmp.string(), aPin, (dir / "cert.pem").string());
  fs::rename(tmp, dir / "token.p12");
}

} // namespace kysim
