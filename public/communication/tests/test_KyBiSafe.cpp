// The BiSafe secure channel end to end: the vendor libraries and the
// certificate plug-in loaded from a program directory of the test's own,
// real TLS to the bank simulator's secure ports, certificates of a test CA
// as a PKCS#12 file and as soft USB keys, signed requests checked on the
// bank's side and signed answers verified on ours.
#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyBankSimTestSupport.h"
#include "KyBiSafeInterface.h"
#include "KyCommTestSupport.h"
#include "KyEncoding.h"
#include "KyEnvelope.h"
#include "KyFileTransfer.h"
#include "KySecurityInterface.h"
#include "KySettingsFile.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The BiSafe stand-in keeps its state in a heap object that lives as long as
// the library; the channel unloads the library at every Finalize, and this
// test loads and unloads it many times, so each cycle leaves one such state
// behind. That is the library's business, not the channel's.
extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace {

using namespace kytest;

constexpr const char* kPassword = "123456";
constexpr const char* kPin = "8888";

// The bank's side of the signatures: a signer certificate of the test CA
// for the answers, and the CA to check the client's requests against.
struct BankPki {
  kysim::CAFiles CA;
  std::string Dir;
  std::string ServerCert, ServerKey;
  Signer AnswerSigner;
};

const BankPki& Pki() {
  static const BankPki pki = [] {
    BankPki p;
    p.Dir = (fs::temp_directory_path() / ("kybisafe_pki_" + std::to_string(::getpid()))).string();
    fs::remove_all(p.Dir);
    fs::create_directories(p.Dir);
    p.CA = kysim::CreateTestCA(p.Dir);
    p.ServerCert = p.Dir + "/server.pem";
    p.ServerKey = p.Dir + "/server.key";
    kysim::IssueServerCert(p.CA, p.ServerCert, p.ServerKey);
    kysim::UserCertOptions signer{"B001", "BANK", "SIGNER", "", -3600, 86400, false};
    const std::string p12 = p.Dir + "/signer.p12";
    kysim::IssueUserToken(p.CA, signer, p12, "bank");
    p.AnswerSigner = LoadSigner(p12, "bank");
    return p;
  }();
  return pki;
}

std::string Request(const std::string& aAcno = "6222000011112222") {
  TKyXMLDoc doc("", "root");
  doc.AppendChildNode("", "head", "");
  doc.AppendChildNode("head", "tr_code", "190001");
  doc.AppendChildNode("head", "sign", "0");
  doc.AppendChildNode("", "body", "");
  doc.AppendChildNode("body", "user_code", "U01");
  doc.AppendChildNode("body", "acno", aAcno);
  return doc.GetXMLText();
}

class BiSafeTest : public CommDirTest {
protected:
  void SetUp() override {
    CommDirTest::SetUp();
    tokens = dir / "tokens";
    ::setenv("KY_BISAFE_TOKENS", tokens.c_str(), 1);
    const fs::path bisafe = dir / "Security/BiSafe";
    fs::create_directories(bisafe);
    fs::copy_file(KY_SSLCLIENT_SO, bisafe / "sslclient.so");
    fs::copy_file(KY_KEYCHECK_SO, bisafe / "keycheck.so");
    InstallSecureChannel(0, 0, KY_SECUCERT_SO, Pki().CA.CertFile);
    IssueUserCert({"B001", "C001", "U01", "张三", -3600, 365 * 86400, false});

    kysim::ServerOptions options;
    options.FileRoot = (dir / "files").string();
    fs::create_directories(options.FileRoot);
    options.TlsCertFile = Pki().ServerCert;
    options.TlsKeyFile = Pki().ServerKey;
    options.TlsCAFile = Pki().CA.CertFile;
    options.OnFileCommand = [this](const std::string& aCommand) {
      std::lock_guard lock(mutex);
      commands.push_back(aCommand);
    };
    server = std::make_unique<kysim::FrameServer>(options, [this](const std::string& aRequest) {
      ++requests;
      std::lock_guard lock(mutex);
      return handler ? handler(aRequest) : std::string();
    });
    server->Start();
    config->SetTradePort(server->SecureTradePort());
    config->SetFilePort(server->SecureFilePort());
  }

  void TearDown() override {
    ReleaseAdapter();
    server.reset();
    ::unsetenv("KY_BISAFE_TOKENS");
    CommDirTest::TearDown();
  }

  TKySecurity* Adapter() { return CurrentAdapter(); }

  void IssueUserCert(const kysim::UserCertOptions& aUser, const char* aPassword = kPassword) {
    fs::create_directories(dir / "Config/Cert/UserCert");
    kysim::IssueUserToken(Pki().CA, aUser, (dir / "Config/Cert/UserCert/user.p12").string(), aPassword);
  }

  // Initialize, list, import and read the certificate, as the login does;
  // one key is present.
  void Login(const std::string& aPassword = kPassword) {
    TTokenInfoList keys;
    CertLogin(aPassword, keys);
    ASSERT_EQ(1u, keys.size());
  }

  // The bank's answer to a login-like request: checks the request's
  // signature and answers with acno "ANS-7788" signed the same way.
  std::string SignedAnswer(const std::string& aRequest, bool aDetached) {
    requestChecked = false;
    const std::string signature = Field(aRequest, "body", "signdata");
    std::string content;
    if (Field(aRequest, "head", "sign") == "1") {
      if (aDetached) {
        const std::string acno = Field(aRequest, "body", "acno");
        requestChecked = acno == "6222000011112222" && CmsVerify(signature, Pki().CA.CertFile, &acno, content);
      } else {
        requestChecked = Field(aRequest, "body", "acno").empty() &&
                         CmsVerify(signature, Pki().CA.CertFile, nullptr, content) &&
                         content == "<SignNode>6222000011112222</SignNode>";
      }
    }
    TKyXMLDoc doc("", "root");
    doc.AppendChildNode("", "head", "");
    doc.AppendChildNode("head", "tr_code", "190001");
    doc.AppendChildNode("head", "succ_flag", "0");
    doc.AppendChildNode("head", "sign", "1");
    doc.AppendChildNode("", "body", "");
    doc.AppendChildNode("body", "acno", aDetached ? "ANS-7788" : "");
    doc.AppendChildNode("body", "signdata",
                        aDetached ? CmsSign(Pki().AnswerSigner, "ANS-7788", true)
                                  : CmsSign(Pki().AnswerSigner, "<SignNode>ANS-7788</SignNode>", false));
    return doc.GetXMLText();
  }

  // The commands the file port has seen; the last one may still be on its
  // way when the client is done, so up to aAtLeast are waited for.
  std::vector<std::string> TakeCommands(std::size_t aAtLeast = 0) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex);
        if (commands.size() >= aAtLeast) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex);
    return std::exchange(commands, {});
  }

  fs::path tokens;
  std::unique_ptr<kysim::FrameServer> server;
  std::function<std::string(const std::string&)> handler;
  std::atomic<int> requests{0};
  std::atomic<bool> requestChecked{false};
  std::mutex mutex;
  std::vector<std::string> commands;
};

// --- certificate file ---------------------------------------------------------

TEST_F(BiSafeTest, CertificateFileLoginAndSignedExchanges) {
  WriteLoginSignRules("acno", "acno"); // read by the first Initialize of a cycle
  Login();
  const TKySecurity* s = KySecurity();
  EXPECT_EQ("user", s->TokenInfo().TokenName);
  EXPECT_EQ(1, s->TokenInfo().TokenIndex);
  const TUserCertInfo& cert = s->UserCertInfo();
  EXPECT_EQ("C001", cert.CorpCode);
  EXPECT_EQ("U01", cert.UserCode);
  EXPECT_EQ("", cert.BankCode); // the plug-in reads it; the certificate information does not keep it
  EXPECT_NE(std::string::npos, cert.Subject.find("CN=U01")) << cert.Subject;
  EXPECT_FALSE(cert.SerialNo.empty());
  EXPECT_NE(std::string::npos, cert.Issuer.find("KyBankSim Test CA")) << cert.Issuer;
  EXPECT_EQ(19u, cert.StartDate.size());
  EXPECT_LT(cert.StartDate, cert.EndDate);

  struct Case {
    int SignMode, CommProtocol;
  };
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "SignMode " << c.SignMode << " CommProtocol " << c.CommProtocol);
    config->SetSecuSignMode(c.SignMode);
    config->SetSecuCommProtocol(c.CommProtocol);
    handler = [&](const std::string& aRequest) { return SignedAnswer(aRequest, c.SignMode != 0); };
    std::string answer, msg;
    ASSERT_EQ(0, KySendAndRecv(Request(), answer, msg)) << msg;
    EXPECT_TRUE(requestChecked);
    EXPECT_EQ("ANS-7788", Field(answer, "body", "acno"));
    EXPECT_EQ("0", Field(answer, "head", "sign"));
    EXPECT_FALSE(Has(answer, "body", "signdata"));
  }
}

TEST_F(BiSafeTest, UnsignedWithoutRuleAndVerificationFailures) {
  Login();
  // No rules file: the request goes as built, the answer as sent.
  std::string seen;
  handler = [&](const std::string& aRequest) {
    seen = aRequest;
    return std::string("<root><head><tr_code>190001</tr_code><sign>0</sign></head><body><x>1</x></body></root>");
  };
  std::string answer, msg;
  TKySecurity* s = KySecurity();
  ASSERT_EQ(0, s->SendAndRecv("127.0.0.1", server->SecureTradePort(), Request(), answer, msg)) << msg;
  EXPECT_EQ(Request(), seen);
  EXPECT_EQ("1", Field(answer, "body", "x"));

  // A rule naming an element the request lacks: nothing is sent.
  WriteLoginSignRules("nosuch", "acno");
  std::string detail;
  ASSERT_EQ(0, s->Finalize(msg, detail)) << msg; // the rules are read once per cycle
  Login();
  const int before = requests;
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_EQ("签名节点不存在, 路径: body, 路径序号: 0, 节点: nosuch, 节点序号: 0", msg);
  EXPECT_EQ(before, requests.load());

  // An answer marked signed without a signature.
  ASSERT_EQ(0, s->Finalize(msg, detail)) << msg;
  WriteLoginSignRules("acno", "acno");
  Login();
  handler = [](const std::string&) {
    return std::string(
        "<root><head><tr_code>190001</tr_code><sign>1</sign></head><body><acno/><signdata></signdata></body></root>");
  };
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_EQ("签名数据为空", msg);

  // An answer whose signature is not one of the bank's.
  handler = [](const std::string&) {
    return std::string("<root><head><tr_code>190001</tr_code><sign>1</sign></head><body><acno/><signdata>"
                       "QUJDRA==</signdata></body></root>");
  };
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_EQ(0u, msg.rfind("Attach签名验证出错, 返回值: ", 0)) << msg;
}

TEST_F(BiSafeTest, ChannelFailures) {
  Login();
  handler = [](const std::string&) { return std::string("<root/>"); };
  TKySecurity* s = KySecurity();
  std::string answer, msg, detail;
  // Nobody listening.
  EXPECT_EQ(-1, s->SendAndRecv("127.0.0.1", 1, Request(), answer, msg));
  EXPECT_EQ(0u, msg.rfind("建立连接出错, 返回值: ", 0)) << msg;
  // The plain trade port does not speak TLS.
  EXPECT_EQ(-1, s->SendAndRecv("127.0.0.1", server->TradePort(), Request(), answer, msg));
  EXPECT_EQ(0u, msg.rfind("通讯握手出错, 返回值: ", 0)) << msg;
  // A proxy the library cannot use; its password stays out of the message.
  config->SetSecuProxyType(2);
  config->SetSecuProxyHostName("proxy.example");
  config->SetSecuProxyPassword("Px-Secret-1");
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  EXPECT_EQ(-1, s->SendAndRecv("127.0.0.1", server->SecureTradePort(), Request(), answer, msg));
  EXPECT_EQ(0u, msg.rfind("建立连接出错, 返回值: ", 0)) << msg;
  EXPECT_EQ(std::string::npos, msg.find("Px-Secret-1"));
  EXPECT_EQ(0, requests.load());
  EXPECT_TRUE(answer.empty());
}

TEST_F(BiSafeTest, FilesUpAndDownOverTheChannel) {
  Login();
  const std::string data = RandomBytes(2 * 102400 + 17, 7);
  WriteFile(dir / "up.bin", data);
  for (int protocol : {1, 0}) {
    SCOPED_TRACE(protocol);
    config->SetSecuCommProtocol(protocol);
    std::string msg;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    auto onProgress = [&](std::int64_t aDone, std::int64_t aTotal) { progress.emplace_back(aDone, aTotal); };
    ASSERT_EQ(0, KySendFile("C001/up.bin", (dir / "up.bin").string(), msg, onProgress)) << msg;
    EXPECT_EQ(data, ReadFile(dir / "files/C001/up.bin"));
    EXPECT_EQ((std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(data.size()),
                                                       static_cast<std::int64_t>(data.size()))),
              progress.back());
    const auto sent = TakeCommands(4);
    ASSERT_EQ(4u, sent.size());
    EXPECT_EQ("PUT C001/up.bin 0 102400", sent[0]);
    EXPECT_EQ("PUT C001/up.bin 204800 17", sent[2]);
    EXPECT_EQ("QUIT", sent[3]);

    ASSERT_EQ(0, KyRecvFile("C001/up.bin", (dir / "down.bin").string(), msg)) << msg;
    EXPECT_EQ(data, ReadFile(dir / "down.bin"));
    const auto got = TakeCommands(3);
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("SIZE C001/up.bin", got[0]);
    EXPECT_EQ("GET C001/up.bin 0 204817", got[1]);
  }
  // A refused download ends after the three attempts with the server's word.
  std::string msg;
  EXPECT_EQ(-1, KyRecvFile("C001/none.bin", (dir / "none.bin").string(), msg));
  EXPECT_EQ("文件大小请求命令应答数据错误，返回: ERR 文件不存在", msg);
  EXPECT_EQ(3u, TakeCommands(3).size());
}

TEST_F(BiSafeTest, CertificateFileFailures) {
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  TTokenInfoList list;
  ASSERT_EQ(0, s->GetTokenInfo(list, msg, detail));

  s->SetCertPassword("Pw-9x7!");
  EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
  EXPECT_EQ("导入用户证书出错！", msg);
  EXPECT_EQ(0u, detail.rfind("导入用户证书出错, 返回值: ", 0)) << detail;
  EXPECT_EQ(std::string::npos, detail.find("Pw-9x7!"));

  config->SetSecuRootCertFileName("none.pem");
  s->SetCertPassword(kPassword);
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
  EXPECT_EQ("根证书文件不存在！", msg);

  config->SetSecuUserCertFileName("none.p12");
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  EXPECT_EQ(-1, s->GetTokenInfo(list, msg, detail));
  EXPECT_EQ("用户证书文件不存在！", msg);
  EXPECT_EQ("文件名: " + (dir / "Config/Cert/UserCert/none.p12").string(), detail);
  EXPECT_TRUE(list.empty());
}

TEST_F(BiSafeTest, ExpiredOrNotYetValidCertificate) {
  for (const auto& [from, to] : {std::pair<std::int64_t, std::int64_t>{-2 * 86400, -86400}, {86400, 2 * 86400}}) {
    IssueUserCert({"B001", "C001", "U01", "", from, to, false});
    config->SetSecuCertUpdateEnabled(false);
    TKySecurity* s = KySecurity();
    std::string msg, detail;
    ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
    TTokenInfoList list;
    ASSERT_EQ(0, s->GetTokenInfo(list, msg, detail)) << msg;
    s->SetCertPassword(kPassword);
    ASSERT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg << detail;
    EXPECT_EQ(-1, s->GetUserCertInfo(msg, detail));
    EXPECT_EQ("证书未生效或已过期，请联系测试银行进行证书更新！", msg);
    EXPECT_EQ(0u, detail.rfind("证书起始日期：", 0)) << detail;
    EXPECT_NE(std::string::npos, detail.find("\r\n当前系统日期："));
    EXPECT_EQ("", s->UserCertInfo().UserCode);

    // Renewal is the console's business then: the dates are not enforced.
    config->SetSecuCertUpdateEnabled(true);
    ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
    EXPECT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg;
    EXPECT_EQ("U01", s->UserCertInfo().UserCode);
    ASSERT_EQ(0, s->Finalize(msg, detail)) << msg;
  }
}

// --- USB keys -----------------------------------------------------------------

TEST_F(BiSafeTest, UsbKeyListImportWrongPinAndRemoval) {
  config->SetSecuCertType(1);
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  TTokenInfoList list;
  EXPECT_EQ(-1, s->GetTokenInfo(list, msg, detail));
  EXPECT_EQ("找不到可用的USBKey，请确认USBKey是否插牢！", msg);

  kysim::WriteSoftToken(tokens.string(), 1, "张三的Key", "SN001", Pki().CA, {"B001", "C001", "U01", "张三"}, kPin);
  kysim::WriteSoftToken(tokens.string(), 2, "空Key", "SN002", Pki().CA, {"B001", "C001", "U02", "", -3600, 86400, true},
                        kPin);
  ASSERT_EQ(0, s->GetTokenInfo(list, msg, detail)) << msg << detail;
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(1, list[0].TokenIndex);
  EXPECT_EQ("张三的Key", list[0].TokenName);
  EXPECT_EQ("张三的Key", list[0].TokenLabel);
  EXPECT_EQ("", list[0].KeySerialNo);
  EXPECT_FALSE(list[0].LibraryFile.empty());
  EXPECT_EQ(2, list[1].TokenIndex);
  EXPECT_EQ(list[0].ModuleName.substr(0, list[0].ModuleName.size() - 1) + "2", list[1].ModuleName);

  s->SetCertPassword("0000");
  EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
  EXPECT_EQ("校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！", msg);
  EXPECT_EQ(0u, detail.rfind("校验USBKey令牌模块出错, 返回值: ", 0)) << detail;

  s->SetCertPassword(kPin);
  EXPECT_EQ(-1, s->ImportCertInfo(list[1], msg, detail));
  EXPECT_EQ("校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！", msg);
  EXPECT_EQ("USBKey里未找到可用的证书", detail);

  ASSERT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg << detail;
  EXPECT_EQ(list[0].ModuleName, s->TokenInfo().ModuleName);
  ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << detail;
  EXPECT_EQ("C001", s->UserCertInfo().CorpCode);
  EXPECT_EQ("U01", s->UserCertInfo().UserCode);

  // The key's certificate signs the exchange.
  WriteLoginSignRules("acno", "acno");
  ASSERT_EQ(0, s->Finalize(msg, detail)) << msg;
  EXPECT_FALSE(s->GetInitialized());
  EXPECT_EQ("", s->TokenInfo().ModuleName);
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  ASSERT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg << detail;
  handler = [&](const std::string& aRequest) { return SignedAnswer(aRequest, false); };
  std::string answer;
  ASSERT_EQ(0, KySendAndRecv(Request(), answer, msg)) << msg;
  EXPECT_TRUE(requestChecked);
  EXPECT_EQ("ANS-7788", Field(answer, "body", "acno"));

  // Pulled out between listing and import.
  fs::remove_all(tokens / "1");
  EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
  EXPECT_EQ("张三的Key的USBKey设备已被移除，请重新插入后重试！", msg);
}

// --- sessions -----------------------------------------------------------------

// Signing rules, the channel initialised and U01's key (index 1) plugged in
// and imported, as the login does with a USB key; aOthers further keys
// (index 2, ...) plugged in beside it. The keys as listed.
TTokenInfoList UsbKeyLogin(const fs::path& aTokens, const std::vector<kysim::UserCertOptions>& aOthers = {}) {
  WriteLoginSignRules("acno", "acno"); // read by the first Initialize of a cycle
  gKySysConfig->SetSecuCertType(1);
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  TTokenInfoList list;
  EXPECT_EQ(0, s->Initialize(msg, detail)) << msg;
  kysim::WriteSoftToken(aTokens.string(), 1, "张三的Key", "SN001", Pki().CA, {"B001", "C001", "U01", "张三"}, kPin);
  for (std::size_t i = 0; i < aOthers.size(); ++i)
    kysim::WriteSoftToken(aTokens.string(), static_cast<int>(i + 2), aOthers[i].UserName + "的Key",
                          "SN00" + std::to_string(i + 2), Pki().CA, aOthers[i], kPin);
  EXPECT_EQ(0, s->GetTokenInfo(list, msg, detail)) << msg << detail;
  s->SetCertPassword(kPin);
  if (!list.empty()) {
    EXPECT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg << detail;
  }
  return list;
}

// Every exchange is a connection of its own; after the session's first, the
// handshake resumes the TLS session the bank handed out (no server signature,
// no certificate checks), which proves the same user's certificate. Another
// user's certificate never resumes it: a full handshake proves the new one.
TEST_F(BiSafeTest, SessionsResumeForTheSameUserOnly) {
  const TTokenInfoList list = UsbKeyLogin(tokens, {{"B001", "C001", "U03", "李四"}});
  ASSERT_EQ(2u, list.size());
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  handler = [&](const std::string& aRequest) { return SignedAnswer(aRequest, false); };

  std::string answer;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, KySendAndRecv(Request(), answer, msg)) << msg;
    EXPECT_TRUE(requestChecked);
  }
  kysim::FrameServer::TlsCounts counts = server->Handshakes();
  EXPECT_EQ(1u, counts.Full);
  EXPECT_EQ(2u, counts.Resumed);
  EXPECT_NE(std::string::npos, counts.LastPeer.find("CN=U01")) << counts.LastPeer;

  // The other user's key: its own full handshake, then its own resumptions.
  ASSERT_EQ(0, s->ImportCertInfo(list[1], msg, detail)) << msg << detail;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(0, KySendAndRecv(Request(), answer, msg)) << msg;
  counts = server->Handshakes();
  EXPECT_EQ(2u, counts.Full);
  EXPECT_EQ(3u, counts.Resumed);
  EXPECT_NE(std::string::npos, counts.LastPeer.find("CN=U03")) << counts.LastPeer;
}

// The key taken out mid-session: it is noticed at the next exchange, which
// fails before anything is sent when it must be signed, and the key's secrets
// are forgotten. What needs no signature still goes over the session the key
// proved (the sign-off as the console closes); a new session needs the key.
TEST_F(BiSafeTest, KeyRemovedMidSessionFailsTheNextSignedExchange) {
  const TTokenInfoList list = UsbKeyLogin(tokens);
  ASSERT_EQ(1u, list.size());
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  handler = [&](const std::string& aRequest) { return SignedAnswer(aRequest, false); };
  std::string answer;
  ASSERT_EQ(0, KySendAndRecv(Request(), answer, msg)) << msg;

  fs::rename(tokens / "1", dir / "key-out");
  const int before = requests;
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_NE(std::string::npos, msg.find("the key is no longer present")) << msg;
  EXPECT_EQ(before, requests.load());

  std::string unsignedRequest = Request();
  unsignedRequest.replace(unsignedRequest.find("190001"), 6, "190002");
  handler = [](const std::string&) {
    return std::string("<root><head><tr_code>190002</tr_code><succ_flag>0</succ_flag></head><body/></root>");
  };
  ASSERT_EQ(0, s->SendAndRecv("127.0.0.1", server->SecureTradePort(), unsignedRequest, answer, msg)) << msg;
  EXPECT_EQ(0u, server->Handshakes().Full - 1);

  // Another server (the file port) has no session of the key: refused here.
  const int beforeFile = requests;
  EXPECT_EQ(-1, s->SendAndRecv("127.0.0.1", server->SecureFilePort(), unsignedRequest, answer, msg));
  EXPECT_EQ(beforeFile, requests.load());

  // Put back and imported again, the key works as before.
  fs::rename(dir / "key-out", tokens / "1");
  ASSERT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg << detail;
  handler = [&](const std::string& aRequest) { return SignedAnswer(aRequest, false); };
  ASSERT_EQ(0, KySendAndRecv(Request(), answer, msg)) << msg;
  EXPECT_TRUE(requestChecked);
}

// --- libraries and plug-in ----------------------------------------------------

TEST_F(BiSafeTest, MissingLibrariesStopEveryExchange) {
  const fs::path bisafe = dir / "Security/BiSafe";
  struct Case {
    const char* Remove;
    const char* Replace; // a library without the entry points in its place
    const char* Msg;
    std::string Detail;
  };
  // A library that was loaded once may stay in the process after its
  // unloading (C++ libraries often do), and a later load by the same path
  // finds it again: the stand-ins with the wrong entry points are plain C
  // libraries that really go, and come before the real library is loaded.
  const Case cases[] = {
      {"sslclient.so", KY_SECUCERT_SO, "取BiSafe安全库函数入口地址出错！",
       "文件名: " + (bisafe / "sslclient.so").string() + "\r\n函数名: sslclient_initialize"},
      {"sslclient.so", nullptr, "安全库文件不存在！", "文件名: " + (bisafe / "sslclient.so").string()},
      {"keycheck.so", nullptr, "令牌库文件不存在！", "文件名: " + (bisafe / "keycheck.so").string()},
      {"keycheck.so", KY_SECUCERT_SO, "取BiSafe安全库函数入口地址出错！",
       "文件名: " + (bisafe / "keycheck.so").string() + "\r\n函数名: gettokennum"},
  };

  handler = [](const std::string&) { return std::string("<root/>"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Msg);
    const std::string saved = ReadFile(bisafe / c.Remove);
    fs::remove(bisafe / c.Remove);
    if (c.Replace) fs::copy_file(c.Replace, bisafe / c.Remove);
    TKySecurity* s = KySecurity();
    std::string msg, detail;
    EXPECT_EQ(-1, s->Initialize(msg, detail));
    EXPECT_EQ(c.Msg, msg);
    EXPECT_EQ(c.Detail, detail);
    std::string answer;
    EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
    EXPECT_EQ(std::string(c.Msg) + "\r\n" + c.Detail, msg);
    EXPECT_EQ(0, requests.load());
    fs::remove(bisafe / c.Remove);
    WriteFile(bisafe / c.Remove, saved);
    ASSERT_EQ(0, s->Finalize(msg, detail));
  }
  // Whole again, it loads.
  std::string msg, detail;
  EXPECT_EQ(0, KySecurity()->Initialize(msg, detail)) << msg << detail;
}

TEST_F(BiSafeTest, CertificatePluginMissing) {
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail));
  TTokenInfoList list;
  ASSERT_EQ(0, s->GetTokenInfo(list, msg, detail));
  s->SetCertPassword(kPassword);
  ASSERT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg;
  fs::remove(dir / "Plugin/KySecuCert.so");
  EXPECT_EQ(-1, s->GetUserCertInfo(msg, detail));
  EXPECT_EQ("加载用户证书插件出错！", msg);
  EXPECT_EQ("文件名: " + (dir / "Plugin/KySecuCert.so").string(), detail);
  // A plug-in without the export.
  fs::copy_file(KY_KEYCHECK_SO, dir / "Plugin/KySecuCert.so");
  EXPECT_EQ(-1, s->GetUserCertInfo(msg, detail));
  EXPECT_EQ("取函数入口地址出错！", msg);
  EXPECT_EQ("函数名: GetUserInfoByDN", detail);
}

// The plug-in's reading of subjects, called directly.
TEST(KySecuCertPlugin, CodesFromTheSubject) {
  void* h = ::dlopen(KY_SECUCERT_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, h);
  using Fn = int (*)(const char*, char*, int, char*, int, char*, int, char*, int);
  using OuFn = int (*)(const char*, char*, int, char*, int);
  const auto parse = reinterpret_cast<Fn>(::dlsym(h, "GetUserInfoByDN"));
  const auto ou = reinterpret_cast<OuFn>(::dlsym(h, "GetCertOUByDN"));
  ASSERT_NE(nullptr, parse);
  ASSERT_NE(nullptr, ou);
  struct Case {
    const char* DN;
    int Ok;
    const char *Corp, *User, *Bank;
  };
  const Case cases[] = {
      {"C=CN, O=B001, OU=C001, CN=U01", 1, "C001", "U01", "B001"},
      {"C=CN, O=B001, OU=C001, CN=U01, name=张三", 1, "C001", "U01", "B001"},
      {"c=CN,o=B\\2C1,ou=企业\\,甲,cn=U\\+1", 1, "企业,甲", "U+1", "B,1"},
      {"C=CN, OU=C001, CN=U01", 1, "C001", "U01", ""},
      {"C=CN, O=B001, CN=U01", 0, "", "", ""},
      {"C=CN, O=B001, OU=C001", 0, "", "", ""},
      {"garbage", 0, "", "", ""},
      {"", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DN);
    char corp[64], user[64], bank[64], error[256];
    const int rc = parse(c.DN, corp, sizeof corp, user, sizeof user, bank, sizeof bank, error, sizeof error);
    EXPECT_EQ(c.Ok == 1, rc == 0) << error;
    EXPECT_STREQ(c.Corp, corp);
    EXPECT_STREQ(c.User, user);
    EXPECT_STREQ(c.Bank, bank);
    if (rc != 0) {
      EXPECT_STRNE("", error);
    }
  }
  char small[4], user[64], bank[64], error[256];
  EXPECT_LT(parse("OU=C00001, CN=U", small, sizeof small, user, sizeof user, bank, sizeof bank, error, sizeof error),
            0);
  EXPECT_STREQ("", small);
  char unit[64];
  EXPECT_EQ(0, ou("C=CN, O=B001, OU=C001, CN=U01", unit, sizeof unit, error, sizeof error));
  EXPECT_STREQ("C001", unit);
  ::dlclose(h);
}

} // namespace
