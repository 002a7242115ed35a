/*
 * Keeps the system parameters the server sends as rows of the public code table, typed by a
 * definition table sorted by number that gives each parameter's kind and default. Refresh resets
 * every value, then walks the table once. It keeps the first dictionary type "0" row for each
 * known number and the first type "12" row with serial "01". It then copies a few of the
 * parameters it received into the configuration, saving the file only when one differs. The typed
 * getters look a number up by binary search and throw when the number is unknown or of another
 * kind.
 */
#include "KySysParam.h"

#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyText.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

using ky::SysParamDef;
using ky::SysParamKind;

constexpr const char* kMsgSaveConfig = "保存系统参数配置出错！";
constexpr const char* kUnDefine = "UnDefine";

// Every number in one call shares the kind and default; the order of the calls does not matter
// because BuildDefs sorts the result.
void Add(std::vector<SysParamDef>& aDefs, std::initializer_list<int> aNumbers, SysParamKind aKind,
         const char* aDefault) {
  for (int no : aNumbers) aDefs.push_back({no, aKind, aDefault});
}

// Each default must read back under its kind, because Assign dereferences the parsed default
// whenever the server's text does not parse.
std::vector<SysParamDef> BuildDefs() {
  using K = SysParamKind;
  std::vector<SysParamDef> d;
  Add(d, {99, 100, 102, 105, 111}, K::Text, "");
  Add(d, {114}, K::Time, "09:00:00");
  Add(d, {115}, K::Time, "18:00:00");
  Add(d, {116}, K::Integer, "30");
  Add(d, {120}, K::Text, "");
  Add(d, {121}, K::Date, "2099-12-31");
  Add(d, {122, 123, 1025, 128, 129, 135, 143, 144, 145, 146, 156, 159, 183, 187, 208, 213, 228}, K::Integer, "0");
  Add(d, {130, 131, 132, 157, 158, 185, 227}, K::Text, "");
  Add(d, {139, 188, 223}, K::Real, "0");
  Add(d, {147, 190, 191, 197}, K::Integer, "0");
  Add(d, {199}, K::Time, "09:00:00");
  Add(d, {200}, K::Time, "17:00:00");
  Add(d, {201}, K::Integer, "60");
  Add(d, {207, 209, 210}, K::Integer, "0");
  Add(d, {212}, K::Integer, "1");
  Add(d, {215}, K::Text, kUnDefine);
  Add(d, {216}, K::Integer, "0");
  Add(d, {218}, K::Colour, "clInfoBk");
  Add(d, {219}, K::Text, kUnDefine);
  Add(d, {221}, K::Integer, "0");
  Add(d, {222}, K::Integer, "15");
  Add(d, {224}, K::Text, kUnDefine);
  Add(d, {235, 236, 237, 238, 239, 240, 241}, K::Text, kUnDefine);
  Add(d, {244}, K::Integer, "1");
  Add(d, {245, 258, 267, 270, 282}, K::Integer, "0");
  Add(d, {249}, K::Real, "0");
  Add(d, {255}, K::Integer, "0");
  Add(d, {260, 261, 274}, K::Text, kUnDefine);
  Add(d, {264, 275, 278, 512}, K::Integer, "1");
  Add(d, {326}, K::Integer, "0");
  Add(d, {516}, K::Integer, "2");
  Add(d, {517}, K::Text, "");
  Add(d, {518}, K::Real, "500");
  Add(d, {607}, K::Time, "09:00:00");
  Add(d, {608}, K::Time, "16:00:00");
  Add(d, {609}, K::Integer, "60");
  // IndexOf relies on this order: 1025, listed after 123, ends up last, after 609.
  std::sort(d.begin(), d.end(), [](const SysParamDef& a, const SysParamDef& b) { return a.No < b.No; });
  return d;
}

// Built once, on first use; the vector and its order never change afterwards, so the indexes into
// FValues stay valid.
const std::vector<SysParamDef>& Defs() {
  static const std::vector<SysParamDef> defs = BuildDefs();
  return defs;
}

// Index of a number in Defs(), or -1.
int IndexOf(int aNo) {
  const auto& defs = Defs();
  // For 125 the search stops at 128, which differs, so the result is -1.
  auto it = std::lower_bound(defs.begin(), defs.end(), aNo, [](const SysParamDef& d, int no) { return d.No < no; });
  return it != defs.end() && it->No == aNo ? static_cast<int>(it - defs.begin()) : -1;
}

// Accepts only a whole run of decimal digits no longer than aMaxLen, so a sign, a blank or a
// letter fails: with a limit of 2, "7" gives 7 while "123" and "1a" give none.
std::optional<unsigned> Digits(std::string_view aText, std::size_t aMaxLen) {
  if (aText.empty() || aText.size() > aMaxLen) return std::nullopt;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), v);
  if (ec != std::errc() || end != aText.data() + aText.size()) return std::nullopt;
  return v;
}

// Field numbers start at 1, so 0 means the field is missing; the trimmed name is compared without
// regard to a..z case.
int FindField(const TKyStrQuery& aTable, const char* aName) {
  for (int f = 1; f <= aTable.FieldCount(); ++f)
    if (ky::SameTextAZ(ky::TrimView(aTable.GetFieldName(f)), aName)) return f;
  return 0;
}

} // namespace

namespace ky {

std::span<const SysParamDef> SysParamDefs() { return Defs(); }

// Seconds are optional and each part has one or two digits: "9:05" gives 9*3600+5*60 = 32700
// seconds, while "24:00" and "9:5:0:0" give none.
std::optional<std::chrono::seconds> ParseTimeOfDay(std::string_view aText) {
  const std::vector<std::string_view> parts = SplitView(TrimView(aText), ':');
  if (parts.size() < 2 || parts.size() > 3 || TrimView(aText).back() == ':') return std::nullopt;
  auto h = Digits(parts[0], 2), m = Digits(parts[1], 2);
  auto s = parts.size() == 3 ? Digits(parts[2], 2) : std::optional<unsigned>(0);
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  return std::chrono::seconds(*h * 3600 + *m * 60 + *s);
}

// Only "year-month-day" with up to four year digits is read; "2023-02-30" splits fine but fails
// ok(), so it gives none.
std::optional<std::chrono::year_month_day> ParseShortDate(std::string_view aText) {
  const std::vector<std::string_view> parts = SplitView(TrimView(aText), '-');
  if (parts.size() != 3 || TrimView(aText).back() == '-') return std::nullopt;
  auto y = Digits(parts[0], 4), m = Digits(parts[1], 2), d = Digits(parts[2], 2);
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*y)}, std::chrono::month{*m},
                                         std::chrono::day{*d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

} // namespace ky

// aConfig may be null; Refresh then copies into the global configuration.
TKySysParam::TKySysParam(TKySysConfig* aConfig) : FConfig(aConfig) { Reset(); }

// Only the "UnDefine" texts are placed here. The other defaults take effect in Assign, and only
// when a sent text does not parse.
void TKySysParam::Reset() {
  const auto& defs = Defs();
  FValues.assign(defs.size(), TValue{});
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (std::string_view(defs[i].Default) == kUnDefine) FValues[i].Text = kUnDefine;
  FDict12Code.clear();
  FDict12Text.clear();
}

// The value counts as set even when its text is unreadable. For example, parameter 201 sent as
// "abc" is set, with the value 60.
void TKySysParam::Assign(std::size_t aIndex, const std::string& aText) {
  const SysParamDef& def = Defs()[aIndex];
  TValue& v = FValues[aIndex];
  v.Set = true;
  switch (def.Kind) {
  case SysParamKind::Text:
    v.Text = aText;
    break;
  case SysParamKind::Integer:
    v.Integer = ky::ParseInteger(aText).value_or(*ky::ParseInteger(def.Default));
    break;
  case SysParamKind::Real:
    v.Real = ky::ParseReal(aText).value_or(*ky::ParseReal(def.Default));
    break;
  case SysParamKind::Time:
    // 114 comes as hours:minutes only.
    v.Time = ky::ParseTimeOfDay(def.No == 114 ? aText + ":00" : aText).value_or(*ky::ParseTimeOfDay(def.Default));
    break;
  case SysParamKind::Date:
    v.Date = ky::ParseShortDate(aText).value_or(*ky::ParseShortDate(def.Default));
    break;
  case SysParamKind::Colour:
    v.Colour = ky::StringToColor(aText).value_or(*ky::StringToColor(def.Default));
    break;
  }
}

void TKySysParam::Refresh() { Refresh(gKyPubCodeQuery); }

void TKySysParam::Refresh(const TKyStrQuery* aPubCodeQuery) {
  // A null query leaves the current values as they are, without a reset.
  if (!aPubCodeQuery) return;
  Reset();
  const TKyStrQuery& table = *aPubCodeQuery;
  const int fType = FindField(table, "DICTTYPE"), fNo = FindField(table, "SERINO"), fValue = FindField(table, "VALUE");
  if (fType && fNo && fValue) {
    // The loop stops early once every parameter and the type "12" entry have been set, so later
    // rows are not read.
    const std::size_t members = FValues.size() + 1; // the parameters and the "12"/"01" entry
    std::size_t set = 0;
    for (int r = 1; r <= table.RecordCount() && set < members; ++r) {
      const std::string_view type = table.GetFieldValueView(fType, r);
      if (type != "0") {
        if (type == "12" && FDict12Code.empty() && table.GetFieldValueView(fNo, r) == "01") {
          FDict12Code = "01";
          FDict12Text = table.GetFieldValue(fValue, r);
          ++set;
        }
        continue;
      }
      const auto no = ky::ParseInteger(table.GetFieldValueView(fNo, r));
      const int index = no ? IndexOf(*no) : -1;
      // A number that is unknown, or that an earlier row already set, is skipped, so the first row
      // wins.
      if (index < 0 || FValues[static_cast<std::size_t>(index)].Set) continue;
      Assign(static_cast<std::size_t>(index), table.GetFieldValue(fValue, r));
      ++set;
    }
  }
  // This runs even when a field is missing; with nothing set, CopyToConfig changes nothing and
  // saves nothing.
  TKySysConfig* config = FConfig ? FConfig : gKySysConfig;
  if (config) CopyToConfig(*config);
}

// Only parameters the server actually sent are copied: a missing one holds
// its "not set" value (-1, "UnDefine"), which is no setting.
void TKySysParam::CopyToConfig(TKySysConfig& aConfig) {
  // A parameter is copied only when it differs from the configuration, so an unchanged login
  // writes no file.
  bool changed = false;
  if (IsSet(212) && aConfig.GetMustUseKeyBoard() != (GetInteger(212) != 0)) {
    aConfig.SetMustUseKeyBoard(GetInteger(212) != 0);
    changed = true;
  }
  if (IsSet(221) && aConfig.GetSecuCertUpdateEnabled() != (GetInteger(221) != 0)) {
    aConfig.SetSecuCertUpdateEnabled(GetInteger(221) != 0);
    changed = true;
  }
  if (IsSet(222) && aConfig.GetSecuCertUpdateNoticeDays() != GetInteger(222)) {
    aConfig.SetSecuCertUpdateNoticeDays(GetInteger(222));
    changed = true;
  }
  if (IsSet(224) && aConfig.GetSecuCertIssueOrgan() != GetText(224)) {
    aConfig.SetSecuCertIssueOrgan(GetText(224));
    changed = true;
  }
  // The bank's own corporate code. A bank console is one whose corporate code
  // is the bank's, so it follows the new code; an empty text is no code.
  const std::string bankCorpCode = ky::Trim(GetText(120));
  if (IsSet(120) && !bankCorpCode.empty() && bankCorpCode != aConfig.GetBankCorpCode()) {
    // The corporate code must be compared with the old bank code before that code is replaced.
    // With CorpCode "A", BankCorpCode "A" and parameter 120 " B ", both codes become "B".
    if (aConfig.GetCorpCode() == aConfig.GetBankCorpCode()) aConfig.SetCorpCode(bankCorpCode);
    aConfig.SetBankCorpCode(bankCorpCode);
    changed = true;
  }
  if (!changed) return;
  std::string error;
  // A successful save clears the last error. A failed one keeps the detailed message in FLastError
  // and passes only the fixed text to FOnError.
  if (aConfig.SaveToFile(error) == 0) {
    FLastError.clear();
    return;
  }
  FLastError = error;
  if (FOnError) FOnError(kMsgSaveConfig);
}

// A mismatch throws instead of converting: GetText(116) throws, because 116 is an Integer
// parameter.
const TKySysParam::TValue& TKySysParam::Value(int aNo, SysParamKind aKind) const {
  const int index = IndexOf(aNo);
  if (index < 0) throw std::invalid_argument("unknown system parameter " + std::to_string(aNo));
  if (Defs()[static_cast<std::size_t>(index)].Kind != aKind)
    throw std::invalid_argument("system parameter " + std::to_string(aNo) + " is of another kind");
  return FValues[static_cast<std::size_t>(index)];
}

// This throws for unknown numbers too, so every number CopyToConfig asks about must be in the
// definition table.
bool TKySysParam::IsSet(int aNo) const {
  const int index = IndexOf(aNo);
  if (index < 0) throw std::invalid_argument("unknown system parameter " + std::to_string(aNo));
  return FValues[static_cast<std::size_t>(index)].Set;
}

const std::string& TKySysParam::GetText(int aNo) const { return Value(aNo, SysParamKind::Text).Text; }
int TKySysParam::GetInteger(int aNo) const { return Value(aNo, SysParamKind::Integer).Integer; }
double TKySysParam::GetReal(int aNo) const { return Value(aNo, SysParamKind::Real).Real; }
std::chrono::seconds TKySysParam::GetTime(int aNo) const { return Value(aNo, SysParamKind::Time).Time; }
std::chrono::year_month_day TKySysParam::GetDate(int aNo) const { return Value(aNo, SysParamKind::Date).Date; }
std::optional<TColor> TKySysParam::GetColour(int aNo) const { return Value(aNo, SysParamKind::Colour).Colour; }

// Indexes 0 to 6 map to parameters 235 to 241, the seven texts whose default is "UnDefine".
const std::string& TKySysParam::GetFlowCommentText(int aIndex) const {
  if (aIndex < 0 || aIndex > 6) throw std::invalid_argument("work-flow comment index out of range");
  return GetText(235 + aIndex);
}

// Any value other than 0 or 1, negatives included, selects design mode.
TReportPrintMode TKySysParam::GetVoucherPrintMode() const {
  switch (GetInteger(326)) {
  case 0:
    return rpmPreview;
  case 1:
    return rpmPrint;
  default:
    return rpmDesign;
  }
}
