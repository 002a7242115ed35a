// The quick-menu reader on whatever the bank's quick-menu file may decrypt
// to: the groups are read or the text is refused with a reason.
#include "KyQuickMenuFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  std::vector<ky::QuickMenuGroup> groups;
  std::string err;
  const int rc = ky::ParseQuickMenu(text, groups, err);
  if (rc != 0 && (rc != -1 || err.empty() || !groups.empty())) std::abort();
  if (rc == 0 && !err.empty()) std::abort();
  return 0;
}
