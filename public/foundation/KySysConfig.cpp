/*
 * Keeps the client's system settings in an XML document that is stored encrypted on disk, and
 * gives each setting a typed getter and setter. A compile-time key table gives each setting its
 * element path, element name, accessor name, kind, default text and, for some, a range. The named
 * accessors at the end look their entry up in that table and go through the generic String,
 * Integer, Boolean, Real, Font and Colour helpers, which read and write the in-memory document.
 * LoadFromFile replaces that document from the file. SaveToFile merges the current values, server
 * lists, fonts and colours into the file's existing content and encrypts it back.
 */
#include "KySysConfig.h"

#include "KyEncoding.h"
#include "KyEncryption.h"
#include "KyError.h"
#include "KySysPath.h"
#include "KyText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using ky::ConfigKind;
using ky::ConfigKey;

// The constructor joins this name to KyGetConfigPath by plain concatenation to form FFileName.
constexpr const char* kFileName = "KySysConfig.xml";
// Root element of both FDocument and the document SaveToFile builds, so an empty load still has a
// root to hang elements on.
constexpr const char* kRootName = "KySysConfig";

// Texts handed back through aErrorMessage: a failed decrypt on load or save, a failed encrypt on
// save, and two templates whose %s takes the exception text.
constexpr const char* kMsgDecrypt = "系统配置文件解密出错！";
constexpr const char* kMsgEncrypt = "系统配置文件加密出错！";
constexpr const char* kMsgLoad = "加载系统配置信息出错, 详细信息: %s";
constexpr const char* kMsgSave = "保存系统配置信息出错, 详细信息: %s";

// Used by position: 0 is the trading server list, 1 the upgrade server list, 2 the certificate
// server list. The writers and getters below index this array, so the order must not change.
constexpr const char* kServerListPath[] = {"SysOption/ServerList", "UpgradeOption/ServerList",
                                           "SecuOption/ServerList"};
// Element name of each entry in those lists; when reading, it is matched without case.
constexpr const char* kServerInfo = "ServerInfo";

// Upper bound of every port range in kKeys, so SetKeyText refuses a port outside 0..65535.
constexpr int kMaxPort = 65535;

// In the order the file is written.
constexpr ConfigKey kKeys[] = {
    {"SysOption", "ServerHost", "ServerHost", ConfigKind::String, ""},
    {"SysOption", "Timeout", "Timeout", ConfigKind::Integer, "60"},
    {"SysOption", "TradePort", "TradePort", ConfigKind::Integer, "30010", 0, kMaxPort},
    {"SysOption", "FilePort", "FilePort", ConfigKind::Integer, "30020", 0, kMaxPort},
    {"SysOption", "SyncProtChar", "SyncProtChar", ConfigKind::String, "00"},
    {"SysOption", "ChannelCode", "ChannelCode", ConfigKind::String, "1"},
    {"SysOption", "NetworkCheckFlag", "NetworkCheckFlag", ConfigKind::Boolean, "0"},
    {"SysOption", "OrganCode", "OrganCode", ConfigKind::String, ""},
    {"SysOption", "CorpCode", "CorpCode", ConfigKind::String, ""},
    {"SysOption", "BankCorpCode", "BankCorpCode", ConfigKind::String, "00000000000000000000"},
    {"SysOption", "UserCode", "UserCode", ConfigKind::String, ""},
    {"SysOption", "LogFlag", "LogFlag", ConfigKind::String, "1110000"},
    {"SysOption", "MustUseKeyBoard", "MustUseKeyBoard", ConfigKind::Boolean, "0"},
    {"SysOption", "SkinScheme", "SkinScheme", ConfigKind::Integer, "1", ssSilver, ssLemon},
    // The web page that tells the corporate console its public address at
    // login (the first "<h2>" of its answer); empty: no look-up.
    {"SysOption", "PublicAddressUrl", "PublicAddressUrl", ConfigKind::String, ""},
    {"UpgradeOption", "Host", "UpgradeHost", ConfigKind::String, ""},
    {"UpgradeOption", "Port", "UpgradePort", ConfigKind::Integer, "0", 0, kMaxPort},
    {"UpgradeOption", "SecuEnabled", "UpgradeSecuEnabled", ConfigKind::Boolean, "0"},
    {"UpgradeOption", "Path", "UpgradePath", ConfigKind::String, ""},
    {"SecuOption", "Enabled", "SecuEnabled", ConfigKind::Boolean, "0"},
    {"SecuOption", "CommProtocol", "SecuCommProtocol", ConfigKind::Integer, "0"},
    {"SecuOption", "ProviderKind", "SecuProviderKind", ConfigKind::Integer, "0", 0, 3}, // the four vendor adapters
    {"SecuOption", "SignType", "SecuSignType", ConfigKind::Integer, "0"},
    {"SecuOption", "SignHashFlag", "SecuSignHashFlag", ConfigKind::Integer, "3"},
    {"SecuOption", "SignMode", "SecuSignMode", ConfigKind::Integer, "0"},
    {"SecuOption", "SignHost", "SecuSignHost", ConfigKind::String, ""},
    {"SecuOption", "SignPort", "SecuSignPort", ConfigKind::Integer, "0", 0, kMaxPort},
    {"SecuOption", "VerifySignPort", "SecuVerifySignPort", ConfigKind::Integer, "0", 0, kMaxPort},
    {"SecuOption", "CertType", "SecuCertType", ConfigKind::Integer, "0", 0, 1}, // file, USB key
    {"SecuOption", "UserCertFileName", "SecuUserCertFileName", ConfigKind::String, ""},
    {"SecuOption", "RootCertFileName", "SecuRootCertFileName", ConfigKind::String, ""},
    {"SecuOption", "ProxyType", "SecuProxyType", ConfigKind::Integer, "0", 0, 3}, // none, Sock4, Sock5, Https
    {"SecuOption", "ProxyHostName", "SecuProxyHostName", ConfigKind::String, ""},
    {"SecuOption", "ProxyPort", "SecuProxyPort", ConfigKind::Integer, "0", 0, kMaxPort},
    {"SecuOption", "ProxyUserName", "SecuProxyUserName", ConfigKind::String, ""},
    {"SecuOption", "ProxyPassword", "SecuProxyPassword", ConfigKind::String, ""},
    {"SecuOption", "CertIssueOrgan", "SecuCertIssueOrgan", ConfigKind::String, ""},
    {"SecuOption", "CertUpdateEnabled", "SecuCertUpdateEnabled", ConfigKind::Boolean, "0"},
    {"SecuOption", "NetworkCheckFlag", "SecuNetworkCheckFlag", ConfigKind::Boolean, "0"},
    {"SecuOption", "CertUpdateHost", "SecuCertUpdateHost", ConfigKind::String, ""},
    {"SecuOption", "CertUpdatePort", "SecuCertUpdatePort", ConfigKind::Integer, "30030", 0, kMaxPort},
    {"SecuOption", "CertUpdateTimeout", "SecuCertUpdateTimeout", ConfigKind::Integer, "180"},
    {"SecuOption", "CertKeyType", "SecuCertKeyType", ConfigKind::Integer, "1"},
    {"SecuOption", "CertKeyLen", "SecuCertKeyLen", ConfigKind::Integer, "1024"},
    {"SecuOption", "CertUpdateNoticeDays", "SecuCertUpdateNoticeDays", ConfigKind::Integer, "15"},
    {"RegOption", "BankCnFullName", "RegBankCnFullName", ConfigKind::String, ""},
    {"RegOption", "BankEnFullName", "RegBankEnFullName", ConfigKind::String, ""},
    {"RegOption", "BankCnName", "RegBankCnName", ConfigKind::String, ""},
    {"RegOption", "BankEnName", "RegBankEnName", ConfigKind::String, ""},
    {"RegOption", "ProductName", "RegProductName", ConfigKind::String, ""},
    {"OtherOption", "ClearLogDays", "ClearLogDays", ConfigKind::Integer, "7"},
    // The Windows client asked the current printer for its number of "A4";
    // that is DMPAPER_A4 in every driver.
    {"PrintOption", "PaperType", "PaperType", ConfigKind::Integer, "9"},
    {"PrintOption", "PaperWidth", "PaperWidth", ConfigKind::Real, "21"},
    {"PrintOption", "PaperHeight", "PaperHeight", ConfigKind::Real, "29.7"},
    {"PrintOption", "TopMargin", "TopMargin", ConfigKind::Real, "1"},
    {"PrintOption", "BottomMargin", "BottomMargin", ConfigKind::Real, "1"},
    {"PrintOption", "LeftMargin", "LeftMargin", ConfigKind::Real, "1"},
    {"PrintOption", "RightMargin", "RightMargin", ConfigKind::Real, "1"},
    {"PrintOption", "Orientation", "Orientation", ConfigKind::Integer, "0", 0, 1}, // portrait, landscape
    {"PrintOption", "ReportFont", "ReportFont", ConfigKind::Font, ""},
    {"PrintOption", "PageHeaderFont", "PageHeaderFont", ConfigKind::Font, ""},
    {"PrintOption", "TitleHeaderFont", "TitleHeaderFont", ConfigKind::Font, ""},
    {"PrintOption", "TitleDataFont", "TitleDataFont", ConfigKind::Font, ""},
    {"PrintOption", "DetailHeaderFont", "DetailHeaderFont", ConfigKind::Font, ""},
    {"PrintOption", "DetailDataFont", "DetailDataFont", ConfigKind::Font, ""},
    {"PrintOption", "DetailFooterFont", "DetailFooterFont", ConfigKind::Font, ""},
    {"PrintOption", "PageFooterFont", "PageFooterFont", ConfigKind::Font, ""},
    {"PrintOption", "ReportColor", "ReportColor", ConfigKind::Colour, ""},
    {"PrintOption", "DetailHeaderColor", "DetailHeaderColor", ConfigKind::Colour, ""},
    {"PrintOption", "DetailDataColor", "DetailDataColor", ConfigKind::Colour, ""},
    {"PrintOption", "DetailDataSepRowColor", "DetailDataSepRowColor", ConfigKind::Colour, ""},
    {"PrintOption", "DetailFooterColor", "DetailFooterColor", ConfigKind::Colour, ""},
    {"PrintOption", "DirectPrint", "DirectPrint", ConfigKind::Boolean, "0"},
};

// Resolved at compile time: a misspelt accessor name does not build.
consteval std::size_t IndexOf(std::string_view aName) {
  // Linear scan by accessor name; if two entries shared a name, the first would win.
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (std::string_view(kKeys[i].Name) == aName) return i;
  throw "unknown configuration key";
}
// Stringises the argument, so KY_KEY(TradePort) becomes kKeys[IndexOf("TradePort")], resolved
// while compiling.
#define KY_KEY(Name) kKeys[IndexOf(#Name)]

// Pairs a colour name with its TColor value; the same table parses names and picks the name to
// write.
struct NamedColor {
  const char* Name;
  TColor Value;
};

// Marks a system colour by OR-ing its index into clSystemColor, so clWindow is Sys(5). Such values
// match only the same index, which lets ColorToString map them back to their names.
constexpr TColor Sys(unsigned aIndex) { return clSystemColor | aIndex; }

// The colour map of the Delphi graphics unit, in its order: the first name
// of a value is the one written.
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clActiveBorder", Sys(10)},
    {"clActiveCaption", Sys(2)},
    {"clAppWorkSpace", Sys(12)},
    {"clBackground", Sys(1)},
    {"clBtnFace", Sys(15)},
    {"clBtnHighlight", Sys(20)},
    {"clBtnShadow", Sys(16)},
    {"clBtnText", Sys(18)},
    {"clCaptionText", Sys(9)},
    {"clDefault", 0x20000000},
    {"clGradientActiveCaption", Sys(27)},
    {"clGradientInactiveCaption", Sys(28)},
    {"clGrayText", Sys(17)},
    {"clHighlight", Sys(13)},
    {"clHighlightText", Sys(14)},
    {"clHotLight", Sys(26)},
    {"clInactiveBorder", Sys(11)},
    {"clInactiveCaption", Sys(3)},
    {"clInactiveCaptionText", Sys(19)},
    {"clInfoBk", Sys(24)},
    {"clInfoText", Sys(23)},
    {"clMenu", Sys(4)},
    {"clMenuBar", Sys(30)},
    {"clMenuHighlight", Sys(29)},
    {"clMenuText", Sys(7)},
    {"clNone", 0x1FFFFFFF},
    {"clScrollBar", Sys(0)},
    {"cl3DDkShadow", Sys(21)},
    {"cl3DLight", Sys(22)},
    {"clWindow", Sys(5)},
    {"clWindowFrame", Sys(6)},
    {"clWindowText", Sys(8)},
};

// --- document helpers ----------------------------------------------------------

// Update-or-append: an existing element gets its text replaced (whatever it
// held), a missing one is appended with its group.
void WriteElement(TKyXMLDoc& aDoc, const std::string& aPath, const std::string& aKey, const std::string& aText) {
  // The document's own update is tried first. A non-zero result takes the manual path: all
  // children are removed and one pcdata node holding aText is appended.
  if (aDoc.ChildNodeIsExists(aPath, aKey)) {
    if (aDoc.UpdateChildNodeText(aPath, aKey, aText) == 0) return;
    TKyXMLNode node = aDoc.GetChildNode(aPath, aKey);
    node.remove_children();
    node.append_child(pugi::node_pcdata).set_value(aText.c_str());
    return;
  }
  aDoc.AppendChildNode(aPath, aKey, aText);
}

// Returns the element, appending an empty one when it is missing. The result is null only if that
// append also fails, which WriteFont turns into an error.
TKyXMLNode ElementOf(TKyXMLDoc& aDoc, const std::string& aPath, const std::string& aKey) {
  TKyXMLNode node = aDoc.GetChildNode(aPath, aKey);
  if (!node) node = aDoc.AppendChildNode(aPath, aKey, "", 0, true);
  return node;
}

// A font is kept as attributes of one element rather than as text: Color and Name as given, Size
// in decimal, and Style as the four-digit mask of FontStyleToString (bold alone gives "1000").
void WriteFont(TKyXMLDoc& aDoc, const std::string& aPath, const std::string& aName, const TKyFont& aFont) {
  if (!ElementOf(aDoc, aPath, aName)) ky::Raise(ky::Format("无法写入配置项%s/%s", aPath.c_str(), aName.c_str()));
  aDoc.SetAttrNodeText(aPath, aName, "Color", aFont.Color);
  aDoc.SetAttrNodeText(aPath, aName, "Name", aFont.Name);
  aDoc.SetAttrNodeText(aPath, aName, "Size", std::to_string(aFont.Size));
  aDoc.SetAttrNodeText(aPath, aName, "Style", ky::FontStyleToString(aFont.Style));
}

// Deletes every ServerInfo from the last to the first; the list element
// itself is created only when there is something to put in it, so that an
// empty list keeps the single-server fallback of the getters.
TKyXMLNode ClearServerList(TKyXMLDoc& aDoc, const char* aPath, bool aCreate) {
  // Deletion runs from the highest index down, so each deletion leaves the lower indices still to
  // be visited where they were.
  const int count = aDoc.GetChildNodeCount(aPath, kServerInfo);
  for (int i = count - 1; i >= 0; --i) aDoc.DeleteChildNode(aPath, kServerInfo, 0, i);
  // With aCreate false, a missing list stays missing and null comes back without error; with
  // aCreate true, a null result raises.
  TKyXMLNode list = aDoc.GetPathNode(aPath, 0, aCreate);
  if (aCreate && !list) ky::Raise(ky::Format("无法写入配置项%s", aPath));
  return list;
}

// Appends one ServerInfo element and sets its attributes in the order given. Every value is text,
// so callers convert numbers first.
void AppendServer(TKyXMLDoc& aDoc, const char* aPath,
                  std::initializer_list<std::pair<const char*, std::string>> aAttributes) {
  TKyXMLNode node = aDoc.AppendChildNode(aPath, kServerInfo, "", 0, true);
  if (!node) ky::Raise(ky::Format("无法写入配置项%s", aPath));
  for (const auto& [name, value] : aAttributes) node.append_attribute(name).set_value(value.c_str());
}

// Replaces the trading server list with aList. An empty aList leaves no entries and creates no
// list element. Ports are written in decimal, so TradePort 30010 becomes "30010".
void WriteServerList(TKyXMLDoc& aDoc, const TServerList& aList) {
  const char* path = kServerListPath[0];
  ClearServerList(aDoc, path, !aList.empty());
  for (const TServerInfo& s : aList)
    AppendServer(aDoc, path, {{"Name", s.ServerName}, {"Host", s.Host}, {"TradePort", std::to_string(s.TradePort)},
                              {"FilePort", std::to_string(s.FilePort)}});
}

// Same pattern for upgrade servers. SecuEnabled is written as "1" or "0", and Path as given.
void WriteUpgradeServerList(TKyXMLDoc& aDoc, const TUpgradeServerList& aList) {
  const char* path = kServerListPath[1];
  ClearServerList(aDoc, path, !aList.empty());
  for (const TUpgradeServerInfo& s : aList)
    AppendServer(aDoc, path, {{"Name", s.ServerName}, {"Host", s.Host}, {"Port", std::to_string(s.Port)},
                              {"SecuEnabled", s.SecuEnabled ? "1" : "0"}, {"Path", s.Path}});
}

// Same pattern for certificate servers, carrying only Name, Host and Port.
void WriteCertServerList(TKyXMLDoc& aDoc, const TCertServerList& aList) {
  const char* path = kServerListPath[2];
  ClearServerList(aDoc, path, !aList.empty());
  for (const TCertServerInfo& s : aList)
    AppendServer(aDoc, path, {{"Name", s.ServerName}, {"Host", s.Host}, {"Port", std::to_string(s.Port)}});
}

// The ServerInfo children of a list, or nothing when the list is missing.
template <typename F>
bool ForEachServer(TKyXMLDoc& aDoc, const char* aPath, F&& aVisit) {
  // A missing list returns false so the caller can fall back; a list that is present but empty
  // returns true and yields nothing. Only element children named ServerInfo (any case) are
  // visited, and other nodes are skipped.
  TKyXMLNode list = aDoc.GetPathNode(aPath);
  if (!list) return false;
  for (TKyXMLNode c = list.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && ky::SameTextAZ(c.name(), kServerInfo)) aVisit(c);
  return true;
}

// With pugixml, a missing attribute gives an empty string, which callers treat as unset.
std::string Attr(TKyXMLNode aNode, const char* aName) { return aNode.attribute(aName).value(); }
// A missing, empty or non-numeric attribute gives 0, so a bad port reads as 0 rather than failing.
int AttrInt(TKyXMLNode aNode, const char* aName) { return ky::ParseInteger(Attr(aNode, aName)).value_or(0); }

// Produces "Name,Size,Style,Color", such as "…,9,0000,clWindowText" for the default report font.
// SetKeyText's Font case parses this back by finding the commas from the right.
std::string FontToText(const TKyFont& aFont) {
  return aFont.Name + "," + std::to_string(aFont.Size) + "," + ky::FontStyleToString(aFont.Style) + "," + aFont.Color;
}

// localtime_r fills a caller-owned tm, so the result does not share std::localtime's static
// buffer.
std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers shared with the other settings files

namespace ky {

// Read-only view of the whole key table in its order.
std::span<const ConfigKey> ConfigKeys() { return kKeys; }

// Accepts either the accessor name or "Path/Key", trimmed and compared without case, so
// "UpgradePort" and "upgradeoption/port" find the same entry. Entries are tried in table order and
// the first match wins; no match returns nullptr.
const ConfigKey* FindConfigKey(const std::string& aNameOrPath) {
  const std::string_view wanted = TrimView(aNameOrPath);
  for (const ConfigKey& k : kKeys) {
    if (SameTextAZ(k.Name, wanted)) return &k;
    if (SameTextAZ(std::string(k.Path) + "/" + k.Key, wanted)) return &k;
  }
  return nullptr;
}

// Accepts an optional sign, then decimal, "$hex" or "0xhex", with surrounding blanks trimmed. Any
// other character gives an empty result.
std::optional<int> ParseInteger(std::string_view aText) {
  std::string_view t = TrimView(aText);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars on an unsigned type takes no sign, so a second sign, as in "--5", fails here.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  // Hexadecimal texts are 32-bit patterns ("$FF000008" is a colour).
  if (base == 16) {
    // "$FF" gives 255. "-$1" negates the 32-bit pattern to 0xFFFFFFFF, which reads as -1. A
    // pattern above 0x7FFFFFFF, such as "$FF000008", becomes a negative int with the same bits,
    // which StringToColor turns back into the unsigned colour.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(value);
    const auto v = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return static_cast<int>(v);
  }
  // Decimal texts must fit in int: "-2147483648" passes through the 64-bit negation, while
  // "2147483648" is refused.
  if (value > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return negative ? static_cast<int>(-static_cast<std::int64_t>(value)) : static_cast<int>(value);
}

std::optional<double> ParseReal(std::string_view aText) {
  std::string_view t = TrimView(aText);
  // from_chars rejects a leading '+', so it is dropped here; a leading '-' is left for from_chars.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  // Trailing text fails ("1.5mm"), as do "inf" and "nan", which from_chars would otherwise accept.
  // Exponents are allowed, so "1e3" gives 1000.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<bool> ParseBoolean(std::string_view aText) {
  const std::string_view t = TrimView(aText);
  // Numbers come first, so "0" and "0.0" give false while "2" or "-1" give true. Next come
  // "True"/"False" in any case; anything else, such as "yes", gives nothing.
  if (auto n = ParseReal(t)) return *n != 0;
  if (SameTextAZ(t, "True")) return true;
  if (SameTextAZ(t, "False")) return false;
  return std::nullopt;
}

std::string RealToString(double aValue) {
  char buf[64];
  // to_chars without a format writes the shortest text that reads back to the same double: 29.7
  // gives "29.7" and 21.0 gives "21". On failure, "0" is returned.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, aValue);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::optional<TColor> StringToColor(std::string_view aText) {
  const std::string_view t = TrimView(aText);
  // Blank text is no colour. Names are tried before numbers, so "clRed" gives 0x0000FF, while
  // "$00FF00" or a decimal such as "255" is taken as a raw value.
  if (t.empty()) return std::nullopt;
  for (const NamedColor& c : kColors)
    if (SameTextAZ(c.Name, t)) return c.Value;
  if (auto n = ParseInteger(t)) return static_cast<TColor>(static_cast<std::uint32_t>(*n));
  return std::nullopt;
}

std::string ColorToString(TColor aColor) {
  // The first table entry with the value wins. A value with no name is written as "$" plus eight
  // hex digits (0x123456 becomes "$00123456"), which StringToColor reads back through
  // ParseInteger's "$" form.
  for (const NamedColor& c : kColors)
    if (c.Value == aColor) return c.Name;
  return Format("$%.8X", static_cast<unsigned>(aColor));
}

TKyFont DefaultConfigFont(const std::string& aName) {
  // Base font for every font key: size 9, no style, window-text colour. The name tests below
  // ignore case.
  TKyFont font;
  font.Name = "新宋体";
  font.Size = 9;
  font.Style = 0;
  font.Color = "clWindowText";
  // Only the detail header (bold) and the title header (size 20, bold, another face) differ from
  // the base.
  if (SameTextAZ(aName, "DetailHeaderFont")) {
    font.Style = fsBold;
  } else if (SameTextAZ(aName, "TitleHeaderFont")) {
    font.Name = "隶书";
    font.Size = 20;
    font.Style = fsBold;
  }
  return font;
}

std::string FontStyleToString(int aStyle) {
  // One character per style, in the order bold, italic, underline, strikeout, so fsBold |
  // fsUnderline gives "1010".
  std::string s = "0000";
  const int bits[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  for (int i = 0; i < 4; ++i)
    if (aStyle & bits[i]) s[static_cast<std::size_t>(i)] = '1';
  return s;
}

int FontStyleFromString(std::string_view aText) {
  const int bits[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  int style = 0;
  // Reads at most four positions. A shorter text sets only what it has, and any character other
  // than '1' leaves its bit clear, so "1" means bold and "x1" means italic.
  for (std::size_t i = 0; i < 4 && i < aText.size(); ++i)
    if (aText[i] == '1') style |= bits[i];
  return style;
}


} // namespace ky

// ---------------------------------------------------------------------------
// TKySysConfig

TKySysConfig::TKySysConfig() : FFileName(KyGetConfigPath() + kFileName), FDocument("", kRootName) {
  // The accounting date is today's local date until SetAccDate replaces it.
  const std::tm now = LocalNow();
  FAccDate = std::chrono::year_month_day{std::chrono::year{now.tm_year + 1900},
                                         std::chrono::month{static_cast<unsigned>(now.tm_mon + 1)},
                                         std::chrono::day{static_cast<unsigned>(now.tm_mday)}};
}

// Returns 0 when loaded or when there is no file, and -1 with aErrorMessage set otherwise;
// aErrorMessage is cleared on entry.
int TKySysConfig::LoadFromFile(std::string& aErrorMessage) {
  aErrorMessage.clear();
  try {
    // Emptied first so that a missing file leaves every setting at its default and nothing from an
    // earlier load survives.
    FDocument.LoadFromString("");
    std::error_code ec;
    // A missing file is not an error (an existence check that fails counts as missing), so the
    // defaults stay in force and 0 is returned.
    if (!fs::exists(FFileName, ec)) return 0;
    if (!ky::LoadEncryptedDocument(FDocument, FFileName)) {
      aErrorMessage = kMsgDecrypt;
      return -1;
    }
  } catch (const std::exception& e) {
    // The exception text fills the load template.
    aErrorMessage = ky::Format(kMsgLoad, e.what());
    // Stay usable: an empty document gives every default.
    FDocument.LoadFromString("");
    return -1;
  }
  return 0;
}

int TKySysConfig::SaveToFile(std::string& aErrorMessage) {
  return ky::ServiceCall(aErrorMessage, kMsgSave, [&] {
    // The new document is built from the file on disk, not from FDocument, so elements in the file
    // that kKeys does not name survive the save. Text written into FDocument under other paths is
    // not carried over.
    TKyXMLDoc doc("", kRootName);
    std::error_code ec;
    // A file that exists but will not decrypt stops the save with -1 before anything is written.
    if (fs::exists(FFileName, ec) && !ky::LoadEncryptedDocument(doc, FFileName)) {
      aErrorMessage = kMsgDecrypt;
      return -1;
    }
    // Writes the effective value of every plain key in table order, so a key missing from
    // FDocument is saved with its default; an absent Timeout is written as "60".
    for (const ConfigKey& k : kKeys)
      if (k.Kind != ConfigKind::Font && k.Kind != ConfigKind::Colour) WriteElement(doc, k.Path, k.Key, GetKeyText(k));
    // Each list replaces the one in the file completely. Because of the getters' fallback, a
    // missing trading list is saved as one entry built from ServerHost, TradePort and FilePort.
    WriteServerList(doc, GetServerList());
    WriteUpgradeServerList(doc, GetUpgradeServerList());
    WriteCertServerList(doc, GetSecuCertServerList());
    // Fonts are written with their defaults filled in; an unset colour is written as an empty
    // element.
    for (const ConfigKey& k : kKeys) {
      if (k.Kind == ConfigKind::Font) WriteFont(doc, k.Path, k.Key, GetConfigFont(k.Path, k.Key));
      if (k.Kind == ConfigKind::Colour) WriteElement(doc, k.Path, k.Key, GetKeyText(k));
    }
    // On failure, -1 comes back with the encrypt message. Saving leaves FDocument as it was.
    if (!ky::SaveEncryptedDocument(doc, FFileName)) {
      aErrorMessage = kMsgEncrypt;
      return -1;
    }
    return 0;
  });
}

// Reads one element directly under the root of the encrypted KyVersion.xml in the config
// directory. A missing file, a failed decrypt or any exception gives an empty string.
std::string TKySysConfig::ReadManifest(const char* aElement) const {
  try {
    const std::string file = KyGetConfigPath() + "KyVersion.xml";
    std::error_code ec;
    if (!fs::exists(file, ec)) return "";
    TKyXMLDoc doc;
    if (!ky::LoadEncryptedDocument(doc, file)) return "";
    return doc.GetChildNodeText("", aElement);
  } catch (const std::exception&) {
    return "";
  }
}

std::string TKySysConfig::GetVersion() const { return ReadManifest("MainVersion"); }
std::string TKySysConfig::GetReleaseDate() const { return ReadManifest("ReleaseDate"); }

// Text that is not an integer sets the grade to 0.
void TKySysConfig::SetOrganGrade(const std::string& aText) { FOrganGrade = ky::ParseInteger(aText).value_or(0); }

bool TKySysConfig::SetAccDate(const std::string& aYYYYMMDD) {
  const std::string t = ky::Trim(aYYYYMMDD);
  // Only exactly eight digits after trimming get through, so stoi below cannot throw. Month 13 or
  // day 00 then fails ok(), and the current date is kept.
  if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::chrono::year_month_day date{std::chrono::year{std::stoi(t.substr(0, 4))},
                                         std::chrono::month{static_cast<unsigned>(std::stoi(t.substr(4, 2)))},
                                         std::chrono::day{static_cast<unsigned>(std::stoi(t.substr(6, 2)))}};
  if (!date.ok()) return false;
  FAccDate = date;
  return true;
}

std::string TKySysConfig::GetAccDateText() const {
  // Zero-padded, so any four-digit year gives eight characters that SetAccDate accepts back.
  return ky::Format("%04d%02u%02u", static_cast<int>(FAccDate.year()), static_cast<unsigned>(FAccDate.month()),
                    static_cast<unsigned>(FAccDate.day()));
}

// --- generic access ----------------------------------------------------------------

std::string TKySysConfig::ReadText(const char* aPath, const char* aKey) const {
  return FDocument.GetChildNodeText(aPath, aKey);
}

void TKySysConfig::WriteText(const std::string& aPath, const std::string& aKey, const std::string& aText) {
  // Changes FDocument only; nothing reaches disk until SaveToFile.
  WriteElement(FDocument, aPath, aKey, aText);
}

std::string TKySysConfig::GetString(const ConfigKey& aKey) const {
  // An empty element counts as unset, so a key with a non-empty default cannot read back as empty:
  // BankCorpCode set to "" returns its twenty zeros.
  std::string text = ReadText(aKey.Path, aKey.Key);
  return text.empty() ? std::string(aKey.Default) : text;
}

int TKySysConfig::GetInteger(const ConfigKey& aKey) const {
  // Unparsable text falls back to the default, which every Integer key in kKeys holds as a valid
  // number. No range check is made when reading, so a hand-edited port of 70000 is returned as is.
  if (auto v = ky::ParseInteger(ReadText(aKey.Path, aKey.Key))) return *v;
  return *ky::ParseInteger(aKey.Default);
}

bool TKySysConfig::GetBoolean(const ConfigKey& aKey) const {
  // Missing or unreadable text reads as false, which matches the "0" default of every Boolean key
  // in kKeys.
  return ky::ParseBoolean(ReadText(aKey.Path, aKey.Key)).value_or(false);
}

double TKySysConfig::GetReal(const ConfigKey& aKey) const {
  // Same fallback as GetInteger; every Real default in kKeys ("21", "29.7", "1") parses.
  if (auto v = ky::ParseReal(ReadText(aKey.Path, aKey.Key))) return *v;
  return *ky::ParseReal(aKey.Default);
}

std::optional<TColor> TKySysConfig::GetColour(const ConfigKey& aKey) const {
  // Empty or unrecognised text gives no colour, the state every Colour key in kKeys starts in.
  return ky::StringToColor(ReadText(aKey.Path, aKey.Key));
}

// The setters write text without range checks; SetKeyText is where text is validated.
void TKySysConfig::SetString(const ConfigKey& aKey, const std::string& aValue) { WriteText(aKey.Path, aKey.Key, aValue); }
void TKySysConfig::SetInteger(const ConfigKey& aKey, int aValue) {
  WriteText(aKey.Path, aKey.Key, std::to_string(aValue));
}
void TKySysConfig::SetBoolean(const ConfigKey& aKey, bool aValue) { WriteText(aKey.Path, aKey.Key, aValue ? "1" : "0"); }
void TKySysConfig::SetReal(const ConfigKey& aKey, double aValue) {
  WriteText(aKey.Path, aKey.Key, ky::RealToString(aValue));
}
void TKySysConfig::SetColour(const ConfigKey& aKey, std::optional<TColor> aColor) {
  // No colour is written as an empty element, which GetColour reads back as no colour.
  WriteText(aKey.Path, aKey.Key, aColor ? ky::ColorToString(*aColor) : std::string());
}

std::string TKySysConfig::GetKeyText(const ConfigKey& aKey) const {
  // Gives the text SaveToFile writes for plain keys and colours; a font comes out in FontToText's
  // comma form.
  switch (aKey.Kind) {
  case ConfigKind::String:
    return GetString(aKey);
  case ConfigKind::Integer:
    return std::to_string(GetInteger(aKey));
  case ConfigKind::Boolean:
    return GetBoolean(aKey) ? "1" : "0";
  case ConfigKind::Real:
    return ky::RealToString(GetReal(aKey));
  case ConfigKind::Font:
    return FontToText(GetConfigFont(aKey.Path, aKey.Key));
  case ConfigKind::Colour: {
    auto c = GetColour(aKey);
    return c ? ky::ColorToString(*c) : std::string();
  }
  }
  // Reached only by a Kind outside the six cases.
  return "";
}

void TKySysConfig::SetKeyText(const ConfigKey& aKey, const std::string& aText) {
  // "Path/Key" appears only in error messages, such as "SysOption/TradePort".
  const std::string full = std::string(aKey.Path) + "/" + aKey.Key;
  switch (aKey.Kind) {
  case ConfigKind::String:
    SetString(aKey, aText);
    return;
  case ConfigKind::Integer: {
    const auto v = ky::ParseInteger(aText);
    if (!v) ky::Raise(ky::Format("%s的值必须是整数：%s", full.c_str(), aText.c_str()));
    // The range test applies only when Min <= Max. With TradePort, "70000" raises and "$10" stores
    // 16.
    if (aKey.Min <= aKey.Max && (*v < aKey.Min || *v > aKey.Max))
      ky::Raise(ky::Format("%s的值必须在%d到%d之间：%s", full.c_str(), aKey.Min, aKey.Max, aText.c_str()));
    return SetInteger(aKey, *v);
  }
  case ConfigKind::Boolean:
    // The accepted texts are those of ParseBoolean, so "True" is stored as "1".
    if (auto v = ky::ParseBoolean(aText)) return SetBoolean(aKey, *v);
    ky::Raise(ky::Format("%s的值必须是1或0：%s", full.c_str(), aText.c_str()));
  case ConfigKind::Real:
    if (auto v = ky::ParseReal(aText)) return SetReal(aKey, *v);
    ky::Raise(ky::Format("%s的值必须是数字：%s", full.c_str(), aText.c_str()));
  case ConfigKind::Colour:
    // A blank text clears the colour. A name or number is stored under its canonical name, so
    // "$000000FF" is saved as "clRed".
    if (ky::Trim(aText).empty()) return SetColour(aKey, std::nullopt);
    if (auto v = ky::StringToColor(aText)) return SetColour(aKey, *v);
    ky::Raise(ky::Format("%s的值不是有效的颜色：%s", full.c_str(), aText.c_str()));
  case ConfigKind::Font: {
    // Name,Size,Style,Color; the name may itself hold commas.
    const std::size_t c3 = aText.rfind(',');
    // In "A,B,9,1000,clRed", c3 precedes "clRed", c2 precedes "1000" and c1 precedes "9", leaving
    // "A,B" as the name. The tests for 0 keep c3 - 1 and c2 - 1 from wrapping when a comma opens
    // the text.
    const std::size_t c2 = c3 == std::string::npos || c3 == 0 ? std::string::npos : aText.rfind(',', c3 - 1);
    const std::size_t c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : aText.rfind(',', c2 - 1);
    if (c1 == std::string::npos)
      ky::Raise(ky::Format("%s的值必须是\"字体名,字号,样式,颜色\"：%s", full.c_str(), aText.c_str()));
    TKyFont font;
    font.Name = aText.substr(0, c1);
    auto size = ky::ParseInteger(aText.substr(c1 + 1, c2 - c1 - 1));
    const std::string style = ky::Trim(aText.substr(c2 + 1, c3 - c2 - 1));
    font.Color = aText.substr(c3 + 1);
    // Size must be an integer and Style exactly four 0/1 characters after trimming. Color must be
    // a known name or number, yet it is stored as typed rather than in canonical form.
    if (!size || style.size() != 4 || style.find_first_not_of("01") != std::string::npos ||
        !ky::StringToColor(font.Color))
      ky::Raise(ky::Format("%s的值必须是\"字体名,字号,样式,颜色\"：%s", full.c_str(), aText.c_str()));
    font.Size = *size;
    font.Style = ky::FontStyleFromString(style);
    SetConfigFont(aKey.Path, aKey.Key, font);
    return;
  }
  }
}

// --- fonts and server lists --------------------------------------------------------

TKyFont TKySysConfig::GetConfigFont(const std::string& aPath, const std::string& aName) const {
  // Starts from this name's defaults. Each non-empty attribute overrides one field, and Size only
  // when it parses, so an element with just Size="12" keeps the default face, style and colour.
  TKyFont font = ky::DefaultConfigFont(aName);
  const TKyXMLNode node = FDocument.GetChildNode(aPath, aName);
  if (!node) return font;
  if (std::string color = Attr(node, "Color"); !color.empty()) font.Color = color;
  if (std::string name = Attr(node, "Name"); !name.empty()) font.Name = name;
  if (auto size = ky::ParseInteger(Attr(node, "Size"))) font.Size = *size;
  if (std::string style = Attr(node, "Style"); !style.empty()) font.Style = ky::FontStyleFromString(style);
  return font;
}

void TKySysConfig::SetConfigFont(const std::string& aPath, const std::string& aName, const TKyFont& aFont) {
  WriteFont(FDocument, aPath, aName, aFont);
}

TServerList TKySysConfig::GetServerList() const {
  TServerList list;
  const bool listed = ForEachServer(FDocument, kServerListPath[0], [&](TKyXMLNode c) {
    list.push_back({Attr(c, "Name"), Attr(c, "Host"), AttrInt(c, "TradePort"), AttrInt(c, "FilePort")});
  });
  // With no list element at all, one entry is built from the single-server keys; a list element
  // with no entries yields an empty list instead.
  if (!listed) list.push_back({"服务器", GetServerHost(), GetTradePort(), GetFilePort()});
  return list;
}

void TKySysConfig::SetServerList(const TServerList& aList) { WriteServerList(FDocument, aList); }

TUpgradeServerList TKySysConfig::GetUpgradeServerList() const {
  TUpgradeServerList list;
  const bool listed = ForEachServer(FDocument, kServerListPath[1], [&](TKyXMLNode c) {
    list.push_back({Attr(c, "Name"), Attr(c, "Host"), AttrInt(c, "Port"),
                    ky::ParseBoolean(Attr(c, "SecuEnabled")).value_or(false), Attr(c, "Path")});
  });
  // The fallback needs a missing list, a non-empty UpgradeHost and a non-zero UpgradePort, so with
  // the defaults the list is empty.
  if (!listed && !GetUpgradeHost().empty() && GetUpgradePort() != 0)
    list.push_back({"升级服务器", GetUpgradeHost(), GetUpgradePort(), GetUpgradeSecuEnabled(), GetUpgradePath()});
  return list;
}

void TKySysConfig::SetUpgradeServerList(const TUpgradeServerList& aList) { WriteUpgradeServerList(FDocument, aList); }

TCertServerList TKySysConfig::GetSecuCertServerList() const {
  TCertServerList list;
  // Certificate servers have no fallback, so a missing list gives an empty result.
  ForEachServer(FDocument, kServerListPath[2],
                [&](TKyXMLNode c) { list.push_back({Attr(c, "Name"), Attr(c, "Host"), AttrInt(c, "Port")}); });
  return list;
}

void TKySysConfig::SetSecuCertServerList(const TCertServerList& aList) { WriteCertServerList(FDocument, aList); }

// --- named accessors -----------------------------------------------------------------

#define KY_STRING(Name)                                                                                      \
  std::string TKySysConfig::Get##Name() const { return GetString(KY_KEY(Name)); }                            \
  void TKySysConfig::Set##Name(const std::string& aValue) { SetString(KY_KEY(Name), aValue); }
// Each macro defines a Get/Set pair through KY_KEY; KY_INTEGER(Timeout), for example, defines
// GetTimeout and SetTimeout on the Timeout entry.
#define KY_INTEGER(Name)                                                                                     \
  int TKySysConfig::Get##Name() const { return GetInteger(KY_KEY(Name)); }                                   \
  void TKySysConfig::Set##Name(int aValue) { SetInteger(KY_KEY(Name), aValue); }
#define KY_BOOLEAN(Name)                                                                                     \
  bool TKySysConfig::Get##Name() const { return GetBoolean(KY_KEY(Name)); }                                  \
  void TKySysConfig::Set##Name(bool aValue) { SetBoolean(KY_KEY(Name), aValue); }
#define KY_REAL(Name)                                                                                        \
  double TKySysConfig::Get##Name() const { return GetReal(KY_KEY(Name)); }                                   \
  void TKySysConfig::Set##Name(double aValue) { SetReal(KY_KEY(Name), aValue); }
// Fonts are reached by path and key rather than through the table entry, since GetConfigFont and
// SetConfigFont take those.
#define KY_FONT(Name)                                                                                        \
  TKyFont TKySysConfig::Get##Name() const { return GetConfigFont(KY_KEY(Name).Path, KY_KEY(Name).Key); }     \
  void TKySysConfig::Set##Name(const TKyFont& aFont) { SetConfigFont(KY_KEY(Name).Path, KY_KEY(Name).Key, aFont); }
#define KY_COLOUR(Name)                                                                                      \
  std::optional<TColor> TKySysConfig::Get##Name() const { return GetColour(KY_KEY(Name)); }                  \
  void TKySysConfig::Set##Name(std::optional<TColor> aColor) { SetColour(KY_KEY(Name), aColor); }

// Each kKeys entry gets its accessor pair here with the macro of its kind, grouped in table order.
KY_STRING(ServerHost)
KY_INTEGER(Timeout)
KY_INTEGER(TradePort)
KY_INTEGER(FilePort)
KY_STRING(SyncProtChar)
KY_STRING(ChannelCode)
KY_BOOLEAN(NetworkCheckFlag)
KY_STRING(OrganCode)
KY_STRING(CorpCode)
KY_STRING(BankCorpCode)
KY_STRING(UserCode)
KY_STRING(LogFlag)
KY_BOOLEAN(MustUseKeyBoard)
KY_INTEGER(SkinScheme)
KY_STRING(PublicAddressUrl)

KY_STRING(UpgradeHost)
KY_INTEGER(UpgradePort)
KY_BOOLEAN(UpgradeSecuEnabled)
KY_STRING(UpgradePath)

KY_BOOLEAN(SecuEnabled)
KY_INTEGER(SecuCommProtocol)
KY_INTEGER(SecuProviderKind)
KY_INTEGER(SecuSignType)
KY_INTEGER(SecuSignHashFlag)
KY_INTEGER(SecuSignMode)
KY_STRING(SecuSignHost)
KY_INTEGER(SecuSignPort)
KY_INTEGER(SecuVerifySignPort)
KY_INTEGER(SecuCertType)
KY_STRING(SecuUserCertFileName)
KY_STRING(SecuRootCertFileName)
KY_INTEGER(SecuProxyType)
KY_STRING(SecuProxyHostName)
KY_INTEGER(SecuProxyPort)
KY_STRING(SecuProxyUserName)
KY_STRING(SecuProxyPassword)
KY_STRING(SecuCertIssueOrgan)
KY_BOOLEAN(SecuCertUpdateEnabled)
KY_BOOLEAN(SecuNetworkCheckFlag)
KY_STRING(SecuCertUpdateHost)
KY_INTEGER(SecuCertUpdatePort)
KY_INTEGER(SecuCertUpdateTimeout)
KY_INTEGER(SecuCertKeyType)
KY_INTEGER(SecuCertKeyLen)
KY_INTEGER(SecuCertUpdateNoticeDays)

KY_STRING(RegBankCnFullName)
KY_STRING(RegBankEnFullName)
KY_STRING(RegBankCnName)
KY_STRING(RegBankEnName)
KY_STRING(RegProductName)

KY_INTEGER(ClearLogDays)

KY_INTEGER(PaperType)
KY_REAL(PaperWidth)
KY_REAL(PaperHeight)
KY_REAL(TopMargin)
KY_REAL(BottomMargin)
KY_REAL(LeftMargin)
KY_REAL(RightMargin)
KY_INTEGER(Orientation)
KY_FONT(ReportFont)
KY_FONT(PageHeaderFont)
KY_FONT(TitleHeaderFont)
KY_FONT(TitleDataFont)
KY_FONT(DetailHeaderFont)
KY_FONT(DetailDataFont)
KY_FONT(DetailFooterFont)
KY_FONT(PageFooterFont)
KY_COLOUR(ReportColor)
KY_COLOUR(DetailHeaderColor)
KY_COLOUR(DetailDataColor)
KY_COLOUR(DetailDataSepRowColor)
KY_COLOUR(DetailFooterColor)
KY_BOOLEAN(DirectPrint)
