// The client's exchanges against the real KyBankSim program: an
// installation written by the bank (--init), the bank serving on ephemeral
// ports, and the login, tables and file transfers as the console and kyctl
// perform them.
#include "KyEnvelope.h"
#include "KyFileTransfer.h"
#include "KyLoginExchange.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kCorpA[] = "10000000000000000001";
constexpr char kPassword[] = "Ky123456"; // the seeded users' password

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

class ExchangeE2E : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("ky_exchange_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    home = root / "home";
    const std::string data = (root / "bank").string();

    // The installation first: it needs real port numbers, which are
    // replaced below by the ephemeral ones the bank gets.
    const std::string init = std::string(KY_BANKSIM) + " --data " + data + " --home " + home.string() +
                             " --init --port-base 30010 > " + (root / "init.log").string() + " 2>&1";
    ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init.log");

    int out[2];
    ASSERT_EQ(0, ::pipe(out));
    bankPid = ::fork();
    if (bankPid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(KY_BANKSIM, KY_BANKSIM, "--data", data.c_str(), "--port-base", "0", "--file-threshold", "300",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[256] = {};
    int trade = 0, file = 0;
    while (std::fgets(line, sizeof line, lines))
      if (std::sscanf(line, "KyBankSim trade=%d file=%d", &trade, &file) == 2) break;
    std::fclose(lines);
    ASSERT_GT(trade, 0) << "KyBankSim did not report its ports";
    ASSERT_GT(file, 0);

    ::setenv("KY_HOME", home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(0, KySysInit(error)) << error;
    gKySysConfig->SetTradePort(trade);
    gKySysConfig->SetFilePort(file);
    gKySysConfig->SetTimeout(10);
    ASSERT_EQ(0, gKySysConfig->SaveToFile(error)) << error; // for kyctl
  }

  static void TearDownTestSuite() {
    if (bankPid > 0) {
      ::kill(bankPid, SIGTERM);
      int status = 0;
      ::waitpid(bankPid, &status, 0);
    }
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    fs::remove_all(root);
  }

  static int Login(const std::string& aUser, const std::string& aPassword, std::unique_ptr<TKyXMLDoc>& aAnswer,
                   std::string& aMsg, std::string& aDetail) {
    ky::LoginRequest request;
    request.UserCode = aUser;
    request.Password = aPassword;
    return ky::UserLoginExchange(aAnswer, request, aMsg, aDetail);
  }

  struct Run {
    int Exit = -1;
    std::string Out, Err;
  };
  // kyctl with aInput on its standard input.
  static Run Kyctl(const std::string& aArgs, const std::string& aInput = "") {
    WriteFile(root / "stdin.txt", aInput);
    const std::string command = std::string(KY_KYCTL) + " " + aArgs + " < " + (root / "stdin.txt").string() +
                                " > " + (root / "stdout.txt").string() + " 2> " + (root / "stderr.txt").string();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(root / "stdout.txt"),
            ReadFile(root / "stderr.txt")};
  }

  static std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(KyGetTempPath())) names.push_back(e.path().filename().string());
    return names;
  }

  static inline fs::path root;
  static inline fs::path home;
  static inline pid_t bankPid = -1;
};

TEST_F(ExchangeE2E, LoginAcceptedAndRefused) {
  std::unique_ptr<TKyXMLDoc> answer;
  std::string msg, detail;

  // Wrong password: an answered exchange carrying the bank's verdict.
  ASSERT_EQ(0, Login("0002", "wrong-password", answer, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("用户密码错误，您还有4次机会重新输入！", ky::LoginPasswordRefusal(*answer, "0002"));

  // Unknown user: the bank refuses the exchange.
  EXPECT_EQ(-1, Login("7777", kPassword, answer, msg, detail));
  EXPECT_EQ("用户【7777】不存在！", msg);

  ASSERT_EQ(0, Login(" 0001 ", kPassword, answer, msg, detail)) << msg << "\n" << detail;
  EXPECT_EQ("", ky::LoginPasswordRefusal(*answer, "0001"));
  EXPECT_EQ("0", answer->GetChildNodeText("head", "succ_flag"));
  EXPECT_FALSE(answer->GetChildNodeText("body", "user_name").empty());
  EXPECT_FALSE(answer->GetChildNodeText("body", "corp_cn_name").empty());
}

TEST_F(ExchangeE2E, AccountTableInlineAndByFile) {
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ASSERT_EQ(0, Login("0001", kPassword, doc, msg, detail)) << msg << "\n" << detail;
  // What the login dialog keeps of the accepted user: later requests carry it.
  gKySysConfig->SetUserCode("0001");

  // One account: a small table, inline.
  TAccountInfo account;
  account.AccNo = "310001000100001";
  account.CurrCode = "01";
  ASSERT_EQ(0, KyQueryAccInfo(account, msg)) << msg;
  EXPECT_EQ("310001000100001", account.AccNo);
  EXPECT_EQ("上海甲实业有限公司", account.AccName);
  EXPECT_EQ(kCorpA, account.CorpCode);
  EXPECT_FALSE(account.CorpName.empty());

  account = {};
  account.AccNo = "999999";
  EXPECT_EQ(-1, KyQueryAccInfo(account, msg));
  EXPECT_EQ("账户【999999】不存在！", msg);
  // The bank lists every account for an empty number; the look-up of one
  // account must not take the first of them.
  account = {};
  EXPECT_EQ(-1, KyQueryAccInfo(account, msg));
  EXPECT_EQ("账户【】不存在！", msg);
  EXPECT_EQ("", account.AccName);

  // Every account of the corporation: above the bank's threshold, by file.
  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "200014");
  for (const char* name : {"corp_list", "acno", "acname", "cur_code"}) doc->AppendChildNode("body", name, "");
  doc->AppendChildNode("body", "op_flag", "1");
  std::unique_ptr<TKyStrQuery> query;
  ASSERT_EQ(0, KySubmitTrade(doc, query, msg, detail, nullptr, true, nullptr, nullptr)) << msg << "\n" << detail;
  EXPECT_EQ("1", doc->GetChildNodeText("head", "file_flag"));
  ASSERT_GE(query->RecordCount(), 4);
  EXPECT_TRUE(query->Locate("acno", "310001000100003"));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ExchangeE2E, UploadAndDownloadAreByteIdentical) {
  // Empty, exactly one packet, two packets and one byte, and a large file.
  for (const size_t size : {size_t{0}, size_t{102400}, size_t{204801}, size_t{20} << 20}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& c : bytes) c = static_cast<char>(random());
    WriteFile(root / "up.bin", bytes);
    const std::string remote = KyGetRemotePath() + "e2e_" + std::to_string(size) + ".bin";
    std::string error;
    ASSERT_EQ(0, KySendFile(remote, (root / "up.bin").string(), error)) << error;
    // An empty file goes up as a lone "PUT name 0 0" that the server does not
    // answer, so the server may still be creating it when the upload returns.
    const fs::path stored = root / "bank" / "Files" / remote;
    for (int i = 0; i < 200 && !fs::exists(stored); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, KyRecvFile(remote, (root / "down.bin").string(), error)) << error;
    EXPECT_TRUE(ReadFile(root / "down.bin") == bytes);
  }
}

TEST_F(ExchangeE2E, KyctlLoginSendPutGet) {
  Run r = Kyctl("login 0001", std::string(kPassword) + "\n");
  EXPECT_EQ(0, r.Exit) << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("head/succ_flag = 0")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("body/user_name = ")) << r.Out;
  EXPECT_EQ(std::string::npos, r.Out.find("passwd")) << r.Out;

  r = Kyctl("login 0003", "not-the-password\n");
  EXPECT_EQ(1, r.Exit);
  EXPECT_NE(std::string::npos, r.Err.find("用户密码错误，您还有")) << r.Err;

  // The password never reaches the installation's files, the log included.
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(std::string::npos, ReadFile(e.path()).find(kPassword)) << e.path();
  }

  WriteFile(root / "probe.xml", "<ap><head><tr_code>999999</tr_code></head><body/></ap>");
  r = Kyctl("send " + (root / "probe.xml").string());
  EXPECT_EQ(0, r.Exit) << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("<succ_flag>")) << r.Out;

  const std::string bytes(120000, 'k');
  WriteFile(root / "put.bin", bytes);
  const std::string remote = std::string(kCorpA) + "/kyctl.bin";
  r = Kyctl("put " + (root / "put.bin").string() + " " + remote);
  EXPECT_EQ(0, r.Exit) << r.Err;
  EXPECT_NE(std::string::npos, r.Err.find("120000 / 120000 bytes (100%)")) << r.Err;
  r = Kyctl("get " + remote + " " + (root / "got.bin").string());
  EXPECT_EQ(0, r.Exit) << r.Err;
  EXPECT_TRUE(ReadFile(root / "got.bin") == bytes);

  r = Kyctl("get " + std::string(kCorpA) + "/absent.bin " + (root / "none.bin").string());
  EXPECT_EQ(1, r.Exit);
  EXPECT_FALSE(r.Err.empty());
}

} // namespace
