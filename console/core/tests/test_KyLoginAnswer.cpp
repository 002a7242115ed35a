// Reading the login answer and keeping the user's facts.
#include "KyLoginAnswer.h"

#include "KyDateText.h"
#include "KyEncryption.h"
#include "KyStrQuery.h"
#include "KyXMLDoc.h"
#include "VelaCoreTestSupport.h"

namespace {

using namespace velatest;
using namespace std::chrono;

// Wraps the head and body parts in the <ap> document the reader expects.
std::unique_ptr<TKyXMLDoc> Answer(const std::string& aHead, const std::string& aBody) {
  return std::make_unique<TKyXMLDoc>("<ap><head>" + aHead + "</head><body>" + aBody + "</body></ap>");
}

TEST(LoginAnswer, AcceptedUsersFacts) {
  // Every value is trimmed. A ret_code of 0006 with ext_info 5 means the password expires in 5
  // days. The 14-digit last login time is rewritten with separators.
  auto doc = Answer("<ret_code>0006</ret_code><ext_info> 5 </ext_info><org_code> 0101 </org_code>",
                    "<org_name>第一支行</org_name><org_grade>3</org_grade><corp_cn_name>模拟公司</corp_cn_name>"
                    "<user_name>张录入</user_name><privilege_flag>1</privilege_flag><check_mode>0</check_mode>"
                    "<user_kind>2</user_kind><tr_acdt>20240229</tr_acdt><last_logintime>20240115093005</last_logintime>"
                    "<ret_msg> 欢迎 </ret_msg>");
  const ky::LoginAnswer a = ky::ReadLoginAnswer(*doc);
  EXPECT_EQ("0006", a.RetCode);
  EXPECT_EQ("5", a.ExtInfo);
  EXPECT_EQ("欢迎", a.RetMsg);
  EXPECT_EQ("0101", a.OrgCode);
  EXPECT_EQ("第一支行", a.OrgName);
  EXPECT_EQ(3, a.OrgGrade);
  EXPECT_EQ("模拟公司", a.CorpCnName);
  EXPECT_EQ("张录入", a.UserName);
  EXPECT_EQ("1", a.PrivilegeFlag);
  EXPECT_EQ("2", a.UserKind);
  EXPECT_EQ(year_month_day(year{2024}, February, day{29}), a.AccDate);
  EXPECT_EQ("2024-01-15 09:30:05", a.LastLoginTime);
  EXPECT_TRUE(a.PasswordExpiring());
  EXPECT_FALSE(a.FirstLogin());
  EXPECT_EQ("您的用户密码将在5天后过期，是否现在修改用户密码？", ky::PasswordExpiringText(a));
}

TEST(LoginAnswer, OddValuesAreReadSafely) {
  const struct {
    const char* Acdt;
    std::optional<year_month_day> Date; // none: today
    const char* LastLogin;
    const char* Shown;
  } cases[] = {
      {"20240230", std::nullopt, "", ""},
      {"2024011", year_month_day(year{2024}, January, day{1}), "2024", "2024-- ::"},
      {"abc", std::nullopt, "202401150930051234", "2024-01-15 09:30:05"},
      {"", std::nullopt, "2024011509", "2024-01-15 09::"},
      {"2024-01-15", std::nullopt, "中文时间", "中文时间-- ::"},
      {"2024-01-15", std::nullopt, "２０２４年０１月１５日", "２０２４-年０-１月 １５:日:"},
  };
  for (const auto& c : cases) {
    auto doc = Answer("", std::string("<tr_acdt>") + c.Acdt + "</tr_acdt><last_logintime>" + c.LastLogin +
                              "</last_logintime><pwderr_count>x</pwderr_count><org_grade>二</org_grade>");
    const ky::LoginAnswer a = ky::ReadLoginAnswer(*doc);
    EXPECT_EQ(c.Date.value_or(ky::Today()), a.AccDate) << c.Acdt;
    EXPECT_EQ(c.Shown, a.LastLoginTime) << c.LastLogin;
    EXPECT_EQ(0, a.PwdErrCount);
    EXPECT_EQ(0, a.OrgGrade);
  }
  // Not even a document: every field empty, the date today.
  TKyXMLDoc broken;
  // The broken text fails to load, yet reading the unloaded document still returns. Every field is
  // empty and the date is today.
  EXPECT_THROW(broken.LoadFromString("<ap><head>"), std::exception);
  const ky::LoginAnswer none = ky::ReadLoginAnswer(broken);
  EXPECT_EQ("", none.RetCode);
  EXPECT_EQ(ky::Today(), none.AccDate);
}

TEST(LoginAnswer, VerdictsFollowCheckMode) {
  auto doc = Answer("<ret_code>0009</ret_code>", "<pwderr_count> 2 </pwderr_count>");
  ky::LoginAnswer a = ky::ReadLoginAnswer(*doc);
  // Code 0009 is a refused password, and the trimmed count tells how many errors there have been.
  EXPECT_TRUE(a.PasswordRefused());
  EXPECT_EQ(2, a.PwdErrCount);

  doc = Answer("<ret_code>0008</ret_code>", "<check_mode>0</check_mode>");
  // Code 0008 counts as a first login only when check_mode is 0.
  EXPECT_TRUE(ky::ReadLoginAnswer(*doc).FirstLogin());
  doc = Answer("<ret_code>0008</ret_code>", "<check_mode>1</check_mode>");
  EXPECT_FALSE(ky::ReadLoginAnswer(*doc).FirstLogin()) << "the platform does not check this user's password";
}

class LoginFacts : public HomeTest {};

TEST_F(LoginFacts, StoredInTheConfiguration) {
  auto doc = Answer("<org_code>0101</org_code>",
                    "<org_name>第一支行</org_name><org_grade>3</org_grade><corp_cn_name>模拟公司</corp_cn_name>"
                    "<user_name>张录入</user_name><privilege_flag>1</privilege_flag><check_mode>0</check_mode>"
                    "<user_kind>2</user_kind><tr_acdt>20240105</tr_acdt><last_logintime>20240104170000</last_logintime>");
  std::string error;
  // The user code is trimmed before it is stored. The accounting date is kept as YYYYMMDD and the
  // last login time in its shown form.
  ASSERT_EQ(0, ky::StoreLoginAnswer(ky::ReadLoginAnswer(*doc), " 0001 ", "Ky123456", error)) << error;
  const TKySysConfig& c = Config();
  EXPECT_EQ("0101", c.GetOrganCode());
  EXPECT_EQ("0001", c.GetUserCode());
  EXPECT_EQ("第一支行", c.GetOrganName());
  EXPECT_EQ(3, c.GetOrganGrade());
  EXPECT_EQ("模拟公司", c.GetCorpName());
  EXPECT_EQ("张录入", c.GetUserName());
  EXPECT_EQ("1", c.GetPrivilegeFlag());
  EXPECT_EQ("0", c.GetCheckMode());
  EXPECT_EQ("2", c.GetUserKind());
  EXPECT_EQ("20240105", c.GetAccDateText());
  EXPECT_EQ("2024-01-04 17:00:00", c.GetLastLoginTime());
  // The password is kept only in the string cipher's form.
  EXPECT_FALSE(c.GetUserPassword().empty());
  // The stored password does not hold the plain text. It decrypts with KyDecryptString back to
  // what was given.
  EXPECT_EQ(std::string::npos, c.GetUserPassword().find("Ky123456"));
  std::string plain;
  ASSERT_TRUE(KyDecryptString(c.GetUserPassword(), plain));
  EXPECT_EQ("Ky123456", plain);
}

TEST_F(LoginFacts, UserSettingsGiveTheColourScheme) {
  TKyUserConfig user;
  user.SetSkinScheme(ssOrange);
  std::string error, detail;
  // The user's settings are saved under organ, corp and user code. LoadUserSettings finds them
  // through the codes set in the configuration below.
  ASSERT_EQ(0, user.SaveToFile("0101", "10000000000000000001", "0001", error)) << error;
  Config().SetOrganCode("0101");
  Config().SetCorpCode("10000000000000000001");
  Config().SetUserCode("0001");
  ASSERT_EQ(0, ky::LoadUserSettings(error, detail)) << error << detail;
  EXPECT_EQ(ssOrange, gCurrSkinScheme);
  // A fresh configuration is read from file, so the scheme must have been written to disk as well
  // as set in gCurrSkinScheme.
  TKySysConfig saved;
  ASSERT_EQ(0, saved.LoadFromFile(error)) << error;
  EXPECT_EQ(static_cast<int>(ssOrange), saved.GetSkinScheme());
}

TEST_F(LoginFacts, PasswordRules) {
  // Parameters 190 (minimum length) and 147 (strength check) from the
  // public codes.
  TKyStrQuery codes;
  ASSERT_EQ(0, codes.LoadFromString("DICTTYPE|SERINO|VALUE|0|190|8|0|147|1|", 3, 2));
  gKySysParam->Refresh(&codes);
  ky::LoginAnswer checked;
  checked.CheckMode = "0";
  ky::LoginAnswer unchecked;
  unchecked.CheckMode = "1";
  const std::string tooShort = "您目前的用户密码长度过短，请先设置更加安全有效的用户密码后重新登录！";
  const std::string tooWeak = "您目前的用户密码安全等级较差，请先设置更加安全有效的用户密码后重新登录！";
  // "Ab1234" has 6 characters, under the minimum of 8. "abcdefgh" meets the length but fails the
  // strength check, while "abcd1234" passes both. Check mode 1 skips every rule, even for a single
  // letter.
  EXPECT_EQ(tooShort, ky::PasswordRuleText(checked, "Ab1234"));
  EXPECT_EQ(tooWeak, ky::PasswordRuleText(checked, "abcdefgh")) << "exactly the minimum length passes that rule";
  EXPECT_EQ("", ky::PasswordRuleText(checked, "abcd1234"));
  EXPECT_EQ("", ky::PasswordRuleText(unchecked, "a"));
}

} // namespace
