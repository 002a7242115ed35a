#include "KyctlCommands.h"

namespace kyctl {

int RunRelease(const Args& aArgs) {
  (void)aArgs;
  return Usage({"release", "", nullptr});
}

} // namespace kyctl
