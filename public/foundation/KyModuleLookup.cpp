/*
 * Answers small lookups by scanning the reference queries loaded at login. Fields are found by
 * FieldNo, and cells are read by row number. FindValue returns the value from the first matching
 * row, or nothing. FirstValue turns nothing into "", while the public-code functions fall back to
 * their own input. Each public function catches std::exception and returns that same fallback.
 */
#include "KyModuleLookup.h"

#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyText.h"

#include <exception>
#include <optional>

namespace {

// Field names are matched as the table itself matches them (a..z without
// case). Walks the rows by number rather than with Locate: a lookup made while a
// form is reading the same table must not move its current record.
std::optional<std::string> FindValue(const TKyStrQuery* aQuery, const std::string& aKeyField, const std::string& aKey,
                                     const std::string& aValueField, const std::string* aTypeField = nullptr,
                                     const std::string* aType = nullptr) {
  // A null or empty query gives no value, and so does a field the query lacks (FieldNo 0). Each
  // caller turns that into its own fallback.
  if (!aQuery || aQuery->IsEmpty()) return {};
  const int keyNo = aQuery->FieldNo(aKeyField);
  const int valueNo = aQuery->FieldNo(aValueField);
  const int typeNo = aTypeField ? aQuery->FieldNo(*aTypeField) : 0;
  if (!keyNo || !valueNo || (aTypeField && !typeNo)) return {};
  for (int r = 1; r <= aQuery->RecordCount(); ++r) {
    // With a type filter, rows of other categories are skipped before the key is compared, so a
    // SERINO that occurs in several categories resolves within aType only.
    if (aTypeField && aQuery->GetFieldValueView(typeNo, r) != *aType) continue;
    if (aQuery->GetFieldValueView(keyNo, r) == aKey) return std::string(aQuery->GetFieldValueView(valueNo, r));
  }
  return {};
}

std::string FirstValue(const TKyStrQuery* aQuery, const std::string& aKeyField, const std::string& aKey,
                       const std::string& aValueField, const std::string* aTypeField = nullptr,
                       const std::string* aType = nullptr) {
  return FindValue(aQuery, aKeyField, aKey, aValueField, aTypeField, aType).value_or(std::string());
}

const std::string kDictType = "DICTTYPE";

bool HasType(const TKyStrQuery* aQuery, const std::string& aTypeField, const std::string& aType) {
  if (!aQuery || aQuery->IsEmpty()) return false;
  const int f = aQuery->FieldNo(aTypeField);
  if (!f) return false;
  for (int r = 1; r <= aQuery->RecordCount(); ++r)
    if (aQuery->GetFieldValueView(f, r) == aType) return true;
  return false;
}

} // namespace

std::string KyGetModuleName(const std::string& aTradeCode) {
  try {
    return FirstValue(gKyTradeCodeQuery, "TR_CODE", aTradeCode, "TR_NAME");
  } catch (const std::exception&) {
    return {};
  }
}

std::string KyGetTradeAttribute(const std::string& aTradeCode) {
  try {
    return FirstValue(gKyTradeCodeQuery, "TR_CODE", aTradeCode, "ATTRIBUTE");
  } catch (const std::exception&) {
    return {};
  }
}

bool KyIsNeedPrintVoucher(const std::string& aModuleCode) {
  std::string attribute = KyGetTradeAttribute(aModuleCode.substr(0, 6));
  if (attribute.empty()) return false;
  // Short attributes are padded with '0' so that position 12 (index 11) always exists. For
  // example, "1100" becomes "110000000000", and its flag '0' prints on neither console.
  if (attribute.size() < 12) attribute.append(12 - attribute.size(), '0');
  const char flag = attribute[11];
  // Flag '3' prints on both kinds of console, '1' only on a bank console, and '2' only on other
  // consoles.
  return ky::IsBankConsole() ? (flag == '1' || flag == '3') : (flag == '2' || flag == '3');
}

std::string KyGetTradeStatName(const std::string& aStatCode) {
  try {
    static const std::string kType = "DICTTYPE";
    static const std::string kStat = "13";
    static const std::string kBankStat = "333";
    // Returns "" when no row of category "13" exists at all, even for a bank-side code that would
    // be looked up under "333".
    if (!HasType(gKyPubCodeQuery, kType, kStat)) return {};
    // For example, "21" is bank-side and is looked up in "333", while "2" (too short) and "13" are
    // looked up in "13".
    const bool bankSide = aStatCode.size() >= 2 && aStatCode[0] == '2';
    return FirstValue(gKyPubCodeQuery, "SERINO", aStatCode, "VALUE", &kType, bankSide ? &kBankStat : &kStat);
  } catch (const std::exception&) {
    return {};
  }
}

std::string KyGetPubCodeText(const std::string& aCodeType, const std::string& aCode) {
  try {
    // An unknown code comes back as itself, so callers can show it unchanged.
    return FindValue(gKyPubCodeQuery, "SERINO", aCode, "VALUE", &kDictType, &aCodeType).value_or(aCode);
  } catch (const std::exception&) {
    return aCode;
  }
}

std::string KyGetPubCodeValue(const std::string& aCodeType, const std::string& aText) {
  try {
    // The reverse of KyGetPubCodeText: it matches on VALUE and returns SERINO, falling back to the
    // text itself.
    return FindValue(gKyPubCodeQuery, "VALUE", aText, "SERINO", &kDictType, &aCodeType).value_or(aText);
  } catch (const std::exception&) {
    return aText;
  }
}

namespace ky {

bool IsBankConsole() {
  if (!gKySysConfig) return false;
  return gKySysConfig->GetCorpCode() == gKySysConfig->GetBankCorpCode();
}

} // namespace ky
