#include "KyBankSimLookups.h"

namespace kysim {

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
  for (const Entry& e : kLookups)
    if (aTrCode == e.Code) return e.Handler;
  return nullptr;
}

} // namespace kysim
