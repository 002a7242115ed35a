// A user's .xlsx spreadsheet for batch entry or a data-file load (a zip of
// XML read by the system's own reader): the field count and key column from
// the first byte, the file after it. Inputs that are .xls (BIFF) by their
// magic bytes are skipped: those go to libfreexl, which is not ours to fuzz.
#include "KyError.h"
#include "KyStrQuery.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const uint8_t kBiff[] = {0xD0, 0xCF, 0x11, 0xE0};
  if (aSize < 2 || (aSize >= 5 && std::memcmp(aData + 1, kBiff, sizeof kBiff) == 0)) return 0;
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
