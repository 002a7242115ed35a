#include "KyctlCommands.h"

namespace kyctl {

int RunRegistry(const Args& aArgs) {
  (void)aArgs;
  return Usage({"registry", "", nullptr});
}

} // namespace kyctl
