// The four secure channels end to end against the real KyBankSim program:
// for each SecuOption "ProviderKind" the bank writes the matching
// installation (--init --provider-kind K) and serves it (BiSafe kinds on
// its TLS ports, Koal kinds on the plain ports with signatures required,
// kind 1 signing at the bank's signing server), and the client library logs
// in, queries a table and moves files through the channel, with attached
// and detached signatures checked both ways, and meets the failures of a
// secure login.
#include "KyBankSimCA.h"
#include "KyCommTestSupport.h"
#include "KyEnvelope.h"
#include "KyFileTransfer.h"
#include "KyLoginExchange.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// The vendor stand-ins keep their state per load of the library; the
// channels unload them at Finalize. That is the libraries' business.
extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace fs = std::filesystem;

namespace {

constexpr char kCorpA[] = "10000000000000000001";
constexpr char kPassword[] = "Ky123456";          // the seeded users' login password
constexpr char kCertPassword[] = "s3cret-pin";    // the certificate's, set at --init
constexpr const char* kVendorDir[] = {"BiSafe", "Koal", "Koal", "BiSafe"};

using kytest::ReadFile;
using kytest::WriteFile;

int RunCommand(const std::string& aCommand) {
  const int status = std::system(aCommand.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One KyBankSim process with its trace (--verbose) in a file.
class Bank : public kytest::BankProcess {
public:
  Bank(const std::string& aData, const fs::path& aTrace, std::vector<std::string> aArgs)
      : BankProcess(KY_BANKSIM, aData, Verbose(std::move(aArgs)), aTrace.string()), FTrace(aTrace) {}
  int Get(const char* aName) const { return Port(aName); }
  // Requests the bank has answered so far.
  int Requests() const {
    const std::string trace = ReadFile(FTrace);
    int n = 0;
    for (std::size_t at = trace.find("tr_code="); at != std::string::npos; at = trace.find("tr_code=", at + 1)) ++n;
    return n;
  }

private:
  static std::vector<std::string> Verbose(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), "--verbose");
    return aArgs;
  }
  fs::path FTrace;
};

class SecureKinds : public ::testing::TestWithParam<int> {
protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("ky_secure_kinds_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // The library's process-wide objects, once, over a plain installation;
    // each test points them at its own.
    ASSERT_EQ(0, RunCommand(std::string(KY_BANKSIM) + " --data '" + (root / "first-bank").string() + "' --home '" +
                            (root / "first").string() + "' --init --port-base 30010 > /dev/null 2>&1"));
    ::setenv("KY_HOME", (root / "first").c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(0, KySysInit(error)) << error;
    savedConfig = gKySysConfig;
    savedAppPath = gAppPath;
  }
  static void TearDownTestSuite() {
    gKySysConfig = savedConfig;
    gAppPath = savedAppPath;
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    fs::remove_all(root);
  }

  void SetUp() override {
    kind = GetParam();
    static int counter = 0;
    base = root / ("kind" + std::to_string(kind) + "-" + std::to_string(++counter));
    fs::remove_all(base);
    fs::create_directories(base);
    data = (base / "bank").string();
  }

  void TearDown() override {
    std::string msg, detail;
    if (gKySysConfig != savedConfig) {
      try {
        KySecurity()->Finalize(msg, detail);
      } catch (...) {
      }
      KySecurityFree();
    }
    gKySysConfig = savedConfig;
    gAppPath = savedAppPath;
    config.reset();
  }

  // Writes an installation for this kind into aHome (real port numbers,
  // replaced by the running bank's below).
  void Init(const fs::path& aHome, int aCertType) {
    const std::string command = std::string(KY_BANKSIM) + " --data '" + data + "' --home '" + aHome.string() +
                                "' --init --port-base 30010 --secure-port-base 30110 --provider-kind " +
                                std::to_string(kind) + " --cert-type " + std::to_string(aCertType) +
                                " --cert-password " + kCertPassword + " > '" + (base / "init.log").string() + "' 2>&1";
    ASSERT_EQ(0, RunCommand(command)) << ReadFile(base / "init.log");
  }

  // Makes aHome the installation in use, its ports those of aBank.
  void Use(const fs::path& aHome, const Bank& aBank) {
    std::string msg, detail;
    if (gKySysConfig != savedConfig) {
      KySecurity()->Finalize(msg, detail);
      KySecurityFree();
    }
    gAppPath = aHome.string() + "/";
    config = std::make_unique<TKySysConfig>();
    ASSERT_EQ(0, config->LoadFromFile(msg)) << msg;
    gKySysConfig = config.get();
    ASSERT_EQ(kind, config->GetSecuProviderKind());
    const bool koal = kind == 1 || kind == 2;
    config->SetTradePort(aBank.Get(koal ? "trade" : "secure-trade"));
    config->SetFilePort(aBank.Get(koal ? "file" : "secure-file"));
    if (kind == 1) {
      EXPECT_EQ(30040, config->GetSecuSignPort());
      config->SetSecuSignPort(aBank.Get("sign"));
    }
    config->SetTimeout(10);
    config->SetRegBankCnName("测试银行");
    ASSERT_NE(0, config->GetTradePort()) << aBank.Line();
  }

  // The console's certificate steps; the first key or the certificate file.
  int CertLogin(const std::string& aPassword, std::string& aMsg, std::string& aDetail, std::size_t aToken = 0) {
    TKySecurity* s = KySecurity();
    if (s->Initialize(aMsg, aDetail) != 0) return -1;
    TTokenInfoList tokens;
    if (s->GetTokenInfo(tokens, aMsg, aDetail) != 0) return -1;
    if (tokens.size() <= aToken) return -2;
    s->SetCertPassword(aPassword);
    if (s->ImportCertInfo(tokens[aToken], aMsg, aDetail) != 0) return -1;
    return s->GetUserCertInfo(aMsg, aDetail);
  }

  int Login(std::string& aMsg, std::string& aDetail) {
    ky::LoginRequest login;
    login.UserCode = "0001";
    login.Password = kPassword;
    login.KeySerialNo = KySecurity()->TokenInfo().KeySerialNo;
    std::unique_ptr<TKyXMLDoc> doc;
    const int rc = ky::UserLoginExchange(doc, login, aMsg, aDetail);
    if (rc == 0) {
      EXPECT_EQ("0", doc->GetChildNodeText("head", "succ_flag")) << doc->GetXMLText();
      EXPECT_EQ("0", doc->GetChildNodeText("head", "sign"));
      EXPECT_FALSE(doc->GetChildNodeText("body", "user_name").empty());
    }
    return rc;
  }

  // Trade 200014 signs "acno" and "cur_code": the bank finds the account
  // only when it takes them back from the signature.
  int Query(std::string& aMsg, std::string& aDetail, bool aWithCurCode = true) {
    gKySysConfig->SetUserCode("0001");
    gKySysConfig->SetCorpCode(kCorpA);
    std::unique_ptr<TKyXMLDoc> doc;
    if (KyInitXMLHead(doc, aMsg) != 0) return -1;
    doc->UpdateChildNodeText("head", "tr_code", "200014");
    doc->AppendChildNode("body", "corp_list", "");
    doc->AppendChildNode("body", "acno", "310001000100001");
    doc->AppendChildNode("body", "acname", "");
    if (aWithCurCode) doc->AppendChildNode("body", "cur_code", "01");
    doc->AppendChildNode("body", "op_flag", "1");
    std::unique_ptr<TKyStrQuery> query;
    const int rc = KySubmitTrade(doc, query, aMsg, aDetail, nullptr, true, nullptr, nullptr);
    if (rc == 0) {
      EXPECT_EQ(1, query->RecordCount());
      EXPECT_EQ("310001000100001", query->GetFieldValue("acno"));
    }
    return rc;
  }

  int kind = 0;
  fs::path base;
  std::string data;
  std::unique_ptr<TKySysConfig> config;
  static inline fs::path root;
  static inline TKySysConfig* savedConfig = nullptr;
  static inline std::string savedAppPath;
};

// Signed exchanges both ways in both modes, files, and the refusals that
// stop a request before it leaves.
TEST_P(SecureKinds, SignedExchangesFilesAndRefusals) {
  const fs::path home = base / "home";
  Init(home, 0);
  if (HasFatalFailure()) return;
  const bool koal = kind == 1 || kind == 2;
  EXPECT_EQ(koal, fs::exists(home / "Security/Koal/sslclient.so"));
  EXPECT_EQ(kind == 2, fs::exists(home / "Security/Koal/kii_czb_sign.so"));
  // The Koal signing server's channel checks detached answers only.
  Bank bank(data, base / "bank.log",
            kind == 1 ? std::vector<std::string>{"--require-signed", "--answer-sign", "detached-only"}
                      : std::vector<std::string>{"--require-signed"});
  Use(home, bank);
  if (HasFatalFailure()) return;
  std::string msg, detail;
  ASSERT_EQ(0, CertLogin(kCertPassword, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ(kCorpA, KySecurity()->UserCertInfo().CorpCode);

  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "attached" : "detached");
    gKySysConfig->SetSecuSignMode(mode);
    if (kind == 1 && mode == 0) {
      // In attached mode the channel cannot verify a signed answer at all,
      // whichever way the bank signs it: only an unsigned answer passes.
      for (const char* answers : {"auto", "detached-only"}) {
        SCOPED_TRACE(answers);
        Bank signing(data, base / (std::string(answers) + ".log"), {"--require-signed", "--answer-sign", answers});
        gKySysConfig->SetTradePort(signing.Get("trade"));
        EXPECT_EQ(-1, Login(msg, detail));
        EXPECT_NE(std::string::npos, (msg + detail).find("安全接口不支持签名验证")) << msg << "\n" << detail;
        EXPECT_EQ(1, signing.Requests()) << "the signed request was taken";
      }
      Bank unsigned_(data, base / "off.log", {"--require-signed", "--answer-sign", "off"});
      gKySysConfig->SetTradePort(unsigned_.Get("trade"));
      EXPECT_EQ(0, Login(msg, detail)) << msg << "\n" << detail;
      EXPECT_EQ(0, Query(msg, detail)) << msg << "\n" << detail;
      gKySysConfig->SetTradePort(bank.Get("trade"));
      continue;
    }
    ASSERT_EQ(0, Login(msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(0, Query(msg, detail)) << msg << "\n" << detail;
  }

  // Files go as they are.
  const std::string content(150000, 'k');
  WriteFile(base / "up.bin", content);
  const std::string remote = std::string(kCorpA) + "/kinds-" + std::to_string(kind) + ".bin";
  ASSERT_EQ(0, KySendFile(remote, (base / "up.bin").string(), msg)) << msg;
  ASSERT_EQ(0, KyRecvFile(remote, (base / "down.bin").string(), msg)) << msg;
  EXPECT_EQ(content, ReadFile(base / "down.bin"));

  // The bank refuses an unsigned request of a signed trade (so the
  // exchanges above were signed).
  {
    const bool secu = gKySysConfig->GetSecuEnabled();
    gKySysConfig->SetSecuEnabled(false);
    gKySysConfig->SetTradePort(bank.Get("trade"));
    std::string answer;
    ASSERT_EQ(0, KySendAndRecv("<ap><head><tr_code>200014</tr_code><vela_corp_no>" + std::string(kCorpA) +
                                   "</vela_corp_no><user_no>0001</user_no><sign>0</sign></head><body><acno/>"
                                   "<cur_code/></body></ap>",
                               answer, msg))
        << msg;
    TKyXMLDoc doc(answer);
    EXPECT_EQ("请求报文未签名", doc.GetChildNodeText("head", "ret_info"));
    gKySysConfig->SetSecuEnabled(secu);
    gKySysConfig->SetTradePort(bank.Get(koal ? "trade" : "secure-trade"));
  }

  // An element a rule names, missing from the request: nothing is sent.
  const int before = bank.Requests();
  EXPECT_EQ(-1, Query(msg, detail, false));
  EXPECT_NE(std::string::npos,
            (msg + detail).find("签名节点不存在, 路径: body, 路径序号: 0, 节点: cur_code, 节点序号: 0"))
      << msg << "\n" << detail;
  EXPECT_EQ(before, bank.Requests());

  // An answer claiming a signature without one.
  {
    Bank faulty(data, base / "faulty.log", {"--fault-trade", "empty-signdata"});
    gKySysConfig->SetTradePort(faulty.Get(koal ? "trade" : "secure-trade"));
    EXPECT_EQ(-1, Login(msg, detail));
    EXPECT_NE(std::string::npos, (msg + detail).find("签名数据为空")) << msg << "\n" << detail;
    gKySysConfig->SetTradePort(bank.Get(koal ? "trade" : "secure-trade"));
  }

  // The Koal channels check answers against the configured root
  // certificate: a root that does not vouch for the bank's signer refuses
  // them (the BiSafe channels check against the root they imported).
  if (koal) {
    const fs::path rootCert = home / "Config/Cert/RootCert/root.pem";
    const std::string saved = ReadFile(rootCert);
    const kysim::CAFiles other = kysim::CreateTestCA((base / "other-ca").string(), "Other CA");
    gKySysConfig->SetSecuSignMode(1);
    WriteFile(rootCert, ReadFile(other.CertFile));
    EXPECT_EQ(-1, Query(msg, detail));
    EXPECT_NE(std::string::npos, (msg + detail).find("Detach签名验证出错, 返回值: -1")) << msg << "\n" << detail;
    WriteFile(rootCert, saved);
    EXPECT_EQ(0, Query(msg, detail)) << msg << "\n" << detail;
  }
}

TEST_P(SecureKinds, CertificateFailures) {
  const fs::path home = base / "home";
  Init(home, 0);
  if (HasFatalFailure()) return;
  Bank bank(data, base / "bank.log", {});
  Use(home, bank);
  if (HasFatalFailure()) return;
  std::string msg, detail;
  EXPECT_EQ(-1, CertLogin("wrong-password", msg, detail));
  EXPECT_EQ("导入用户证书出错！", msg);

  // An expired certificate of the bank's own CA.
  const std::string certFile = home.string() + "/Config/Cert/UserCert/0001.p12";
  const std::string saved = ReadFile(certFile);
  kysim::IssueUserToken({data + "/ca/ca.pem", data + "/ca/ca.key"},
                        {"00000000000000000000", kCorpA, "0001", "", -2 * 86400, -86400, false}, certFile,
                        kCertPassword);
  EXPECT_EQ(-1, CertLogin(kCertPassword, msg, detail));
  EXPECT_EQ("证书未生效或已过期，请联系测试银行进行证书更新！", msg);
  WriteFile(certFile, saved);

  // A missing security library: nothing reaches the bank.
  KySecurity()->Finalize(msg, detail);
  const fs::path library = home / "Security" / kVendorDir[kind] / "sslclient.so";
  fs::rename(library, base / "moved.so");
  const int before = bank.Requests();
  EXPECT_EQ(-1, Login(msg, detail));
  EXPECT_NE(std::string::npos, (msg + detail).find("安全库文件不存在！")) << msg << "\n" << detail;
  fs::rename(base / "moved.so", library);
  if (kind == 2) {
    const fs::path signLib = home / "Security/Koal/kii_czb_sign.so";
    fs::rename(signLib, base / "moved.so");
    EXPECT_EQ(-1, Login(msg, detail));
    EXPECT_NE(std::string::npos, (msg + detail).find("签名库文件不存在！")) << msg << "\n" << detail;
    fs::rename(base / "moved.so", signLib);
  }
  EXPECT_EQ(before, bank.Requests());
  EXPECT_EQ(0, CertLogin(kCertPassword, msg, detail)) << msg << "\n" << detail;
}

// One soft USB key per user: a wrong PIN, then the key pulled out between
// the list and the import.
TEST_P(SecureKinds, UsbKeys) {
  const fs::path home = base / "keys";
  Init(home, 1);
  if (HasFatalFailure()) return;
  Bank bank(data, base / "bank.log",
            kind == 1 ? std::vector<std::string>{"--answer-sign", "detached-only"} : std::vector<std::string>{});
  Use(home, bank);
  if (HasFatalFailure()) return;
  std::string msg, detail;
  EXPECT_EQ(-1, CertLogin("0000", msg, detail));
  EXPECT_EQ("校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！", msg);
  ASSERT_EQ(0, CertLogin(kCertPassword, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("0001", KySecurity()->UserCertInfo().UserCode);
  gKySysConfig->SetSecuSignMode(1);
  ASSERT_EQ(0, Login(msg, detail)) << msg << "\n" << detail;

  TKySecurity* s = KySecurity();
  TTokenInfoList tokens;
  ASSERT_EQ(0, s->GetTokenInfo(tokens, msg, detail)) << msg;
  ASSERT_FALSE(tokens.empty());
  fs::remove_all(home / "Security" / kVendorDir[kind] / "tokens" / "1");
  EXPECT_EQ(-1, s->ImportCertInfo(tokens[0], msg, detail));
  EXPECT_EQ(tokens[0].TokenLabel + "的USBKey设备已被移除，请重新插入后重试！", msg);
}

INSTANTIATE_TEST_SUITE_P(ProviderKind, SecureKinds, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& aInfo) { return std::to_string(aInfo.param); });

} // namespace
