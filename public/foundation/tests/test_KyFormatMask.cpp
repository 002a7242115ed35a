// The display masks against what the Windows client shows for them.
#include "KyError.h"
#include "KyFormatMask.h"

#include <gtest/gtest.h>

namespace {

// Encodes a calendar date with ky::TryEncodeDate. If the date is refused, the current test fails
// but the helper still returns 0, so the row that uses it also fails on its expected text.
double Date(int y, int m, int d) {
  double v = 0;
  EXPECT_TRUE(ky::TryEncodeDate(y, m, d, v));
  return v;
}

// Encodes a time of day the same way. Milliseconds default to 0, so most callers pass only hour,
// minute and second.
double Time(int h, int n, int s, int ms = 0) {
  double v = 0;
  EXPECT_TRUE(ky::TryEncodeTime(h, n, s, ms, v));
  return v;
}

// One row of the number table: the mask, the value, and the exact text ky::FormatFloat must return
// for them.
struct FloatCase {
  const char* Mask;
  double Value;
  const char* Text;
};

TEST(KyFormatMask, NumberMasks) {
  const FloatCase cases[] = {
      {",0.00", 1234567.891, "1,234,567.89"},
      {",0.00", -1234.5, "-1,234.50"},
      {",0.00", 0, "0.00"},
      {",0.00", 1.005, "1.01"},    // rounded on 15 digits, half away from zero
      {",0.00", 0.125, "0.13"},
      {",0.00", -0.125, "-0.13"},
      {",0", 999.6, "1,000"},
      {",0.000%", 12.5, "12.500%"}, // "%" is text, the value is not scaled
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.00", 0.5, "0.50"},
      {"#,##0.00", 123, "123.00"},
      {"#.##", 0.5, ".5"},
      {"0.##", 5, "5"},
      {"0.##", 5.1, "5.1"},
      {"#", 0, ""},
      {"00000", 42, "00042"},
      {"0", 1234567, "1234567"},
      {"0.00", -0.001, "0.00"},   // no sign on a value that shows as zero
      {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
      {"0.00;-0.00;零", 0, "零"},
      {"0.00;;零", 0.001, "零"},    // zero after rounding
      {"0.00;;零", -2, "-2.00"},   // empty negative section: the first with "-"
      {"'¥'#,##0.00\"元\"", 1234.5, "¥1,234.50元"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E-00", 0.00012345, "1.23E-04"},
      {"0.00E+00", 4.9406564584124654e-324, "4.94E-324"}, // the smallest double
      {"0.00E+00", 1.7976931348623157e308, "1.80E+308"},
      {"", 1.5, "1.5"},
      {"", 1e20, "1E20"},
      {"", -0.1, "-0.1"},
      {",0.00", 1e15, "1,000,000,000,000,000.00"},
  };
  // Every row is checked even after a failure, and the streamed mask and value identify the
  // failing row in the report.
  for (const FloatCase& c : cases)
    EXPECT_EQ(ky::FormatFloat(c.Mask, c.Value), c.Text) << "mask " << c.Mask << " value " << c.Value;
  // With this mask a quiet NaN comes out as the fixed text "NAN" rather than as digits.
  EXPECT_EQ(ky::FormatFloat(",0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
}

struct DateCase {
  const char* Mask;
  double Value;
  const char* Text;
};

TEST(KyFormatMask, DateTimeMasks) {
  // day has no fraction of a day, so it stands for midnight; at adds 13:04:05.067 as a fraction so
  // the time masks have something to show.
  const double day = Date(2024, 3, 5); // a Tuesday
  const double at = day + Time(13, 4, 5, 67);
  const DateCase cases[] = {
      {"yyyy-MM-dd", day, "2024-03-05"},
      {"yyyy-mm-dd", at, "2024-03-05"},
      {"yyyyMMdd", at, "20240305"},
      {"yy/m/d", at, "24-3-5"},
      {"yyyy年m月d日", at, "2024年3月5日"},
      {"hh:nn:ss", at, "13:04:05"},
      {"HH:mm:ss", at, "13:04:05"}, // "mm" after the hour is minutes
      {"hh:nn:ss.zzz", at, "13:04:05.067"},
      {"h:nn am/pm", at, "1:04 pm"},
      {"h:nn AMPM", Time(9, 30, 0), "9:30 上午"},
      {"dddd ddd", day, "星期二 周二"},
      {"mmmm mmm", day, "三月 3月"},
      {"'at' hh\"h\"", at, "at 13h"},
      {"ddddd", day, "2024-03-05"},
      {"tt", at, "13:04:05"},
      {"c", at, "2024-03-05 13:04:05"},
      {"c", day, "2024-03-05"},
      {"yyyy-MM-dd", 0, "1899-12-30"}, // the zero date
      {"hh:nn:ss", 0, "00:00:00"},
      {"yyyy-MM-dd hh:nn", -1.25, "1899-12-29 06:00"}, // before the zero date the time still counts forward
      {"yyyy-MM-dd", Date(2000, 2, 29), "2000-02-29"},
      {"yyyy-MM-dd", Date(1, 1, 1), "0001-01-01"},
      {"yyyy-MM-dd", Date(9999, 12, 31), "9999-12-31"},
  };
  // Each row formats its own value independently; the message names the mask and the value of a
  // failing row.
  for (const DateCase& c : cases)
    EXPECT_EQ(ky::FormatDateTime(c.Mask, c.Value), c.Text) << "mask " << c.Mask << " value " << c.Value;
}

TEST(KyFormatMask, ImpossibleDatesAreRefused) {
  // v starts at 7 so the last check can show that none of the refused encodings below wrote to its
  // output.
  double v = 7;
  EXPECT_FALSE(ky::TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(ky::TryEncodeDate(2024, 13, 1, v));
  EXPECT_FALSE(ky::TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(ky::TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(ky::TryEncodeTime(12, 60, 0, 0, v));
  EXPECT_EQ(v, 7);
  // 1e12 days lies far past 9999-12-31, the last date the table above formats, so the formatter
  // throws ky::Error instead of producing text.
  EXPECT_THROW(ky::FormatDateTime("yyyy", 1e12), ky::Error);
  EXPECT_THROW(ky::FormatDateTime("yyyy", std::numeric_limits<double>::infinity()), ky::Error);
  // -700000 days lies before Date(1, 1, 1), the earliest date encoded above, so decoding throws.
  EXPECT_THROW(ky::DecodeDateTime(-700000), ky::Error);
}

// A mask that starts with "," becomes the "#,##0" spreadsheet form, keeping its decimals and
// trailing "%"; masks already in that form pass through unchanged.
TEST(KyFormatMask, SpreadsheetNumberFormats) {
  EXPECT_EQ(ky::SpreadsheetNumberFormat(",0.00"), "#,##0.00");
  EXPECT_EQ(ky::SpreadsheetNumberFormat(",0.000%"), "#,##0.000%");
  EXPECT_EQ(ky::SpreadsheetNumberFormat("#,##0.00"), "#,##0.00");
  EXPECT_EQ(ky::SpreadsheetNumberFormat("0.00"), "0.00");
}

} // namespace
