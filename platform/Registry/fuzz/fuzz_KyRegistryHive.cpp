// A hive file is text anyone may edit: whatever reads must write back to a
// file that reads as the same keys and values, and writes back the same.
#include "KyRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  ky::TRegistryHive hive;
  try {
    hive = ky::ParseRegistryHive(std::string_view(reinterpret_cast<const char*>(aData), aSize), "fuzz");
  } catch (const ky::TKyRegistryError&) {
    return 0;
  }
  const std::string text = ky::FormatRegistryHive(hive);
  ky::TRegistryHive again;
  try {
    again = ky::ParseRegistryHive(text, "fuzz");
  } catch (const ky::TKyRegistryError&) {
    std::abort(); // what was written does not read
  }
  if (again != hive || ky::FormatRegistryHive(again) != text) std::abort();
  return 0;
}
