// The secure channel against the real KyBankSim program: a BiSafe
// installation written by the bank (--init --secure-port-base), the bank
// serving its TLS ports, and the console's certificate steps, a signed
// login and a signed account query through the client library.
#include "KyCommTestSupport.h"
#include "KyEnvelope.h"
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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The BiSafe stand-in keeps a state object per load of the library; the
// channel unloads it at Finalize. That is the library's business.
extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace fs = std::filesystem;

namespace {

constexpr char kCorpA[] = "10000000000000000001";
constexpr char kPassword[] = "Ky123456";  // the seeded users' login password
constexpr char kCertPassword[] = "s3cret-pin"; // the certificate's, set at --init

using kytest::ReadFile;

class SecureE2E : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("ky_secure_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    home = root / "home";
    data = (root / "bank").string();

    // Real port numbers for the installation; replaced below by the
    // ephemeral ones the bank gets.
    const std::string init = std::string(KY_BANKSIM) + " --data " + data + " --home " + home.string() +
                             " --init --port-base 30010 --secure-port-base 30110 --cert-password " + kCertPassword +
                             " > " + (root / "init.log").string() + " 2>&1";
    ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init.log");

    bank = std::make_unique<kytest::BankProcess>(KY_BANKSIM, data);
    plainTrade = bank->Port("trade");
    secureTrade = bank->Port("secure-trade");
    secureFile = bank->Port("secure-file");
    ASSERT_GT(secureTrade, 0) << "KyBankSim did not report its secure ports";

    ::setenv("KY_HOME", home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(0, KySysInit(error)) << error;
    gKySysConfig->SetTradePort(secureTrade);
    gKySysConfig->SetFilePort(secureFile);
    gKySysConfig->SetTimeout(10);
    ASSERT_EQ(0, gKySysConfig->SaveToFile(error)) << error;
  }

  static void TearDownTestSuite() {
    std::string msg, detail;
    KySecurity()->Finalize(msg, detail);
    KySecurityFree();
    bank.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    fs::remove_all(root);
  }

  static inline fs::path root, home;
  static inline std::string data;
  static inline std::unique_ptr<kytest::BankProcess> bank;
  static inline int plainTrade = 0, secureTrade = 0, secureFile = 0;
};

TEST_F(SecureE2E, InstallationIsSecure) {
  TKySysConfig& config = *gKySysConfig;
  EXPECT_TRUE(config.GetSecuEnabled());
  EXPECT_EQ(0, config.GetSecuProviderKind());
  EXPECT_EQ(0, config.GetSecuCertType());
  EXPECT_EQ("root.pem", config.GetSecuRootCertFileName());
  EXPECT_EQ("0001.p12", config.GetSecuUserCertFileName());
  // The installation trusts the bank's own CA.
  EXPECT_EQ(ReadFile(fs::path(data) / "ca" / "ca.pem"), ReadFile(home / "Config" / "Cert" / "RootCert" / "root.pem"));
  for (const char* f : {"Security/BiSafe/sslclient.so", "Security/BiSafe/keycheck.so", "Plugin/KySecuCert.so"})
    EXPECT_TRUE(fs::exists(home / f)) << f;
  // The rules file is stored encrypted: no rule text in the clear.
  const std::string rules = ReadFile(home / "Config" / "KySecurity.xml");
  ASSERT_FALSE(rules.empty());
  EXPECT_EQ(std::string::npos, rules.find("TradeCode"));
}

// The console's order at login: certificate, then the signed exchanges.
TEST_F(SecureE2E, CertificateLoginAndSignedQuery) {
  TKySecurity* security = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, security->Initialize(msg, detail)) << msg << "\n" << detail;
  EXPECT_TRUE(security->GetSecurityDocLoaded());
  TTokenInfoList tokens;
  ASSERT_EQ(0, security->GetTokenInfo(tokens, msg, detail)) << msg << "\n" << detail;
  ASSERT_EQ(1u, tokens.size());

  // The login password is not the certificate's.
  security->SetCertPassword(kPassword);
  EXPECT_NE(0, security->ImportCertInfo(tokens[0], msg, detail));
  security->SetCertPassword(kCertPassword);
  ASSERT_EQ(0, security->ImportCertInfo(tokens[0], msg, detail)) << msg << "\n" << detail;
  ASSERT_EQ(0, security->GetUserCertInfo(msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ(kCorpA, security->UserCertInfo().CorpCode);
  EXPECT_EQ("0001", security->UserCertInfo().UserCode);

  ky::LoginRequest login;
  login.UserCode = "0001";
  login.Password = kPassword;
  login.KeySerialNo = tokens[0].KeySerialNo;
  std::unique_ptr<TKyXMLDoc> doc;
  ASSERT_EQ(0, ky::UserLoginExchange(doc, login, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("", ky::LoginPasswordRefusal(*doc, "0001"));
  EXPECT_EQ("0", doc->GetChildNodeText("head", "succ_flag"));
  EXPECT_EQ("0", doc->GetChildNodeText("head", "sign"));
  EXPECT_FALSE(doc->GetChildNodeText("body", "user_name").empty());

  // A wrong password still reaches the bank's verdict: the signed (and so
  // emptied) "passwd" is restored from the signature before it is checked.
  login.UserCode = "0002";
  login.Password = "wrong-password";
  ASSERT_EQ(0, ky::UserLoginExchange(doc, login, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("用户密码错误，您还有4次机会重新输入！", ky::LoginPasswordRefusal(*doc, "0002"));

  // Trade 200014 signs "acno" and "cur_code": the bank only finds the account
  // when it takes them back from the signature.
  gKySysConfig->SetUserCode("0001");
  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "200014");
  doc->AppendChildNode("body", "corp_list", "");
  doc->AppendChildNode("body", "acno", "310001000100001");
  doc->AppendChildNode("body", "acname", "");
  doc->AppendChildNode("body", "cur_code", "01");
  doc->AppendChildNode("body", "op_flag", "1");
  std::unique_ptr<TKyStrQuery> query;
  ASSERT_EQ(0, KySubmitTrade(doc, query, msg, detail, nullptr, true, nullptr, nullptr)) << msg << "\n" << detail;
  ASSERT_EQ(1, query->RecordCount());
  EXPECT_EQ("310001000100001", query->GetFieldValue("acno"));
}

struct KyctlRun {
  int Exit = -1;
  std::string Out, Err;
};

KyctlRun Kyctl(const fs::path& aRoot, const std::string& aArgs, const std::string& aInput) {
  {
    std::ofstream in(aRoot / "stdin.txt", std::ios::binary | std::ios::trunc);
    in << aInput;
  }
  const std::string command = std::string(KY_KYCTL) + " " + aArgs + " < " + (aRoot / "stdin.txt").string() + " > " +
                              (aRoot / "stdout.txt").string() + " 2> " + (aRoot / "stderr.txt").string();
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(aRoot / "stdout.txt"),
          ReadFile(aRoot / "stderr.txt")};
}

// kyctl asks for the certificate password after the login password.
TEST_F(SecureE2E, KyctlLogin) {
  KyctlRun run = Kyctl(root, "login 0001", std::string(kPassword) + "\n" + kCertPassword + "\n");
  EXPECT_EQ(0, run.Exit) << run.Out << run.Err;
  EXPECT_NE(std::string::npos, run.Out.find("head/succ_flag = 0")) << run.Out;

  run = Kyctl(root, "login 0001", std::string(kPassword) + "\nwrong\n");
  EXPECT_EQ(1, run.Exit) << run.Out << run.Err;
  EXPECT_EQ(std::string::npos, run.Out.find("succ_flag")) << run.Out;

  // The certificate is 0001's: another user cannot log in with it.
  run = Kyctl(root, "login 0002", std::string(kPassword) + "\n" + kCertPassword + "\n");
  EXPECT_EQ(1, run.Exit) << run.Out << run.Err;
  EXPECT_NE(std::string::npos, run.Err.find("证书用户与登录用户不一致！")) << run.Err;
}

// File transfers and a raw request go over the secure channel as the
// console's do: kyctl opens the installation's certificate first, with its
// password from the terminal or the first line of stdin.
TEST_F(SecureE2E, KyctlPutGetAndSend) {
  const std::string up = (root / "up.bin").string();
  const std::string down = (root / "down.bin").string();
  const std::string payload = kytest::RandomBytes(150000, 11);
  kytest::WriteFile(up, payload);
  const std::string remote = KyGetRemotePath() + "kyctl_put.bin";
  const std::string password = std::string(kCertPassword) + "\n";

  KyctlRun run = Kyctl(root, "put " + up + " " + remote, password);
  ASSERT_EQ(0, run.Exit) << run.Out << run.Err;
  EXPECT_EQ(payload, ReadFile(fs::path(data) / "Files" / remote));
  run = Kyctl(root, "get " + remote + " " + down, password);
  ASSERT_EQ(0, run.Exit) << run.Out << run.Err;
  EXPECT_TRUE(ReadFile(down) == payload);

  // Trade 200014 signs "acno" and "cur_code": the bank finds the account only
  // in a signed request, and only for a user who has logged in.
  run = Kyctl(root, "login 0001", std::string(kPassword) + "\n" + kCertPassword + "\n");
  ASSERT_EQ(0, run.Exit) << run.Out << run.Err;
  kytest::WriteFile(root / "request.xml",
                    "<?xml version=\"1.0\" encoding=\"gb2312\"?><ap><head><tr_code>200014</tr_code><vela_corp_no>" +
                        std::string(kCorpA) +
                        "</vela_corp_no><user_no>0001</user_no></head><body><corp_list/><acno>310001000100001</acno>"
                        "<acname/><cur_code>01</cur_code><op_flag>1</op_flag></body></ap>");
  run = Kyctl(root, "send " + (root / "request.xml").string(), password);
  ASSERT_EQ(0, run.Exit) << run.Out << run.Err;
  EXPECT_NE(std::string::npos, run.Out.find("310001000100001|")) << run.Out;

  // A wrong certificate password stops before anything is sent.
  fs::remove(down);
  run = Kyctl(root, "get " + remote + " " + down, "wrong\n");
  EXPECT_EQ(1, run.Exit) << run.Out << run.Err;
  EXPECT_NE(std::string::npos, run.Err.find("导入用户证书出错！")) << run.Err;
  EXPECT_FALSE(fs::exists(down));
}

// A second installation with one soft key per user of the corporation
// (pointing straight at the running bank's secure trade port): kyctl finds
// the key of the user logging in.
TEST_F(SecureE2E, KyctlLoginWithSoftKeys) {
  const fs::path keysHome = root / "keys";
  const std::string init = std::string(KY_BANKSIM) + " --data " + data + " --home " + keysHome.string() +
                           " --init --port-base 30010 --secure-port-base " + std::to_string(secureTrade) +
                           " --cert-type 1 --cert-password " + kCertPassword + " > " + (root / "init1.log").string() +
                           " 2>&1";
  ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init1.log");
  const fs::path tokens = keysHome / "Security" / "BiSafe" / "tokens";
  EXPECT_TRUE(fs::exists(tokens / "1" / "token.p12"));
  EXPECT_FALSE(fs::exists(keysHome / "Config" / "Cert" / "UserCert" / "0001.p12"));

  {
    std::ofstream in(root / "stdin1.txt", std::ios::binary | std::ios::trunc);
    in << kPassword << "\n" << kCertPassword << "\n";
  }
  const std::string command = "env KY_HOME=" + keysHome.string() + " " + KY_KYCTL + " login 0002 < " +
                              (root / "stdin1.txt").string() + " > " + (root / "out1.txt").string() + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root / "out1.txt");
  EXPECT_NE(std::string::npos, ReadFile(root / "out1.txt").find("head/succ_flag = 0")) << ReadFile(root / "out1.txt");
}

TEST_F(SecureE2E, BadSignatureIsRefused) {
  // Straight to the bank, past the client's signing: a request claiming a
  // signature that is not one.
  const std::string base = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ap><head><tr_code>200014</tr_code>"
                           "<vela_corp_no>" + std::string(kCorpA) + "</vela_corp_no><user_no>0001</user_no><sign>1</sign></head>"
                           "<body><acno></acno><cur_code></cur_code><op_flag>1</op_flag>";
  struct Case {
    const char* Name;
    std::string Request;
  } cases[] = {
      {"not base64", base + "<signdata>@@@@</signdata></body></ap>"},
      {"not CMS", base + "<signdata>AAAAAAAA</signdata></body></ap>"},
      {"empty", base + "<signdata></signdata></body></ap>"},
  };
  gKySysConfig->SetSecuEnabled(false);
  gKySysConfig->SetTradePort(plainTrade);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string answer, error;
    ASSERT_EQ(0, KySendAndRecv(c.Request, answer, error)) << error;
    TKyXMLDoc doc(answer);
    EXPECT_EQ("1", doc.GetChildNodeText("head", "succ_flag"));
    EXPECT_EQ("9997", doc.GetChildNodeText("head", "ret_code"));
    EXPECT_EQ("请求报文签名验证失败", doc.GetChildNodeText("head", "ret_info"));
  }
  gKySysConfig->SetSecuEnabled(true);
  gKySysConfig->SetTradePort(secureTrade);
}

} // namespace
