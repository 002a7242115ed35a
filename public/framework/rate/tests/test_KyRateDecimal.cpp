// The tier cells' exact decimals: what a typed text reduces to, how two
// decimals compare, where a value lies against the bounds, and how it is
// written back.
#include "KyRateDecimal.h"

#include <gtest/gtest.h>

namespace {

using ky::CellNumber;
using ky::ExactDecimal;

// Each case reduces Text at Decimals and checks the kind, the integer part and the fraction. A
// typed minus keeps the digits, so "-5" is Negative with Int 5.
TEST(RateDecimal, ReductionKeepsDigitsAndCutsTheFraction) {
  struct Case {
    const char* Text;
    int Decimals;
    CellNumber::Kind What;
    std::int64_t Int;
    const char* Frac;
  } cases[] = {
      {"12.3456", 3, CellNumber::Number, 12, "345"}, // cut, never rounded
      {"12.3455", 2, CellNumber::Number, 12, "34"},
      {"1,234.5", 2, CellNumber::Number, 1234, "50"}, // grouping dropped, padded
      {"12.345%", 3, CellNumber::Number, 12, "345"},
      {"5", 3, CellNumber::Number, 5, "000"},
      {"", 2, CellNumber::Number, 0, "00"}, // empty counts as 0
      {"无限大", 2, CellNumber::Number, 0, "00"},
      {"abc", 2, CellNumber::Number, 0, "00"},
      {".5", 2, CellNumber::Number, 0, "50"},
      {"1.2.3", 3, CellNumber::Number, 1, "230"}, // later separators dropped
      {"007.1", 2, CellNumber::Number, 7, "10"},
      {"9999999999999.99", 2, CellNumber::Number, 9999999999999, "99"},
      {"9223372036854775807", 0, CellNumber::Number, INT64_MAX, ""},
      {"9223372036854775808", 2, CellNumber::TooLarge, 0, "00"},
      {"123456789012345678901234", 2, CellNumber::TooLarge, 0, "00"},
      {"-5", 3, CellNumber::Negative, 5, "000"},
      {"5-", 2, CellNumber::Negative, 5, "00"},
      {"\xEF\xBC\x8D" "5", 2, CellNumber::Negative, 5, "00"}, // full-width minus
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const CellNumber n = ky::ReduceCellNumber(c.Text, c.Decimals);
    EXPECT_EQ(n.What, c.What);
    // A TooLarge number's Int is left unchecked; only its kind and padded fraction are compared.
    if (c.What != CellNumber::TooLarge) {
      EXPECT_EQ(n.Value.Int, c.Int);
    }
    EXPECT_EQ(n.Value.Frac, c.Frac);
  }
}

TEST(RateDecimal, ComparisonIsExactAndBoundsAreTheFieldsFigures) {
  EXPECT_EQ(ky::CompareDecimal({12, "5"}, {12, "50"}), 0);
  EXPECT_EQ(ky::CompareDecimal({12, "49"}, {12, "5"}), -1);
  EXPECT_EQ(ky::CompareDecimal({13, "00"}, {12, "99"}), 1);
  // Here 0.01 is compared with 0.1 at the largest integer part. The fraction decides digit by
  // digit, with no arithmetic on the integer that could overflow.
  EXPECT_EQ(ky::CompareDecimal({INT64_MAX, "01"}, {INT64_MAX, "1"}), -1);

  // The double 9999999999999.99 is not exact in binary, but printing it at 2 decimals gives
  // exactly the figures the field shows.
  const ExactDecimal amountMax = ky::DecimalOfBound(9999999999999.99, 2);
  EXPECT_EQ(amountMax, (ExactDecimal{9999999999999, "99"}));
  EXPECT_EQ(ky::DecimalOfBound(99.999, 3), (ExactDecimal{99, "999"}));
  EXPECT_EQ(ky::DecimalOfBound(0, 3), (ExactDecimal{0, "000"}));
  // A negative bound becomes 0, since DecimalOfBound never yields a negative value.
  EXPECT_EQ(ky::DecimalOfBound(-99.99, 2), (ExactDecimal{0, "00"}));

  // The rate bounds at 3 decimals.
  const ExactDecimal min{0, "000"}, max{99, "999"};
  struct Case {
    const char* Text;
    int Range;
    bool Strict;
  } cases[] = {
      {"0", 0, false},        {"0.0001", 0, false}, // cut to 0.000: the minimum itself
      {"0.001", 0, true},     {"99.999", 0, false},
      {"99.9989", 0, true},   {"100", 1, false},
      {"150", 1, false},      {"-5", -1, false},
      {"99999999999999999999", 1, false},
  };
  // "99.9989" is cut to 99.998, so it lies strictly inside. "100" is above the maximum. "-5" is
  // below every bound whatever its digits. A 20-digit integer is TooLarge and so lies above.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const CellNumber n = ky::ReduceCellNumber(c.Text, 3);
    EXPECT_EQ(ky::RangeOf(n, min, max), c.Range);
    EXPECT_EQ(ky::StrictlyBetween(n, min, max), c.Strict);
  }
}

TEST(RateDecimal, WrittenWithThousandsSeparators) {
  EXPECT_EQ(ky::GroupedText({0, "00"}), "0.00");
  EXPECT_EQ(ky::GroupedText({500, "00"}), "500.00");
  EXPECT_EQ(ky::GroupedText({1000, "5"}), "1,000.5");
  EXPECT_EQ(ky::GroupedText({9999999999999, "99"}), "9,999,999,999,999.99");
  EXPECT_EQ(ky::GroupedText({123456, ""}), "123,456");
  // The separator and group characters can be swapped, so the fraction follows a comma here.
  EXPECT_EQ(ky::GroupedText({12, "345"}, ',', '.'), "12,345");
}

} // namespace
