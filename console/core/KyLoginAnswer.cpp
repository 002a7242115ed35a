/*
 * Turns the server's login answer into a LoginAnswer, stores an accepted user's facts into
 * gKySysConfig, loads that user's settings and builds the password prompts. LoadUserSettings reads
 * the organ and user codes that StoreLoginAnswer sets, so it belongs after it. Part and CharCount
 * count UTF-8 characters rather than bytes, so the login time and the password length never split
 * a multibyte character.
 */
#include "KyLoginAnswer.h"

#include "KyDateText.h"

#include "KyEncryption.h"
#include "KyError.h"
#include "KyPubFunction.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KyText.h"
#include "KyUserConfig.h"
#include "KyXMLDoc.h"

#include <algorithm>
#include <exception>

namespace ky {

namespace {

// Characters aFrom (0-based) to aFrom + aCount of UTF-8 text, as far as it
// goes; a character is never cut (a stray byte counts as one character).
std::string_view Part(std::string_view aText, std::size_t aFrom, std::size_t aCount) {
  // Steps past one lead byte and then every continuation byte (10xxxxxx). For a text starting with
  // a three-byte Chinese character, next(0) is 3.
  auto next = [&](std::size_t aAt) {
    ++aAt;
    while (aAt < aText.size() && (static_cast<unsigned char>(aText[aAt]) & 0xC0) == 0x80) ++aAt;
    return aAt;
  };
  std::size_t begin = 0;
  // Both loops stop at the end of the text, so a short text gives a shorter or empty part, and
  // neither index passes size() for substr.
  for (std::size_t i = 0; i < aFrom && begin < aText.size(); ++i) begin = next(begin);
  std::size_t end = begin;
  for (std::size_t i = 0; i < aCount && end < aText.size(); ++i) end = next(end);
  return aText.substr(begin, end - begin);
}

// Counts characters, not bytes, of UTF-8 text.
std::size_t CharCount(std::string_view aText) {
  // Counts every byte that is not a continuation byte: a six-character Chinese text of 18 bytes
  // counts 6.
  return static_cast<std::size_t>(
      std::count_if(aText.begin(), aText.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::string FormatLastLoginTime(const std::string& aText) {
  const std::string_view t = aText;
  if (t.empty()) return {};
  const TFormatSettings formats = GetFormatSettings();
  std::string out;
  out.reserve(20);
  // With '/' and ':' as separators, "12345678901234" gives "1234/56/78 90:12:34". The text
  // "123456" gives "1234/56/ ::", with the separators staying where the parts are empty.
  out.append(Part(t, 0, 4)).append(1, formats.DateSeparator).append(Part(t, 4, 2));
  out.append(1, formats.DateSeparator).append(Part(t, 6, 2)).append(1, ' ');
  out.append(Part(t, 8, 2)).append(1, formats.TimeSeparator).append(Part(t, 10, 2));
  out.append(1, formats.TimeSeparator).append(Part(t, 12, 2));
  return out;
}

LoginAnswer ReadLoginAnswer(TKyXMLDoc& aAnswer) {
  LoginAnswer a;
  // Set before the try so that an exception before tr_acdt is read still leaves today's date.
  a.AccDate = Today();
  try {
    auto head = [&](const char* aName) { return Trim(aAnswer.GetChildNodeText("head", aName)); };
    auto body = [&](const char* aName) { return Trim(aAnswer.GetChildNodeText("body", aName)); };
    a.RetCode = head("ret_code");
    a.PwdErrCount = ParseInteger(body("pwderr_count")).value_or(0);
    a.ExtInfo = head("ext_info");
    a.RetMsg = body("ret_msg");
    a.OrgCode = head("org_code");
    a.OrgName = body("org_name");
    a.OrgGrade = ParseInteger(body("org_grade")).value_or(0);
    a.CorpCnName = body("corp_cn_name");
    a.UserName = body("user_name");
    a.PrivilegeFlag = body("privilege_flag");
    a.CheckMode = body("check_mode");
    a.UserKind = body("user_kind");
    a.AccDate = ParseCompactDate(body("tr_acdt")).value_or(Today());
    a.LastLoginTime = FormatLastLoginTime(body("last_logintime"));
  } catch (const std::exception&) {
    // An answer that cannot be walked reads as far as it went; what is
    // missing stays empty (out of memory is the only way here).
  }
  return a;
}

int StoreLoginAnswer(const LoginAnswer& aAnswer, const std::string& aUserCode, const std::string& aPassword,
                     std::string& aErrMsg) {
  return ServiceCall(aErrMsg, [&] {
    if (!gKySysConfig) Raise("系统配置未加载！");
    std::string cipher;
    bool encrypted = false;
    // Encryption runs before any setter, and a throw counts as failure, so a password that cannot
    // be encrypted raises with the configuration untouched. Only the cipher is ever stored.
    try {
      encrypted = KyEncryptString(aPassword, cipher);
    } catch (const std::exception&) {
      encrypted = false;
    }
    if (!encrypted) Raise(Format("取%s加密密文出错！", kPasswordLabel));
    TKySysConfig& config = *gKySysConfig;
    config.SetOrganCode(aAnswer.OrgCode);
    config.SetOrganName(aAnswer.OrgName);
    config.SetOrganGrade(aAnswer.OrgGrade);
    config.SetCorpName(aAnswer.CorpCnName);
    // Only the user code is trimmed here; the answer's fields are stored as given.
    config.SetUserCode(Trim(aUserCode));
    config.SetUserName(aAnswer.UserName);
    config.SetPrivilegeFlag(aAnswer.PrivilegeFlag);
    config.SetUserPassword(cipher);
    config.SetCheckMode(aAnswer.CheckMode);
    config.SetUserKind(aAnswer.UserKind);
    config.SetAccDate(aAnswer.AccDate);
    config.SetLastLoginTime(aAnswer.LastLoginTime);
  });
}

int LoadUserSettings(std::string& aErrMsg, std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "加载用户选项配置出错！", [&] {
    if (!gKySysConfig || !gKyUserConfig) Raise("系统配置未加载！");
    TKySysConfig& config = *gKySysConfig;
    std::string error;
    if (gKyUserConfig->LoadFromFile(config.GetOrganCode(), config.GetCorpCode(), config.GetUserCode(), error) != 0)
      Raise(error);
    // The stored scheme is clamped into range: with kSkinSchemeCount 5, a stored 7 becomes 4 and
    // -1 becomes 0.
    const int skin = std::clamp(gKyUserConfig->GetSkinScheme(), 0, kSkinSchemeCount - 1);
    gCurrSkinScheme = static_cast<TSkinScheme>(skin);
    config.SetSkinScheme(skin);
    // A save failure sets its own message and detail and returns -1. By then the scheme is already
    // applied in memory.
    if (config.SaveToFile(error) != 0) {
      aErrMsg = "保存系统参数配置出错！";
      aErrDetail = error;
      return -1;
    }
    return 0;
  });
}

std::string FirstLoginText() { return Format("第一次登录请先修改%s！", kPasswordLabel); }

std::string PasswordExpiringText(const LoginAnswer& aAnswer) {
  return Format("您的%s将在%s天后过期，是否现在修改%s？", kPasswordLabel, aAnswer.ExtInfo.c_str(), kPasswordLabel);
}

std::string PasswordRuleText(const LoginAnswer& aAnswer, const std::string& aPassword) {
  if (aAnswer.CheckMode != "0" || !gKySysParam) return {};
  try {
    const int minLength = gKySysParam->GetPassMinLength();
    // Length is counted in characters: a six-character Chinese password is 18 bytes yet fails a
    // minimum of 8. A minimum of 0 or less skips this check.
    if (minLength > 0 && CharCount(aPassword) < static_cast<std::size_t>(minLength))
      return Format("您目前的%s长度过短，请先设置更加安全有效的%s后重新登录！", kPasswordLabel, kPasswordLabel);
    // The level is checked only after the length passes, so at most one message is returned.
    if (gKySysParam->GetPassLevelCheck() == 1 && KyCheckPassLevel(aPassword) < 2)
      return Format("您目前的%s安全等级较差，请先设置更加安全有效的%s后重新登录！", kPasswordLabel, kPasswordLabel);
  } catch (const std::exception&) {
    // Parameters that cannot be read set no rule.
  }
  return {};
}

} // namespace ky
