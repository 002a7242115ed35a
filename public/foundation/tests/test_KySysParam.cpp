// System parameters from the public code table: kinds, defaults for texts
// that do not parse, "not set" values, and the copy into the configuration
// with the bank's corporate code rule.
#include "KyConfigTestSupport.h"
#include "KyEncoding.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace kytest;
using namespace std::chrono_literals;

namespace {

using SysParamTest = ConfigDirTest;

// rows: DICTTYPE, SERINO, VALUE
TKyStrQuery Table(std::initializer_list<std::array<const char*, 3>> aRows) {
  // Builds the table as one '|'-terminated text: a header row of the three column names, then each
  // row's fields in order, so {"0", "116", "abc"} adds "0|116|abc|". The row count passed excludes
  // the header.
  std::string text = "DICTTYPE|SERINO|VALUE|";
  for (const auto& r : aRows) text += std::string(r[0]) + "|" + r[1] + "|" + r[2] + "|";
  TKyStrQuery q;
  q.LoadFromString(text, 3, static_cast<int>(aRows.size()));
  return q;
}

// A fresh object with no refresh reports each kind's not-set value: -1 for integers, -1.0 for
// reals, zero for times, an invalid date, no colour, "UnDefine" for texts and an empty bank
// corporate code.
TEST_F(SysParamTest, BeforeAnyRefreshEveryMemberIsNotSet) {
  TKySysParam p;
  EXPECT_FALSE(p.IsSet(116));
  EXPECT_EQ(-1, p.GetInteger(116));
  EXPECT_EQ(-1.0, p.GetReal(518));
  EXPECT_EQ(0s, p.GetTime(114));
  EXPECT_FALSE(p.GetDate(121).ok());
  EXPECT_FALSE(p.GetFormColor().has_value());
  EXPECT_EQ("UnDefine", p.GetQuickMenuCaption());
  EXPECT_EQ("", p.GetBankCorpCode());
  EXPECT_THROW(p.GetInteger(117), std::invalid_argument); // no such parameter
  EXPECT_THROW(p.GetText(116), std::invalid_argument);    // an integer
  p.Refresh(nullptr);                                     // no table: nothing happens
  EXPECT_FALSE(p.IsSet(116));
}

TEST_F(SysParamTest, EveryKindParsesOrFallsBackToItsDefault) {
  TKySysParam p;
  // Only DICTTYPE 0 rows are parameters; DICTTYPE 12 rows feed the Dict12 code and text, and other
  // types such as 3 are skipped.
  const TKyStrQuery q = Table({
      {"3", "116", "999"}, // not a parameter row
      {"0", "116", "abc"},
      {"0", "201", "45"},
      {"0", "1025", "$10"},
      {"0", "114", "10:30"},
      {"0", "115", "10:30:00"},
      {"0", "199", "25:00"},
      {"0", "200", "7:5"},
      {"0", "121", "bad"},
      {"0", "139", "1.25"},
      {"0", "518", "x"},
      {"0", "218", "zzz"},
      {"0", "215", "快捷菜单"},
      {"0", "240", ""},
      {"0", "201", "99"}, // the first row of a number counts
      {"12", "02", "other"},
      {"12", "01", "人民币"},
      {"12", "01", "later"},
      {"0", "0999", "ignored"}, // unknown number
      {"0", "212", "0"},
  });
  p.Refresh(&q);
  // The unparsable "abc" gives parameter 116 its default of 30, not the not-set -1.
  EXPECT_EQ(30, p.GetInteger(116));
  EXPECT_EQ(45, p.GetInteger(201));
  // A leading $ marks hexadecimal: "$10" is 16.
  EXPECT_EQ(16, p.GetInteger(1025));
  EXPECT_EQ(10h + 30min, p.GetTime(114));
  EXPECT_EQ(10h + 30min, p.GetTime(115));
  // "25:00" is no time of day, so 199 falls back to its default of 9:00.
  EXPECT_EQ(9h, p.GetTime(199));
  // One-digit hours and minutes are accepted: "7:5" is 7:05.
  EXPECT_EQ(7h + 5min, p.GetTime(200));
  // The invalid-log-file date is parameter 121; "bad" gives the default 2099-12-31.
  EXPECT_EQ(std::chrono::year{2099} / 12 / 31, p.GetInvalidLogFileDate());
  EXPECT_DOUBLE_EQ(1.25, p.GetReal(139));
  // 500.0 is the default 518 takes when "x" does not parse.
  EXPECT_DOUBLE_EQ(500.0, p.GetReal(518));
  // The form colour is parameter 218; "zzz" gives clInfoBk, while the never-refreshed state gives
  // no colour at all.
  EXPECT_EQ(std::optional<TColor>(clInfoBk), p.GetFormColor());
  EXPECT_EQ("快捷菜单", p.GetQuickMenuCaption());
  EXPECT_EQ("", p.GetFlowCommentText(5));
  EXPECT_EQ("UnDefine", p.GetFlowCommentText(6));
  // Of the DICTTYPE 12 rows the "01" one is reported, not the earlier "02" row nor the later
  // duplicate "later".
  EXPECT_EQ("01", p.GetDict12Code());
  EXPECT_EQ("人民币", p.GetDict12Text());
  EXPECT_EQ(0, p.GetMustUseKeyBoard());
  // Parameters the table does not hold stay not set.
  EXPECT_FALSE(p.IsSet(147));
  // With no row, the accessor reports the not-set -1, while the voucher print mode falls to
  // rpmDesign.
  EXPECT_EQ(-1, p.GetPassLevelCheck());
  EXPECT_EQ(rpmDesign, p.GetVoucherPrintMode());

  // A second refresh starts from scratch.
  const TKyStrQuery q2 = Table({{"0", "326", "1"}, {"0", "218", "$00E1FFFF"}, {"0", "121", "2030-1-2"}});
  // Refresh discards every earlier value first: 116, set by the first table, is no longer set, and
  // the Dict12 code is empty again.
  p.Refresh(&q2);
  EXPECT_FALSE(p.IsSet(116));
  EXPECT_EQ(rpmPrint, p.GetVoucherPrintMode());
  // "$00E1FFFF" is read as a hexadecimal colour number.
  EXPECT_EQ(std::optional<TColor>(0x00E1FFFF), p.GetFormColor());
  // One-digit month and day are accepted in dates.
  EXPECT_EQ(std::chrono::year{2030} / 1 / 2, p.GetInvalidLogFileDate());
  EXPECT_EQ("", p.GetDict12Code());
}

// Bound to a configuration, Refresh copies the matching parameters into it and saves it; reading a
// second, separate configuration from the file shows the save happened.
TEST_F(SysParamTest, ParametersAreCopiedIntoTheSavedConfiguration) {
  TKySysConfig config;
  TKySysParam p(&config);
  const TKyStrQuery q = Table({{"0", "212", "0"}, {"0", "221", "1"}, {"0", "222", "abc"}, {"0", "224", "CFCA"}});
  // Set to true beforehand so the copied 212 value "0" is seen to override it.
  config.SetMustUseKeyBoard(true);
  p.Refresh(&q);
  TKySysConfig saved;
  std::string error;
  ASSERT_EQ(0, saved.LoadFromFile(error)) << error;
  EXPECT_FALSE(saved.GetMustUseKeyBoard());
  EXPECT_TRUE(saved.GetSecuCertUpdateEnabled());
  // "abc" for 222 does not parse, so the notice days saved are the default 15.
  EXPECT_EQ(15, saved.GetSecuCertUpdateNoticeDays());
  EXPECT_EQ("CFCA", saved.GetSecuCertIssueOrgan());
}

TEST_F(SysParamTest, NothingToCopyMeansNoSave) {
  TKySysConfig config;
  TKySysParam p(&config);
  // Parameters the server did not send are not copied as "-1"/"UnDefine".
  const TKyStrQuery q = Table({{"0", "116", "1"}});
  p.Refresh(&q);
  // 116 is not one of the copied parameters, so the configuration file is never written and keeps
  // 15 days and an empty issuing organ.
  EXPECT_FALSE(fs::exists(config.GetFileName()));
  EXPECT_EQ(15, config.GetSecuCertUpdateNoticeDays());
  EXPECT_EQ("", config.GetSecuCertIssueOrgan());
}

TEST_F(SysParamTest, BankCorpCodeFollowsParameter120) {
  const struct {
    const char* CorpCode;
    const char* Param120;
    const char* ExpectCorp;
    const char* ExpectBank;
  } cases[] = {
      // A bank console follows the bank's new code.
      {"00000000000000000000", "99999999999999999999", "99999999999999999999", "99999999999999999999"},
      // A corporate console keeps its own.
      {"C0001", "99999999999999999999", "C0001", "99999999999999999999"},
      // An empty code is no code.
      {"00000000000000000000", "", "00000000000000000000", "00000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.CorpCode) + " / " + c.Param120);
    // Each case starts with no saved file, so a later load can only see what this case's refresh
    // wrote.
    fs::remove_all(config);
    TKySysConfig sys;
    sys.SetCorpCode(c.CorpCode);
    TKySysParam p(&sys);
    const TKyStrQuery q = Table({{"0", "120", c.Param120}});
    p.Refresh(&q);
    TKySysConfig saved;
    std::string error;
    // Loading succeeds even when nothing was saved, giving defaults; that is why the saved codes
    // are compared only when 120 is non-empty.
    ASSERT_EQ(0, saved.LoadFromFile(error)) << error;
    EXPECT_EQ(c.ExpectCorp, sys.GetCorpCode());
    EXPECT_EQ(c.ExpectBank, sys.GetBankCorpCode());
    if (*c.Param120) {
      EXPECT_EQ(c.ExpectCorp, saved.GetCorpCode());
      EXPECT_EQ(c.ExpectBank, saved.GetBankCorpCode());
    }
  }
}

TEST_F(SysParamTest, AFailedSaveIsReportedThroughTheHandler) {
  fs::create_directories(config);
  // The existing file cannot be decrypted, so the save that each refresh attempts fails and leaves
  // these bytes in place.
  kytest::WriteFile(config / "KySysConfig.xml", "bad"); // cannot be decrypted
  TKySysConfig sys;
  std::vector<std::string> shown;
  TKySysParam p(&sys);
  const TKyStrQuery q = Table({{"0", "224", "CA"}});
  // The failure is only recorded: GetLastError gives the decryption message, not the save message
  // a handler later receives.
  p.Refresh(&q); // no handler set: nothing shown, nothing thrown
  EXPECT_EQ("系统配置文件解密出错！", p.GetLastError());
  p.SetOnError([&](const std::string& m) { shown.push_back(m); });
  // A default-constructed object works on the globals, so they point at local objects for this one
  // refresh and are reset before those objects go out of scope.
  gKySysConfig = &sys;
  TKySysParam global; // uses gKySysConfig and gKyPubCodeQuery
  global.SetOnError([&](const std::string& m) { shown.push_back(m); });
  TKyStrQuery table = Table({{"0", "224", "CB"}});
  gKyPubCodeQuery = &table;
  global.Refresh();
  gKyPubCodeQuery = nullptr;
  gKySysConfig = nullptr;
  // Only this second refresh of p has a handler, so the handler sees the global object's message
  // first and then p's.
  p.Refresh(&q);
  EXPECT_EQ((std::vector<std::string>{"保存系统参数配置出错！", "保存系统参数配置出错！"}), shown);
  EXPECT_EQ("bad", kytest::ReadFile(config / "KySysConfig.xml"));
}

// ParseTimeOfDay trims outer blanks and needs two or three parts with hours 0 to 23 and minutes
// and seconds 0 to 59; ParseShortDate needs year-month-day with dashes and a real calendar date,
// so 29 February passes only in a leap year.
TEST(SysParamParse, TimesAndDates) {
  EXPECT_EQ(std::optional(9h), ky::ParseTimeOfDay("09:00"));
  EXPECT_EQ(std::optional(23h + 59min + 59s), ky::ParseTimeOfDay(" 23:59:59 "));
  for (const char* bad : {"", "9", "24:00", "09:60", "09:00:", "09:00:00:00", "a:b", "-1:00"})
    EXPECT_FALSE(ky::ParseTimeOfDay(bad).has_value()) << bad;
  EXPECT_EQ(std::optional(std::chrono::year{2024} / 2 / 29), ky::ParseShortDate("2024-02-29"));
  for (const char* bad : {"2023-02-29", "20240229", "2024/02/29", "2024-02-", "2024-13-01", ""})
    EXPECT_FALSE(ky::ParseShortDate(bad).has_value()) << bad;
}

} // namespace
