// The lookups on the trade-code and public-code tables, over small fixture
// tables standing in for what the login loads.
#include "KyModuleLookup.h"

#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"

#include <gtest/gtest.h>

namespace {

constexpr char kBank[] = "00000000000000000000";
constexpr char kCorp[] = "10000000000000000001";

class ModuleLookup : public ::testing::Test {
protected:
  void SetUp() override {
    FSaved = {gKyTradeCodeQuery, gKyPubCodeQuery, gKySysConfig};
    // Voucher flag (position 12) per function: none, bank, corporate, both,
    // and a short attribute that pads to "no voucher".
    FTrade.LoadFromString("TR_CODE|TR_NAME|ATTRIBUTE|"
                          "586080|基金购买|010100000002|"
                          "586071|基金赎回|020100000001|"
                          "586073|基金转换|000000000003|"
                          "586072|基金分红|000000000000|"
                          "586074|基金撤单|01|"
                          "586080|重复的基金购买|000000000001|",
                          3, 6);
    FPub.LoadFromString("DICTTYPE|SERINO|VALUE|"
                        "0|120|00000000000000000000|"
                        "13|0|待复核|"
                        "13|9|已提交银行|"
                        "13|21|不应取到|"
                        "333|21|银行处理成功|"
                        "333|0|不应取到|"
                        "13|2|已退回|",
                        3, 7);
    FTrade.SetCurrRecNo(2);
    FPub.SetCurrRecNo(3);
    gKyTradeCodeQuery = &FTrade;
    gKyPubCodeQuery = &FPub;
    FConfig.SetBankCorpCode(kBank);
    FConfig.SetCorpCode(kCorp);
    gKySysConfig = &FConfig;
  }
  void TearDown() override {
    gKyTradeCodeQuery = FSaved.Trade;
    gKyPubCodeQuery = FSaved.Pub;
    gKySysConfig = FSaved.Config;
  }

  struct {
    TKyStrQuery* Trade;
    TKyStrQuery* Pub;
    TKySysConfig* Config;
  } FSaved{};
  TKyStrQuery FTrade, FPub;
  TKySysConfig FConfig;
};

TEST_F(ModuleLookup, NameAndAttributeComeFromTheFirstMatchingRow) {
  EXPECT_EQ(KyGetModuleName("586080"), "基金购买");
  EXPECT_EQ(KyGetTradeAttribute("586080"), "010100000002");
  EXPECT_EQ(KyGetTradeAttribute("586074"), "01");
  EXPECT_EQ(KyGetModuleName("999999"), "");
  EXPECT_EQ(KyGetTradeAttribute("999999"), "");
  EXPECT_EQ(KyGetModuleName("58608"), "");   // no prefix match
  EXPECT_EQ(KyGetModuleName("586080V"), ""); // the lookups take trade codes, not function numbers
  // The forms' own position in the tables is left where it was.
  EXPECT_EQ(FTrade.CurrRecNo(), 2);
  EXPECT_EQ(FPub.CurrRecNo(), 3);
}

TEST_F(ModuleLookup, VoucherByPositionTwelveOnEachConsoleKind) {
  struct Case {
    const char* Module;
    bool Corporate;
    bool Bank;
  };
  const Case cases[] = {
      {"586080", true, false},  // "2": corporate consoles
      {"586080V", true, false}, // a view variant: its first six characters decide
      {"586071", false, true},  // "1": bank consoles
      {"586073", true, true},   // "3": both
      {"586072", false, false}, // "0"
      {"586074", false, false}, // short attribute, padded with "0"
      {"999999", false, false}, // not in the table
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Module);
    FConfig.SetCorpCode(kCorp);
    EXPECT_EQ(KyIsNeedPrintVoucher(c.Module), c.Corporate);
    FConfig.SetCorpCode(kBank);
    EXPECT_EQ(KyIsNeedPrintVoucher(c.Module), c.Bank);
  }
}

TEST_F(ModuleLookup, StatusNamesWithTheBankSideCategory) {
  EXPECT_EQ(KyGetTradeStatName("0"), "待复核");
  EXPECT_EQ(KyGetTradeStatName("9"), "已提交银行");
  EXPECT_EQ(KyGetTradeStatName("2"), "已退回");         // one character: still category "13"
  EXPECT_EQ(KyGetTradeStatName("21"), "银行处理成功");  // "2x": category "333"
  EXPECT_EQ(KyGetTradeStatName("22"), "");
  EXPECT_EQ(KyGetTradeStatName("120"), "");             // a system parameter row is not a status
  EXPECT_EQ(KyGetTradeStatName(""), "");

  // Without any category "13" code nothing is looked up, not even "333".
  FPub.LoadFromString("DICTTYPE|SERINO|VALUE|333|21|银行处理成功|", 3, 1);
  EXPECT_EQ(KyGetTradeStatName("21"), "");
}

TEST_F(ModuleLookup, PublicCodeTextAndCodeWithinTheirCategory) {
  EXPECT_EQ(KyGetPubCodeText("13", "0"), "待复核");
  EXPECT_EQ(KyGetPubCodeValue("13", "待复核"), "0");
  EXPECT_EQ(KyGetPubCodeText("333", "21"), "银行处理成功");
  EXPECT_EQ(KyGetPubCodeText("333", "0"), "不应取到");   // each category its own codes
  EXPECT_EQ(KyGetPubCodeText("333", "9"), "9");          // a code of another category only
  EXPECT_EQ(KyGetPubCodeText("13", "77"), "77");         // no row: the code itself
  EXPECT_EQ(KyGetPubCodeValue("13", "无此状态"), "无此状态");
  gKyPubCodeQuery = nullptr;
  EXPECT_EQ(KyGetPubCodeText("13", "0"), "0");
}

TEST_F(ModuleLookup, MissingTablesAnswerNothing) {
  gKyTradeCodeQuery = nullptr;
  gKyPubCodeQuery = nullptr;
  EXPECT_EQ(KyGetModuleName("586080"), "");
  EXPECT_FALSE(KyIsNeedPrintVoucher("586073"));
  EXPECT_EQ(KyGetTradeStatName("0"), "");
  // A table without the expected fields.
  TKyStrQuery other;
  other.LoadFromString("A|B|1|2|", 2, 1);
  gKyTradeCodeQuery = &other;
  gKyPubCodeQuery = &other;
  EXPECT_EQ(KyGetTradeAttribute("1"), "");
  EXPECT_EQ(KyGetTradeStatName("1"), "");
}

} // namespace
