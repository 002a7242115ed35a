// The four vendor adapters behind KySecurity(), one creator each, chosen by
// SecuOption "ProviderKind": 0 BiSafe, 1 Koal, 2 KoalII, 3 BiSafeII.
#pragma once

#include "KySecurityInterface.h"

#include <memory>

namespace ky {

std::unique_ptr<TKySecurity> CreateBiSafe();
std::unique_ptr<TKySecurity> CreateKoal();
std::unique_ptr<TKySecurity> CreateKoalII();
std::unique_ptr<TKySecurity> CreateBiSafeII();

} // namespace ky
