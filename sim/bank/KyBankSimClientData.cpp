#include "KyBankSimLookups.h"

#include "KyText.h"

namespace kysim {

void SeedRateCodes(Db&) {}

void WriteClientDataFiles(const std::string&) {}

} // namespace kysim
