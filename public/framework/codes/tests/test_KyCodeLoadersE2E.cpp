// The account loaders against the reference tables of a real login at
// KyBankSim (the console's login exchange and data load), and the other-bank
// list asked of it.
#include "KyCodeLoaders.h"
#include "KyCodeSelect.h"
#include "KyFormDataTestForm.h"
#include "KyFormSet.h"
#include "KyGuiTestSupport.h"
#include "KyLoginAnswer.h"
#include "KyLoginData.h"
#include "KyLoginExchange.h"
#include "KyOtherBankAuth.h"
#include "KyStrQuery.h"
#include "KyXMLDoc.h"
#include "RzComboBox.h"
#include "VelaCoreTestSupport.h"

#include <functional>

// Failures show texts, not bytes.
inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << '"' << aText.toStdString() << '"'; }

namespace {

using namespace velatest;

// Corporations in the simulator's initialised data. A is the one most tests log in as; the user of
// A is refused B's list.
constexpr char kCorpA[] = "10000000000000000001";
constexpr char kCorpB[] = "10000000000000000002";
constexpr char kCorpC[] = "10000000000000000003"; // related to A, no other-bank banks
constexpr char kBankCorp[] = "00000000000000000000";
// The one password every test login uses.
constexpr char kPassword[] = "Ky123456";

// One simulator process and one loaded installation are shared by all tests of the suite. Each
// test calls Login again, so it does not depend on what the previous test left in the
// configuration.
class CodeLoadersE2E : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    // The process id in the directory name keeps concurrent runs apart; the remove_all clears what
    // an earlier run of the same id left.
    root = fs::temp_directory_path() / ("ky_code_loaders_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    home = root / "home";
    const fs::path data = root / "bank";
    // Initialises the simulator's data and the client home in one run, with ports from 30010. Its
    // output goes to init.log, which is printed only when the command fails.
    const std::string init = std::string(KY_BANKSIM) + " --data " + data.string() + " --home " + home.string() +
                             " --init --port-base 30010 > " + (root / "init.log").string() + " 2>&1";
    ASSERT_EQ(0, std::system(init.c_str())) << ReadFile(root / "init.log");
    bank = std::make_unique<kytest::BankProcess>(KY_BANKSIM, data.string());
    // A port of 0 or less means the started process never reported its ports.
    ASSERT_GT(bank->Port("trade"), 0) << "KyBankSim did not report its ports";
    std::string error;
    ASSERT_EQ(0, velatest::LoadInstallation(home, error)) << error;
  }

  static void TearDownTestSuite() {
    // The simulator is stopped first, and the directory holding its data and the home is removed
    // last.
    bank.reset();
    velatest::UnloadInstallation();
    fs::remove_all(root);
  }

  // The login as the console runs it: the exchange, the answer stored, the
  // user's tables downloaded and loaded.
  static void Login(const std::string& aCorp, const std::string& aUser) {
    TKySysConfig& config = *gKySysConfig;
    // Both the server list and the direct host and ports are set to the ports the simulator
    // reported, since they differ from run to run.
    config.SetServerList({{"模拟银行", "127.0.0.1", bank->Port("trade"), bank->Port("file")}});
    config.SetServerHost("127.0.0.1");
    config.SetTradePort(bank->Port("trade"));
    config.SetFilePort(bank->Port("file"));
    config.SetTimeout(10);
    config.SetBankCorpCode(kBankCorp);
    config.SetCorpCode(aCorp);
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    ky::LoginRequest request;
    request.UserCode = aUser;
    request.Password = kPassword;
    // The four steps must run in this order: the exchange's answer is stored before the user's
    // tables are downloaded, and the download comes before the load. Each step stops the login at
    // its first failure and shows the texts it returned.
    ASSERT_EQ(0, ky::UserLoginExchange(doc, request, msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(0, ky::StoreLoginAnswer(ky::ReadLoginAnswer(*doc), aUser, kPassword, msg)) << msg;
    ASSERT_EQ(0, ky::DownloadUserData(msg, detail)) << msg << "\n" << detail;
    ASSERT_EQ(0, ky::LoadUserData(msg, detail)) << msg << "\n" << detail;
    ky::RemoveUserData();
  }

  // Static members set once in SetUpTestSuite and read by every test.
  static inline fs::path root, home;
  static inline std::unique_ptr<kytest::BankProcess> bank;
};

// Runs aLoad on a selector that already holds an entry, so a loader that appended instead of
// replacing would leave "旧" in the result. It also checks that codes and names stay the same
// length, then returns the codes.
QStringList Codes(const std::function<void(TKyCodeSelect&)>& aLoad) {
  TKyCodeSelect select;
  select.AddCode("旧", "旧的"); // every loader starts from empty lists
  aLoad(select);
  EXPECT_EQ(select.Codes().size(), select.Names().size());
  return select.Codes();
}

// Corporation A's entry clerk 0001 (privileged; rights "1100" on A's
// accounts, "1000" on the general account 310001000100002; none on the
// related corporation C's account). A's payer 310001000100001/01 has bank
// number 3013100: bank type 301, area 3100.
TEST_F(CodeLoadersE2E, EveryLoaderAndFilterOnALoginsTables) {
  Login(kCorpA, "0001");
  ASSERT_EQ("0001", gKySysConfig->GetUserCode());
  // "none" is the empty string.
  const std::string A = kCorpA, none;
  using L = std::function<void(TKyCodeSelect&)>;
  struct Case {
    const char* What;
    L Load;
    QStringList Want;
  };
  // A's four accounts in currency "01", the expected result of two of the cases.
  const QStringList aAll01 = {"310001000100001", "310001000100002", "310001000100004", "310001000100005"};
  // Each case is a loader call with its filters and the codes it must return, in order. The
  // filters padded with spaces show that every argument is trimmed before use.
  const Case cases[] = {
      {"corp: currency", [&](auto& s) { KyLoadCorpAccount(s, A, "01", "", "", "", ""); }, aAll01},
      {"corp: all of A and C, filters blank after trimming",
       [&](auto& s) { KyLoadCorpAccount(s, " ", " ", " ", " ", " ", " "); },
       {"310001000100001", "310001000100001", "310001000100002", "310001000100003", "310001000100004",
        "310001000100005", "310001000300001"}},
      {"corp: trimmed corporation and status",
       [&](auto& s) { KyLoadCorpAccount(s, " " + A + " ", "01 ", "", "", "", " 1"); }, {"310001000100004"}},
      {"corp: any of the kinds", [&](auto& s) { KyLoadCorpAccount(s, "", "01", "", "0011", "", ""); },
       {"310001000100004", "310001000100005"}},
      {"corp: account kind", [&](auto& s) { KyLoadCorpAccount(s, "", "", "", "", "3", ""); }, {"310001000100005"}},
      {"corp: rights the user holds all of",
       [&](auto& s) { KyLoadCorpAccount(s, "", "01", "0100", "", "", ""); },
       {"310001000100001", "310001000100004", "310001000100005"}},
      {"corp: no rights on another corporation's account",
       [&](auto& s) { KyLoadCorpAccount(s, kCorpC, "", "1", "", "", ""); }, {}},
      {"corp by column: kind 1 left out (field name in any case)",
       [&](auto& s) { KyLoadCorpAccountByCol(s, A, "01", "", "", "1", "ACNO_KIND", "", ""); },
       {"310001000100002", "310001000100005"}},
      {"corp by column: no value, nothing left out",
       [&](auto& s) { KyLoadCorpAccountByCol(s, A, "01", "", "", "", "acno_kind", "", ""); }, aAll01},
      {"corporations, each once", [&](auto& s) { KyLoadCorpByAuthAccount(s, "", "", "", "", "", ""); },
       {kCorpA, kCorpC}},
      {"corporations with rights", [&](auto& s) { KyLoadCorpByAuthAccount(s, "", "", "1", "", "", ""); }, {kCorpA}},
      {"often: currency", [&](auto& s) { KyLoadOftenAccount(s, "", "01", "", "", "", ""); },
       {"622200001111", "622200002222", "622200003333"}},
      {"often: the payer's bank type",
       [&](auto& s) { KyLoadOftenAccount(s, "310001000100001", "01", "0", "", "", ""); }, {"622200003333"}},
      {"often: bank type 105", [&](auto& s) { KyLoadOftenAccount(s, "", "01", "2", "105", "", ""); },
       {"622200002222"}},
      {"often: the payer's area without an area code",
       [&](auto& s) { KyLoadOftenAccount(s, " 310001000100001 ", " 01", "", "", "0", ""); },
       {"622200001111", "622200003333"}},
      {"often: other areas than the payer's",
       [&](auto& s) { KyLoadOftenAccount(s, "310001000100001", "01", "", "", "1", ""); }, {"622200002222"}},
      {"often: area 3300", [&](auto& s) { KyLoadOftenAccount(s, "", "", "", "", "2", "3300"); },
       {"622200002222"}},
      {"often: unknown payer, no payer test",
       [&](auto& s) { KyLoadOftenAccount(s, "999", "01", "0", "", "1", ""); },
       {"622200001111", "622200002222", "622200003333"}},
      {"partner: paying account",
       [&](auto& s) { KyLoadPartnerAccount(s, "310001000100001", "01", "", "", "", ""); },
       {"310001000300001", "622200005555"}},
      {"partner: other areas", [&](auto& s) { KyLoadPartnerAccount(s, "310001000100001", "01", "", "", "1", ""); },
       {"622200005555"}},
      {"partner: another paying account",
       [&](auto& s) { KyLoadPartnerAccount(s, " 310001000100002", "", "", "", "", ""); }, {"622200006666"}},
      {"account book", [&](auto& s) { KyLoadUserAccountBook(s, "310001000100002", "01"); }, {"31000100010000201"}},
      {"account book: no such currency", [&](auto& s) { KyLoadUserAccountBook(s, "310001000100002", "14"); }, {}},
      {"other bank: bank", [&](auto& s) { KyLoadOtherBankAccount(s, A, "102", "", "", "", "", ""); },
       {"1001020300001", "1001020300003"}},
      {"other bank: all of the kinds", [&](auto& s) { KyLoadOtherBankAccount(s, "", "", "", "", "1100", "", ""); },
       {"1001050400002"}},
      {"other bank: currency, kind and status",
       [&](auto& s) { KyLoadOtherBankAccount(s, "", "", "14", "", "", "1", "1"); }, {"1001020300003"}},
      {"other bank: a privileged user ignores rights",
       [&](auto& s) { KyLoadOtherBankAccount(s, "", "105", "", "0100", "", "", ""); }, {"1001050400002"}},
  };
  // Each case runs on a new selector, and its What text names the case when it fails.
  for (const Case& c : cases) EXPECT_EQ(Codes(c.Load), c.Want) << c.What;

  // Names beside the codes: the user's own corporation by the configuration,
  // the related one by the relation table.
  TKyCodeSelect corps;
  // The names come from two sources: A's from the configuration's corporation name, C's from the
  // relation table.
  KyLoadCorpByAuthAccount(corps, "", "", "", "", "", "");
  EXPECT_EQ(corps.Names(), (QStringList{QString::fromStdString(gKySysConfig->GetCorpName()), "上海甲实业子公司"}));
  TRzComboBox combo;
  combo.AddItemValue("旧的", "old");
  // The combo box is also replaced: its "old" entry is gone and only A and C remain.
  KyLoadCorpByAuthAccount(combo, "", "", "", "", "", "");
  EXPECT_EQ(combo.Values(), (QStringList{kCorpA, kCorpC}));

  // An ordinary user needs the right on the other bank's account.
  gKySysConfig->SetPrivilegeFlag("0");
  EXPECT_EQ(Codes([](auto& s) { KyLoadOtherBankAccount(s, "", "105", "", "0100", "", "", ""); }), QStringList{});
  EXPECT_EQ(Codes([](auto& s) { KyLoadOtherBankAccount(s, "", "105", "", "1000", "", "", ""); }),
            QStringList{"1001050400002"});

  // The look-ups, trimmed.
  EXPECT_TRUE(KyCoprAccountExists(" 310001000100003", "13 "));
  EXPECT_FALSE(KyCoprAccountExists("310001000100003", "01"));
  EXPECT_TRUE(KyIsPartnerPayAccNo("310001000100002 ", "01"));
  EXPECT_FALSE(KyIsPartnerPayAccNo("310001000100003", "13"));
  EXPECT_TRUE(KyCheckProductFlag("310001000100001", "01", "0100"));
  EXPECT_FALSE(KyCheckProductFlag("310001000100001", "14", "0100"));
  // An unknown account gives false even with an empty mask.
  EXPECT_FALSE(KyCheckProductFlag("no such", "01", ""));
  // Currencies are shown from type "12".
  EXPECT_EQ(KyGetPubCodeText("12", "14"), "美元");
}

// "200704" for the user's own corporation: the channel kept, the banks named
// by type "198"; none for a corporation that has none; another
// corporation's list refused with the combo box left as it was.
TEST_F(CodeLoadersE2E, OtherBankAuthorisedBanks) {
  // A's user 0002, so the list is asked for the user's own corporation.
  Login(kCorpA, "0002");
  std::string text, detail;
  TRzComboBox combo;
  // With the "all" entry and the codes shown, the items become "全部" followed by code, "-" and
  // name.
  combo.SetItemShowAll(true);
  combo.SetItemAllText("全部");
  combo.SetItemShowCode(true);
  // The channel is cleared first, so the "1" checked below can only come from the answer.
  gKySysConfig->SetTransChannel("");
  ASSERT_EQ(0, KyLoadOtherBankAuthBankList(kCorpA, combo, text, detail)) << text << "\n" << detail;
  EXPECT_EQ(gKySysConfig->GetTransChannel(), "1");
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  EXPECT_EQ(items, (QStringList{"全部", "102-第一模拟银行", "105-第四模拟银行"}));
  // The "all" entry's value is empty; each bank's value is its code.
  EXPECT_EQ(combo.Values(), (QStringList{"", "102", "105"}));
  EXPECT_EQ(combo.currentIndex(), 0);

  // The server refuses B for a user of A. Its text reaches aErrorText, and the combo box keeps the
  // items of the previous call.
  EXPECT_EQ(-1, KyLoadOtherBankAuthBankList(kCorpB, combo, text, detail));
  EXPECT_EQ(text, "无权查询其他企业的信息！");
  EXPECT_EQ(combo.Values(), (QStringList{"", "102", "105"}));

  // C has no banks. Without ItemShowAll nothing at all is added, so the old entry is removed and
  // the box ends empty.
  Login(kCorpC, "0001");
  TRzComboBox empty;
  empty.AddItemValue("旧的", "old");
  ASSERT_EQ(0, KyLoadOtherBankAuthBankList(kCorpC, empty, text, detail)) << text << "\n" << detail;
  EXPECT_EQ(empty.count(), 0);
}

} // namespace

// A form opened after the login fills every code list that names a code
// type from the public codes the login downloaded: currencies, account
// kinds, fund risk levels and banks, each in the bank's order.
TEST_F(CodeLoadersE2E, AFormsCodeListsFillFromTheLoginsPublicCodes) {
  Login(kCorpA, "0001");
  kytest::FormDataTestForm f;
  // Each control names its public-code type through ItemKeyValue, and KyInitFormPubCode fills
  // every such control of the form in a single call.
  f.cbbCurr->SetItemKeyValue(QStringLiteral("12"));
  f.cbbCurr->SetItemShowAll(true);
  f.cbbCurr->SetItemAllText(QStringLiteral("全部"));
  // The padded " 306 " still fills the box, so the type is trimmed before the look-up.
  f.cbbPurpose->SetItemKeyValue(QStringLiteral(" 306 "));
  f.lstBank->SetItemKeyValue(QStringLiteral("198"));
  f.chlRight->SetItemKeyValue(QStringLiteral("26"));
  f.chlRight->SetItemShowCode(true);
  f.cdsAccount->SetItemKeyValue(QStringLiteral("1033"));
  KyInitFormPubCode(&f);

  QStringList currencies;
  for (int i = 0; i < f.cbbCurr->count(); ++i) currencies << f.cbbCurr->itemText(i) + '=' + f.cbbCurr->ItemValue(i);
  // The "all" entry has an empty value; the currencies follow in the bank's order, not sorted by
  // code.
  EXPECT_EQ(currencies, (QStringList{"全部=", "人民币=01", "港币=13", "美元=14", "欧元=38"}));
  EXPECT_EQ(f.cbbPurpose->count(), 5);
  EXPECT_EQ(f.cbbPurpose->itemText(4), QStringLiteral("高风险"));
  EXPECT_EQ(f.lstBank->Items(),
            (QStringList{"第一模拟银行", "第二模拟银行", "第三模拟银行", "第四模拟银行", "模拟银行"}));
  EXPECT_EQ(f.lstBank->Values(), (QStringList{"102", "103", "104", "105", "301"}));
  // ItemShowCode on the check list joins code and name with "-".
  EXPECT_EQ(f.chlRight->Items(), (QStringList{"1-基本存款账户", "2-一般存款账户", "3-专用存款账户"}));
  EXPECT_EQ(f.cdsAccount->Codes(), (QStringList{"0", "1", "2", "3"}));
  EXPECT_EQ(f.cdsAccount->Names(), (QStringList{"股票型", "债券型", "货币型", "混合型"}));
}
