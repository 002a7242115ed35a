// A comma-separated file from a user's batch entry: the field count from the
// first byte, the file after it.
#include "KyError.h"
#include "KyStrQuery.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  static const std::string file = "/tmp/fuzz_StrQueryCSV_" + std::to_string(::getpid()) + ".csv";
  // The first byte picks 1 to 8 fields; byte 10 gives 10 % 8 + 1 = 3.
  const int fieldCount = aData[0] % 8 + 1;
  // The second byte asks for 0 to 3 records only when it is a multiple of 4 (20 gives 20 / 4 % 4 =
  // 1); any other byte gives 0.
  const int recordCount = aData[1] % 4 == 0 ? aData[1] / 4 % 4 : 0;
  std::string names;
  // Field names in the "|" form, e.g. "f1|f2|f3|" for three fields.
  for (int f = 1; f <= fieldCount; ++f) names += "f" + std::to_string(f) + "|";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(aData + 2),
                                                                 static_cast<std::streamsize>(aSize - 2));
  TKyStrQuery q;
  try {
    // A nonzero result is a refusal, which ends the run.
    if (q.LoadFromCSVFile(file, fieldCount, recordCount, names) != 0) return 0;
  } catch (const ky::Error&) {
    return 0;
  }
  if (q.FieldCount() != fieldCount) std::abort();
  // Reads every cell, 1-based, so damage that got into the table surfaces here.
  for (int r = 1; r <= q.RecordCount(); ++r)
    for (int f = 1; f <= fieldCount; ++f) q.GetFieldValueView(f, r);
  return 0;
}
