// The display masks of grids, footers, exports and reports: numbers and
// dates/times formatted by a mask the way the Windows client formats them
// (FormatFloat, FormatDateTime), with the process-wide formats of
// ky::GetFormatSettings() (decimal ".", thousands ",", date "-", time ":").
//
// Date/time values are the client's date-time numbers: days since
// 1899-12-30 (the "zero date"), the fraction being the time of day; the
// zero time is 0.0.
//
// Number masks (FormatFloat):
//   up to three sections "positive;negative;zero". An empty or missing
//   negative section takes the first with a leading "-"; a value that rounds
//   to zero takes the zero section when there is one.
//   0     a digit, always shown (",0.00": at least one integer digit)
//   #     a digit, shown only when significant
//   .     the decimal point (the first one); digits after it set the
//         decimals: "0"s are kept, "#"s dropped when zero
//   ,     anywhere in the section: group the integer digits by thousands
//   E+ E- e+ e-  scientific form; the "0"s after it give the exponent digits
//   "xx" 'xx'   literal text; every other character is literal too ("%"
//         does not scale: ",0.000%" of 12.5 is "12.500%")
//   An empty mask gives the general form (15 significant digits).
//   Rounding is half away from zero on the value's 15 significant digits
//   (1.005 with "0.00" is "1.01").
//
// Date/time masks (FormatDateTime), letters in either case:
//   yy yyyy       year in two / four digits
//   m mm          month (minutes when right after an hour: "hh:mm:ss")
//   mmm mmmm      month name, short / long
//   d dd          day; ddd dddd day name short / long; ddddd the short date
//   h hh          hour; n nn minute; s ss second; z zzz milliseconds
//   am/pm a/p ampm  12-hour clock with the marker
//   t tt          short / long time; c the short date and long time
//   /  :          the date and time separators
//   "xx" 'xx'     literal text; every other character is literal
#pragma once

#include "KyExport.h"

#include <string>
#include <string_view>

namespace ky {

// aValue formatted by the number mask aMask.
KY_EXPORT std::string FormatFloat(std::string_view aMask, double aValue);

// aDateTime formatted by the date/time mask aMask. Throws ky::Error for a
// value outside the years 1 to 9999.
KY_EXPORT std::string FormatDateTime(std::string_view aMask, double aDateTime);

// Date-time numbers. TryEncode* answer false for an impossible date or time
// (month 13, 30 February, hour 24), leaving aValue alone.
KY_EXPORT bool TryEncodeDate(int aYear, int aMonth, int aDay, double& aValue);
KY_EXPORT bool TryEncodeTime(int aHour, int aMinute, int aSecond, int aMSec, double& aValue);
struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
// Throws ky::Error outside the years 1 to 9999.
KY_EXPORT TDateTimeParts DecodeDateTime(double aDateTime);

// The spreadsheet form of a number mask: a mask without "#" has its ","
// written as "#,##" (",0.00" becomes "#,##0.00"); others are kept.
KY_EXPORT std::string SpreadsheetNumberFormat(std::string_view aMask);

} // namespace ky
