// The bank's signed answers and its certificate service against the real
// KyBankSim program: an installation with one soft USB key per user (the
// second BiSafe channel), answers signed back by the bank and verified by
// the client, the server that claims a signature it does not send, and the
// online renewal of a key's certificate through KySubmitCert, down to a
// login with the renewed certificate.
#include "KyCommTestSupport.h"
#include "KyEnvelope.h"
#include "KyLoginExchange.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySocket.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The BiSafe stand-in keeps a state object per load of the library.
extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace fs = std::filesystem;

namespace {

constexpr char kCorpA[] = "10000000000000000001";
constexpr char kPassword[] = "Ky123456";
constexpr char kPin[] = "key-pin-1";

using kytest::ReadFile;

struct Ports {
  int Trade = 0, SecureTrade = 0, SecureFile = 0, Cert = 0, SecureCert = 0;
};

// Starts KyBankSim on ephemeral ports with aExtra options; its ports from
// the line it prints.
std::unique_ptr<kytest::BankProcess> StartBank(const std::string& aData, const std::vector<std::string>& aExtra,
                                               Ports& aPorts) {
  auto bank = std::make_unique<kytest::BankProcess>(KY_BANKSIM, aData, aExtra);
  aPorts = {bank->Port("trade"), bank->Port("secure-trade"), bank->Port("secure-file"), bank->Port("cert"),
            bank->Port("secure-cert")};
  return bank;
}

// A PKCS#10 request for aSubject's fields under a fresh key, as PEM.
std::string CertRequestFor(const std::string& aCorp, const std::string& aUser) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509_REQ* req = X509_REQ_new();
  X509_NAME* name = X509_NAME_new();
  auto add = [&](const char* aField, const std::string& aValue) {
    X509_NAME_add_entry_by_txt(name, aField, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(aValue.data()),
                               static_cast<int>(aValue.size()), -1, 0);
  };
  add("C", "CN");
  add("OU", aCorp);
  add("CN", aUser);
  X509_REQ_set_subject_name(req, name);
  X509_REQ_set_pubkey(req, key);
  X509_REQ_sign(req, key, EVP_sha256());
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_REQ(out, req);
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(out);
  X509_NAME_free(name);
  X509_REQ_free(req);
  EVP_PKEY_free(key);
  return pem;
}

class CertServiceE2E : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("ky_certsvc_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    home = root / "home";
    data = (root / "bank").string();
    const std::string init = std::string(KY_BANKSIM) + " --data " + data + " --home " + home.string() +
                             " --init --port-base 30010 --secure-port-base 30110 --cert-type 1 --cert-password " +
                             kPin + " > " + (root / "init.log").string() + " 2>&1";
    ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init.log");
    bank = StartBank(data, {}, ports);
    ASSERT_GT(ports.SecureCert, 0) << "KyBankSim did not report its certificate ports";
    // The same bank (state and CA) behind a trade port that claims
    // signatures it does not send.
    faulty = StartBank(data, {"--fault-trade", "empty-signdata"}, faultyPorts);
    ASSERT_GT(faultyPorts.SecureTrade, 0);

    ::setenv("KY_HOME", home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(0, KySysInit(error)) << error;
    TKySysConfig& config = *gKySysConfig;
    config.SetSecuProviderKind(3);
    config.SetTradePort(ports.SecureTrade);
    config.SetFilePort(ports.SecureFile);
    config.SetSecuCertUpdatePort(ports.SecureCert);
    config.SetTimeout(10);
    config.SetUserCode("0001");
    ASSERT_EQ(0, config.SaveToFile(error)) << error;
  }

  static void TearDownTestSuite() {
    std::string msg, detail;
    KySecurity()->Finalize(msg, detail);
    KySecurityFree();
    bank.reset();
    faulty.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    fs::remove_all(root);
  }

  // Opens user aUser's key: the installation writes one key per user of the
  // corporation, in the order of the user codes.
  static void UseKey(const std::string& aUser) {
    const std::vector<std::string> users = {"0001", "0002", "0003"};
    const int index = static_cast<int>(std::find(users.begin(), users.end(), aUser) - users.begin()) + 1;
    TKySecurity* s = KySecurity();
    std::string msg, detail;
    // One key at a time, as the console has it.
    ASSERT_EQ(0, s->Finalize(msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(0, s->Initialize(msg, detail)) << msg << "\n" << detail;
    TTokenInfoList tokens;
    ASSERT_EQ(0, s->GetTokenInfo(tokens, msg, detail)) << msg << "\n" << detail;
    ASSERT_LE(index, static_cast<int>(tokens.size()));
    s->SetCertPassword(kPin);
    ASSERT_EQ(0, s->ImportCertInfo(tokens[static_cast<std::size_t>(index - 1)], msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(aUser, s->UserCertInfo().UserCode);
    gKySysConfig->SetUserCode(aUser);
  }

  // A certificate-service request as the console builds it.
  static std::unique_ptr<TKyXMLDoc> CertRequest(const std::string& aTrCode, const std::string& aUser) {
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg;
    EXPECT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
    doc->UpdateChildNodeText("head", "tr_code", aTrCode);
    doc->AppendChildNode("body", "org_code", gKySysConfig->GetOrganCode());
    doc->AppendChildNode("body", "vela_corp_no", kCorpA);
    doc->AppendChildNode("body", "user_no", aUser);
    return doc;
  }

  // Sends aRequest signed by the channel to the plain trade port and
  // returns the answer as it travelled.
  static std::string RawSignedExchange(const std::string& aRequest) {
    std::string signedText, answer, msg, detail;
    EXPECT_EQ(0, KySecurity()->Sign(aRequest, signedText, msg)) << msg;
    TKyClientSocket socket;
    socket.SetHost("127.0.0.1");
    socket.SetPort(static_cast<std::uint32_t>(ports.Trade));
    EXPECT_EQ(0, socket.Initialize(msg, detail)) << msg << detail;
    EXPECT_EQ(0, socket.SendAndRecv(signedText, answer, msg)) << msg;
    socket.Finalize(msg, detail);
    return answer;
  }

  static inline fs::path root, home;
  static inline std::string data;
  static inline std::unique_ptr<kytest::BankProcess> bank, faulty;
  static inline Ports ports, faultyPorts;
};

TEST_F(CertServiceE2E, InstallationPointsAtTheCertificateService) {
  TKySysConfig config;
  std::string error;
  ASSERT_EQ(0, config.LoadFromFile(error)) << error;
  EXPECT_TRUE(config.GetSecuCertUpdateEnabled());
  EXPECT_EQ("127.0.0.1", config.GetSecuCertUpdateHost());
  EXPECT_EQ(180, config.GetSecuCertUpdateTimeout());
  ASSERT_EQ(1u, config.GetSecuCertServerList().size());
  EXPECT_EQ("127.0.0.1", config.GetSecuCertServerList()[0].Host);
}

// The bank signs the answer of a signed request back in the request's mode;
// the client restores (attached) or checks (detached) the signed elements.
TEST_F(CertServiceE2E, AnswersAreSignedInTheRequestsMode) {
  UseKey("0001");
  ky::LoginRequest login{"0001", kPassword, KySecurity()->TokenInfo().KeySerialNo, false, ""};
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ASSERT_EQ(0, ky::UserLoginExchange(doc, login, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("0000", doc->GetChildNodeText("head", "ret_code"));

  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "200014");
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"corp_list", ""}, {"acno", "310001000100001"},
                                    {"acname", ""}, {"cur_code", "01"}, {"op_flag", "1"}})
    doc->AppendChildNode("body", name, value);
  const std::string request = doc->GetXMLText();

  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "attached" : "detached");
    gKySysConfig->SetSecuSignMode(mode);
    ASSERT_EQ(0, KySecurity()->Initialize(msg, detail)) << msg;
    const std::string raw = RawSignedExchange(request);
    TKyXMLDoc travelled(raw);
    EXPECT_EQ("1", travelled.GetChildNodeText("head", "sign"));
    EXPECT_FALSE(travelled.GetChildNodeText("body", "signdata").empty());
    // Attached: the signed values travel only inside the signature.
    EXPECT_EQ(mode == 0 ? "" : "0000", travelled.GetChildNodeText("head", "ret_code"));
    EXPECT_EQ(mode == 0 ? "" : "1", travelled.GetChildNodeText("body", "record_num"));

    std::string verified;
    ASSERT_EQ(0, KySecurity()->SignVerify(raw, verified, msg)) << msg;
    TKyXMLDoc answer(verified);
    EXPECT_EQ("0", answer.GetChildNodeText("head", "sign"));
    EXPECT_FALSE(answer.ChildNodeIsExists("body", "signdata"));
    EXPECT_EQ("0", answer.GetChildNodeText("head", "succ_flag"));
    EXPECT_EQ("0000", answer.GetChildNodeText("head", "ret_code"));
    EXPECT_EQ("1", answer.GetChildNodeText("body", "record_num"));

    // A signed value changed on the way does not pass.
    if (mode == 1) {
      travelled.UpdateChildNodeText("body", "record_num", "5");
      EXPECT_EQ(-1, KySecurity()->SignVerify(travelled.GetXMLText(), verified, msg));
    }
  }
  gKySysConfig->SetSecuSignMode(0);
  ASSERT_EQ(0, KySecurity()->Initialize(msg, detail)) << msg;
}

TEST_F(CertServiceE2E, EmptySignatureFromTheServerIsAnError) {
  UseKey("0001");
  gKySysConfig->SetTradePort(faultyPorts.SecureTrade);
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "888888");
  EXPECT_EQ(-1, KySubmitTrade(doc, msg, detail));
  EXPECT_EQ("通讯出错！", msg);
  EXPECT_EQ("签名数据为空", detail);
  gKySysConfig->SetTradePort(ports.SecureTrade);
}

// The console's renewal: probe, status, request, download, write, confirm;
// then the renewed certificate logs in.
TEST_F(CertServiceE2E, OnlineRenewalThenLoginWithTheNewCertificate) {
  UseKey("0003");
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  std::unique_ptr<TKyXMLDoc> doc;

  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "888888");
  ASSERT_EQ(0, KySubmitCert(doc, msg, detail)) << msg << "\n" << detail;

  doc = CertRequest("586015", "0003");
  ASSERT_EQ(0, KySubmitCert(doc, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("0", doc->GetChildNodeText("body", "stat"));
  EXPECT_EQ(8u, doc->GetChildNodeText("head", "tr_acdt").size());

  const std::string oldSerial = s->UserCertInfo().SerialNo;
  const std::string subject = s->UserCertInfo().Subject;
  std::string certReq;
  ASSERT_EQ(0, s->GetCertReqData(certReq, msg, detail)) << msg << "\n" << detail;

  doc = CertRequest("586014", "0003");
  doc->AppendChildNode("body", "key_serial_no", s->TokenInfo().KeySerialNo);
  doc->AppendChildNode("body", "cert_dn", subject);
  doc->AppendChildNode("body", "cert_req", certReq);
  ASSERT_EQ(0, KySubmitCert(doc, msg, detail)) << msg << "\n" << detail;
  const std::string cert = ky::Trim(doc->GetChildNodeText("body", "cert_data"));
  ASSERT_EQ(0u, cert.rfind("-----BEGIN CERTIFICATE-----", 0)) << cert;
  ASSERT_EQ(0, s->WriteUserCert(cert, msg, detail)) << msg << "\n" << detail;

  doc = CertRequest("586002", "0003");
  doc->AppendChildNode("body", "batch_type", "1");
  doc->AppendChildNode("body", "succ_flag", "0");
  ASSERT_EQ(0, KySubmitCert(doc, msg, detail)) << msg << "\n" << detail;

  // A download is admitted once per status query.
  doc = CertRequest("586014", "0003");
  doc->AppendChildNode("body", "cert_dn", subject);
  doc->AppendChildNode("body", "cert_req", CertRequestFor(kCorpA, "0003"));
  EXPECT_EQ(-1, KySubmitCert(doc, msg, detail));
  EXPECT_EQ("证书下载请求未经签名认证，请先查询证书状态后重试！", msg);

  // The key now holds the new certificate: it is read again and logs in.
  UseKey("0003");
  EXPECT_NE(oldSerial, s->UserCertInfo().SerialNo);
  EXPECT_EQ(subject, s->UserCertInfo().Subject);
  ky::LoginRequest login{"0003", kPassword, s->TokenInfo().KeySerialNo, false, ""};
  ASSERT_EQ(0, ky::UserLoginExchange(doc, login, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("0", doc->GetChildNodeText("head", "succ_flag"));
}

TEST_F(CertServiceE2E, RefusalsOfTheCertificateService) {
  UseKey("0002");
  const std::string subject = KySecurity()->UserCertInfo().Subject;
  std::string msg, detail;
  std::unique_ptr<TKyXMLDoc> doc;

  // No signed status query went before: the download is not vouched for.
  doc = CertRequest("586014", "0002");
  doc->AppendChildNode("body", "cert_dn", subject);
  doc->AppendChildNode("body", "cert_req", CertRequestFor(kCorpA, "0002"));
  EXPECT_EQ(-1, KySubmitCert(doc, msg, detail));
  EXPECT_EQ("证书下载请求未经签名认证，请先查询证书状态后重试！", msg);

  doc = CertRequest("586015", "0002");
  ASSERT_EQ(0, KySubmitCert(doc, msg, detail)) << msg << "\n" << detail;
  struct Case {
    const char* Name;
    std::string User, CertDn, CertReq, Message;
  } cases[] = {
      {"request for another user's subject", "0002", subject, CertRequestFor(kCorpA, "0001"),
       "证书请求主题与证书DN不符！"},
      {"not a certificate request", "0002", subject, "-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n", "证书请求数据格式错误！"},
      {"unknown user", "9999", subject, CertRequestFor(kCorpA, "9999"), "用户【9999】不存在！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    doc = CertRequest("586014", c.User);
    doc->AppendChildNode("body", "cert_dn", c.CertDn);
    doc->AppendChildNode("body", "cert_req", c.CertReq);
    EXPECT_EQ(-1, KySubmitCert(doc, msg, detail));
    EXPECT_EQ(c.Message, msg) << detail;
  }

  // A confirmation signed by a certificate the service did not issue.
  doc = CertRequest("586002", "0002");
  doc->AppendChildNode("body", "batch_type", "1");
  doc->AppendChildNode("body", "succ_flag", "0");
  EXPECT_EQ(-1, KySubmitCert(doc, msg, detail));
  EXPECT_EQ("证书更新确认须使用新证书签名！", msg);

  // The status query is the user's own: signed by 0002, asked for 0001.
  doc = CertRequest("586015", "0001");
  EXPECT_EQ(-1, KySubmitCert(doc, msg, detail));
  EXPECT_EQ("签名证书与请求用户不符！", msg);
}

TEST_F(CertServiceE2E, UnreachableCertificateService) {
  UseKey("0001");
  // A port that was just free: nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  gKySysConfig->SetSecuCertUpdatePort(ntohs(addr.sin_port));

  const int timeout = KySecurity()->GetTimeout();
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "888888");
  EXPECT_EQ(-1, KySubmitCert(doc, msg, detail));
  EXPECT_EQ("通讯出错！", msg);
  EXPECT_FALSE(detail.empty());
  // The certificate time-out was this call's only.
  EXPECT_EQ(timeout, KySecurity()->GetTimeout());
  EXPECT_EQ("888888", doc->GetChildNodeText("head", "tr_code")); // the request stays
  gKySysConfig->SetSecuCertUpdatePort(ports.SecureCert);
}

} // namespace
