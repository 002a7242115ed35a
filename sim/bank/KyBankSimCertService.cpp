/*
 * Serves the certificate trades. Handle reads tr_code and answers the probe. It refuses unknown
 * trades and refuses everything when the CA files are not configured. It then takes the
 * corporation and user from the body or the head and passes a download to Impl::Download before
 * any signer check; status and confirmation must be signed by a certificate whose OU and CN are
 * that corporation and user. A status query records in Admissions, keyed by corporation and user,
 * the signer's subject and a deadline kRenewalWindowSeconds ahead, and an unsigned download uses
 * that entry up. Download checks the PKCS#10, issues a certificate from the CA files and stores
 * its serial and validity in cert_status, and Confirm then requires that serial as the signer's.
 */
#include "KyBankSimCertService.h"

#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyBankSimSign.h"

#include "KyError.h"
#include "KyOpenSslText.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <map>
#include <stdexcept>

namespace kysim {

namespace {

// Refusal codes carried in CertReply::Code; each refusal path below picks one of them.
constexpr char kUnknownUser[] = "0001";
constexpr char kNotAllowed[] = "0011";
constexpr char kUnsigned[] = "0012";
constexpr char kWrongSigner[] = "0013";
constexpr char kBadCertRequest[] = "0014";
constexpr char kSubjectMismatch[] = "0015";
constexpr char kNotConfigured[] = "9990";
constexpr char kUnknownTrade[] = "9999";

// One year in seconds, 365 × 86400 = 31,536,000, added to the current time by X509_gmtime_adj for
// notAfter.
constexpr long kCertValidSeconds = 365L * 86400;

using Clock = std::chrono::steady_clock;

// Builds a refused reply with an empty Body, so Refused alone tells the caller to send Code, Info
// and Ext instead of body fields.
CertReply Refuse(const char* aCode, const std::string& aInfo, const std::string& aExt = {}) {
  CertReply r;
  r.Refused = true;
  r.Code = aCode;
  r.Info = aInfo;
  r.Ext = aExt;
  return r;
}

// Lets unique_ptr release OpenSSL objects with their own free functions, so every early throw or
// return in IssueCertificate and Download frees what was read.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// The context is given both the issuer and the subject because values such as "hash" and
// "keyid:always" are computed from their keys; the extension is freed here in either case, since
// X509_add_ext keeps its own copy, and any failure throws.
void AddExt(X509* aCert, X509* aIssuer, int aNid, const char* aValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, aIssuer, aCert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValue);
  const bool ok = ext && X509_add_ext(aCert, ext, -1);
  X509_EXTENSION_free(ext);
  if (!ok) throw std::runtime_error(std::string("cannot add extension ") + aValue);
}

// A user certificate of the test CA for the request's subject and key, as
// the CA's own user certificates are made (channel and CMS signatures).
std::string IssueCertificate(const std::string& aCAFile, const std::string& aCAKeyFile, X509_REQ* aRequest,
                             std::string& aSerial, std::string& aNotBefore, std::string& aNotAfter) {
  // The CA key and certificate are read from their files on each issue; when either cannot be read
  // this throws instead of returning a refusal, so the exception leaves Handle.
  BioPtr kb(BIO_new_file(aCAKeyFile.c_str(), "rb"));
  KeyPtr caKey(kb ? PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr) : nullptr);
  BioPtr cb(BIO_new_file(aCAFile.c_str(), "rb"));
  CertPtr caCert(cb ? PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!caKey || !caCert) throw std::runtime_error("cannot read the CA " + aCAFile);
  KeyPtr pub(X509_REQ_get_pubkey(aRequest));
  CertPtr cert(X509_new());
  if (!pub || !cert) throw std::runtime_error("cannot create the certificate");
  // Version value 2 means X.509 v3, which the extensions added below require.
  X509_set_version(cert.get(), 2);
  BIGNUM* bn = BN_new();
  // A random 64-bit serial whose top bit is set, so the number always has 64 significant bits.
  BN_rand(bn, 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from one hour in the past, so a verifier whose clock lags slightly still accepts it,
  // until one year from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kCertValidSeconds);
  // The subject is copied from the request, which Download has already matched against cert_dn,
  // the corporation and the user.
  X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(aRequest));
  X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
  X509_set_pubkey(cert.get(), pub.get());
  AddExt(cert.get(), caCert.get(), NID_subject_key_identifier, "hash");
  AddExt(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
  AddExt(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExt(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
  AddExt(cert.get(), caCert.get(), NID_ext_key_usage, "clientAuth,emailProtection");
  if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) throw std::runtime_error("cannot sign the certificate");
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_X509(out.get(), cert.get()) != 1) throw std::runtime_error("cannot write the certificate");
  char* data = nullptr;
  const long n = BIO_get_mem_data(out.get(), &data);
  // Returned through the reference parameters so Download can store the serial and the validity
  // dates in cert_status.
  aSerial = ky::CertSerialHex(cert.get());
  aNotBefore = CertLocalDate(X509_get0_notBefore(cert.get()));
  aNotAfter = CertLocalDate(X509_get0_notAfter(cert.get()));
  return std::string(data, static_cast<std::size_t>(n));
}

} // namespace

// Store and Options are references and must outlive the service; Admissions lives only in memory
// and is lost when the service is destroyed.
struct CertService::Impl {
  Db& Store;
  const BankOptions& Options;
  // A signed status query of a user who may renew admits one download: the
  // key holds no certificate to sign that download with.
  struct Admission {
    std::string Subject; // the certificate that signed the status query
    Clock::time_point Until;
  };
  // Keyed by (corporation, user), so each user holds at most one admission and every new status
  // query replaces it.
  std::map<std::pair<std::string, std::string>, Admission> Admissions;

  Impl(Db& aDb, const BankOptions& aOptions) : Store(aDb), Options(aOptions) {}

  bool UserExists(const std::string& aCorp, const std::string& aUser) {
    Stmt st = Store.Prepare("SELECT 1 FROM users WHERE corp_code = ? AND user_code = ?");
    st.BindAll(aCorp, aUser);
    return st.Step();
  }

  // A user without a cert_status row may renew, because a failed Step returns true; only a row
  // holding 0 refuses.
  bool RenewOnline(const std::string& aCorp, const std::string& aUser) {
    Stmt st = Store.Prepare("SELECT renew_online FROM cert_status WHERE corp_code = ? AND user_code = ?");
    st.BindAll(aCorp, aUser);
    return !st.Step() || st.Int(0) != 0;
  }

  // An empty string when the user has no row.
  std::string IssuedSerial(const std::string& aCorp, const std::string& aUser) {
    Stmt st = Store.Prepare("SELECT issued_serial FROM cert_status WHERE corp_code = ? AND user_code = ?");
    st.BindAll(aCorp, aUser);
    return st.Step() ? st.Text(0) : std::string();
  }

  // INSERT OR IGNORE keeps an existing row's renew_online and history; a new row takes the default
  // renew_online of 1.
  void EnsureRow(const std::string& aCorp, const std::string& aUser) {
    Store.Prepare("INSERT OR IGNORE INTO cert_status (corp_code, user_code) VALUES (?, ?)").BindAll(aCorp, aUser).Run();
  }

  // "0" opens or refreshes the admission for the signer's subject for kRenewalWindowSeconds (600
  // s). "1" erases any earlier admission, so a refusal also closes a window that is still open.
  CertReply Status(const std::string& aCorp, const std::string& aUser, const SignedRequest& aSigned) {
    CertReply r;
    const bool allowed = RenewOnline(aCorp, aUser);
    r.Body.emplace_back("stat", allowed ? "0" : "1");
    if (allowed)
      Admissions[{aCorp, aUser}] = {aSigned.SignerSubject, Clock::now() + std::chrono::seconds(kRenewalWindowSeconds)};
    else
      Admissions.erase({aCorp, aUser});
    return r;
  }

  CertReply Download(TKyXMLDoc& aRequest, const std::string& aCorp, const std::string& aUser,
                     const SignedRequest* aSigned) {
    // Checked first, so a user who was barred after a status query is refused even inside the
    // window.
    if (!RenewOnline(aCorp, aUser))
      return Refuse(kNotAllowed, "该用户不允许在线更新证书，请到银行柜台办理", ky::Format("用户%s", aUser.c_str()));
    const std::string certDn = ky::Trim(aRequest.GetChildNodeText("body", "cert_dn"));
    // Who vouches for the request: its own signature, or the admission of a
    // signed status query of the same certificate.
    const auto admission = Admissions.find({aCorp, aUser});
    // A signed download only needs its signer's subject to equal cert_dn. An unsigned one needs an
    // unexpired admission whose recorded subject equals cert_dn: after a status query at 10:00,
    // Until is 10:10, and an unsigned download at 10:11 gets kUnsigned.
    if (aSigned) {
      if (aSigned->SignerSubject != certDn)
        return Refuse(kWrongSigner, "签名证书与证书DN不符", aSigned->SignerSubject);
    } else if (admission == Admissions.end() || admission->second.Until < Clock::now()) {
      return Refuse(kUnsigned, "证书下载请求未经签名认证，请先查询证书状态后重试");
    } else if (admission->second.Subject != certDn) {
      return Refuse(kWrongSigner, "签名证书与证书DN不符", admission->second.Subject);
    }

    // The PEM text is read through a memory BIO; input that does not parse is refused rather than
    // thrown.
    const std::string pem = ky::Trim(aRequest.GetChildNodeText("body", "cert_req"));
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    ReqPtr req(in ? PEM_read_bio_X509_REQ(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!req) return Refuse(kBadCertRequest, "证书请求数据格式错误", "cert_req不是PEM格式的PKCS#10证书请求");
    KeyPtr pub(X509_REQ_get_pubkey(req.get()));
    // Verifying the request's signature against its own public key shows that the requester holds
    // the matching private key.
    if (!pub || X509_REQ_verify(req.get(), pub.get()) != 1)
      return Refuse(kBadCertRequest, "证书请求数据格式错误", "证书请求的签名无效");
    const X509_NAME* subject = X509_REQ_get_subject_name(req.get());
    const std::string subjectText = SubjectText(subject);
    // The subject must equal the cert_dn text and must also carry the corporation as OU and the
    // user as CN, so the certificate cannot name another user.
    if (subjectText != certDn)
      return Refuse(kSubjectMismatch, "证书请求主题与证书DN不符",
                    ky::Format("证书请求主题: %s\r\n证书DN: %s", subjectText.c_str(), certDn.c_str()));
    if (NameField(subject, NID_organizationalUnitName) != aCorp || NameField(subject, NID_commonName) != aUser)
      return Refuse(kSubjectMismatch, "证书请求主题与用户不符", subjectText);

    std::string serial, notBefore, notAfter;
    // Failures while issuing throw; cert_status is written only after a certificate exists.
    const std::string cert =
        IssueCertificate(Options.SignatureCAFile, Options.CAKeyFile, req.get(), serial, notBefore, notAfter);
    // Ensures a row exists, so the UPDATE also applies to users that never had renew_online set
    // explicitly.
    EnsureRow(aCorp, aUser);
    Store.Prepare("UPDATE cert_status SET issued_serial = ?, issued_time = datetime('now', 'localtime'), "
                  "issued_not_before = ?, issued_not_after = ? WHERE corp_code = ? AND user_code = ?")
        .BindAll(serial, notBefore, notAfter, aCorp, aUser)
        .Run();
    // Only an unsigned download consumes the admission, which gives one download per status query;
    // the iterator is still valid because the unsigned branch above found it.
    if (!aSigned) Admissions.erase(admission);
    CertReply r;
    r.Body.emplace_back("cert_data", cert);
    return r;
  }

  CertReply Confirm(TKyXMLDoc& aRequest, const std::string& aCorp, const std::string& aUser,
                    const SignedRequest& aSigned) {
    // The confirmation must be signed by the certificate this service last issued, compared by
    // serial; a user never issued one is refused.
    const std::string issued = IssuedSerial(aCorp, aUser);
    if (issued.empty() || aSigned.SignerSerial != issued)
      return Refuse(kWrongSigner, "证书更新确认须使用新证书签名",
                    ky::Format("签名证书序列号: %s", aSigned.SignerSerial.c_str()));
    // A succ_flag other than "0" returns an empty, accepted reply without recording anything; only
    // "0" writes confirmed_serial.
    if (ky::Trim(aRequest.GetChildNodeText("body", "succ_flag")) != "0") return CertReply{};
    Store.Prepare("UPDATE cert_status SET confirmed_serial = ?, confirmed_time = datetime('now', 'localtime') "
                  "WHERE corp_code = ? AND user_code = ?")
        .BindAll(issued, aCorp, aUser)
        .Run();
    return CertReply{};
  }
};

CertService::CertService(Db& aDb, const BankOptions& aOptions) : FImpl(std::make_unique<Impl>(aDb, aOptions)) {
  aDb.Exec(
      "CREATE TABLE IF NOT EXISTS cert_status ("
      " corp_code TEXT NOT NULL, user_code TEXT NOT NULL,"
      " renew_online INTEGER NOT NULL DEFAULT 1," // 1: the user may renew the certificate online
      " issued_serial TEXT, issued_time TEXT,"     // the last certificate the service issued
      " confirmed_serial TEXT, confirmed_time TEXT,"
      " issued_not_before TEXT, issued_not_after TEXT," // its validity, local dates "yyyyMMdd"
      " PRIMARY KEY (corp_code, user_code))");
  // A state written before the validity was kept gets its columns.
  bool hasValidity = false;
  // Scans the column names (field 1 of table_info) for issued_not_before; when that column is
  // missing, both validity columns are added.
  for (Stmt cols = aDb.Prepare("PRAGMA table_info(cert_status)"); cols.Step();)
    hasValidity = hasValidity || cols.Text(1) == "issued_not_before";
  if (!hasValidity)
    aDb.Exec("ALTER TABLE cert_status ADD COLUMN issued_not_before TEXT;"
             "ALTER TABLE cert_status ADD COLUMN issued_not_after TEXT;");
}

CertService::~CertService() = default;

CertReply CertService::Handle(TKyXMLDoc& aRequest, const SignedRequest* aSigned) {
  const std::string trCode = ky::Trim(aRequest.GetChildNodeText("head", "tr_code"));
  // The probe gets an empty, accepted reply before the configuration or the user is checked.
  if (trCode == "888888") return CertReply{};
  if (trCode != "586015" && trCode != "586014" && trCode != "586002")
    return Refuse(kUnknownTrade, ky::Format("证书服务不支持交易码%s", trCode.c_str()));
  // Without both CA paths, every other trade is refused, status queries included.
  if (FImpl->Options.SignatureCAFile.empty() || FImpl->Options.CAKeyFile.empty())
    return Refuse(kNotConfigured, "证书服务未启用", "银行未配置证书签发机构");

  // Each field is read from the body first and falls back to the head when the body value is
  // blank.
  auto field = [&](const char* aName) {
    const std::string body = ky::Trim(aRequest.GetChildNodeText("body", aName));
    return body.empty() ? ky::Trim(aRequest.GetChildNodeText("head", aName)) : body;
  };
  const std::string corp = field("vela_corp_no");
  const std::string user = field("user_no");
  if (corp.empty() || user.empty() || !FImpl->UserExists(corp, user))
    return Refuse(kUnknownUser, ky::Format("用户【%s】不存在", user.c_str()));
  // Download is dispatched before the signature check because it may arrive unsigned; Download
  // makes its own checks.
  if (trCode == "586014") return FImpl->Download(aRequest, corp, user, aSigned);

  if (!aSigned) return Refuse(kUnsigned, "证书服务请求未签名，请使用证书登录后重试");
  if (aSigned->SignerOU != corp || aSigned->SignerCN != user)
    return Refuse(kWrongSigner, "签名证书与请求用户不符", aSigned->SignerSubject);
  if (trCode == "586015") return FImpl->Status(corp, user, *aSigned);
  return FImpl->Confirm(aRequest, corp, user, *aSigned);
}

// An upsert that creates the row or changes only renew_online. Disallowing also erases any open
// admission, so a pending unsigned download then fails.
void CertService::SetRenewOnline(const std::string& aCorp, const std::string& aUser, bool aAllowed) {
  FImpl->Store
      .Prepare("INSERT INTO cert_status (corp_code, user_code, renew_online) VALUES (?, ?, ?) "
               "ON CONFLICT (corp_code, user_code) DO UPDATE SET renew_online = excluded.renew_online")
      .BindAll(aCorp, aUser, aAllowed ? 1 : 0)
      .Run();
  if (!aAllowed) FImpl->Admissions.erase({aCorp, aUser});
}

// Only rows with an issued serial count, so a row created by SetRenewOnline alone yields two empty
// strings.
std::pair<std::string, std::string> CertService::IssuedValidity(const std::string& aCorp, const std::string& aUser) {
  Stmt st = FImpl->Store.Prepare(
      "SELECT issued_not_before, issued_not_after FROM cert_status WHERE corp_code = ? AND user_code = ? "
      "AND issued_serial IS NOT NULL");
  st.BindAll(aCorp, aUser);
  if (!st.Step()) return {};
  return {st.Text(0), st.Text(1)};
}

// Creates the service, and with it the table, on the first call; later calls return the same
// service and ignore aDb and aOptions.
CertService& CertServiceFor(Db& aDb, const BankOptions& aOptions, std::unique_ptr<CertService>& aService) {
  if (!aService) aService = std::make_unique<CertService>(aDb, aOptions);
  return *aService;
}

std::string Bank::HandleCertService(const std::string& aRequest) { return HandleOn(aRequest, true); }

// The handler captures this, so the Bank must outlive every copy of the returned function.
std::function<std::string(const std::string&)> Bank::CertServiceHandler() {
  return [this](const std::string& aRequest) { return HandleCertService(aRequest); };
}

} // namespace kysim
