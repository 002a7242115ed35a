// A user's spreadsheet for batch entry or a data-file load: the field count
// and key column from the first byte, the file after it. An .xlsx (a zip of
// XML) is read by the system's own reader; an .xls (BIFF) by libfreexl in a
// process of its own, whose failures come back as the file's open error.
#include "KyError.h"
#include "KyStrQuery.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  static const std::string file = "/tmp/fuzz_StrQueryExcel_" + std::to_string(::getpid()) + ".xlsx";
  const int fieldCount = aData[0] % 6 + 1;
  const int keyColumn = aData[0] / 6 % (fieldCount + 1);
  std::string names;
  for (int f = 1; f <= fieldCount; ++f) names += "f" + std::to_string(f) + "|";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(aData + 1),
                                                                 static_cast<std::streamsize>(aSize - 1));
  TKyStrQuery q;
  try {
    if (q.LoadFromExcelFile(file, fieldCount, 0, names, keyColumn) != 0) return 0;
  } catch (const ky::Error&) {
    return 0;
  }
  if (q.FieldCount() != fieldCount) std::abort();
  for (int r = 1; r <= q.RecordCount(); ++r)
    for (int f = 1; f <= fieldCount; ++f) q.GetFieldValueView(f, r);
  return 0;
}
