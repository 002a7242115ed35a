// The bank's account look-ups behind the account dialogs (200079 accounts,
// 200790 accounts at other banks) on a freshly seeded database: the
// conditions, the sender's scope and the refusals, and the columns of the
// answer.
#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyBankSimLookups.h"
#include "KyBankSimSeed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace seed = kysim::seed;

namespace {

// A second corporation within A's scope. With no condition, A and C each get the same seven
// accounts from 200079, and A naming C as vela_corp_no narrows the answer to C's one account.
constexpr char kCorpC[] = "10000000000000000003"; // related to A
// The sender code that may name any corporation. With no condition, 200079 answers all ten seeded
// accounts to it.
constexpr char kBank[] = "00000000000000000000";
// The refusal codes the tests expect: kRefusedCode for a condition that holds a refused character,
// kNotOwnCode for naming a corporation outside the sender's scope.
constexpr char kRefusedCode[] = "9998";
constexpr char kNotOwnCode[] = "0030";

class AccountLookup : public ::testing::Test {
protected:
  // One database per process id under the temp directory, wiped first so that rows left by an
  // earlier run cannot change the seed. Every test shares it, and the counts below rest on the
  // seeded rows staying as they are.
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("ky_account_lookup_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = std::make_unique<kysim::Db>((dir / "bank.db").string());
    kysim::BankOptions options;
    options.PasswordIterations = 1000;
    kysim::EnsureSchemaAndSeed(*db, options);
  }
  // The db is reset before its directory is removed.
  static void TearDownTestSuite() {
    db.reset();
    fs::remove_all(dir);
  }

  // Builds a request for aTrCode from sender aCorp with the fixed field "0001". Its reader returns
  // aFields' value, or an empty string for a name that is absent, and the map is captured by copy.
  // Runs the look-up that FindLookup gives for the code on the shared db; a refusal arrives as a
  // thrown kysim::LookupRefusal.
  static kysim::Table Ask(const std::string& aTrCode, const std::string& aCorp,
                          const std::map<std::string, std::string>& aFields) {
    const kysim::LookupRequest request{aTrCode, aCorp, "0001", [aFields](const std::string& aName) {
                                         const auto it = aFields.find(aName);
                                         return it == aFields.end() ? std::string() : it->second;
                                       }};
    return kysim::FindLookup(aTrCode)(*db, request);
  }

  // The values of the column named aName, one per row in answer order. Gives an empty vector when
  // no column has that name, so a misspelt name makes a case expect nothing.
  static std::vector<std::string> Column(const kysim::Table& aTable, const std::string& aName) {
    std::vector<std::string> values;
    for (int c = 0; c < aTable.FieldCount(); ++c)
      if (aTable.Names[c] == aName)
        for (const auto& row : aTable.Rows) values.push_back(row[c]);
    return values;
  }

  // Static so that one seeded database serves every test in the suite.
  static inline fs::path dir;
  static inline std::unique_ptr<kysim::Db> db;
};

using Fields = std::map<std::string, std::string>;
using Accounts = std::vector<std::string>;

// Each case compares the whole ACNO column as answered, so order, count and repeats all matter.
// For example, 310001000100001 appears twice in allOfA, and 110002000200001 twice in B's answer.
TEST_F(AccountLookup, ConditionsAndScopeChooseTheAccounts) {
  struct Case {
    const char* What;
    const char* TrCode;
    std::string Corp;
    Fields Body;
    Accounts Want; // ACNO in answer order
  };
  // A's six rows followed by C's 310001000300001.
  const Accounts allOfA = {"310001000100001", "310001000100001", "310001000100002", "310001000100003",
                           "310001000100004", "310001000100005", "310001000300001"};
  // The acno condition " 300001 " still finds its account despite the spaces around it. Conditions
  // combine: cur_code 01 together with acname 北京 leaves one account of A and one of B when the
  // bank asks. product_type 99 has no flag position and filters nothing.
  const Case cases[] = {
      {"own and related corporation", "200079", seed::kCorpA, {}, allOfA},
      {"the related corporation sees the same", "200079", kCorpC, {}, allOfA},
      {"number contains", "200079", seed::kCorpA, {{"acno", " 300001 "}}, {"310001000300001"}},
      {"name contains", "200079", seed::kCorpA, {{"acname", "港币"}}, {"310001000100003"}},
      {"currency", "200079", seed::kCorpA, {{"cur_code", "14"}}, {"310001000100001"}},
      {"kind", "200079", seed::kCorpA, {{"ac_kind", "2"}}, {"310001000100002"}},
      {"product flag position 3", "200079", seed::kCorpA, {{"product_type", "03"}}, {"310001000100004"}},
      {"product flag position 9", "200079", seed::kCorpA, {{"product_type", "09"}},
       {"310001000100001", "310001000100005"}},
      {"a product without a flag position filters nothing", "200079", seed::kCorpA, {{"product_type", "99"}},
       allOfA},
      {"the related corporation named", "200079", seed::kCorpA, {{"vela_corp_no", kCorpC}}, {"310001000300001"}},
      {"the bank names any corporation", "200079", kBank, {{"vela_corp_no", seed::kCorpB}},
       {"110002000200001", "110002000200001", "110002000200002"}},
      {"conditions together", "200079", kBank, {{"cur_code", "01"}, {"acname", "北京"}},
       {"310001000100005", "110002000200001"}},
      {"other banks: own corporation", "200790", seed::kCorpA, {}, {"1001020300001", "1001050400002", "1001020300003"}},
      {"other banks: bank", "200790", seed::kCorpA, {{"bank_code", "105"}}, {"1001050400002"}},
      {"other banks: nature", "200790", seed::kCorpA, {{"ac_type", "2"}}, {"1001050400002"}},
      {"other banks: the cross-bank product", "200790", seed::kCorpA, {{"product_type", "10"}},
       {"1001020300001", "1001020300003"}},
      {"other banks: the bank sees every corporation", "200790", kBank, {{"bank_code", "105"}},
       {"1001050400002", "1100050400001"}},
      {"other banks: the related corporation has none", "200790", seed::kCorpA, {{"vela_corp_no", kCorpC}}, {}},
  };
  // What names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(Column(Ask(c.TrCode, c.Corp, c.Body), "ACNO"), c.Want) << c.What;
}

// Every case is sent as A. A case that returns instead of throwing fails as "not refused", and
// both the refusal's code and its info must match.
TEST_F(AccountLookup, AnotherCorporationOrARefusedCharacterIsRefused) {
  struct Case {
    const char* What;
    const char* TrCode;
    Fields Body;
    const char* Code;
    std::string Info;
  };
  // The not-own info names the corporation asked for, here B.
  const std::string notOwn = std::string("无权查询企业【") + seed::kCorpB + "】的账户";
  const Case cases[] = {
      {"accounts of B", "200079", {{"vela_corp_no", seed::kCorpB}}, kNotOwnCode, notOwn},
      {"other-bank accounts of B", "200790", {{"vela_corp_no", seed::kCorpB}}, kNotOwnCode, notOwn},
      {"hyphen in the name", "200079", {{"acname", "甲-乙"}}, kRefusedCode, "查询条件含有非法字符"},
      {"quote in the number", "200790", {{"acno", "1'\""}}, kRefusedCode, "查询条件含有非法字符"},
      {"slash in the corporation", "200079", {{"vela_corp_no", "1/2"}}, kRefusedCode, "查询条件含有非法字符"},
      {"bracket in the bank", "200790", {{"bank_code", "[105]"}}, kRefusedCode, "查询条件含有非法字符"},
  };
  for (const Case& c : cases) {
    try {
      Ask(c.TrCode, seed::kCorpA, c.Body);
      ADD_FAILURE() << c.What << ": not refused";
    } catch (const kysim::LookupRefusal& r) {
      EXPECT_EQ(r.Code, c.Code) << c.What;
      EXPECT_EQ(r.Info, c.Info) << c.What;
    }
  }
}

// A quote or an SQL fragment is a condition like any other: it matches no
// account and changes nothing.
TEST_F(AccountLookup, ConditionsStayData) {
  // An SQL fragment in acname and a lone % in acno each match nothing, so % is not taken as a
  // wildcard.
  EXPECT_TRUE(Ask("200079", seed::kCorpA, {{"acname", "' OR '1'='1"}}).Rows.empty());
  EXPECT_TRUE(Ask("200079", seed::kCorpA, {{"acno", "%"}}).Rows.empty());
  // The bank still finds all ten accounts after those queries.
  EXPECT_EQ(Ask("200079", kBank, {}).RecordCount(), 10);
}

// 200079 answers eleven columns, the bank name under BANKNAME. 200790 answers thirteen, spelling
// it BANK_NAME and adding BANK_CODE and VELA_KINDSFLAG.
TEST_F(AccountLookup, AnswersTheDialogsColumns) {
  const kysim::Table own = Ask("200079", seed::kCorpA, {{"acno", "310001000100005"}});
  EXPECT_EQ(own.Names, (std::vector<std::string>{"ACNO", "CUR_CODE", "ACNAME", "CORP_CN_NAME", "ORG_NAME", "BANK_NO",
                                                 "BANKNAME", "ACNO_KIND", "ACNO_TYPE", "VELA_CORP_NO", "ORG_CODE"}));
  ASSERT_EQ(own.RecordCount(), 1);
  EXPECT_EQ(own.Rows[0],
            (std::vector<std::string>{"310001000100005", "01", "上海甲实业有限公司北京户", "上海甲实业有限公司",
                                      "模拟银行北京分行", "3011000", "模拟银行北京分行", "3", "3", seed::kCorpA,
                                      "0102"}));

  // The same account number as an other-bank look-up, checked column by column against the seed.
  const kysim::Table other = Ask("200790", seed::kCorpA, {{"acno", "1001050400002"}});
  EXPECT_EQ(other.Names,
            (std::vector<std::string>{"ACNO", "CUR_CODE", "ACNAME", "CORP_CN_NAME", "ORG_NAME", "BANK_NO", "BANK_NAME",
                                      "ACNO_KIND", "ACNO_TYPE", "VELA_CORP_NO", "ORG_CODE", "BANK_CODE",
                                      "VELA_KINDSFLAG"}));
  ASSERT_EQ(other.RecordCount(), 1);
  EXPECT_EQ(other.Rows[0],
            (std::vector<std::string>{"1001050400002", "01", "上海甲实业有限公司第四模拟银行户", "上海甲实业有限公司",
                                      "模拟银行上海分行", "105290000021", "第四模拟银行上海分行", "2", "2",
                                      seed::kCorpA, "0101", "105", "11000000000"}));
}

} // namespace
