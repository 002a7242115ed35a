// The console core against the real KyBankSim program: connectivity checks,
// the login's answer, the user's data and the sign-off, on a plain
// installation written by the bank.
#include "KyLoginAnswer.h"
#include "KyLoginData.h"
#include "KyNetworkCheck.h"

#include "KyLoginExchange.h"
#include "KyStrQuery.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"
#include "VelaCoreTestSupport.h"

namespace {

using namespace velatest;

// kCorpA is the corporate code of users 0001 and 0002, and kBankCorp is the code the bank
// console's user 9001 logs in under.
constexpr char kCorpA[] = "10000000000000000001";
constexpr char kBankCorp[] = "00000000000000000000";
constexpr char kPassword[] = "Ky123456"; // the seeded users' password
constexpr char kHost[] = "127.0.0.1";

std::string Ok(const char* aName, int aPort) {
  return std::string("尝试与 ") + aName + "(127.0.0.1:" + std::to_string(aPort) + ") 通讯连接成功...\r\n";
}
std::string Failed(const char* aName, int aPort) {
  return std::string("尝试与 ") + aName + "(127.0.0.1:" + std::to_string(aPort) + ") 通讯连接失败...\r\n";
}

class CoreE2E : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("vela_core_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    home = root / "home";
    bankData = root / "bank";
    const std::string init = std::string(KY_BANKSIM) + " --data " + bankData.string() + " --home " + home.string() +
                             " --init --port-base 30010 > " + (root / "init.log").string() + " 2>&1";
    // Unlike the certificate suite, this installation has no secure ports.
    ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init.log");
    bank = std::make_unique<kytest::BankProcess>(KY_BANKSIM, bankData.string());
    trade = bank->Port("trade");
    file = bank->Port("file");
    ASSERT_GT(trade, 0) << "KyBankSim did not report its ports";

    std::string error;
    ASSERT_EQ(0, velatest::LoadInstallation(home, error)) << error;
    // The installation on disk points at the bank's real ports (for kyctl).
    gKySysConfig->SetServerList({{"模拟银行", kHost, trade, file}});
    gKySysConfig->SetTradePort(trade);
    gKySysConfig->SetFilePort(file);
    gKySysConfig->SetTimeout(10);
    // This saved copy is what the separate kyctl process reads from disk; later in-memory changes
    // made by SetUp and the tests are not written by this call.
    ASSERT_EQ(0, gKySysConfig->SaveToFile(error)) << error;
  }

  static void TearDownTestSuite() {
    bank.reset();
    velatest::UnloadInstallation();
    fs::remove_all(root);
  }

  // Every value a test may change is reset here; the upgrade list is emptied so that upgrade
  // checks have nothing to probe unless a test adds servers.
  void SetUp() override {
    TKySysConfig& config = *gKySysConfig;
    config.SetServerList({{"模拟银行", kHost, trade, file}});
    config.SetServerHost(kHost);
    config.SetTradePort(trade);
    config.SetFilePort(file);
    config.SetUpgradeServerList({});
    config.SetTimeout(10);
    config.SetCorpCode(kCorpA);
    config.SetBankCorpCode(kBankCorp);
  }

  // The login exchange and the storing of the answer, as the login dialog
  // runs them.
  static void Login(const std::string& aCorp, const std::string& aUser) {
    gKySysConfig->SetCorpCode(aCorp);
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    ky::LoginRequest request;
    request.UserCode = aUser;
    request.Password = kPassword;
    ASSERT_EQ(0, ky::UserLoginExchange(doc, request, msg, detail)) << msg << "\n" << detail;
    const ky::LoginAnswer answer = ky::ReadLoginAnswer(*doc);
    // A refused password would make the stored answer meaningless, so the test stops here.
    ASSERT_FALSE(answer.PasswordRefused());
    ASSERT_EQ(0, ky::StoreLoginAnswer(answer, aUser, kPassword, msg)) << msg;
  }

  // Lists the bare file names in the console's temp directory, which the tests use to show that
  // downloads and probes leave nothing behind.
  static std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(KyGetTempPath())) names.push_back(e.path().filename().string());
    return names;
  }

  static inline fs::path root, home, bankData;
  static inline std::unique_ptr<kytest::BankProcess> bank;
  static inline int trade = 0, file = 0;
};

TEST_F(CoreE2E, TradeServersFirstUnreachable) {
  const int dead = DeadPort();
  // The entry with a blank host never shows up in the report; the first real server has a dead
  // trade port but a live file port.
  gKySysConfig->SetServerList({{"空主机", " ", trade, file}, {"主机一", kHost, dead, file}, {"主机二", kHost, trade, file}});
  std::vector<std::string> status;
  std::string report, msg;
  ASSERT_TRUE(ky::CheckNetwork(ky::ncmTrade, report, msg, [&](const std::string& s) { status.push_back(s); }))
      << report;
  EXPECT_EQ("", msg);
  // The first server's trade probe fails with its reason; its file probe
  // passes; the second passes both and stays current.
  const std::string head = "未启用代理服务器...\r\n\r\n" + Failed("主机一", dead);
  ASSERT_EQ(0u, report.rfind(head, 0)) << report;
  const std::string tail = "\r\n" + Ok("主机一", file) + "\r\n" + Ok("主机二", trade) + "\r\n" + Ok("主机二", file) + "\r\n";
  // Requiring more length than head plus tail keeps the two parts from overlapping, so the failure
  // reason lies between them.
  ASSERT_GT(report.size(), head.size() + tail.size());
  EXPECT_EQ(tail, report.substr(report.size() - tail.size())) << report;
  EXPECT_EQ(std::string::npos, report.find("空主机"));
  EXPECT_EQ(4u, status.size());
  // The ports end on the second server, the one whose probes passed.
  EXPECT_EQ(trade, gKySysConfig->GetTradePort());
  EXPECT_EQ(file, gKySysConfig->GetFilePort());
  const auto temp = TempFiles();
  // The file probe must not leave its test file in the temp directory.
  EXPECT_EQ(temp.end(), std::find(temp.begin(), temp.end(), "TestFileSvr.txt"));
}

TEST_F(CoreE2E, NoServerAnswersAndTheLastTriedStaysCurrent) {
  const int dead1 = DeadPort(), dead2 = DeadPort();
  gKySysConfig->SetServerList({{"主机一", kHost, dead1, dead1}, {"主机二", kHost, dead2, dead2}});
  std::string report, msg;
  EXPECT_FALSE(ky::CheckNetwork(ky::ncmAll, report, msg));
  EXPECT_EQ(ky::kNetworkCheckFailed, msg);
  EXPECT_NE(std::string::npos, report.find(Failed("主机一", dead1)));
  EXPECT_NE(std::string::npos, report.find(Failed("主机二", dead2)));
  const std::string advice = ky::kNetworkCheckAdvice;
  EXPECT_EQ(advice, report.substr(report.size() - advice.size()));
  // When every server fails, the last one tried stays current, here dead2.
  EXPECT_EQ(dead2, gKySysConfig->GetTradePort());

  // A list without a usable entry passes without a probe.
  gKySysConfig->SetServerList({{"无端口", kHost, 0, file}});
  EXPECT_TRUE(ky::CheckNetwork(ky::ncmTrade, report, msg));
  // Even when nothing is probed, the report still carries the proxy line.
  EXPECT_EQ("未启用代理服务器...\r\n\r\n", report);

  EXPECT_FALSE(ky::CheckNetwork(3, report, msg));
  EXPECT_EQ("网络检测模式3无效！", msg);
  // An invalid mode clears the report and names the mode in the message.
  EXPECT_EQ("", report);
}

TEST_F(CoreE2E, ProxyLine) {
  TKySysConfig& config = *gKySysConfig;
  config.SetSecuEnabled(true);
  config.SetSecuProxyType(1);
  config.SetSecuProxyHostName("proxy.example");
  config.SetSecuProxyPort(8080);
  std::string report, msg;
  EXPECT_TRUE(ky::CheckNetwork(ky::ncmUpgrade, report, msg)) << "no upgrade server: nothing to check";
  EXPECT_EQ("已启用代理服务器(proxy.example:8080)...\r\n\r\n", report);
  config.SetSecuEnabled(false);
  EXPECT_TRUE(ky::CheckNetwork(ky::ncmUpgrade, report, msg));
  EXPECT_EQ("未启用代理服务器...\r\n\r\n", report);
  // SetUp does not reset the proxy settings, so the test puts back the ones it changed.
  config.SetSecuProxyType(0);
}

// The upgrade probe fetches <path>/KyVersion.xml.gz with the file command
// protocol; the bank's file service stands in for the upgrade server here.
TEST_F(CoreE2E, UpgradeServersFirstUnreachable) {
  // The path is the bank data's Files directory plus the upgrade entry's last field, "upgrade",
  // which the probe asks for.
  WriteFile(bankData / "Files" / "upgrade" / "KyVersion.xml.gz", kytest::RandomBytes(64, 7));
  const int dead = DeadPort();
  gKySysConfig->SetUpgradeServerList({{"升级一", kHost, dead, false, "upgrade"}, {"升级二", kHost, file, false, "upgrade"}});
  std::string report, msg;
  ASSERT_TRUE(ky::CheckNetwork(ky::ncmUpgrade, report, msg)) << report;
  EXPECT_NE(std::string::npos, report.find(Failed("升级一", dead)));
  const std::string tail = "\r\n\r\n" + Ok("升级二", file) + "\r\n";
  EXPECT_EQ(tail, report.substr(report.size() - tail.size())) << report;
  // The upgrade port and path switch to the server that answered.
  EXPECT_EQ(file, gKySysConfig->GetUpgradePort());
  EXPECT_EQ("upgrade", gKySysConfig->GetUpgradePath());
  const auto temp = TempFiles();
  EXPECT_EQ(temp.end(), std::find(temp.begin(), temp.end(), "KyVersion.xml.gz"));
}

TEST_F(CoreE2E, CorporateUserDownloadsAndLoadsTwelveTables) {
  Login(kCorpA, "0001");
  EXPECT_EQ("0001", gKySysConfig->GetUserCode());
  EXPECT_EQ("张录入", gKySysConfig->GetUserName());
  std::string msg, detail;
  int steps = 0;
  ASSERT_EQ(0, ky::DownloadUserData(msg, detail, [&] { ++steps; })) << msg << "\n" << detail;
  // For this user the download reports two progress steps.
  EXPECT_EQ(2, steps);
  // These two tables are emptied so the load can be seen to refill them.
  for (TKyStrQuery* t : {gKyCorpAccount, gKyUserOtherBankAccount}) t->Clear();
  steps = 0;
  ASSERT_EQ(0, ky::LoadUserData(msg, detail, [&] { ++steps; })) << msg << "\n" << detail;
  EXPECT_EQ(12, steps) << "a corporate console with other-bank accounts in use (parameter 207)";
  EXPECT_EQ(12, ky::UserDataStepCount());
  EXPECT_EQ(1, gKySysParam->GetOtherBankEnabled()) << "the parameters were refreshed";
  for (TKyStrQuery* t : {gKyPubCodeQuery, gKyTradeCodeQuery, gKyUserPopedomQuery, gKyCorpAccount,
                         gKyCorpOtherBankAccount})
    EXPECT_GT(t->RecordCount(), 0);

  ky::RemoveUserData();
  // After RemoveUserData, no temp file may begin with the user code.
  for (const std::string& name : TempFiles()) EXPECT_NE(0u, name.rfind("0001", 0)) << name;
  ASSERT_EQ(0, ky::UserSignOff(msg, detail)) << msg << "\n" << detail;
}

TEST_F(CoreE2E, BankConsoleLoadsFourSteps) {
  gKySysConfig->SetCorpCode(kBankCorp);
  Login(kBankCorp, "9001");
  std::string msg, detail;
  ASSERT_EQ(0, ky::DownloadUserData(msg, detail)) << msg << "\n" << detail;
  int steps = 0;
  ASSERT_EQ(0, ky::LoadUserData(msg, detail, [&] { ++steps; })) << msg << "\n" << detail;
  EXPECT_EQ(4, steps);
  EXPECT_GT(gKyUserPopedomQuery->RecordCount(), 0);
  ky::RemoveUserData();
  // The bank console's load takes four steps, and removing its data must empty the temp directory
  // completely.
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CoreE2E, FailedDownloadClearsTheNetworkCheckFlag) {
  gKySysConfig->SetNetworkCheckFlag(true);
  gKySysConfig->SetUserCode("7777"); // no archive at the bank
  std::string msg, detail;
  // User 7777 has no archive at the bank, so the download fails.
  EXPECT_EQ(-1, ky::DownloadUserData(msg, detail));
  EXPECT_EQ("下载系统数据出错！", msg);
  EXPECT_EQ(0u, detail.rfind("下载用户数据文件出错！错误原因：", 0)) << detail;
  // The failed download clears the network check flag in memory and on disk, as the fresh load on
  // the next lines shows.
  EXPECT_FALSE(gKySysConfig->GetNetworkCheckFlag());
  TKySysConfig saved;
  std::string error;
  ASSERT_EQ(0, saved.LoadFromFile(error)) << error;
  EXPECT_FALSE(saved.GetNetworkCheckFlag());
  EXPECT_TRUE(TempFiles().empty());

  gKySysConfig->SetUserCode("../0001");
  // A user code with a path part is refused, and the detail names it.
  EXPECT_EQ(-1, ky::DownloadUserData(msg, detail));
  EXPECT_EQ("用户代码【../0001】无效！", detail);
}

// The bank's archive replaced by one of the test's own (made with tar).
class ForgedArchive : public CoreE2E {
protected:
  void Forge(const std::vector<std::string>& aMembers) {
    const fs::path src = root / "forge";
    // The a/b depth means a member "../../../evil" is written by WriteFile to root/forge/evil,
    // still inside src, so remove_all cleans it up on the next call.
    fs::remove_all(src);
    std::string list;
    for (const std::string& m : aMembers) {
      WriteFile(src / "in" / "a" / "b" / m, "DICTTYPE|SERINO|VALUE|\r\n0|190|6|\r\n");
      // Each name is single-quoted for the shell command built below.
      list += " '" + m + "'";
    }
    // This overwrites the archive the bank serves to user 0002 of kCorpA.
    const fs::path archive = bankData / "Files" / kCorpA / "0002.tar.gz";
    // -P keeps "../" in member names, as a hostile server might send them.
    const std::string command =
        "tar -P -czf '" + archive.string() + "' -C '" + (src / "in" / "a" / "b").string() + "'" + list;
    ASSERT_EQ(0, std::system(command.c_str()));
  }
};

TEST_F(ForgedArchive, MemberWithAPathIsRefusedWhole) {
  Login(kCorpA, "0002");
  const fs::path outside = root / "evil";
  for (const std::vector<std::string>& members :
       {std::vector<std::string>{"dict", "sub/0002fun_rights"}, std::vector<std::string>{"dict", "../../../evil"}}) {
    Forge(members);
    std::string msg, detail;
    EXPECT_EQ(-1, ky::DownloadUserData(msg, detail)) << members[1];
    EXPECT_EQ("下载系统数据出错！", msg);
    // The detail names the downloaded archive in the temp directory.
    EXPECT_EQ(0u, detail.rfind("解压缩用户数据文件出错！\r\n文件名：" + KyGetTempPath() + "0002.tar.gz", 0)) << detail;
    if (members[1].rfind("sub/", 0) == 0) {
      EXPECT_NE(std::string::npos, detail.find("压缩文件成员【sub】不是普通文件名！")) << detail;
    }
    // Even the valid "dict" member must not be kept.
    EXPECT_TRUE(TempFiles().empty()) << "nothing of the archive is kept";
    EXPECT_FALSE(fs::exists(outside));
  }
}

TEST_F(ForgedArchive, MissingTableEndsTheLoadAtItsStep) {
  Login(kCorpA, "0002");
  Forge({"dict"});
  std::string msg, detail;
  // An archive holding only "dict" still downloads, because the missing table shows up only during
  // the load.
  ASSERT_EQ(0, ky::DownloadUserData(msg, detail)) << msg << "\n" << detail;
  int steps = 0;
  EXPECT_EQ(-1, ky::LoadUserData(msg, detail, [&] { ++steps; }));
  EXPECT_EQ("加载系统数据出错！", msg);
  EXPECT_EQ(0u, detail.rfind("加载交易码数据出错！错误原因：", 0)) << detail;
  // The callback has run three times when the load stops with the trade-code error.
  EXPECT_EQ(3, steps);
  ky::RemoveUserData();
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CoreE2E, KyctlNetcheckPrintsTheReport) {
  const std::string out = (root / "kyctl.out").string(), err = (root / "kyctl.err").string();
  auto run = [&](const std::string& aArgs) {
    // stdin comes from /dev/null so kyctl cannot wait for input, and stdout and stderr go to
    // separate files.
    const std::string command = std::string(KY_KYCTL) + " netcheck " + aArgs + " < /dev/null > " + out + " 2> " + err;
    const int status = std::system(command.c_str());
    // This yields the exit code, or -1 if the process did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(0, run("1")) << ReadFile(err);
  // kyctl prints the report with \n where the core writes \r\n, using the ports saved to disk in
  // SetUpTestSuite.
  EXPECT_EQ("未启用代理服务器...\n\n" + std::string("尝试与 模拟银行(127.0.0.1:") + std::to_string(trade) +
                ") 通讯连接成功...\n\n尝试与 模拟银行(127.0.0.1:" + std::to_string(file) + ") 通讯连接成功...\n\n",
            ReadFile(out));
  EXPECT_EQ(1, run("7"));
  EXPECT_EQ("网络检测模式7无效！\n", ReadFile(err));
  // A mode that is not a number gives exit code 2, while a numeric but invalid mode gives exit
  // code 1.
  EXPECT_EQ(2, run("x"));
}

TEST_F(CoreE2E, SignOffToAnUnreachableServer) {
  gKySysConfig->SetTradePort(DeadPort());
  std::string msg, detail;
  // Signing off to a dead trade port returns -1 and still sets a message.
  EXPECT_EQ(-1, ky::UserSignOff(msg, detail));
  EXPECT_FALSE(msg.empty());
}

} // namespace
