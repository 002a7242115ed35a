// A "|" table file as downloaded from the server (GB18030, one record a line).
// A loaded table must save and load back to the same text.
#include "KyError.h"
#include "KyStrQuery.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const std::string file = "/tmp/fuzz_StrQueryFile_" + std::to_string(::getpid()) + ".txt";
  static const std::string saved = file + ".saved";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(aData),
                                                                 static_cast<std::streamsize>(aSize));
  TKyStrQuery q;
  try {
    if (q.LoadFromFile(file, 0, 0) != 0) return 0;
  } catch (const ky::Error&) {
    return 0;
  }
  try {
    q.SaveToFile(saved);
  } catch (const ky::Error&) {
    return 0; // values with line breaks inside are refused
  }
  TKyStrQuery again;
  if (again.LoadFromFile(saved, 0, 0) != 0 || again.GetAllText() != q.GetAllText()) std::abort();
  return 0;
}
