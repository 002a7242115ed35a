// The secure channel's common part: the adapter chosen from the
// configuration, the settings and rules every adapter starts from, and the
// signing scheme, exercised through an adapter whose signature primitives
// are real CMS signatures over a key and certificate made here.
#include "KyBankSimTestSupport.h"
#include "KyCommTestSupport.h"
#include "KyEncoding.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KySecurityInterface.h"
#include "KySettingsFile.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kytest;

// --- a signing key and its self-signed certificate --------------------------

using TestPki = Signer;

// Built on the first call and kept in a function-local static. It holds a fresh P-256 key and a
// certificate for it. X509 version value 2 is v3; the validity runs from 60 s before now to 3600 s
// after. Setting the issuer to the subject name and signing with the same key makes the
// certificate self-signed.
const TestPki& Pki() {
  static const TestPki pki = [] {
    TestPki p;
    p.Key = EVP_EC_gen("P-256");
    p.Cert = X509_new();
    X509_set_version(p.Cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(p.Cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(p.Cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(p.Cert), 3600);
    X509_set_pubkey(p.Cert, p.Key);
    X509_NAME* name = X509_get_subject_name(p.Cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KyTest"), -1, -1,
                               0);
    X509_set_issuer_name(p.Cert, name);
    X509_sign(p.Cert, p.Key, EVP_sha256());
    return p;
  }();
  return pki;
}

// Adapts kytest::CmsSign to the adapter's convention: an empty signature counts as a failure and
// gives -1 with a message, anything else gives 0.
int CmsSign(const std::string& aSource, bool aDetached, std::string& aSignature, std::string& aErrMsg) {
  aSignature = kytest::CmsSign(Pki(), aSource, aDetached);
  if (aSignature.empty()) {
    aErrMsg = "签名失败";
    return -1;
  }
  return 0;
}

// Verifies against the test certificate; aContent is the detached content,
// or null for an attached signature whose content goes to aSource.
int CmsVerify(const std::string& aSignature, const std::string* aContent, std::string& aSource,
              std::string& aErrMsg) {
  // The store holds only the test certificate, so only signatures made with Pki() pass. It is
  // freed before the outcome is mapped. Malformed and Refused each give -1 with its own message;
  // every other outcome returns 0.
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, Pki().Cert);
  const CmsCheck check = CmsVerifyWith(store, aSignature, aContent, aSource);
  X509_STORE_free(store);
  if (check == CmsCheck::Malformed) {
    aErrMsg = "签名数据格式错误";
    return -1;
  }
  if (check == CmsCheck::Refused) {
    aErrMsg = "签名验证失败";
    return -1;
  }
  return 0;
}

// --- an adapter over the CMS primitives --------------------------------------

class TestSecurity : public TKySecurity {
public:
  // The bank's side of SendAndRecv: gets the signed request, gives the answer.
  std::function<std::string(const std::string&)> Server;
  // Each signed request, in the order SendAndRecv produced them, so tests can inspect what went
  // out.
  std::vector<std::string> Sent;
  // When non-empty, Initialize fails after the base class has run, with this message and a fixed
  // detail.
  std::string FailInitialize;
  // Host and Port hold the target of the last SendAndRecv or file transfer.
  std::string Host;
  int Port = 0;
  // Whether a progress handler was installed at the moment of the last file transfer.
  bool HandlerDuringTransfer = false;

  int Initialize(std::string& aErrMsg, std::string& aErrDetail) override {
    // The base Initialize runs first, since it reads the settings and the rules file; only after
    // it succeeds does the test switch apply.
    if (TKySecurity::Initialize(aErrMsg, aErrDetail) != 0) return -1;
    if (!FailInitialize.empty()) {
      aErrMsg = FailInitialize;
      aErrDetail = "库文件: test";
      return -1;
    }
    SetInitialized(true);
    return 0;
  }
  // Marks the adapter uninitialised, so the next Initialize reads the rules file again, as
  // RulesAreReadOncePerInitializeCycle relies on.
  int Finalize(std::string& aErrMsg, std::string& aErrDetail) override {
    aErrMsg.clear();
    aErrDetail.clear();
    SetInitialized(false);
    return 0;
  }
  int GetTokenInfo(TTokenInfoList&, std::string&, std::string&) override { return 0; }
  int ImportCertInfo(const TTokenInfo&, std::string&, std::string&) override { return 0; }
  int GetUserCertInfo(std::string&, std::string&) override { return 0; }
  // Signs the request with the base Sign and records it. It then hands it to Server, or echoes it
  // back when none is set, and verifies the reply with the base SignVerify. With the echo,
  // verifying the reply restores the fields the signing emptied.
  int SendAndRecv(const std::string& aHost, int aPort, const std::string& aRequest, std::string& aAnswer,
                  std::string& aErrMsg) override {
    aAnswer.clear();
    Host = aHost;
    Port = aPort;
    std::string request;
    if (Sign(aRequest, request, aErrMsg) != 0) return -1;
    Sent.push_back(request);
    return SignVerify(Server ? Server(request) : request, aAnswer, aErrMsg);
  }
  int SendFile(const std::string& aHost, int aPort, const std::string&, const std::string&,
               std::string& aErrMsg) override {
    return Transfer(aHost, aPort, aErrMsg);
  }
  int RecvFile(const std::string& aHost, int aPort, const std::string&, const std::string&,
               std::string& aErrMsg) override {
    return Transfer(aHost, aPort, aErrMsg);
  }
  int ChangeTokenPIN(const TTokenInfo&, const std::string&, const std::string&, std::string&, std::string&) override {
    return 0;
  }
  int ClearTokenData(std::string&, std::string&) override { return 0; }
  int GetCertReqData(std::string&, std::string&, std::string&) override { return 0; }
  int WriteUserCert(const std::string&, std::string&, std::string&) override { return 0; }

  using TKySecurity::GetXMLNodeText;

protected:
  int AttachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override {
    return CmsSign(aSource, false, aSignature, aErrMsg);
  }
  int DetachSign(const std::string& aSource, std::string& aSignature, std::string& aErrMsg) override {
    return CmsSign(aSource, true, aSignature, aErrMsg);
  }
  int AttachSignVerify(const std::string& aSignature, std::string& aSource, std::string& aErrMsg) override {
    return CmsVerify(aSignature, nullptr, aSource, aErrMsg);
  }
  int DetachSignVerify(const std::string& aSignature, const std::string& aSource, std::string& aErrMsg) override {
    std::string ignored;
    return CmsVerify(aSignature, &aSource, ignored, aErrMsg);
  }

private:
  // Calls the installed handler once with (1, 1), so tests can count progress. aErrMsg is always
  // set, but the result is -1 only for port 1.
  int Transfer(const std::string& aHost, int aPort, std::string& aErrMsg) {
    Host = aHost;
    Port = aPort;
    HandlerDuringTransfer = static_cast<bool>(GetOnFileProcess());
    if (HandlerDuringTransfer) GetOnFileProcess()(1, 1);
    aErrMsg = "传输失败";
    return aPort == 1 ? -1 : 0;
  }
};

// --- rules files and requests -------------------------------------------------

struct Node {
  // One field a rule covers, written to a SignNode as NodePath, NodePathIndex, NodeName and
  // NodeNameIndex; both indices default to 0.
  std::string Path, Name;
  int PathIndex = 0, NameIndex = 0;
};

struct TradeRule {
  std::string TradeCode;
  std::vector<Node> Nodes;
};

class SecurityTest : public CommDirTest {
protected:
  // A fresh adapter for each test. TearDown's KySecurityFree releases whatever global adapter the
  // test chose or installed.
  void SetUp() override {
    CommDirTest::SetUp();
    adapter = std::make_unique<TestSecurity>();
  }
  void TearDown() override {
    KySecurityFree();
    CommDirTest::TearDown();
  }

  std::string RulesFile() const { return KyGetConfigPath() + "KySecurity.xml"; }

  // Writes one Trade element per rule under the Sign and SignVerify sections. The file is saved
  // encrypted because Initialize refuses a rules file that does not decrypt.
  void WriteRules(const std::vector<TradeRule>& aSign, const std::vector<TradeRule>& aVerify) {
    TKyXMLDoc doc("", "KySecurity");
    auto section = [&](const char* aName, const std::vector<TradeRule>& aRules) {
      TKyXMLNode s = doc.RootNode().append_child(aName);
      for (const TradeRule& r : aRules) {
        TKyXMLNode t = s.append_child("Trade");
        t.append_attribute("TradeCode") = r.TradeCode.c_str();
        for (const Node& n : r.Nodes) {
          TKyXMLNode sn = t.append_child("SignNode");
          sn.append_attribute("NodePath") = n.Path.c_str();
          sn.append_attribute("NodePathIndex") = n.PathIndex;
          sn.append_attribute("NodeName") = n.Name.c_str();
          sn.append_attribute("NodeNameIndex") = n.NameIndex;
        }
      }
    };
    section("Sign", aSign);
    section("SignVerify", aVerify);
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(ky::SaveEncryptedDocument(doc, RulesFile()));
  }

  void Init(TestSecurity& aAdapter) {
    std::string msg, detail;
    ASSERT_EQ(0, aAdapter.Initialize(msg, detail)) << msg << " " << detail;
  }

  // A request for trade aTrCode with body acno (and acname).
  static std::string Request(const std::string& aTrCode, const std::string& aAcno = "6222000011112222",
                             const std::string& aAcname = "测试 & <公司>") {
    // The default account name holds "&", "<" and ">", so the signing paths must cope with XML
    // escapes.
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg;
    EXPECT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
    doc->UpdateChildNodeText("head", "tr_code", aTrCode);
    doc->AppendChildNode("body", "acno", aAcno);
    doc->AppendChildNode("body", "acname", aAcname);
    return doc->GetXMLText();
  }

  std::unique_ptr<TestSecurity> adapter;
};

// Trade 200014 covers the first acno under the first body, both indices being 0.
const TradeRule kAcnoRule{"200014", {{"body", "acno"}}};

// --- the adapter chosen from the configuration ------------------------------

TEST_F(SecurityTest, ProviderKindChoosesTheAdapterOnce) {
  // Kinds 5, -1 and 4 are all rejected: KySecurity throws ky::Error rather than returning an
  // adapter.
  for (int kind : {5, -1, 4}) {
    config->SetSecuProviderKind(kind);
    try {
      KySecurity();
      ADD_FAILURE() << kind;
    } catch (const ky::Error& e) {
      EXPECT_STREQ("安全厂商类别无效", e.what());
    }
  }
  // The first secure exchange reports it as its message.
  config->SetSecuEnabled(true);
  // With security enabled, both the trade exchange and the file transfer return -1 with that same
  // message.
  std::string answer, msg;
  EXPECT_EQ(-1, KySendAndRecv(Request("200014"), answer, msg));
  EXPECT_EQ("安全厂商类别无效", msg);
  WriteFile(dir / "a.bin", "a");
  EXPECT_EQ(-1, KySendFile("C/a.bin", (dir / "a.bin").string(), msg));
  EXPECT_EQ("安全厂商类别无效", msg);

  // Kinds 0 to 3 each give an adapter. Setting kind 5 right after must not change what KySecurity
  // returns until KySecurityFree.
  for (int kind : {0, 1, 2, 3}) {
    config->SetSecuProviderKind(kind);
    TKySecurity* security = KySecurity();
    ASSERT_NE(nullptr, security);
    config->SetSecuProviderKind(5); // chosen once: a later change waits for KySecurityFree
    EXPECT_EQ(security, KySecurity());
    KySecurityFree();
  }
}

TEST_F(SecurityTest, InitializeReadsTheSettings) {
  // The time-out is given in seconds and read back in milliseconds: 45 becomes 45000.
  config->SetTimeout(45);
  config->SetLogFlag("11100007");
  config->SetSecuSignType(1);
  config->SetSecuSignMode(1);
  config->SetSecuSignHashFlag(2);
  config->SetSecuCertType(1);
  config->SetSecuUserCertFileName("user.pfx");
  config->SetSecuProxyType(1);
  config->SetSecuProxyHostName("proxy");
  config->SetSecuProxyPassword("secret");
  Init(*adapter);
  EXPECT_EQ(45000, adapter->GetTimeout());
  // The library log level is the seventh character of the log flag. In "11100007" that is '0', in
  // "111000x" it is "x" with the number 0 for a non-digit, and in "1110003" it is 3.
  EXPECT_EQ("0", adapter->GetLibLogLevel());
  EXPECT_EQ(0, adapter->GetLibLogLevelNumber());
  EXPECT_EQ(1, adapter->GetSignType());
  EXPECT_EQ(1, adapter->GetSignMode());
  EXPECT_EQ(2, adapter->GetSignHashFlag());
  EXPECT_EQ(1, adapter->GetCertType());
  // The user certificate name is resolved under Cert/UserCert in the configuration directory. An
  // unset root certificate stays "", and the key length is 1024 without any setting.
  EXPECT_EQ(KyGetConfigPath() + "Cert/UserCert/user.pfx", adapter->GetUserCertFile());
  EXPECT_EQ("", adapter->GetRootCertFile());
  EXPECT_EQ("proxy", adapter->GetProxyHost());
  EXPECT_EQ("secret", adapter->GetProxyPassword());
  EXPECT_EQ(1024, adapter->GetCertKeyLen());

  config->SetLogFlag("111000x");
  // Calling Init again on the same adapter re-reads the settings, so the changed log flag takes
  // effect.
  Init(*adapter);
  EXPECT_EQ("x", adapter->GetLibLogLevel());
  EXPECT_EQ(0, adapter->GetLibLogLevelNumber());
  config->SetLogFlag("1110003");
  Init(*adapter);
  EXPECT_EQ(3, adapter->GetLibLogLevelNumber());
}

TEST_F(SecurityTest, RulesFileThatDoesNotDecryptFailsInitialize) {
  // Plain XML, a short text and 300 random bytes all fail to decrypt. Each must fail Initialize
  // with a non-empty detail and leave the rules document unloaded.
  for (const std::string& content : {std::string("<KySecurity><Sign/></KySecurity>"), std::string("abc"),
                                    RandomBytes(300, 7)}) {
    WriteFile(RulesFile(), content);
    TestSecurity fresh;
    std::string msg, detail;
    EXPECT_EQ(-1, fresh.Initialize(msg, detail));
    EXPECT_EQ("系统配置文件解密出错！", msg);
    EXPECT_FALSE(detail.empty());
    EXPECT_FALSE(fresh.GetSecurityDocLoaded());
  }
}

// --- signing requests -------------------------------------------------------

TEST_F(SecurityTest, UnsignedWithoutRulesFileOrRule) {
  const std::string request = Request("200014");
  std::string out, msg;

  // Without a rules file, Sign hands the request back unchanged.
  Init(*adapter); // no rules file
  ASSERT_EQ(0, adapter->Sign(request, out, msg)) << msg;
  EXPECT_EQ(request, out);

  // A rule for another trade loads the file, but trade 200014 still goes unsigned and its head
  // sign stays "0".
  WriteRules({{"999999", {{"body", "acno"}}}}, {});
  TestSecurity other;
  Init(other);
  ASSERT_TRUE(other.GetSecurityDocLoaded());
  ASSERT_EQ(0, other.Sign(request, out, msg)) << msg;
  EXPECT_EQ(request, out);
  EXPECT_EQ("0", Field(out, "head", "sign"));

  // An answer that is not marked signed passes as it is.
  ASSERT_EQ(0, other.SignVerify(request, out, msg)) << msg;
  EXPECT_EQ(request, out);
}

TEST_F(SecurityTest, AttachedRuleEmptiesTheFieldAndTheAnswerGetsItBack) {
  WriteRules({kAcnoRule}, {kAcnoRule});
  Init(*adapter);
  // Attached mode empties each covered field, sets head sign to "1", and puts the signature into
  // body/signdata.
  const std::string request = Request("200014", "6222 0000&1111", "中文户名");
  std::string signedText, msg;
  ASSERT_EQ(0, adapter->Sign(request, signedText, msg)) << msg;
  EXPECT_EQ("", Field(signedText, "body", "acno"));
  EXPECT_EQ("中文户名", Field(signedText, "body", "acname"));
  EXPECT_EQ("1", Field(signedText, "head", "sign"));
  const std::string signature = Field(signedText, "body", "signdata");
  ASSERT_FALSE(signature.empty());

  // The signature carries the value as a SignNode, in the GB18030 bytes the
  // server reads, with its XML escapes.
  std::string source;
  ASSERT_EQ(0, CmsVerify(signature, nullptr, source, msg));
  // The attached content is each value wrapped as <SignNode>, escaped ("&" becomes "&amp;") and
  // converted to GB18030.
  EXPECT_EQ("<SignNode>6222 0000&amp;1111</SignNode>", ky::FromGB18030(source));

  std::string answer;
  // SignVerify writes the signed value back into acno, resets sign to "0" and removes signdata.
  ASSERT_EQ(0, adapter->SignVerify(signedText, answer, msg)) << msg;
  EXPECT_EQ("6222 0000&1111", Field(answer, "body", "acno"));
  EXPECT_EQ("0", Field(answer, "head", "sign"));
  EXPECT_FALSE(Has(answer, "body", "signdata"));

  // Something that is no signature is refused, and nothing is handed on.
  const std::string forged = std::string(signedText).replace(signedText.find(signature), signature.size(),
                                                             Base64("not a signature"));
  EXPECT_EQ(-1, adapter->SignVerify(forged, answer, msg));
  EXPECT_EQ("签名数据格式错误", msg);
  EXPECT_EQ("", answer);
}

TEST_F(SecurityTest, DetachedRoundTripAndTampering) {
  // Sign mode 1 is detached: the fields stay in place, and the signature covers their GB18030
  // values in rule order with no separator.
  config->SetSecuSignMode(1);
  const TradeRule both{"200014", {{"body", "acno"}, {"body", "acname"}}};
  WriteRules({both}, {both});
  Init(*adapter);
  const std::string request = Request("200014", "62220000", "户名");
  std::string signedText, msg;
  ASSERT_EQ(0, adapter->Sign(request, signedText, msg)) << msg;
  EXPECT_EQ("62220000", Field(signedText, "body", "acno"));
  EXPECT_EQ("1", Field(signedText, "head", "sign"));
  const std::string signature = Field(signedText, "body", "signdata");
  std::string ignored;
  // Detached over the values joined without separator.
  const std::string joined = ky::ToGB18030("62220000户名");
  EXPECT_EQ(0, CmsVerify(signature, &joined, ignored, msg)) << msg;

  std::string answer;
  ASSERT_EQ(0, adapter->SignVerify(signedText, answer, msg)) << msg;
  EXPECT_EQ("62220000", Field(answer, "body", "acno"));
  EXPECT_EQ("0", Field(answer, "head", "sign"));
  EXPECT_FALSE(Has(answer, "body", "signdata"));

  TKyXMLDoc tampered(signedText);
  // Changing a covered field after signing makes the detached check report Refused.
  tampered.UpdateChildNodeText("body", "acno", "62229999");
  EXPECT_EQ(-1, adapter->SignVerify(tampered.GetXMLText(), answer, msg));
  EXPECT_EQ("签名验证失败", msg);
}

TEST_F(SecurityTest, WholeMessageWalkBothModes) {
  // Sign type 1 covers every leaf of the message instead of rule nodes, so no rules file is
  // needed.
  config->SetSecuSignType(1);
  const std::string request = Request("200014", "62220000", "户名");
  TKyXMLDoc original(request);
  std::vector<std::string> texts;
  for (TKyXMLNode leaf : adapter->GetXMLNodeText(original)) texts.push_back(ky::NodeText(leaf));
  // Twelve head fields without "sign", two body fields.
  ASSERT_EQ(13u, texts.size());
  // The leaves come in document order: the first is the head's tr_code and the last is the body's
  // acname.
  EXPECT_EQ("200014", texts[0]);
  EXPECT_EQ("户名", texts[12]);

  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    config->SetSecuSignMode(mode);
    TestSecurity security;
    Init(security); // no rules file needed for the walk
    std::string signedText, answer, msg;
    ASSERT_EQ(0, security.Sign(request, signedText, msg)) << msg;
    // Mode 0 empties every leaf, head included, while mode 1 leaves them all in place.
    EXPECT_EQ(mode == 0 ? "" : "200014", Field(signedText, "head", "tr_code"));
    EXPECT_EQ(mode == 0 ? "" : "62220000", Field(signedText, "body", "acno"));
    EXPECT_EQ("1", Field(signedText, "head", "sign"));

    ASSERT_EQ(0, security.SignVerify(signedText, answer, msg)) << msg;
    TKyXMLDoc verified(answer);
    std::vector<std::string> restored;
    for (TKyXMLNode leaf : security.GetXMLNodeText(verified)) restored.push_back(ky::NodeText(leaf));
    // After verification every leaf text equals the original, in the same order.
    EXPECT_EQ(texts, restored);
    EXPECT_EQ("0", Field(answer, "head", "sign"));
    EXPECT_FALSE(Has(answer, "body", "signdata"));

    // Every field is covered, the head as well as the body.
    TKyXMLDoc tampered(signedText);
    // user_no is a head field. In detached mode the change breaks the check, while in attached
    // mode the value carried in the signature replaces it.
    tampered.UpdateChildNodeText("head", "user_no", "intruder");
    if (mode == 1) {
      EXPECT_EQ(-1, security.SignVerify(tampered.GetXMLText(), answer, msg));
    } else {
      // Attached: the signed values win over what the message carries.
      ASSERT_EQ(0, security.SignVerify(tampered.GetXMLText(), answer, msg)) << msg;
      EXPECT_EQ(Field(request, "head", "user_no"), Field(answer, "head", "user_no"));
    }
  }
}

TEST_F(SecurityTest, SigningFailuresStopTheExchange) {
  // The rules for 200014 name a body/nosuch that does not exist. Those for 200015 ask for a second
  // acno (NodeNameIndex 1) where the request has one, and the request with an empty trade code has
  // no usable tr_code.
  WriteRules({{"200014", {{"body", "acno"}, {"body", "nosuch", 0, 0}}}, {"200015", {{"body", "acno", 0, 1}}}}, {});
  Init(*adapter);
  int calls = 0;
  adapter->Server = [&calls](const std::string& aRequest) {
    ++calls;
    return aRequest;
  };
  struct Case {
    std::string Request, Message;
  } cases[] = {
      {Request("200014"), "签名节点不存在, 路径: body, 路径序号: 0, 节点: nosuch, 节点序号: 0"},
      {Request("200015"), "签名节点不存在, 路径: body, 路径序号: 0, 节点: acno, 节点序号: 1"},
      {Request(""), "交易码节点不存在或值为空"},
  };
  for (const Case& c : cases) {
    std::string answer, msg;
    EXPECT_EQ(-1, adapter->SendAndRecv("h", 1, c.Request, answer, msg));
    EXPECT_EQ(c.Message, msg);
    EXPECT_EQ("", answer);
  }
  std::string out, msg;
  EXPECT_EQ(-1, adapter->Sign("<ap><head>", out, msg));
  EXPECT_EQ(0u, msg.rfind("数字签名出错, 详细信息: ", 0)) << msg;
  // Server never ran and Sent stayed empty, so each signing failure stopped before anything went
  // out.
  EXPECT_EQ(0, calls);
  EXPECT_TRUE(adapter->Sent.empty());
}

TEST_F(SecurityTest, AnswerVerificationFailures) {
  const TradeRule two{"200014", {{"body", "acno"}, {"body", "acname"}}};
  WriteRules({kAcnoRule, {"200016", {{"body", "acno"}}}}, {two, {"200016", {{"body", "missing"}}}});
  Init(*adapter);
  std::string signedText, answer, msg;

  // Marked signed with signdata holding only blanks, which counts as empty.
  TKyXMLDoc empty(Request("200014"));
  empty.UpdateChildNodeText("head", "sign", "1");
  empty.AppendChildNode("body", "signdata", "  ");
  EXPECT_EQ(-1, adapter->SignVerify(empty.GetXMLText(), answer, msg));
  EXPECT_EQ("签名数据为空", msg);

  ASSERT_EQ(0, adapter->Sign(Request("200014"), signedText, msg)) << msg;
  // The request for 200014 is signed over one node, but the SignVerify rule for it lists two, so
  // verification reports both counts.
  EXPECT_EQ(-1, adapter->SignVerify(signedText, answer, msg));
  EXPECT_EQ("签名节点数与验签配置节点数不一致, 签名节点数: 1, 验签配置节点数: 2", msg);

  ASSERT_EQ(0, adapter->Sign(Request("200016"), signedText, msg)) << msg;
  // The SignVerify rule for 200016 names body/missing, which the answer lacks.
  EXPECT_EQ(-1, adapter->SignVerify(signedText, answer, msg));
  EXPECT_EQ("签名原文节点不存在, 路径: body, 路径序号: 0, 节点: missing, 节点序号: 0", msg);

  EXPECT_EQ(-1, adapter->SignVerify("not xml", answer, msg));
  EXPECT_EQ(0u, msg.rfind("验证数字签名出错, 详细信息: ", 0)) << msg;
}

TEST_F(SecurityTest, RulesAreReadOncePerInitializeCycle) {
  WriteRules({kAcnoRule}, {kAcnoRule});
  Init(*adapter);
  // The rules file is removed while the adapter is still initialised, so the second Init keeps the
  // rules already read and 200014 is still signed.
  std::filesystem::remove(RulesFile());
  Init(*adapter); // still initialised: the rules stay
  std::string out, msg;
  ASSERT_EQ(0, adapter->Sign(Request("200014"), out, msg)) << msg;
  EXPECT_EQ("1", Field(out, "head", "sign"));

  std::string detail;
  ASSERT_EQ(0, adapter->Finalize(msg, detail));
  // After Finalize the next Init looks for the file again, finds none, and signing leaves the
  // request unchanged.
  Init(*adapter);
  const std::string request = Request("200014");
  ASSERT_EQ(0, adapter->Sign(request, out, msg)) << msg;
  EXPECT_EQ(request, out);
}

// --- the callers -------------------------------------------------------------

TEST_F(SecurityTest, TradeExchangeGoesThroughTheAdapter) {
  WriteRules({kAcnoRule}, {kAcnoRule});
  config->SetSecuEnabled(true);
  config->SetServerHost("bank.example");
  config->SetTradePort(30111);
  // The raw pointer is taken before ownership moves to ReplaceSecurity, so the test can still read
  // the adapter's fields.
  TestSecurity* security = adapter.get();
  ky::ReplaceSecurity(std::move(adapter));
  std::string answer, msg;
  ASSERT_EQ(0, KySendAndRecv(Request("200014", "62220000"), answer, msg)) << msg;
  EXPECT_EQ("bank.example", security->Host);
  EXPECT_EQ(30111, security->Port);
  ASSERT_EQ(1u, security->Sent.size());
  EXPECT_EQ("", Field(security->Sent[0], "body", "acno"));
  EXPECT_EQ("62220000", Field(answer, "body", "acno"));

  // After Finalize, the next KySendAndRecv initialises the adapter again, which now fails. The
  // caller joins message and detail with "\r\n".
  security->FailInitialize = "加载安全库出错！";
  std::string detail;
  ASSERT_EQ(0, security->Finalize(msg, detail));
  EXPECT_EQ(-1, KySendAndRecv(Request("200014"), answer, msg));
  EXPECT_EQ("加载安全库出错！\r\n库文件: test", msg);
  EXPECT_EQ("", answer);
}

TEST_F(SecurityTest, FileTransfersSetTheProgressHandlerForOneCall) {
  config->SetSecuEnabled(true);
  config->SetFilePort(30120);
  config->SetUpgradeSecuEnabled(true);
  config->SetUpgradeHost("upgrade.example");
  config->SetUpgradePort(30130);
  TestSecurity* security = adapter.get();
  ky::ReplaceSecurity(std::move(adapter));
  WriteFile(dir / "a.bin", "a");
  int progress = 0;
  auto handler = [&progress](std::int64_t, std::int64_t) { ++progress; };
  std::string msg;

  // The handler is installed only for the duration of the call. The adapter saw it during the
  // transfer, invoked it once, and it was removed afterwards.
  ASSERT_EQ(0, KySendFile("C/a.bin", (dir / "a.bin").string(), msg, handler)) << msg;
  EXPECT_EQ("127.0.0.1", security->Host);
  EXPECT_EQ(30120, security->Port);
  EXPECT_TRUE(security->HandlerDuringTransfer);
  EXPECT_EQ(1, progress);
  EXPECT_FALSE(security->GetOnFileProcess());

  // No handler is passed here, yet one is present during the transfer, and the upgrade host and
  // port are used instead of the file port.
  ASSERT_EQ(0, KyRecvUpgradeFile("U/v.xml", (dir / "v.xml").string(), msg)) << msg;
  EXPECT_EQ("upgrade.example", security->Host);
  EXPECT_EQ(30130, security->Port);
  EXPECT_TRUE(security->HandlerDuringTransfer); // the default handler
  EXPECT_FALSE(security->GetOnFileProcess());

  // Port 1 makes the adapter fail, and the handler is removed even then.
  config->SetFilePort(1); // the adapter fails this one
  EXPECT_EQ(-1, KyRecvFile("C/a.bin", (dir / "b.bin").string(), msg, handler));
  EXPECT_EQ("传输失败", msg);
  EXPECT_FALSE(security->GetOnFileProcess());
}

} // namespace
