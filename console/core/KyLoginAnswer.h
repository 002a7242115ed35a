// The answer of the login exchange (trade 190001, ky::UserLoginExchange): the
// server's verdict and, for an accepted user, the facts the console keeps
// about him in gKySysConfig for the rest of the session.
//
// ReadLoginAnswer never throws and reads whatever the server sent: missing
// elements give empty texts, numbers that are not numbers give 0, dates and
// times of any length are read safely.
#pragma once

#include <chrono>
#include <string>

class TKyXMLDoc;

namespace ky {

struct LoginAnswer {
  // The verdict.
  std::string RetCode;       // head ret_code, trimmed: "0009" wrong password, "0008" first login,
                             // "0006" password about to expire
  int PwdErrCount = 0;       // body pwderr_count: tries left after a wrong password (0: locked)
  std::string ExtInfo;       // head ext_info, trimmed: the days left with "0006"
  std::string RetMsg;        // body ret_msg, trimmed: shown to the user when not empty

  // The user's facts (all trimmed).
  std::string OrgCode;       // head org_code
  std::string OrgName;       // body org_name
  int OrgGrade = 0;          // body org_grade; 0 when not a number
  std::string CorpCnName;    // body corp_cn_name
  std::string UserName;      // body user_name
  std::string PrivilegeFlag; // body privilege_flag
  std::string CheckMode;     // body check_mode; "0": the platform checks the password
  std::string UserKind;      // body user_kind
  std::chrono::year_month_day AccDate; // body tr_acdt (yyyyMMdd); today when it is no date
  std::string LastLoginTime; // body last_logintime (yyyyMMddHHmmss) shown as
                             // "yyyy<ds>MM<ds>dd HH<ts>mm<ts>ss" with the program's date and
                             // time separators, taken by characters: a shorter text gives
                             // what it holds between the separators; "" when empty

  bool PasswordRefused() const { return RetCode == "0009"; }
  // The platform's password rules apply only with CheckMode "0".
  bool FirstLogin() const { return CheckMode == "0" && RetCode == "0008"; }
  bool PasswordExpiring() const { return CheckMode == "0" && RetCode == "0006"; }
};

// Reads the answer held in aAnswer (after the exchange the request document
// holds it). The message for a refused password is ky::LoginPasswordRefusal
// (KyLoginExchange.h).
LoginAnswer ReadLoginAnswer(TKyXMLDoc& aAnswer);

// "yyyyMMddHHmmss" as the login shows it (see LoginAnswer::LastLoginTime);
// any length, any bytes; a UTF-8 character is never cut.
std::string FormatLastLoginTime(const std::string& aText);

// The caption the password messages name.
inline constexpr char kPasswordLabel[] = "用户密码";

// Stores an accepted user's facts into gKySysConfig: OrganCode (head org_code)
// and UserCode (aUserCode, trimmed) as settings (saved with the
// configuration's next SaveToFile); OrganName, OrganGrade, CorpName,
// UserName, PrivilegeFlag, CheckMode, UserKind, AccDate, LastLoginTime in
// memory; UserPassword := KyEncryptString(aPassword). CorpCode is not in the
// answer: the certificate or the auto-login string set it before the
// exchange. 0, or -1 with "取用户密码加密密文出错！" (the password could not
// be encrypted; nothing else is changed then) or with the reason when there
// is no configuration.
int StoreLoginAnswer(const LoginAnswer& aAnswer, const std::string& aUserCode, const std::string& aPassword,
                     std::string& aErrMsg);

// The user's personal settings after the facts are stored:
// gKyUserConfig->LoadFromFile(OrganCode, CorpCode, UserCode) ("加载用户选项配置出错！"
// with the detail), then gCurrSkinScheme and SkinScheme := the user's colour
// scheme and the configuration saved ("保存系统参数配置出错！" with the detail).
int LoadUserSettings(std::string& aErrMsg, std::string& aErrDetail);

// The first-login and expiry questions (only with CheckMode "0").
// "第一次登录请先修改用户密码！"
std::string FirstLoginText();
// "您的用户密码将在<ExtInfo>天后过期，是否现在修改用户密码？"
std::string PasswordExpiringText(const LoginAnswer& aAnswer);

// The password rules checked after the tables are loaded (only with
// CheckMode "0"): system parameter 190 above 0 and aPassword shorter
// (characters) gives "您目前的用户密码长度过短，请先设置更加安全有效的用户密码后重新登录！";
// else parameter 147 equal to 1 and KyCheckPassLevel below 2 gives
// "您目前的用户密码安全等级较差，请先设置更加安全有效的用户密码后重新登录！";
// "" when the password passes (or the rules do not apply).
std::string PasswordRuleText(const LoginAnswer& aAnswer, const std::string& aPassword);

} // namespace ky
