// The Koal secure channels over the vendor library stand-ins: TKyKoal with
// the signing server of KyBankSim, TKyKoalII with the signing library, both
// on the plain socket to a bank whose requests and answers are checked with
// certificates of a test CA; and the signing library's own entry points.
#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyBankSimSignServer.h"
#include "KyBankSimTestSupport.h"
#include "KyCommTestSupport.h"
#include "KyEncoding.h"
#include "KyEnvelope.h"
#include "KyFileTransfer.h"
#include "KyKoalIIInterface.h"
#include "KyKoalInterface.h"
#include "KySecurityInterface.h"
#include "KySettingsFile.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"
#include "kii_czb_sign.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The security library stand-in keeps its state per load (see test_KyBiSafe).
extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace {

using namespace kytest;

// Password of every PKCS#12 user file written here; it is also the default PIN that the KiiSign
// helper passes to the signing library. kPin is the separate PIN of the soft USB key.
constexpr const char* kPassword = "123456";
constexpr const char* kPin = "8888";

// The bank's CA, a CA nobody trusts, and a signer of each for answers.
struct Pki {
  // A directory per process id, so test processes that run in parallel never share certificate
  // files.
  std::string Dir;
  kysim::CAFiles CA, Foreign;
  Signer Bank, Stranger;
  std::string SignCert, SignKey; // the signing server's identity
};

// Issues a signer to aP12 under the password "bank" and reads it back with the same password. The
// window runs from an hour ago to a day ahead, so the signer is valid for the whole run.
Signer ReadSigner(const kysim::CAFiles& aCA, const std::string& aP12) {
  kysim::IssueUserToken(aCA, {"B001", "BANK", "SIGNER", "", -3600, 86400, false}, aP12, "bank");
  return LoadSigner(aP12, "bank");
}

// Builds the PKI once per process through a function-local static, so every fixture and test
// shares the same CAs and signers. remove_all clears what an earlier run with the same pid may
// have left behind.
const Pki& P() {
  static const Pki pki = [] {
    Pki p;
    p.Dir = (fs::temp_directory_path() / ("kykoal_pki_" + std::to_string(::getpid()))).string();
    fs::remove_all(p.Dir);
    fs::create_directories(p.Dir);
    p.CA = kysim::CreateTestCA(p.Dir + "/ca");
    // Certificates of this second CA do not chain to the bank CA, so anything Stranger signs fails
    // a check against P().CA.CertFile.
    p.Foreign = kysim::CreateTestCA(p.Dir + "/foreign", "Foreign CA");
    p.Bank = ReadSigner(p.CA, p.Dir + "/bank.p12");
    p.Stranger = ReadSigner(p.Foreign, p.Dir + "/stranger.p12");
    p.SignCert = p.Dir + "/sign-user.pem";
    p.SignKey = p.Dir + "/sign-user.key";
    // The signing server's identity is written as separate PEM certificate and key files, not as a
    // PKCS#12 file.
    kysim::IssueSignIdentity(p.CA, {"B001", "C001", "U01", ""}, p.SignCert, p.SignKey);
    return p;
  }();
  return pki;
}

// The request goes out unsigned (head sign "0"). The acno value is the one that
// WriteLoginSignRules names, so the adapter must sign it before the bank sees it; RequestVerifies
// checks for exactly 6222000011112222.
std::string Request() {
  TKyXMLDoc doc("", "root");
  doc.AppendChildNode("", "head", "");
  doc.AppendChildNode("head", "tr_code", "190001");
  doc.AppendChildNode("head", "sign", "0");
  doc.AppendChildNode("", "body", "");
  doc.AppendChildNode("body", "user_code", "U01");
  doc.AppendChildNode("body", "acno", "6222000011112222");
  return doc.GetXMLText();
}

// An answer for trade 190001 carrying "ANS-7788" in body "acno", signed by
// aSigner in the given mode (or not at all).
std::string Answer(const Signer* aSigner, bool aDetached) {
  // With an attached signature, acno is emptied and the value only travels inside the CMS content
  // "<SignNode>ANS-7788</SignNode>". With a detached signature, or with no signer, acno keeps
  // "ANS-7788" and the detached signature covers those 8 bytes alone.
  TKyXMLDoc doc("", "root");
  doc.AppendChildNode("", "head", "");
  doc.AppendChildNode("head", "tr_code", "190001");
  doc.AppendChildNode("head", "sign", aSigner ? "1" : "0");
  doc.AppendChildNode("", "body", "");
  doc.AppendChildNode("body", "acno", aSigner && !aDetached ? "" : "ANS-7788");
  if (aSigner)
    doc.AppendChildNode("body", "signdata",
                        aDetached ? CmsSign(*aSigner, "ANS-7788", true)
                                  : CmsSign(*aSigner, "<SignNode>ANS-7788</SignNode>", false));
  return doc.GetXMLText();
}

// Each test gets a private directory, copies of the three Koal libraries that a test may delete, a
// bank frame server and a signing server, and the config points at both servers on their ephemeral
// ports.
class KoalTest : public CommDirTest {
protected:
  void SetUp() override {
    CommDirTest::SetUp();
    tokens = dir / "tokens";
    ::setenv("KY_KOAL_TOKENS", tokens.c_str(), 1);
    koal = dir / "Security/Koal";
    fs::create_directories(koal);
    // The libraries are copied rather than linked, so MissingLibrariesStopEveryExchange can delete
    // one and write it back without touching the build output.
    fs::copy_file(KY_KOAL_SSLCLIENT_SO, koal / "sslclient.so");
    fs::copy_file(KY_KOAL_KEYCHECK_SO, koal / "keycheck.so");
    fs::copy_file(KY_KII_SIGN_SO, koal / "kii_czb_sign.so");
    InstallSecureChannel(1, 0, KY_SECUCERT_SO, P().CA.CertFile);
    // The user certificate is valid from an hour ago to a year ahead. Its corp code C001 and user
    // code U01 are what the tests read back from UserCertInfo.
    IssueUserCert({"B001", "C001", "U01", "张三", -3600, 365 * 86400, false});
    // acno becomes the element that is signed in requests and checked in answers, which is what
    // Request, Answer and RequestVerifies build around.
    WriteLoginSignRules("acno", "acno");
    config->SetTimeout(5);

    kysim::ServerOptions options;
    options.FileRoot = (dir / "files").string();
    fs::create_directories(options.FileRoot);
    // Runs on the server's threads. The counter is atomic and is bumped outside the lock, while
    // lastRequest is written under the mutex. Without a handler, the server answers "<root/>".
    server = std::make_unique<kysim::FrameServer>(options, [this](const std::string& aRequest) {
      ++requests;
      std::lock_guard lock(mutex);
      lastRequest = aRequest;
      return handler ? handler(aRequest) : std::string("<root/>");
    });
    server->Start();
    config->SetTradePort(server->TradePort());
    config->SetFilePort(server->FilePort());

    kysim::SignServerOptions so;
    so.CertFile = P().SignCert;
    so.KeyFile = P().SignKey;
    // Records the msg_id of each signing request: "1040" in attached mode and "1005" in detached
    // mode, as the first test checks.
    so.OnRequest = [this](const std::string& aId) {
      std::lock_guard lock(mutex);
      signIds.push_back(aId);
    };
    signServer = std::make_unique<kysim::SignServer>(so);
    signServer->Start();
    config->SetSecuSignHost("127.0.0.1");
    config->SetSecuSignPort(signServer->Port());
  }

  // The adapter is released before the two servers it talks to are destroyed. The environment
  // variable is unset before the base class removes the directory it names.
  void TearDown() override {
    ReleaseAdapter();
    signServer.reset();
    server.reset();
    ::unsetenv("KY_KOAL_TOKENS");
    CommDirTest::TearDown();
  }

  TKySecurity* Adapter() { return CurrentAdapter(); }

  // Always writes the same user.p12, so a later call replaces the certificate that the next
  // ImportCertInfo reads; the certificate-file test relies on this to swap expired and valid
  // certificates.
  void IssueUserCert(const kysim::UserCertOptions& aUser) {
    fs::create_directories(dir / "Config/Cert/UserCert");
    kysim::IssueUserToken(P().CA, aUser, (dir / "Config/Cert/UserCert/user.p12").string(), kPassword);
  }

  // Initialize, list, import and read the certificate, as the login does.
  void Login(int aKind, const std::string& aPassword = kPassword) {
    config->SetSecuProviderKind(aKind);
    TTokenInfoList keys;
    CertLogin(aPassword, keys);
  }

  // The bank's check of a signed request: the value travels inside an
  // attached signature (the element emptied) or beside a detached one.
  bool RequestVerifies(const std::string& aRequest, bool aDetached) {
    if (Field(aRequest, "head", "sign") != "1") return false;
    const std::string signature = Field(aRequest, "body", "signdata");
    const std::string acno = Field(aRequest, "body", "acno");
    std::string content;
    if (aDetached) return acno == "6222000011112222" && CmsVerify(signature, P().CA.CertFile, &acno, content);
    return acno.empty() && CmsVerify(signature, P().CA.CertFile, nullptr, content) &&
           content == "<SignNode>6222000011112222</SignNode>";
  }

  fs::path tokens, koal;
  std::unique_ptr<kysim::FrameServer> server;
  std::unique_ptr<kysim::SignServer> signServer;
  // Set by each case before its exchange and read by the frame server's callback.
  std::function<std::string(const std::string&)> handler;
  std::atomic<int> requests{0};
  // Guards lastRequest and signIds, which are written from the servers' threads and read by the
  // test thread.
  std::mutex mutex;
  std::string lastRequest;
  std::vector<std::string> signIds;
};

// --- TKyKoal: the signing server ---------------------------------------------

TEST_F(KoalTest, KoalSignsAtTheServerAndChecksDetachedAnswersAgainstTheRoot) {
  Login(1);
  EXPECT_NE(nullptr, dynamic_cast<TKyKoal*>(KySecurity()));
  EXPECT_EQ(nullptr, dynamic_cast<TKyKoalII*>(KySecurity()));
  EXPECT_EQ("C001", KySecurity()->UserCertInfo().CorpCode);

  struct Case {
    const char* Name;
    int SignMode;
    const Signer* AnswerSigner;
    bool AnswerDetached;
    const char* Error; // prefix of the expected failure; nullptr: accepted
  };
  // TKyKoal lets unsigned answers through in both modes and verifies detached answers against the
  // bank CA. It refuses any attached signed answer with a message of its own, even one signed by
  // the bank.
  const Case cases[] = {
      {"detached, bank's answer", 1, &P().Bank, true, nullptr},
      {"detached, unsigned answer", 1, nullptr, true, nullptr},
      {"detached, stranger's answer", 1, &P().Stranger, true, "Detach签名验证出错, 返回值: -1, 详细信息: "},
      {"attached, unsigned answer", 0, nullptr, false, nullptr},
      {"attached, signed answer", 0, &P().Bank, false, "安全接口不支持签名验证"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    config->SetSecuSignMode(c.SignMode);
    // The lambda captures c by reference, which holds because KySendAndRecv has returned before
    // the loop moves on.
    handler = [&](const std::string&) { return Answer(c.AnswerSigner, c.AnswerDetached); };
    std::string answer, msg;
    const int rc = KySendAndRecv(Request(), answer, msg);
    {
      std::lock_guard lock(mutex);
      // Whatever the answer, the request was signed by the signing server; the last id tells the
      // mode, 1005 for detached and 1040 for attached.
      EXPECT_TRUE(RequestVerifies(lastRequest, c.SignMode != 0)) << lastRequest;
      ASSERT_FALSE(signIds.empty());
      EXPECT_EQ(c.SignMode != 0 ? "1005" : "1040", signIds.back());
    }
    if (!c.Error) {
      ASSERT_EQ(0, rc) << msg;
      EXPECT_EQ("ANS-7788", Field(answer, "body", "acno"));
      // Even a signed answer comes back with head sign "0" and acno holding the plain value.
      EXPECT_EQ("0", Field(answer, "head", "sign"));
    } else {
      EXPECT_EQ(-1, rc);
      // rfind(prefix, 0) == 0 is a prefix test, since the detail text after the prefix varies.
      EXPECT_EQ(0u, msg.rfind(c.Error, 0)) << msg;
      EXPECT_TRUE(answer.empty());
    }
  }
  // A detached answer whose signed value was changed on the way.
  config->SetSecuSignMode(1);
  // The first "ANS-7788" is the acno element, which precedes signdata. Replacing its 8 characters
  // leaves the detached signature over bytes that no longer match.
  handler = [&](const std::string&) {
    std::string a = Answer(&P().Bank, true);
    return a.replace(a.find("ANS-7788"), 8, "ANS-9999");
  };
  std::string answer, msg;
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_EQ(0u, msg.rfind("Detach签名验证出错, 返回值: -1, ", 0)) << msg;
}

// A signing server of the test's own that answers what each case says.
class ScriptedSignServer {
public:
  // Reads one byte at a time until "</msg>" arrives or the peer closes, so it never consumes past
  // the request. It then writes the fixed answer whatever was asked.
  explicit ScriptedSignServer(std::string aAnswer)
      : FServer([answer = std::move(aAnswer)](int fd) {
          std::string request;
          char c;
          while (request.find("</msg>") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) request += c;
          WriteAll(fd, answer);
        }) {}
  std::uint16_t Port() const { return FServer.Port(); }

private:
  RawServer FServer;
};

TEST_F(KoalTest, SigningServerErrorsStopTheRequest) {
  Login(1);
  // A signing-server answer for msg_id 1040 that carries only an error_no.
  auto errorAnswer = [](const char* aCode) {
    return std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?><msg><msg_head><msg_id>1040</msg_id></msg_head>"
                       "<msg_body><error_no>") +
           aCode + "</error_no></msg_body></msg>";
  };
  struct Case {
    std::string Answer;
    std::string Msg;
  };
  // The three known codes get their own detail text and an unknown code gets a generic one. An
  // empty signed_data is its own error. The answer with unclosed elements fails as a communication
  // error, with a format reason.
  const Case cases[] = {
      {errorAnswer("-6810"), "签名出错, 返回值: -6810, 详细信息: 请求格式错误"},
      {errorAnswer("-6811"), "签名出错, 返回值: -6811, 详细信息: Attach签名错误"},
      {errorAnswer("-6813"), "签名出错, 返回值: -6813, 详细信息: Detach签名错误"},
      {errorAnswer("-7000"), "签名出错, 返回值: -7000, 详细信息: 未知错误"},
      {"<msg><msg_body><signed_data></signed_data></msg_body></msg>", "Attach签名出错, 详细信息: 签名数据为空"},
      {"<msg><msg_body><signed_data>x</msg>", "与签名服务通讯出错，错误原因：签名服务应答报文格式错误: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Msg);
    ScriptedSignServer scripted(c.Answer);
    config->SetSecuSignPort(scripted.Port());
    std::string answer, msg;
    EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
    EXPECT_EQ(0u, msg.rfind(c.Msg, 0)) << msg;
  }
  // Nobody listening, and a server that closes without an answer.
  config->SetSecuSignPort(1);
  std::string answer, msg;
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_EQ(0u, msg.rfind("与签名服务通讯出错，错误原因：", 0)) << msg;
  {
    // The handler returns at once, so the connection closes without any answer bytes.
    RawServer closing([](int) {});
    config->SetSecuSignPort(closing.Port());
    EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
    EXPECT_EQ(0u, msg.rfind("与签名服务通讯出错，错误原因：", 0)) << msg;
  }
  // All eight exchanges above failed before signing completed, so the bank never saw one.
  EXPECT_EQ(0, requests.load()) << "no unsigned request reaches the bank";
}

// The bank's signing server: what it refuses, and that its signatures are
// CMS signatures of the counted bytes.
TEST(KoalSignServer, AnswersAndRefusals) {
  const std::string cert = P().SignCert, key = P().SignKey;
  // Rewrites only the text between <origin_data_len> and its closing tag (17 is the opening tag's
  // length), which lets a declared length disagree with the data.
  auto request = [](const std::string& aId, const std::string& aLen, const std::string& aData) {
    std::string r = ky::KoalSignRequest(aId, aData);
    const std::size_t at = r.find("<origin_data_len>") + 17;
    return r.replace(at, r.find("</origin_data_len>") - at, aLen);
  };
  // GB18030 bytes, so the declared lengths count encoded bytes rather than characters; the data
  // also holds an escaped ampersand.
  const std::string source = ky::ToGB18030("<SignNode>甲&amp;乙</SignNode>");
  struct Case {
    std::string Request;
    const char* Error; // nullptr: signed
  };
  // Only ids 1040 and 1005 are signed. An unknown id, a length one byte too long, a non-numeric
  // length, a zero length with empty data, and a message without head or body all get -6810.
  const Case cases[] = {
      {ky::KoalSignRequest("1040", source), nullptr},
      {ky::KoalSignRequest("1005", source), nullptr},
      {ky::KoalSignRequest("2000", source), "-6810"},
      {request("1040", std::to_string(source.size() + 1), source), "-6810"},
      {request("1040", "x", source), "-6810"},
      {request("1040", "0", ""), "-6810"},
      {"<msg></msg>", "-6810"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request);
    const std::string answer = kysim::SignServerAnswer(c.Request, cert, key);
    std::string signature, reason;
    int error = 0;
    // A return of 1 means an error answer with error filled in; 0 means signature holds the base64
    // signature.
    const int parsed = ky::ParseKoalSignAnswer(answer, signature, error, reason);
    if (c.Error) {
      EXPECT_EQ(1, parsed) << answer;
      EXPECT_EQ(std::stoi(c.Error), error);
      continue;
    }
    ASSERT_EQ(0, parsed) << reason;
    std::string content;
    // A detached signature is checked against source supplied from outside, while an attached one
    // must carry source as its content.
    const bool detached = c.Request.find("<msg_id>1005") != std::string::npos;
    EXPECT_TRUE(CmsVerify(signature, P().CA.CertFile, detached ? &source : nullptr, content));
    if (!detached) {
      EXPECT_EQ(source, content);
    }
  }
  // An identity that cannot sign: the mode's signing error.
  for (const auto& [id, code] : {std::pair{"1040", -6811}, std::pair{"1005", -6813}}) {
    std::string signature, reason;
    int error = 0;
    EXPECT_EQ(1, ky::ParseKoalSignAnswer(kysim::SignServerAnswer(ky::KoalSignRequest(id, source), cert, cert),
                                         signature, error, reason));
    EXPECT_EQ(code, error);
  }
}

TEST_F(KoalTest, KoalFilesGoOverThePlainSocketWithProgress) {
  Login(1);
  // 102400 + 5 = 102405 bytes, a size just past 100 KiB.
  const std::string data = RandomBytes(102400 + 5, 3);
  WriteFile(dir / "up.bin", data);
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::string msg;
  ASSERT_EQ(0, KySendFile("C001/up.bin", (dir / "up.bin").string(), msg,
                          [&](std::int64_t aDone, std::int64_t aTotal) { progress.emplace_back(aDone, aTotal); }))
      << msg;
  EXPECT_EQ(data, ReadFile(dir / "files/C001/up.bin"));
  ASSERT_FALSE(progress.empty());
  // The last progress report has done equal to the full 102405 bytes.
  EXPECT_EQ(static_cast<std::int64_t>(data.size()), progress.back().first);
  ASSERT_EQ(0, KyRecvFile("C001/up.bin", (dir / "down.bin").string(), msg)) << msg;
  EXPECT_EQ(data, ReadFile(dir / "down.bin"));
  // File transfers use the file port only; the trade handler never ran.
  EXPECT_EQ(0, requests.load());
}

// --- TKyKoalII: the signing library ---------------------------------------------

TEST_F(KoalTest, KoalIISignsWithTheLibraryAndRestoresCheckedAnswers) {
  Login(2);
  auto* s = dynamic_cast<TKyKoalII*>(KySecurity());
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("C001", s->GetCertOU());
  EXPECT_EQ("U01", s->UserCertInfo().UserCode);

  struct Case {
    const char* Name;
    int SignMode;
    const Signer* AnswerSigner;
    const char* Error;
  };
  // Unlike TKyKoal, KoalII verifies signed answers in both modes, and in both modes it refuses a
  // stranger's signature.
  const Case cases[] = {
      {"attached", 0, &P().Bank, nullptr},
      {"detached", 1, &P().Bank, nullptr},
      {"attached, stranger's answer", 0, &P().Stranger, "Attach签名验证出错, 返回值: -1, 详细信息: "},
      {"detached, stranger's answer", 1, &P().Stranger, "Detach签名验证出错, 返回值: -1, 详细信息: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    config->SetSecuSignMode(c.SignMode);
    // The answer's signing mode follows the request's mode.
    handler = [&](const std::string&) { return Answer(c.AnswerSigner, c.SignMode != 0); };
    std::string answer, msg;
    const int rc = KySendAndRecv(Request(), answer, msg);
    {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(RequestVerifies(lastRequest, c.SignMode != 0)) << lastRequest;
    }
    if (!c.Error) {
      ASSERT_EQ(0, rc) << msg;
      EXPECT_EQ("ANS-7788", Field(answer, "body", "acno"));
    } else {
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(0u, msg.rfind(c.Error, 0)) << msg;
    }
  }
  std::lock_guard lock(mutex);
  EXPECT_TRUE(signIds.empty()) << "the signing server is not asked";
}

TEST_F(KoalTest, CertificateFileWrongPasswordExpiryAndSigningErrors) {
  // Steps through the login by hand, without CertLogin, so that each step's failure can be seen on
  // its own.
  config->SetSecuProviderKind(2);
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg << detail;
  TTokenInfoList list;
  ASSERT_EQ(0, s->GetTokenInfo(list, msg, detail)) << msg;
  s->SetCertPassword("wrong");
  EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
  EXPECT_EQ("导入用户证书出错！", msg);

  // An expired certificate: refused at login, and by the signing library
  // when renewal lets it through.
  IssueUserCert({"B001", "C001", "U01", "", -2 * 86400, -86400, false});
  s->SetCertPassword(kPassword);
  ASSERT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg << detail;
  EXPECT_EQ(-1, s->GetUserCertInfo(msg, detail));
  EXPECT_EQ("证书未生效或已过期，请联系测试银行进行证书更新！", msg);
  config->SetSecuCertUpdateEnabled(true);
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg;
  ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg;
  std::string answer;
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_EQ("签名出错, 返回值: -2003, 详细信息: 证书未生效或已过期", msg);

  // The PIN is taken when signing: a changed password fails there.
  IssueUserCert({"B001", "C001", "U01", "", -3600, 86400, false});
  s->SetCertPassword("changed");
  EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
  EXPECT_EQ("签名出错, 返回值: -2004, 详细信息: 没有找到对应私钥", msg);
  // None of the sends above got past signing to the bank.
  EXPECT_EQ(0, requests.load());
}

TEST_F(KoalTest, UsbKeysWrongPinAndRemoval) {
  // Certificate type 1 makes both provider kinds list USB tokens; the soft token in slot 1 carries
  // the label, serial, a bank-CA certificate for U01 and kPin.
  config->SetSecuCertType(1);
  kysim::WriteSoftToken(tokens.string(), 1, "张三的Key", "SN001", P().CA, {"B001", "C001", "U01", "张三"}, kPin);
  // Both provider kinds run against the same token, one after the other.
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    config->SetSecuProviderKind(kind);
    TKySecurity* s = KySecurity();
    std::string msg, detail;
    ASSERT_EQ(0, s->Initialize(msg, detail)) << msg << detail;
    TTokenInfoList list;
    ASSERT_EQ(0, s->GetTokenInfo(list, msg, detail)) << msg << detail;
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("张三的Key", list[0].TokenLabel);
    EXPECT_EQ(0u, list[0].ModuleName.rfind("KoalSoftToken", 0)) << list[0].ModuleName;
    // "0000" is not the token's PIN, so the import fails before any certificate is read.
    s->SetCertPassword("0000");
    EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
    EXPECT_EQ("校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！", msg);
    s->SetCertPassword(kPin);
    ASSERT_EQ(0, s->ImportCertInfo(list[0], msg, detail)) << msg << detail;
    ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << detail;
    // The key signs (KoalII through the library, with the key's PIN).
    config->SetSecuSignMode(1);
    handler = [&](const std::string&) { return Answer(&P().Bank, true); };
    std::string answer;
    ASSERT_EQ(0, KySendAndRecv(Request(), answer, msg)) << msg;
    {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(RequestVerifies(lastRequest, true));
    }
    const std::string saved = (dir / "saved-key").string();
    fs::remove_all(saved);
    // Moving slot 1 out of the tokens directory stands for pulling the key. The message names the
    // token's label, and the slot is moved back so the next kind still finds it.
    fs::rename(tokens / "1", saved);
    EXPECT_EQ(-1, s->ImportCertInfo(list[0], msg, detail));
    EXPECT_EQ("张三的Key的USBKey设备已被移除，请重新插入后重试！", msg);
    fs::rename(saved, tokens / "1");
    ASSERT_EQ(0, s->Finalize(msg, detail)) << msg;
    // Drops this kind's adapter before the next iteration sets the other provider kind.
    KySecurityFree();
  }
}

TEST_F(KoalTest, MissingLibrariesStopEveryExchange) {
  struct Case {
    int Kind;
    const char* Remove;
    const char* Msg;
  };
  // Kind 1 needs sslclient.so and keycheck.so; kind 2 needs kii_czb_sign.so and sslclient.so. Each
  // missing file yields its own message, then CRLF, "文件名: " and the full path.
  const Case cases[] = {
      {1, "sslclient.so", "安全库文件不存在！"},
      {1, "keycheck.so", "令牌库文件不存在！"},
      {2, "kii_czb_sign.so", "签名库文件不存在！"},
      {2, "sslclient.so", "安全库文件不存在！"},
  };
  // The bank would answer, but each exchange must stop at the missing library, so requests stays
  // 0.
  handler = [](const std::string&) { return std::string("<root/>"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Remove);
    config->SetSecuProviderKind(c.Kind);
    // The bytes are kept so the file can be written back after the case, leaving the next case a
    // full set.
    const std::string saved = ReadFile(koal / c.Remove);
    fs::remove(koal / c.Remove);
    std::string answer, msg;
    EXPECT_EQ(-1, KySendAndRecv(Request(), answer, msg));
    EXPECT_EQ(std::string(c.Msg) + "\r\n文件名: " + (koal / c.Remove).string(), msg);
    WriteFile(koal / c.Remove, saved);
    std::string detail;
    KySecurity()->Finalize(msg, detail);
    KySecurityFree();
  }
  // The BiSafe library in Koal's place lacks nothing Koal needs; Koal's
  // library lacks BiSafe's channel.
  void* h = ::dlopen((koal / "sslclient.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, h);
  EXPECT_NE(nullptr, ::dlsym(h, "sslclient_authmodule"));
  EXPECT_EQ(nullptr, ::dlsym(h, "sslclient_connect"));
  EXPECT_EQ(nullptr, ::dlsym(h, "sslclient_attachsign"));
  ::dlclose(h);
  EXPECT_EQ(0, requests.load());
  std::lock_guard lock(mutex);
  EXPECT_TRUE(signIds.empty());
}

// --- the signing library's entry points ------------------------------------

struct KiiApi {
  // Members are initialized in declaration order, so Lib is open before the dlsym calls that use
  // it.
  void* Lib = ::dlopen(KY_KII_SIGN_SO, RTLD_NOW | RTLD_LOCAL);
  kii_pkcs7Sign_t Sign = reinterpret_cast<kii_pkcs7Sign_t>(::dlsym(Lib, "kii_pkcs7Sign"));
  kii_pkcs7GetOriData_t GetOriData = reinterpret_cast<kii_pkcs7GetOriData_t>(::dlsym(Lib, "kii_pkcs7GetOriData"));
  kii_pkcs7GetSignCert_t GetSignCert = reinterpret_cast<kii_pkcs7GetSignCert_t>(::dlsym(Lib, "kii_pkcs7GetSignCert"));
  kii_cert_getDn_t GetDn = reinterpret_cast<kii_cert_getDn_t>(::dlsym(Lib, "kii_cert_getDn"));
  kii_cert_getSubjectInfo_t GetSubjectInfo =
      reinterpret_cast<kii_cert_getSubjectInfo_t>(::dlsym(Lib, "kii_cert_getSubjectInfo"));
  kii_cert_isValid_t IsValid = reinterpret_cast<kii_cert_isValid_t>(::dlsym(Lib, "kii_cert_isValid"));
  ~KiiApi() {
    if (Lib) ::dlclose(Lib);
  }
};

class KiiSign : public ::testing::Test {
protected:
  // Fails the test if the library or any of its six entry points did not resolve. Issues a valid
  // user token and one whose window ended a day ago, both under kPassword.
  void SetUp() override {
    ASSERT_NE(nullptr, api.Lib) << ::dlerror();
    ASSERT_TRUE(api.Sign && api.GetOriData && api.GetSignCert && api.GetDn && api.GetSubjectInfo && api.IsValid);
    p12 = P().Dir + "/kii-user.p12";
    expired = P().Dir + "/kii-expired.p12";
    kysim::IssueUserToken(P().CA, {"B001", "C001", "U01", "张三"}, p12, kPassword);
    kysim::IssueUserToken(P().CA, {"B001", "C001", "U02", "", -2 * 86400, -86400, false}, expired, kPassword);
  }
  // len carries the buffer size in and the signature length out. On success aOut is the signature
  // text; on failure aOut is len as a decimal string, so a caller can read the size the library
  // asks for.
  int Sign(const std::string& aSource, const std::string& aData, int aFlag, std::string& aOut, int aSize = 16384,
           const char* aPin = kPassword) {
    std::vector<char> buf(static_cast<std::size_t>(aSize) + 1, '\x5a');
    int len = aSize;
    const int rc = api.Sign(aSource.c_str(), aPin, aData.data(), static_cast<int>(aData.size()), aFlag, buf.data(), &len);
    aOut = rc == 0 ? std::string(buf.data(), static_cast<std::size_t>(len)) : std::to_string(len);
    return rc;
  }
  KiiApi api;
  std::string p12, expired;
};

// Each failing input maps to one code: an empty path, a missing file, a wrong PIN, an expired
// certificate, empty data, flag 7, and a 10-byte buffer, which also reports the larger size it
// needs.
TEST_F(KiiSign, ErrorCodesOfTheTable) {
  std::string out;
  EXPECT_EQ(-2008, Sign("", "abc", 0, out));
  EXPECT_EQ(-2009, Sign(P().Dir + "/none.p12", "abc", 0, out));
  EXPECT_EQ(-2004, Sign(p12, "abc", 0, out, 16384, "wrong"));
  EXPECT_EQ(-2003, Sign(expired, "abc", 0, out));
  EXPECT_EQ(-1001, Sign(p12, "", 0, out));
  EXPECT_EQ(-1001, Sign(p12, "abc", 7, out));
  EXPECT_EQ(-1003, Sign(p12, "abc", 0, out, 10));
  EXPECT_GT(std::stoi(out), 10) << "the size needed is handed back";
  // Flag 1 makes a detached signature; GetOriData on it gives -2017 because there is no content to
  // return.
  ASSERT_EQ(0, Sign(p12, "abc", 1, out)) << out;
  std::vector<char> data(64);
  int len = 64;
  EXPECT_EQ(-2017, api.GetOriData(out.c_str(), static_cast<int>(out.size()), data.data(), &len));
  len = 64;
  // "@@@@" is not base64 and gives -1007, whereas "AAAA" is valid base64 that holds no signature
  // and gives -2016.
  EXPECT_EQ(-1007, api.GetOriData("@@@@", 4, data.data(), &len));
  len = 64;
  EXPECT_EQ(-2016, api.GetOriData("AAAA", 4, data.data(), &len));
  char value[64];
  len = sizeof value;
  EXPECT_EQ(-2001, api.GetSubjectInfo("AAAA", "OU", value, &len)) << "not a certificate";
}

TEST_F(KiiSign, SignatureCarriesSourceAndCertificate) {
  const std::string source = ky::ToGB18030("<SignNode>账号6222</SignNode>");
  std::string sig;
  // Flag 0 makes an attached signature, whose content GetOriData returns byte for byte.
  ASSERT_EQ(0, Sign(p12, source, 0, sig)) << sig;
  std::vector<char> data(4096);
  int len = 4096;
  ASSERT_EQ(0, api.GetOriData(sig.c_str(), static_cast<int>(sig.size()), data.data(), &len));
  EXPECT_EQ(source, std::string(data.data(), static_cast<std::size_t>(len)));
  std::vector<char> cert(8192);
  len = 8192;
  // The certificate comes back as text that GetDn and GetSubjectInfo take as a C string.
  ASSERT_EQ(0, api.GetSignCert(sig.c_str(), static_cast<int>(sig.size()), cert.data(), &len));
  char dn[1024];
  len = sizeof dn;
  ASSERT_EQ(0, api.GetDn(cert.data(), dn, &len));
  EXPECT_EQ(ky::ToGB18030("C=CN, O=B001, OU=C001, CN=U01, name=张三"), dn);
  char value[64];
  len = sizeof value;
  ASSERT_EQ(0, api.GetSubjectInfo(cert.data(), "OU", value, &len));
  EXPECT_STREQ("C001", value);
  len = sizeof value;
  // A subject field that the certificate lacks gives -2006 rather than an empty value.
  EXPECT_EQ(-2006, api.GetSubjectInfo(cert.data(), "XYZ", value, &len));
  EXPECT_EQ(0, api.IsValid(cert.data()));
  std::string content;
  EXPECT_TRUE(CmsVerify(sig, P().CA.CertFile, nullptr, content));
  EXPECT_EQ(source, content);

}

// The key opened for one signature stays decoded for the next, but only for
// the same file as it was and the same PIN: another PIN is refused, a key
// replaced signs as the new one, a key taken out is not used from memory.
TEST_F(KiiSign, OpenedKeyIsReusedOnlyWhileFileAndPinAreTheSame) {
  std::string sig, content;
  // A second signature with the same file and PIN must succeed, as must one that reuses the opened
  // key.
  ASSERT_EQ(0, Sign(p12, "abc", 0, sig)) << sig;
  ASSERT_EQ(0, Sign(p12, "abc", 0, sig)) << sig;
  // A cached key does not let a different PIN through.
  EXPECT_EQ(-2004, Sign(p12, "abc", 0, sig, 16384, "wrong"));

  // Overwrites the same p12 path with a U07 certificate; the next signature must carry the new
  // certificate, not the cached one.
  kysim::IssueUserToken(P().CA, {"B001", "C001", "U07", "王五"}, p12, kPassword);
  ASSERT_EQ(0, Sign(p12, "abc", 0, sig)) << sig;
  std::vector<char> cert(8192), dn(1024);
  int len = 8192;
  ASSERT_EQ(0, api.GetSignCert(sig.c_str(), static_cast<int>(sig.size()), cert.data(), &len));
  len = 1024;
  ASSERT_EQ(0, api.GetDn(cert.data(), dn.data(), &len));
  EXPECT_NE(std::string::npos, std::string(dn.data()).find("CN=U07")) << dn.data();

  std::filesystem::remove(p12);
  // Once the file is gone, signing fails as for a missing file instead of using the key from
  // memory.
  EXPECT_EQ(-2009, Sign(p12, "abc", 0, sig));
}

// Signatures of both stand-ins verify with the openssl command against the
// test CA: the library's detached one (PEM) and the signing server's
// attached one (DER).
TEST_F(KiiSign, SignaturesVerifyWithTheOpensslCommand) {
  // The trailing CRLF makes -binary necessary: without it openssl would canonicalize line endings
  // and the check would compare different bytes.
  const std::string source = ky::ToGB18030("账号6222000100020003金额100.00\r\n");
  std::string sig;
  ASSERT_EQ(0, Sign(p12, source, 1, sig)) << sig;
  const fs::path cli = fs::path(P().Dir) / "cli";
  fs::create_directories(cli);
  WriteFile(cli / "src", source);
  WriteFile(cli / "bad", source + "x");
  {
    std::string pem = "-----BEGIN CMS-----\n";
    // sig is already base64, so it only needs cutting into 64-character lines between the CMS
    // armor lines.
    for (std::size_t i = 0; i < sig.size(); i += 64) pem += sig.substr(i, 64) + "\n";
    WriteFile(cli / "sig.pem", pem + "-----END CMS-----\n");
  }
  std::string serverSig, reason;
  int error = 0;
  ASSERT_EQ(0, ky::ParseKoalSignAnswer(
                   kysim::SignServerAnswer(ky::KoalSignRequest("1040", source), P().SignCert, P().SignKey), serverSig,
                   error, reason));
  // The server's signature arrives as base64 and is decoded to DER for openssl.
  WriteFile(cli / "server.der", Unbase64(serverSig));
  auto run = [&](const std::string& aArgs) {
    const std::string cmd = "openssl cms -verify -binary " + aArgs + " -CAfile '" + P().CA.CertFile +
                            "' -out '" + (cli / "out").string() + "' 2>/dev/null";
    // Returns the exit status of openssl, or -1 when it did not exit normally.
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string pemIn = "-inform PEM -in '" + (cli / "sig.pem").string() + "'";
  EXPECT_EQ(0, run(pemIn + " -content '" + (cli / "src").string() + "'"));
  // The content file with one extra byte must fail the detached check.
  EXPECT_NE(0, run(pemIn + " -content '" + (cli / "bad").string() + "'"));
  EXPECT_EQ(0, run("-inform DER -in '" + (cli / "server.der").string() + "'"));
  // For the attached DER signature, openssl writes the embedded content to out, and it must equal
  // the source exactly.
  EXPECT_EQ(source, ReadFile(cli / "out"));
}

} // namespace
