// The server's "|" text form: counts from the first two bytes, the text after.
// A loaded table must give back a text that loads to the same table.
#include "KyError.h"
#include "KyStrQuery.h"
#include "KyText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  const int fieldCount = static_cast<int>(aData[0] % 12) - 1; // -1 .. 10
  const int recordCount = static_cast<int>(aData[1] % 10) - 1;
  const std::string text(reinterpret_cast<const char*>(aData + 2), aSize - 2);
  TKyStrQuery q;
  try {
    if (q.LoadFromString(text, fieldCount, recordCount) != 0) return 0;
  } catch (const ky::Error&) {
    return 0;
  }
  const std::string all = q.GetAllText();
  TKyStrQuery again;
  if (again.LoadFromString(all, q.FieldCount(), 0) != 0 || again.GetAllText() != all ||
      again.RecordCount() != q.RecordCount())
    std::abort();
  if (q.RecordCount() > 0) {
    try {
      q.Locate(q.GetFieldName(1), q.GetFieldValue(1, q.RecordCount())); // an empty name is refused
    } catch (const ky::Error&) {
    }
    q.Insert(0);
    q.Delete(q.RecordCount());
    // A value the text form cannot carry is refused, and only such a value.
    const std::string value = ky::Trim(text.substr(0, 64));
    const bool carried = value.find_first_of("|\r\n") == std::string::npos;
    try {
      q.UpdateFieldValue(1, 1, text.substr(0, 64));
      if (!carried || q.GetFieldValue(1, 1) != value) std::abort();
    } catch (const ky::Error&) {
      if (carried) std::abort();
    }
  }
  return 0;
}
