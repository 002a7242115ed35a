// TKySysConfig: the machine's configuration of the client (servers and ports,
// secure channel, upgrade server, the bank's registration texts, log
// switches, print layout), kept as XML with the root "KySysConfig" in the
// encrypted file Config/KySysConfig.xml, and, in memory only, the details of
// the user who has logged in.
//
// Getters read the in-memory document and never fail: a missing, empty or
// malformed value gives the key's default. Setters update the element or
// append it (creating its group). SaveToFile merges every key into the file
// as it is on disk, so elements written by other programs survive.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"
#include "KySettingsFile.h"
#include "KyXMLDoc.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TServerInfo {
  std::string ServerName;
  std::string Host;
  int TradePort = 0;
  int FilePort = 0;
  bool operator==(const TServerInfo&) const = default;
};
using TServerList = std::vector<TServerInfo>;

struct TUpgradeServerInfo {
  std::string ServerName;
  std::string Host;
  int Port = 0;
  bool SecuEnabled = false;
  std::string Path;
  bool operator==(const TUpgradeServerInfo&) const = default;
};
using TUpgradeServerList = std::vector<TUpgradeServerInfo>;

struct TCertServerInfo {
  std::string ServerName;
  std::string Host;
  int Port = 0;
  bool operator==(const TCertServerInfo&) const = default;
};
using TCertServerList = std::vector<TCertServerInfo>;

namespace ky {

// How a configuration key is stored and read.
enum class ConfigKind { String, Integer, Boolean, Real, Font, Colour };

// One scalar key of the configuration file (every key but the server lists).
struct ConfigKey {
  const char* Path;     // group, e.g. "SysOption"
  const char* Key;      // element name, e.g. "TradePort"
  const char* Name;     // accessor name without Get/Set, e.g. "TradePort", "UpgradeHost"
  ConfigKind Kind;
  const char* Default;  // default as text ("" for fonts and colours)
  // The values an integer key may take when they are fixed (colour scheme,
  // vendor, certificate and proxy kind, orientation, ports); Min > Max: any.
  int Min = 0;
  int Max = -1;
};

// Every scalar key, in the order the file is written.
KY_EXPORT std::span<const ConfigKey> ConfigKeys();
// By accessor name ("UpgradeHost") or element path ("UpgradeOption/Host"),
// compared without regard to a..z case; nullptr when unknown.
KY_EXPORT const ConfigKey* FindConfigKey(const std::string& aNameOrPath);

// Colour texts as the system writes them: the Delphi colour names (clBlack,
// clRed, clWindowText, clBtnFace, clInfoBk, ... compared without regard to
// case) and numbers ("$" + hex digits, or decimal). None when unreadable.
std::optional<TColor> StringToColor(std::string_view aText);
// The colour's name when it has one, otherwise "$" + 8 upper-case hex digits.
std::string ColorToString(TColor aColor);

// The number readers of the settings files (trimmed text): integers in
// decimal or "$" hex within 32 bits, reals with "." as separator, Booleans
// "1"/"0" or any number (non-zero is true) or the words True/False.
KY_EXPORT std::optional<int> ParseInteger(std::string_view aText);
std::optional<double> ParseReal(std::string_view aText);
std::optional<bool> ParseBoolean(std::string_view aText);
// Shortest text that reads back as the same value ("21", "29.7").
std::string RealToString(double aValue);

// The font a missing element or attribute gives: "新宋体", 9 points, window
// text colour, no style; DetailHeaderFont bold; TitleHeaderFont "隶书", 20
// points, bold.
TKyFont DefaultConfigFont(const std::string& aName);
// Style as four characters "1"/"0": bold, italic, underline, strike-out.
std::string FontStyleToString(int aStyle);
int FontStyleFromString(std::string_view aText);


} // namespace ky

class KY_EXPORT TKySysConfig {
public:
  TKySysConfig();
  TKySysConfig(const TKySysConfig&) = delete;
  TKySysConfig& operator=(const TKySysConfig&) = delete;

  const std::string& GetFileName() const { return FFileName; }
  TKyXMLDoc& Document() { return FDocument; }

  // 0, or -1 with the message. A missing file is no error: every key then
  // gives its default.
  int LoadFromFile(std::string& aErrorMessage);
  // Writes every key (defaults included) into the file, keeping what else the
  // file holds. The file is replaced whole and only ever holds ciphertext.
  int SaveToFile(std::string& aErrorMessage);

  // Version manifest of the installation (Config/KyVersion.xml); "" when it
  // is missing or unreadable.
  std::string GetVersion() const;
  std::string GetReleaseDate() const;

  // --- the logged-in user's details (memory only) -------------------------
  const std::string& GetOrganName() const { return FOrganName; }
  void SetOrganName(const std::string& aValue) { FOrganName = aValue; }
  int GetOrganGrade() const { return FOrganGrade; }
  void SetOrganGrade(int aValue) { FOrganGrade = aValue; }
  // The login answer's text; 0 when it is not a number.
  void SetOrganGrade(const std::string& aText);
  const std::string& GetCorpName() const { return FCorpName; }
  void SetCorpName(const std::string& aValue) { FCorpName = aValue; }
  const std::string& GetUserName() const { return FUserName; }
  void SetUserName(const std::string& aValue) { FUserName = aValue; }
  const std::string& GetPrivilegeFlag() const { return FPrivilegeFlag; }
  void SetPrivilegeFlag(const std::string& aValue) { FPrivilegeFlag = aValue; }
  // The password in the string cipher's form.
  const std::string& GetUserPassword() const { return FUserPassword; }
  void SetUserPassword(const std::string& aValue) { FUserPassword = aValue; }
  const std::string& GetCheckMode() const { return FCheckMode; }
  void SetCheckMode(const std::string& aValue) { FCheckMode = aValue; }
  const std::string& GetUserKind() const { return FUserKind; }
  void SetUserKind(const std::string& aValue) { FUserKind = aValue; }
  // The accounting date: today (local time) until the login sets it.
  std::chrono::year_month_day GetAccDate() const { return FAccDate; }
  void SetAccDate(std::chrono::year_month_day aValue) { FAccDate = aValue; }
  // "yyyyMMdd" text of the login answer; false (date unchanged) when it is
  // not a valid date.
  bool SetAccDate(const std::string& aYYYYMMDD);
  std::string GetAccDateText() const; // "yyyyMMdd"
  bool GetSysLocked() const { return FSysLocked; }
  void SetSysLocked(bool aValue) { FSysLocked = aValue; }
  const std::string& GetLastLoginTime() const { return FLastLoginTime; }
  void SetLastLoginTime(const std::string& aValue) { FLastLoginTime = aValue; }
  const std::string& GetTransChannel() const { return FTransChannel; }
  void SetTransChannel(const std::string& aValue) { FTransChannel = aValue; }

  // --- SysOption -----------------------------------------------------------
  std::string GetServerHost() const;
  void SetServerHost(const std::string& aValue);
  int GetTimeout() const;
  void SetTimeout(int aValue);
  int GetTradePort() const;
  void SetTradePort(int aValue);
  int GetFilePort() const;
  void SetFilePort(int aValue);
  std::string GetSyncProtChar() const;
  void SetSyncProtChar(const std::string& aValue);
  std::string GetChannelCode() const;
  void SetChannelCode(const std::string& aValue);
  bool GetNetworkCheckFlag() const;
  void SetNetworkCheckFlag(bool aValue);
  std::string GetOrganCode() const;
  void SetOrganCode(const std::string& aValue);
  std::string GetCorpCode() const;
  void SetCorpCode(const std::string& aValue);
  std::string GetBankCorpCode() const;
  void SetBankCorpCode(const std::string& aValue);
  std::string GetUserCode() const;
  void SetUserCode(const std::string& aValue);
  std::string GetLogFlag() const;
  void SetLogFlag(const std::string& aValue);
  bool GetMustUseKeyBoard() const;
  void SetMustUseKeyBoard(bool aValue);
  int GetSkinScheme() const;
  void SetSkinScheme(int aValue);
  // The address of the web page that reports the machine's public address
  // (the login's "WAN_IP"); empty: the look-up is skipped.
  std::string GetPublicAddressUrl() const;
  void SetPublicAddressUrl(const std::string& aValue);

  // --- UpgradeOption -------------------------------------------------------
  std::string GetUpgradeHost() const;
  void SetUpgradeHost(const std::string& aValue);
  int GetUpgradePort() const;
  void SetUpgradePort(int aValue);
  bool GetUpgradeSecuEnabled() const;
  void SetUpgradeSecuEnabled(bool aValue);
  std::string GetUpgradePath() const;
  void SetUpgradePath(const std::string& aValue);

  // --- SecuOption ----------------------------------------------------------
  bool GetSecuEnabled() const;
  void SetSecuEnabled(bool aValue);
  int GetSecuCommProtocol() const;
  void SetSecuCommProtocol(int aValue);
  int GetSecuProviderKind() const;
  void SetSecuProviderKind(int aValue);
  int GetSecuSignType() const;
  void SetSecuSignType(int aValue);
  int GetSecuSignHashFlag() const;
  void SetSecuSignHashFlag(int aValue);
  int GetSecuSignMode() const;
  void SetSecuSignMode(int aValue);
  std::string GetSecuSignHost() const;
  void SetSecuSignHost(const std::string& aValue);
  int GetSecuSignPort() const;
  void SetSecuSignPort(int aValue);
  int GetSecuVerifySignPort() const;
  void SetSecuVerifySignPort(int aValue);
  int GetSecuCertType() const;
  void SetSecuCertType(int aValue);
  std::string GetSecuUserCertFileName() const;
  void SetSecuUserCertFileName(const std::string& aValue);
  std::string GetSecuRootCertFileName() const;
  void SetSecuRootCertFileName(const std::string& aValue);
  int GetSecuProxyType() const;
  void SetSecuProxyType(int aValue);
  std::string GetSecuProxyHostName() const;
  void SetSecuProxyHostName(const std::string& aValue);
  int GetSecuProxyPort() const;
  void SetSecuProxyPort(int aValue);
  std::string GetSecuProxyUserName() const;
  void SetSecuProxyUserName(const std::string& aValue);
  std::string GetSecuProxyPassword() const;
  void SetSecuProxyPassword(const std::string& aValue);
  std::string GetSecuCertIssueOrgan() const;
  void SetSecuCertIssueOrgan(const std::string& aValue);
  bool GetSecuCertUpdateEnabled() const;
  void SetSecuCertUpdateEnabled(bool aValue);
  bool GetSecuNetworkCheckFlag() const;
  void SetSecuNetworkCheckFlag(bool aValue);
  std::string GetSecuCertUpdateHost() const;
  void SetSecuCertUpdateHost(const std::string& aValue);
  int GetSecuCertUpdatePort() const;
  void SetSecuCertUpdatePort(int aValue);
  int GetSecuCertUpdateTimeout() const;
  void SetSecuCertUpdateTimeout(int aValue);
  int GetSecuCertKeyType() const;
  void SetSecuCertKeyType(int aValue);
  int GetSecuCertKeyLen() const;
  void SetSecuCertKeyLen(int aValue);
  int GetSecuCertUpdateNoticeDays() const;
  void SetSecuCertUpdateNoticeDays(int aValue);

  // --- RegOption -----------------------------------------------------------
  std::string GetRegBankCnFullName() const;
  void SetRegBankCnFullName(const std::string& aValue);
  std::string GetRegBankEnFullName() const;
  void SetRegBankEnFullName(const std::string& aValue);
  std::string GetRegBankCnName() const;
  void SetRegBankCnName(const std::string& aValue);
  std::string GetRegBankEnName() const;
  void SetRegBankEnName(const std::string& aValue);
  std::string GetRegProductName() const;
  void SetRegProductName(const std::string& aValue);

  // --- OtherOption ---------------------------------------------------------
  int GetClearLogDays() const;
  void SetClearLogDays(int aValue);

  // --- PrintOption ---------------------------------------------------------
  // Paper number of A4 in the printer driver's numbering (DMPAPER_A4 = 9) by
  // default.
  int GetPaperType() const;
  void SetPaperType(int aValue);
  double GetPaperWidth() const;
  void SetPaperWidth(double aValue);
  double GetPaperHeight() const;
  void SetPaperHeight(double aValue);
  double GetTopMargin() const;
  void SetTopMargin(double aValue);
  double GetBottomMargin() const;
  void SetBottomMargin(double aValue);
  double GetLeftMargin() const;
  void SetLeftMargin(double aValue);
  double GetRightMargin() const;
  void SetRightMargin(double aValue);
  int GetOrientation() const;
  void SetOrientation(int aValue);
  TKyFont GetReportFont() const;
  void SetReportFont(const TKyFont& aFont);
  TKyFont GetPageHeaderFont() const;
  void SetPageHeaderFont(const TKyFont& aFont);
  TKyFont GetTitleHeaderFont() const;
  void SetTitleHeaderFont(const TKyFont& aFont);
  TKyFont GetTitleDataFont() const;
  void SetTitleDataFont(const TKyFont& aFont);
  TKyFont GetDetailHeaderFont() const;
  void SetDetailHeaderFont(const TKyFont& aFont);
  TKyFont GetDetailDataFont() const;
  void SetDetailDataFont(const TKyFont& aFont);
  TKyFont GetDetailFooterFont() const;
  void SetDetailFooterFont(const TKyFont& aFont);
  TKyFont GetPageFooterFont() const;
  void SetPageFooterFont(const TKyFont& aFont);
  // None when the element is missing or its text is not a colour; setting
  // none writes an empty text.
  std::optional<TColor> GetReportColor() const;
  void SetReportColor(std::optional<TColor> aColor);
  std::optional<TColor> GetDetailHeaderColor() const;
  void SetDetailHeaderColor(std::optional<TColor> aColor);
  std::optional<TColor> GetDetailDataColor() const;
  void SetDetailDataColor(std::optional<TColor> aColor);
  std::optional<TColor> GetDetailDataSepRowColor() const;
  void SetDetailDataSepRowColor(std::optional<TColor> aColor);
  std::optional<TColor> GetDetailFooterColor() const;
  void SetDetailFooterColor(std::optional<TColor> aColor);
  bool GetDirectPrint() const;
  void SetDirectPrint(bool aValue);

  // Any font element aPath/aName (attributes Color, Name, Size, Style).
  TKyFont GetConfigFont(const std::string& aPath, const std::string& aName) const;
  void SetConfigFont(const std::string& aPath, const std::string& aName, const TKyFont& aFont);

  // --- server lists --------------------------------------------------------
  // Without a "SysOption/ServerList" element: one entry "服务器" made of
  // ServerHost, TradePort and FilePort.
  TServerList GetServerList() const;
  void SetServerList(const TServerList& aList);
  // Without "UpgradeOption/ServerList": one entry "升级服务器" from the
  // UpgradeOption keys when Host is set and Port is not 0, else none.
  TUpgradeServerList GetUpgradeServerList() const;
  void SetUpgradeServerList(const TUpgradeServerList& aList);
  TCertServerList GetSecuCertServerList() const;
  void SetSecuCertServerList(const TCertServerList& aList);

  // --- generic access by key (support tools) -------------------------------
  // The value as the getter gives it, as text: numbers in decimal, Booleans
  // "1"/"0", fonts "Name,Size,Style,Color", colours as ColorToString ("" for
  // none).
  std::string GetKeyText(const ky::ConfigKey& aKey) const;
  // Checks the text against the key's kind and, for a key with a fixed
  // range, the range; throws ky::Error when it does not fit, leaving the
  // document as it was.
  void SetKeyText(const ky::ConfigKey& aKey, const std::string& aText);

private:
  std::string ReadText(const char* aPath, const char* aKey) const;
  void WriteText(const std::string& aPath, const std::string& aKey, const std::string& aText);
  std::string GetString(const ky::ConfigKey& aKey) const;
  int GetInteger(const ky::ConfigKey& aKey) const;
  bool GetBoolean(const ky::ConfigKey& aKey) const;
  double GetReal(const ky::ConfigKey& aKey) const;
  std::optional<TColor> GetColour(const ky::ConfigKey& aKey) const;
  void SetString(const ky::ConfigKey& aKey, const std::string& aValue);
  void SetInteger(const ky::ConfigKey& aKey, int aValue);
  void SetBoolean(const ky::ConfigKey& aKey, bool aValue);
  void SetReal(const ky::ConfigKey& aKey, double aValue);
  void SetColour(const ky::ConfigKey& aKey, std::optional<TColor> aColor);
  std::string ReadManifest(const char* aElement) const;

  std::string FFileName;
  // Getters are logically const; the document's lookups are not marked so.
  mutable TKyXMLDoc FDocument;

  std::string FOrganName;
  int FOrganGrade = 0;
  std::string FCorpName;
  std::string FUserName;
  std::string FPrivilegeFlag;
  std::string FUserPassword;
  std::string FCheckMode;
  std::string FUserKind;
  std::chrono::year_month_day FAccDate;
  bool FSysLocked = false;
  std::string FLastLoginTime;
  std::string FTransChannel;
};
