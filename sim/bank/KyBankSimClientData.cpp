#include "KyBankSimLookups.h"

#include "KyError.h"

namespace kysim {

void SeedRateCodes(Db&) {}

void WriteClientDataFiles(const std::string&) {}

} // namespace kysim
