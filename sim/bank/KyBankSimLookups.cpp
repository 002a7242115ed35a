/*
 * Provides the checks that look-up conditions share, and maps a trade code to its look-up handler.
 */
#include "KyBankSimLookups.h"

#include "KyText.h"

namespace kysim {

namespace {

[[noreturn]] void RefuseCondition(const std::string& aName) {
  // The field's name travels as ext_info, so the answer says which condition was refused.
  throw LookupRefusal{kBadCondition, "查询条件含有非法字符", aName};
}

} // namespace

std::string TextCondition(const LookupRequest& aRequest, const std::string& aName, std::string_view aRefused) {
  std::string value = ky::Trim(aRequest.Field(aName));
  // The value is trimmed before the check, so blanks at its ends are dropped rather than refused.
  if (value.find_first_of(aRefused) != std::string::npos) RefuseCondition(aName);
  return value;
}

std::string DigitCondition(const LookupRequest& aRequest, const std::string& aName) {
  std::string value = ky::Trim(aRequest.Field(aName));
  // An empty value passes; any other character than 0–9 refuses the request.
  for (const char c : value)
    if (c < '0' || c > '9') RefuseCondition(aName);
  return value;
}

LookupHandler FindLookup(const std::string& aTrCode) {
  struct Entry {
    const char* Code;
    LookupHandler Handler;
  };
  static constexpr Entry kLookups[] = {
      {"200079", LookupAccounts},  {"200790", LookupOtherBankAccounts}, {"200030", LookupExchBanks},
      {"200022", LookupNetBanks},  {"200017", LookupOpenBanks},         {"900900", LookupOpenBanks},
      {"200016", LookupCorporations}, {"200015", LookupOrgans},
  };
  // The search is linear, and two codes share LookupOpenBanks.
  for (const Entry& e : kLookups)
    if (aTrCode == e.Code) return e.Handler;
  return nullptr;
}

} // namespace kysim
