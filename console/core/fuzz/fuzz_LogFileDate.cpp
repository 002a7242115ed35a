// libFuzzer target: the date a log file's name states, for any name.
#include "KyExpiredLogs.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const auto date = ky::LogFileDate(std::string_view(reinterpret_cast<const char*>(aData), aSize));
  if (date && !date->ok()) __builtin_trap();
  return 0;
}
