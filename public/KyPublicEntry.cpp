// Load and unload steps of the shared library KyPublic: the process-wide
// objects exist from the moment a program or module has the library loaded
// until it is unloaded, created and freed in the order KyShareUnit gives.
#include "KyShareUnit.h"

namespace {

__attribute__((constructor)) void KyPublicLoad() { KyShareUnitLoad(); }
__attribute__((destructor)) void KyPublicUnload() { KyShareUnitUnload(); }

} // namespace
