// The four vendor adapters behind KySecurity().
#include "KySecurityAdapters.h"

#include "KyBiSafeIIInterface.h"
#include "KyBiSafeInterface.h"
#include "KyKoalIIInterface.h"
#include "KyKoalInterface.h"

namespace ky {

// Each creator returns a new adapter owned by the caller. KySecurity() picks one of them by the
// configured provider kind.
std::unique_ptr<TKySecurity> CreateBiSafe() { return std::make_unique<TKyBiSafe>(); }
std::unique_ptr<TKySecurity> CreateKoal() { return std::make_unique<TKyKoal>(); }
std::unique_ptr<TKySecurity> CreateKoalII() { return std::make_unique<TKyKoalII>(); }
std::unique_ptr<TKySecurity> CreateBiSafeII() { return std::make_unique<TKyBiSafeII>(); }

} // namespace ky
