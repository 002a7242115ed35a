// Display masks come from the form settings file and the column schemes: any
// mask, with any value, formats without a crash; a date outside the years
// 1 to 9999 is refused with ky::Error, never formatted from garbage.
#include "KyError.h"
#include "KyFormatMask.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < sizeof(double)) return 0;
  double value;
  std::memcpy(&value, aData, sizeof value);
  const std::string mask(reinterpret_cast<const char*>(aData + sizeof value), aSize - sizeof value);
  const std::string number = ky::FormatFloat(mask, value);
  if (mask.empty() && std::isfinite(value) && number.empty()) std::abort();
  try {
    (void)ky::FormatDateTime(mask, value);
    if (!(value > -693594 && value < 2958466)) std::abort(); // formatted outside the calendar
  } catch (const ky::Error&) {
  }
  return 0;
}
