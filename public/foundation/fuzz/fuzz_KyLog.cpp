// Arbitrary bytes as a day's log file, read the way the log viewer reads it:
// the count, then the index record and the detail of the first entries.
// Damage must come back as a failed call with a message, never a crash.
#include "KyLogApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const std::string file = "/tmp/fuzz_KyLog_" + std::to_string(::getpid()) + ".log";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(aData, 1, aSize, f);
    std::fclose(f);
  } else {
    return 0;
  }
  int count = 0;
  std::string error, detail;
  KyGetLogCount(file, count, error);
  for (int i = 1; i <= 4; ++i) {
    TLogInfo info;
    if (KyReadLogIndex(file, i, info, error) != 0 && error.empty()) __builtin_trap();
    if (KyReadLogContent(file, i, detail, error) != 0 && error.empty()) __builtin_trap();
  }
  std::remove(file.c_str());
  return 0;
}
