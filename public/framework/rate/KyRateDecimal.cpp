/*
 * Turns typed cell text into exact fixed-point decimals and places them against bounds.
 * ReduceCellNumber keeps only digits and the separator. DecimalOfBound brings a double bound into
 * the same form through its printed text. CompareDecimal orders two values, and RangeOf and
 * StrictlyBetween use it against a pair of bounds. GroupedText writes a value back with thousands
 * separators. Values carry no sign: a typed minus or an oversized integer part is recorded in
 * CellNumber::What, and the range checks look at that first.
 */
#include "KyRateDecimal.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace ky {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of aDigits as a 64-bit integer; false when they do not fit.
bool ParseInt64(std::string_view aDigits, std::int64_t& aValue) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (char c : aDigits) {
    const int d = c - '0';
    // The check comes before multiplying, since v * 10 + d fits only while v is at most (kMax - d)
    // / 10. For example, with 922337203685477580 already read, a further 7 still fits, while an 8
    // returns false.
    if (v > (kMax - d) / 10) return false;
    v = v * 10 + d;
  }
  aValue = v;
  return true;
}

} // namespace

CellNumber ReduceCellNumber(std::string_view aText, int aDecimals, char aSeparator) {
  CellNumber result;
  if (aDecimals < 0) aDecimals = 0;
  std::string intPart, frac;
  bool separator = false;
  for (char c : aText) {
    // The reduction would turn "-5" into 5: a sign makes the value negative,
    // which no bound of the grid allows.
    if (c == '-') result.What = CellNumber::Negative;
    // Every later separator sets the flag again and is itself dropped, so "1.2.3" keeps "23" as
    // its fraction.
    if (c == aSeparator) separator = true;
    else if (IsDigit(c)) (separator ? frac : intPart).push_back(c);
  }
  // The full-width minus sign of Chinese input methods ("－", U+FF0D).
  if (aText.find("\xEF\xBC\x8D") != std::string_view::npos) result.What = CellNumber::Negative;
  // Cuts without rounding or pads: "12.3456" at 3 decimals keeps "345", and ".5" at 2 becomes
  // "50".
  frac.resize(static_cast<std::size_t>(aDecimals), '0');
  result.Value.Frac = frac;
  // A text already Negative stays Negative even when its digits overflow; Int then stays 0,
  // because ParseInt64 does not assign on failure.
  if (!ParseInt64(intPart, result.Value.Int) && result.What == CellNumber::Number) result.What = CellNumber::TooLarge;
  return result;
}

ExactDecimal DecimalOfBound(double aValue, int aDecimals) {
  if (aDecimals < 0) aDecimals = 0;
  // Also turns NaN into 0, since the comparison is false for it.
  if (!(aValue > 0)) aValue = 0;
  char text[64];
  // printf rounds to aDecimals, so the result matches the figures the field shows rather than the
  // double's binary value.
  std::snprintf(text, sizeof text, "%.*f", aDecimals, aValue);
  return ReduceCellNumber(text, aDecimals, '.').Value;
}

int CompareDecimal(const ExactDecimal& a, const ExactDecimal& b) {
  if (a.Int != b.Int) return a.Int < b.Int ? -1 : 1;
  const std::size_t len = std::max(a.Frac.size(), b.Frac.size());
  for (std::size_t i = 0; i < len; ++i) {
    const char x = i < a.Frac.size() ? a.Frac[i] : '0';
    const char y = i < b.Frac.size() ? b.Frac[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int RangeOf(const CellNumber& aNumber, const ExactDecimal& aMin, const ExactDecimal& aMax) {
  if (aNumber.What == CellNumber::Negative) return -1;
  if (aNumber.What == CellNumber::TooLarge) return 1;
  if (CompareDecimal(aNumber.Value, aMin) < 0) return -1;
  if (CompareDecimal(aNumber.Value, aMax) > 0) return 1;
  return 0;
}

bool StrictlyBetween(const CellNumber& aNumber, const ExactDecimal& aMin, const ExactDecimal& aMax) {
  return aNumber.What == CellNumber::Number && CompareDecimal(aNumber.Value, aMin) > 0 &&
         CompareDecimal(aNumber.Value, aMax) < 0;
}

std::string GroupedText(const ExactDecimal& aValue, char aSeparator, char aGroup) {
  const std::string digits = std::to_string(aValue.Int);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Puts aGroup before each digit that starts a group of three counted from the right: 1234567
    // becomes 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += aGroup;
    text += digits[i];
  }
  if (!aValue.Frac.empty()) text += aSeparator + aValue.Frac;
  return text;
}

} // namespace ky
