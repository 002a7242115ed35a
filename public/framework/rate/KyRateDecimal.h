// Amounts and rates typed into the cells of the rate dialog's tier grid, as
// exact decimals. A cell is reduced to its digits and decimal separator, its
// fraction cut (never rounded) or padded to the field's number of decimals
// (2 for amounts, 3 for rates), and compared with the bounds without any
// binary floating point, so 12.3456 stays 12.345 and 9999999999999.99 is
// the bound itself, not the nearest double. No Qt: fuzzed on its own.
#pragma once

#include "KyExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ky {

// A non-negative decimal with a fixed number of fraction digits.
struct ExactDecimal {
  std::int64_t Int = 0;
  std::string Frac; // exactly the field's number of decimals, digits only

  friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
};

// What a typed cell text is.
struct CellNumber {
  enum Kind {
    Number,   // Value holds it
    Negative, // a minus sign was typed: below every bound of the grid
    TooLarge, // the integer part is not a 64-bit number: above every bound
  };
  Kind What = Number;
  ExactDecimal Value;
};

// Reduces aText to digits and aSeparator: the integer part is every digit
// before the first separator, the fraction every digit after it; an empty
// result counts as 0; the fraction is cut or padded with "0" to aDecimals
// digits. Grouping characters, "%" and any other character are dropped.
KY_EXPORT CellNumber ReduceCellNumber(std::string_view aText, int aDecimals, char aSeparator = '.');

// The decimal of a bound written with aDecimals digits (0.000, 99.999,
// 9999999999999.99): rounded to the nearest at that many decimals, which is
// what the field shows. Negative values count as 0.
KY_EXPORT ExactDecimal DecimalOfBound(double aValue, int aDecimals);

// -1, 0 or 1: integer parts first, then the fraction digit by digit (a
// shorter fraction padded with "0").
KY_EXPORT int CompareDecimal(const ExactDecimal& a, const ExactDecimal& b);

// Where a cell number lies against the bounds [aMin, aMax]: -1 below aMin,
// 1 above aMax, 0 inside (bounds included).
KY_EXPORT int RangeOf(const CellNumber& aNumber, const ExactDecimal& aMin, const ExactDecimal& aMax);
// Whether it lies strictly between the bounds.
KY_EXPORT bool StrictlyBetween(const CellNumber& aNumber, const ExactDecimal& aMin, const ExactDecimal& aMax);

// The decimal written with thousands separators ("1,234.50"), the way the
// grid's display formats (",0.00", ",0.000%") write it, without the suffix.
KY_EXPORT std::string GroupedText(const ExactDecimal& aValue, char aSeparator = '.', char aGroup = ',');

} // namespace ky
