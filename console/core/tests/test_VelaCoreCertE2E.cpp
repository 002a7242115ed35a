// The certificate checks against the real KyBankSim program: a secure
// installation (soft USB keys, one per user) written by the bank, its
// certificate service reached over the secure channel.
#include "KyCertValidity.h"
#include "KyNetworkCheck.h"

#include "KySecurityInterface.h"
#include "VelaCoreTestSupport.h"

// Runs the certificate checks end to end against a KyBankSim child process whose secure
// installation is written once by its --init run, with the bank started on the accounting date
// 20300105. SetUpTestSuite starts the bank and loads the installation into gKySysConfig. SetUp
// points the certificate server list and the update host and port at the bank's reported
// certificate port for every test. UseKey reopens the security module and imports one user's key
// before a test's calls. TearDownTestSuite finalizes the security module before the bank and the
// installation go away. The LSan suppression hides leak reports whose stack runs through
// TKyBiSafe::BiSafe_Initialize.
extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace {

using namespace velatest;
using namespace std::chrono;

constexpr char kPin[] = "key-pin-1";
constexpr char kHost[] = "127.0.0.1";

class CertE2E : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The pid in the directory name keeps concurrent runs apart, and remove_all clears anything an
    // earlier run left under the same name.
    root = fs::temp_directory_path() / ("vela_cert_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    home = root / "home";
    const std::string data = (root / "bank").string();
    // Both output streams go to init.log, which the assertion prints if the command exits nonzero.
    // kPin becomes the certificate password here and is the one UseKey later hands to
    // SetCertPassword.
    const std::string init = std::string(KY_BANKSIM) + " --data " + data + " --home " + home.string() +
                             " --init --port-base 30010 --secure-port-base 30110 --cert-type 1 --cert-password " +
                             kPin + " > " + (root / "init.log").string() + " 2>&1";
    ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init.log");
    // The bank's accounting date lies years ahead: its date decides.
    bank = std::make_unique<kytest::BankProcess>(KY_BANKSIM, data, std::vector<std::string>{"--acdt", "20300105"});
    certPort = bank->Port("secure-cert");
    // A port of 0 or less means the bank never reported its secure certificate service, and every
    // test would need it.
    ASSERT_GT(certPort, 0) << "KyBankSim did not report its certificate port";

    std::string error;
    ASSERT_EQ(0, velatest::LoadInstallation(home, error)) << error;
    TKySysConfig& config = *gKySysConfig;
    config.SetSecuProviderKind(3);
    config.SetTradePort(bank->Port("secure-trade"));
    config.SetFilePort(bank->Port("secure-file"));
    config.SetTimeout(10);
  }

  static void TearDownTestSuite() {
    std::string msg, detail;
    // The security module is finalized first, while the bank and the loaded installation are still
    // there.
    KySecurity()->Finalize(msg, detail);
    KySecurityFree();
    bank.reset();
    velatest::UnloadInstallation();
    fs::remove_all(root);
  }

  void SetUp() override {
    gKySysConfig->SetSecuCertServerList({{"证书服务", kHost, certPort}});
    gKySysConfig->SetSecuCertUpdateHost(kHost);
    gKySysConfig->SetSecuCertUpdatePort(certPort);
  }

  // Opens the key of user aIndex (1-based, in the order of the user codes),
  // as the login does once a user is chosen.
  static void UseKey(int aIndex, const std::string& aUser) {
    TKySecurity* s = KySecurity();
    std::string msg, detail;
    ASSERT_EQ(0, s->Finalize(msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(0, s->Initialize(msg, detail)) << msg << "\n" << detail;
    TTokenInfoList tokens;
    ASSERT_EQ(0, s->GetTokenInfo(tokens, msg, detail)) << msg << "\n" << detail;
    // aIndex is 1-based, so it is read at aIndex - 1 and must lie between 1 and the token count.
    ASSERT_LE(aIndex, static_cast<int>(tokens.size()));
    // The PIN is set before the import that opens the key.
    s->SetCertPassword(kPin);
    ASSERT_EQ(0, s->ImportCertInfo(tokens[static_cast<std::size_t>(aIndex - 1)], msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << "\n" << detail;
    gKySysConfig->SetUserCode(aUser);
  }

  static inline fs::path root, home;
  static inline std::unique_ptr<kytest::BankProcess> bank;
  static inline int certPort = 0;
};

TEST_F(CertE2E, CertificateServersFirstUnreachable) {
  UseKey(1, "0001");
  const int dead = DeadPort();
  gKySysConfig->SetSecuCertServerList({{"证书一", kHost, dead}, {"证书二", kHost, certPort}});
  std::vector<std::string> status;
  std::string report, msg;
  // The status callback collects progress texts, and the first one must be the wait message.
  ASSERT_TRUE(ky::CheckCertServers(report, msg, [&](const std::string& s) { status.push_back(s); })) << report;
  ASSERT_FALSE(status.empty());
  EXPECT_EQ("正在检测网络通讯环境, 请稍候...", status.front());
  const std::string failed = "尝试与 证书一(127.0.0.1:" + std::to_string(dead) + ") 通讯连接失败...\r\n";
  const std::string passed = "\r\n尝试与 证书二(127.0.0.1:" + std::to_string(certPort) + ") 通讯连接成功...\r\n\r\n";
  // rfind(x, 0) == 0 is a starts-with test, and the substr comparison on the next lines is an
  // ends-with test.
  EXPECT_EQ(0u, report.rfind("未启用代理服务器...\r\n\r\n" + failed, 0)) << report;
  EXPECT_EQ(passed, report.substr(report.size() - passed.size())) << report;
  EXPECT_EQ(certPort, gKySysConfig->GetSecuCertUpdatePort());

  std::string detail;
  ASSERT_EQ(0, ky::SaveSecuNetworkCheckFlag(true, msg, detail)) << msg << detail;
  // A fresh TKySysConfig read from file proves the flag reached the disk and not just memory.
  TKySysConfig saved;
  ASSERT_EQ(0, saved.LoadFromFile(msg)) << msg;
  EXPECT_TRUE(saved.GetSecuNetworkCheckFlag());

  gKySysConfig->SetSecuCertServerList({{"证书一", kHost, dead}});
  // With only the dead server left, the check fails, and the report ends with the advice text.
  EXPECT_FALSE(ky::CheckCertServers(report, msg));
  EXPECT_EQ(ky::kNetworkCheckFailed, msg);
  const std::string advice = ky::kNetworkCheckAdvice;
  EXPECT_EQ(advice, report.substr(report.size() - advice.size()));
}

TEST_F(CertE2E, StatusThenRenewalInFourSteps) {
  UseKey(3, "0003");
  ky::CertStatus status;
  std::string msg, detail;
  ASSERT_EQ(0, ky::QueryCertStatus(status, msg, detail)) << msg << "\n" << detail;
  EXPECT_TRUE(status.RenewalAllowed);
  // The server date is the accounting date the bank was started with, not the local date.
  EXPECT_EQ(year_month_day(year{2030}, January, day{5}), status.ServerDate);

  // Valid today by the local clock; expired by the bank's.
  ky::CertDates dates = ky::AssessUserCert();
  ASSERT_FALSE(dates.NotYetValid) << dates.Start;
  ASSERT_FALSE(dates.Expired) << dates.End;
  ky::ApplyServerDate(dates, status.ServerDate, 30);
  EXPECT_TRUE(dates.Expired);
  EXPECT_EQ("您的证书已于" + dates.End + "到期，是否立即更新？", ky::CertRenewalQuestion(dates));

  const std::string oldSerial = KySecurity()->UserCertInfo().SerialNo;
  std::string request, cert;
  // The renewal runs in a fixed order: request, download of a PEM certificate, write to the key,
  // then confirm.
  ASSERT_EQ(0, ky::CertRenewRequest(request, msg, detail)) << msg << "\n" << detail;
  ASSERT_EQ(0, ky::CertRenewDownload(request, cert, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ(0u, cert.rfind("-----BEGIN CERTIFICATE-----", 0));
  ASSERT_EQ(0, ky::CertRenewWrite(cert, msg, detail)) << msg << "\n" << detail;
  ASSERT_EQ(0, ky::CertRenewConfirm(msg, detail)) << msg << "\n" << detail;

  // A second download needs a new status query: the bank's refusal comes
  // back with its own words.
  EXPECT_EQ(-1, ky::CertRenewDownload(request, cert, msg, detail));
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ("", cert);

  UseKey(3, "0003");
  EXPECT_NE(oldSerial, KySecurity()->UserCertInfo().SerialNo) << "the key holds the new certificate";
}

// With the check flag saved as true, a status query against a dead update port returns -2, and the
// saved flag must read false afterwards.
TEST_F(CertE2E, FailedStatusQueryAsksForANewNetworkCheck) {
  UseKey(2, "0002");
  std::string msg, detail;
  ASSERT_EQ(0, ky::SaveSecuNetworkCheckFlag(true, msg, detail));
  gKySysConfig->SetSecuCertUpdatePort(DeadPort());
  ky::CertStatus status;
  EXPECT_EQ(-2, ky::QueryCertStatus(status, msg, detail));
  EXPECT_FALSE(msg.empty());
  EXPECT_FALSE(status.RenewalAllowed);
  TKySysConfig saved;
  ASSERT_EQ(0, saved.LoadFromFile(msg)) << msg;
  EXPECT_FALSE(saved.GetSecuNetworkCheckFlag());
}

} // namespace
