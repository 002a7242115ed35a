/*
 * Turns doubles into text under number masks and date-time values into text under date masks.
 * FormatFloat splits the mask into positive, negative and zero sections and measures the chosen
 * one with Shape. It gets rounded decimal digits from Digits, after Scaled for scientific masks,
 * and Render lays them into the section's text. A date-time counts days from 1899-12-30, with the
 * time of day as the fraction: DecodeDateTime splits it into parts and AppendDateTime walks the
 * mask. Separators and formats come from GetFormatSettings on each call.
 */
#include "KyFormatMask.h"

#include "KyError.h"
#include "KyPubFunction.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ky {

namespace {

// ---------------------------------------------------------------------------
// Numbers

// |aValue| as decimal digits (no leading zeros beyond one "0" before the
// point) rounded half away from zero to aDecimals places, taken from its
// 15 significant digits. aInt gets the integer digits ("" for zero),
// aFrac exactly aDecimals digits.
void Digits(double aValue, int aDecimals, std::string& aInt, std::string& aFrac) {
  // Works on the 15 digits printed by %.14e rather than on the double itself. Example: 1234.5678
  // with aDecimals 2 prints 1.23456780000000e+03, giving mant 123456780000000 and exp10 3, so the
  // point sits after 4 digits. Digit 6 is 7, so 123456 rounds to 123457, and the result is aInt
  // 1234, aFrac 57.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(aValue)); // d.dddddddddddddde±XX
  std::string mant;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) mant += *p;
  const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // The digit string with the point after position pointPos.
  int pointPos = exp10 + 1;
  // Values below 1 get leading zeros so the point falls inside the string. For example, 0.004
  // (exp10 -3) becomes 00400... with the point at 0, and the result is aInt empty, aFrac 00.
  if (pointPos < 0) {
    mant.insert(0, std::string(-pointPos, '0'));
    pointPos = 0;
  }
  // Large values need zeros past the 15 printed digits; for example, 1e20 with 0 decimals needs 21
  // digits.
  if (int(mant.size()) < pointPos + aDecimals) mant.append(pointPos + aDecimals - mant.size(), '0');
  const size_t keep = size_t(pointPos + aDecimals);
  const bool roundUp = keep < mant.size() && mant[keep] >= '5';
  mant.resize(keep);
  // The carry runs left over nines. If every kept digit was 9, a leading 1 is added and the point
  // moves right, so 9.996 with 2 decimals gives aInt 10, aFrac 00.
  if (roundUp) {
    int i = int(mant.size()) - 1;
    for (; i >= 0 && mant[i] == '9'; --i) mant[i] = '0';
    if (i >= 0)
      ++mant[i];
    else {
      mant.insert(0, "1");
      ++pointPos;
    }
  }
  aInt = mant.substr(0, pointPos);
  aFrac = mant.substr(pointPos);
  const size_t nz = aInt.find_first_not_of('0');
  aInt = nz == std::string::npos ? "" : aInt.substr(nz);
}

// aValue / 10^aExp10 in two steps: for the smallest values 10^aExp10 alone
// is no longer a normal double and the quotient would overflow.
double Scaled(double aValue, int aExp10) {
  // For aExp10 -320 it divides by 10^-160 twice; when aExp10 is odd, the two halves differ by one.
  const int half = aExp10 / 2;
  return aValue / std::pow(10.0, half) / std::pow(10.0, aExp10 - half);
}

std::vector<std::string_view> Sections(std::string_view aMask) {
  // Splits only at unquoted semicolons, and at most twice, so any later semicolon stays inside the
  // third section. Text in single or double quotes is skipped, and an unclosed quote runs to the
  // end.
  std::vector<std::string_view> out;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < aMask.size(); ++i) {
    const char c = aMask[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && out.size() < 2) {
      out.push_back(aMask.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(aMask.substr(start));
  return out;
}

// What a section asks for.
struct TSectionShape {
  int IntPlaces = 0;   // "0"/"#" before the point
  int MinInt = 0;      // from the first "0" before the point on
  int MinFrac = 0;     // up to the last "0" after the point
  int MaxFrac = 0;     // every placeholder after the point
  bool Thousands = false;
  bool Scientific = false;
  int ExpDigits = 0;
  bool ExpPlus = false;
};

// Counts placeholders outside quotes. For example, #,##0.0# gives IntPlaces 4, MinInt 1 (one place
// from the first 0 on), MinFrac 1, MaxFrac 2 and Thousands.
TSectionShape Shape(std::string_view aSection) {
  TSectionShape s;
  bool afterPoint = false;
  int firstZero = -1;
  char quote = 0;
  for (size_t i = 0; i < aSection.size(); ++i) {
    const char c = aSection[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == 'E' || c == 'e') && i + 1 < aSection.size() && (aSection[i + 1] == '+' || aSection[i + 1] == '-')) {
      // Only the first E+ or E- makes the section scientific, and later placeholders are ignored.
      // Its run of zeros sets the exponent width, capped at 4. The --i lets the loop's ++i land
      // just after that run.
      if (s.Scientific) continue;
      s.Scientific = true;
      s.ExpPlus = aSection[i + 1] == '+';
      i += 2;
      while (i < aSection.size() && aSection[i] == '0') {
        if (s.ExpDigits < 4) ++s.ExpDigits;
        ++i;
      }
      --i;
    } else if (c == '0' || c == '#') {
      if (s.Scientific) continue;
      if (afterPoint) {
        ++s.MaxFrac;
        if (c == '0') s.MinFrac = s.MaxFrac;
      } else {
        if (c == '0' && firstZero < 0) firstZero = s.IntPlaces;
        ++s.IntPlaces;
      }
    } else if (c == '.' && !s.Scientific) {
      afterPoint = true;
    } else if (c == ',') {
      s.Thousands = true;
    }
  }
  if (firstZero >= 0) s.MinInt = s.IntPlaces - firstZero;
  return s;
}

std::string Grouped(const std::string& aDigits, char aSep) {
  std::string out;
  for (size_t i = 0; i < aDigits.size(); ++i) {
    out += aDigits[i];
    const size_t left = aDigits.size() - 1 - i;
    if (left > 0 && left % 3 == 0) out += aSep;
  }
  return out;
}

// Writes aSection with the digits in place of its placeholders.
std::string Render(std::string_view aSection, const TSectionShape& aShape, const std::string& aInt,
                   const std::string& aFrac, const std::string& aExp) {
  const TFormatSettings fs = GetFormatSettings();
  std::string intDigits = aInt;
  if (int(intDigits.size()) < aShape.MinInt) intDigits.insert(0, aShape.MinInt - intDigits.size(), '0');
  // Placeholder k (from the left) shows digit k - shift; the first one also
  // shows every digit that has no placeholder of its own.
  const int shift = aShape.IntPlaces - int(intDigits.size());
  auto intText = [&](int aFrom, int aTo) { // digits [aFrom, aTo) with their group separators
    std::string out;
    for (int i = aFrom; i < aTo; ++i) {
      out += intDigits[i];
      const int left = int(intDigits.size()) - 1 - i;
      if (aShape.Thousands && left > 0 && left % 3 == 0) out += fs.ThousandSeparator;
    }
    return out;
  };
  std::string out;
  bool afterPoint = false, expDone = false, intDone = false;
  int intPlace = 0, fracPlace = 0;
  char quote = 0;
  auto flushInt = [&] { // digits that never met a placeholder (no "0"/"#" before the point)
    if (!intDone) {
      out += intText(0, int(intDigits.size()));
      intDone = true;
    }
  };
  for (size_t i = 0; i < aSection.size(); ++i) {
    const char c = aSection[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == 'E' || c == 'e') && aShape.Scientific && !expDone && i + 1 < aSection.size() &&
               (aSection[i + 1] == '+' || aSection[i + 1] == '-')) {
      if (aShape.IntPlaces == 0 && !afterPoint) flushInt();
      // A mask with no point still shows the fraction digits, placed just before the exponent
      // letter.
      if (!afterPoint && !aFrac.empty()) out += fs.DecimalSeparator + aFrac;
      afterPoint = true; // no fraction digits after the exponent
      out += c;
      out += aExp;
      expDone = true;
      // The exponent's own zeros are skipped, because aExp already carries the padded width.
      i += 1;
      while (i + 1 < aSection.size() && aSection[i + 1] == '0') ++i;
    } else if (c == '0' || c == '#') {
      if (expDone) continue;
      if (afterPoint) {
        // Fraction digits were trimmed down to MinFrac, so placeholders beyond them write nothing;
        // that is how a # after the point drops trailing zeros.
        if (fracPlace < int(aFrac.size())) out += aFrac[fracPlace];
        ++fracPlace;
      } else {
        if (intPlace == 0)
          out += intText(0, std::max(0, 1 - shift));
        else if (intPlace - shift >= 0)
          out += intText(intPlace - shift, intPlace - shift + 1);
        ++intPlace;
        if (intPlace == aShape.IntPlaces) intDone = true;
      }
    } else if (c == '.' && !afterPoint && !expDone) {
      flushInt();
      afterPoint = true;
      // The separator is written only when fraction digits remain, so 0.## shows 2 for 2.0.
      if (!aFrac.empty()) out += fs.DecimalSeparator;
    } else if (c == ',') {
      // grouping is a property of the whole section
    } else {
      out += c;
    }
  }
  if (!intDone) {
    // No placeholder at all: the digits follow the literal text.
    out += intText(0, int(intDigits.size()));
    if (!aFrac.empty() && !afterPoint) out += fs.DecimalSeparator + aFrac;
  }
  return out;
}

std::string General(double aValue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", aValue);
  std::string s = buf;
  // "1.5E+20" -> "1.5E20", "1E-05" -> "1E-5" as the Windows client writes them.
  if (const size_t e = s.find('E'); e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    const bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    // The min keeps the last exponent digit even when every digit is zero.
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    s = mant + "E" + (neg ? "-" : "") + exp;
  }
  if (const size_t p = s.find('.'); p != std::string::npos) s[p] = GetFormatSettings().DecimalSeparator;
  return s;
}

} // namespace

std::string FormatFloat(std::string_view aMask, double aValue) {
  if (std::isnan(aValue)) return "NAN";
  if (std::isinf(aValue)) return aValue < 0 ? "-INF" : "INF";
  std::vector<std::string_view> sections = Sections(aMask);
  std::string_view section = sections[0];
  bool negative = aValue < 0;
  // A non-empty negative section replaces the first one for values below zero.
  if (negative && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    negative = false; // the section writes its own sign, if any
  }
  // An empty chosen section falls back to the zero section for an exact zero and otherwise to
  // General, so an empty mask gives the general format.
  if (section.empty()) {
    if (sections.size() > 2 && !sections[2].empty() && aValue == 0) section = sections[2];
    else return General(aValue);
  }
  TSectionShape shape = Shape(section);
  std::string intDigits, frac, exp;
  auto digitsOf = [&] {
    if (!shape.Scientific) {
      Digits(aValue, shape.MaxFrac, intDigits, frac);
      return;
    }
    // One integer digit per integer placeholder (at least one).
    const int lead = std::max(1, shape.IntPlaces);
    // e10 is chosen so the scaled value has lead integer digits. Example: 12345 under 0.00E+00
    // gives e10 4, scaled 1.2345, digits 1 and 23, and exponent +04. If rounding adds a digit, as
    // 9.99 under 0.0E+0 becoming 10.0, e10 grows by one and the digits are taken again, giving
    // 1.0E+1.
    int e10 = 0;
    if (aValue != 0) {
      e10 = int(std::floor(std::log10(std::fabs(aValue)))) - (lead - 1);
      Digits(Scaled(aValue, e10), shape.MaxFrac, intDigits, frac);
      if (int(intDigits.size()) > lead) { // rounding carried into a new digit
        ++e10;
        Digits(Scaled(aValue, e10), shape.MaxFrac, intDigits, frac);
      }
    } else {
      Digits(0, shape.MaxFrac, intDigits, frac);
    }
    std::string ed = std::to_string(std::abs(e10));
    if (int(ed.size()) < shape.ExpDigits) ed.insert(0, shape.ExpDigits - ed.size(), '0');
    exp = (e10 < 0 ? "-" : (shape.ExpPlus ? "+" : "")) + ed;
  };
  digitsOf();
  // A value that rounds to zero, such as 0.001 under 0.00, moves to a non-empty zero section even
  // though it is not exactly zero. The digits are then taken again for that section's shape.
  const bool zero = intDigits.empty() && frac.find_first_not_of('0') == std::string::npos;
  if (zero && sections.size() > 2 && !sections[2].empty() && section != sections[2]) {
    section = sections[2];
    negative = false;
    shape = Shape(section);
    digitsOf();
  }
  while (int(frac.size()) > shape.MinFrac && frac.back() == '0') frac.pop_back();
  // Fraction zeros past MinFrac are dropped first. The minus is left off when the shown digits are
  // all zero, so -0.001 under 0.00 gives 0.00.
  const bool allZero = intDigits.empty() && frac.find_first_not_of('0') == std::string::npos;
  std::string out = Render(section, shape, intDigits, frac, exp);
  return negative && !allZero ? "-" + out : out;
}

// ---------------------------------------------------------------------------
// Dates and times

namespace {

// Bounds in days from date-time 0; DecodeDateTime accepts kMinDate up to, but not including,
// kMaxDate.
constexpr double kMinDate = -693593; // 0001-01-01
constexpr double kMaxDate = 2958466; // 10000-01-01

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is shifted to start in March, so the leap day falls last, and counting goes by
  // 400-year eras of 146097 days. 719468 moves the count from 0000-03-01 to 1970-01-01. Negative
  // years round their era down.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long long)doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  // The inverse of DaysFromCivil, with the same March-based year and eras; January and February
  // move back into the earlier year.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = (long long)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}

// Equals -25569, so TryEncodeDate(1970, 1, 1) gives 25569.
const long long kEpochShift = DaysFromCivil(1899, 12, 30); // date-time 0 in days from 1970

const char* const kShortDayNames[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
const char* const kLongDayNames[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const char* const kShortMonthNames[] = {"1月", "2月", "3月", "4月", "5月", "6月",
                                        "7月", "8月", "9月", "10月", "11月", "12月"};
const char* const kLongMonthNames[] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                       "七月", "八月", "九月", "十月", "十一月", "十二月"};

std::string Two(int aValue) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", aValue);
  return buf;
}

// aWord must be lowercase, since only the text side is lowered. Callers pass aPos below
// aText.size(), so the subtraction cannot wrap.
bool StartsWithNoCase(std::string_view aText, size_t aPos, std::string_view aWord) {
  if (aText.size() - aPos < aWord.size()) return false;
  for (size_t i = 0; i < aWord.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(aText[aPos + i])) != aWord[i]) return false;
  return true;
}

void AppendDateTime(std::string& aOut, std::string_view aMask, const TDateTimeParts& aParts, long long aDays,
                    int aDepth) {
  const TFormatSettings fs = GetFormatSettings();
  // A 12-hour clock when the mask holds a marker anywhere.
  bool twelve = false;
  // One marker anywhere switches every h in the mask to the 12-hour clock, where hour 0 shows as
  // 12.
  for (size_t i = 0; i < aMask.size(); ++i)
    if (StartsWithNoCase(aMask, i, "am/pm") || StartsWithNoCase(aMask, i, "a/p") ||
        StartsWithNoCase(aMask, i, "ampm"))
      twelve = true;
  char last = 0; // the last letter specifier, for "m" as minutes
  // aDays + kEpochShift counts from 1970-01-01, which is index 4 with Sunday as 0. The +11 brings
  // negative remainders back into range; for example, -1 gives 3, a Wednesday.
  const int weekday = int(((aDays + kEpochShift) % 7 + 11) % 7); // 1970-01-01 was a Thursday
  for (size_t i = 0; i < aMask.size();) {
    const char c = aMask[i];
    const char lc = char(std::tolower(static_cast<unsigned char>(c)));
    // run counts repeats of the same letter, ignoring case. A branch may cap it, and the rest of a
    // capped run starts a new specifier.
    size_t run = 1;
    while (i + run < aMask.size() && std::tolower(static_cast<unsigned char>(aMask[i + run])) == lc) ++run;
    if (c == '"' || c == '\'') {
      // A quoted literal runs to the matching quote, or to the end of the mask when none follows.
      const size_t end = aMask.find(c, i + 1);
      aOut.append(aMask.substr(i + 1, (end == std::string_view::npos ? aMask.size() : end) - i - 1));
      i = end == std::string_view::npos ? aMask.size() : end + 1;
      continue;
    }
    if (StartsWithNoCase(aMask, i, "am/pm")) {
      const bool pm = aParts.Hour >= 12;
      // The case of the marker's first letter picks the case of the output.
      const bool upper = std::isupper(static_cast<unsigned char>(c));
      aOut += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(aMask, i, "a/p")) {
      const bool upper = std::isupper(static_cast<unsigned char>(c));
      aOut += aParts.Hour >= 12 ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
      i += 3;
      continue;
    }
    if (StartsWithNoCase(aMask, i, "ampm")) {
      aOut += aParts.Hour >= 12 ? "下午" : "上午";
      i += 4;
      continue;
    }
    switch (lc) {
    case 'y':
      // One or two y's give the last two digits of the year; three or more give four digits and
      // consume the whole run.
      aOut += run <= 2 ? Two(aParts.Year % 100) : [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d", aParts.Year);
        return std::string(buf);
      }();
      break;
    case 'm':
      // An m right after an h specifier means minutes rather than month, because last holds the
      // previous letter specifier.
      if (last == 'h' && run <= 2) {
        aOut += run == 1 ? std::to_string(aParts.Minute) : Two(aParts.Minute);
      } else if (run <= 2) {
        aOut += run == 1 ? std::to_string(aParts.Month) : Two(aParts.Month);
      } else {
        aOut += run == 3 ? kShortMonthNames[aParts.Month - 1] : kLongMonthNames[aParts.Month - 1];
        run = std::min<size_t>(run, 4);
      }
      break;
    case 'd':
      // Five or six d's both write the short date format from the settings.
      if (run > 6) run = 6;
      if (run == 1) aOut += std::to_string(aParts.Day);
      else if (run == 2) aOut += Two(aParts.Day);
      else if (run == 3) aOut += kShortDayNames[weekday];
      else if (run == 4) aOut += kLongDayNames[weekday];
      else if (aDepth < 2) AppendDateTime(aOut, fs.ShortDateFormat, aParts, aDays, aDepth + 1);
      break;
    case 'h': {
      int hour = aParts.Hour;
      if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
      run = std::min<size_t>(run, 2);
      aOut += run == 1 ? std::to_string(hour) : Two(hour);
      break;
    }
    case 'n':
      run = std::min<size_t>(run, 2);
      aOut += run == 1 ? std::to_string(aParts.Minute) : Two(aParts.Minute);
      break;
    case 's':
      run = std::min<size_t>(run, 2);
      aOut += run == 1 ? std::to_string(aParts.Second) : Two(aParts.Second);
      break;
    case 'z': {
      run = run >= 3 ? 3 : 1;
      char buf[16];
      std::snprintf(buf, sizeof buf, run == 3 ? "%03d" : "%d", aParts.MSec);
      aOut += buf;
      break;
    }
    case 't':
      run = std::min<size_t>(run, 2);
      if (aDepth < 2) AppendDateTime(aOut, run == 1 ? "hh:nn" : fs.LongTimeFormat, aParts, aDays, aDepth + 1);
      break;
    case 'c':
      run = 1;
      // aDepth keeps the settings' own formats from nesting more than two levels deep, for example
      // a short date format that itself holds c.
      if (aDepth < 2) {
        AppendDateTime(aOut, fs.ShortDateFormat, aParts, aDays, aDepth + 1);
        if (aParts.Hour || aParts.Minute || aParts.Second || aParts.MSec) {
          aOut += ' ';
          AppendDateTime(aOut, fs.LongTimeFormat, aParts, aDays, aDepth + 1);
        }
      }
      break;
    case '/':
      run = 1;
      aOut += fs.DateSeparator;
      break;
    case ':':
      run = 1;
      aOut += fs.TimeSeparator;
      break;
    default:
      run = 1;
      aOut += c;
      break;
    }
    // Non-letters such as : leave last unchanged, so in hh:mm the m still follows the h.
    if (std::isalpha(static_cast<unsigned char>(c))) last = lc;
    i += run;
  }
}

} // namespace

bool TryEncodeDate(int aYear, int aMonth, int aDay, double& aValue) {
  // Rejects years outside 1 to 9999 and days past the month's end, counting Feb 29 only in
  // Gregorian leap years, so 1900-02-29 fails.
  if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (aYear % 4 == 0 && aYear % 100 != 0) || aYear % 400 == 0;
  if (aDay > kDays[aMonth - 1] + (aMonth == 2 && leap)) return false;
  aValue = double(DaysFromCivil(aYear, unsigned(aMonth), unsigned(aDay)) - kEpochShift);
  return true;
}

bool TryEncodeTime(int aHour, int aMinute, int aSecond, int aMSec, double& aValue) {
  if (aHour < 0 || aHour > 23 || aMinute < 0 || aMinute > 59 || aSecond < 0 || aSecond > 59 || aMSec < 0 ||
      aMSec > 999)
    return false;
  // The time is a fraction of a day in milliseconds; for example, 12:00:00.000 gives 0.5.
  aValue = (((aHour * 60.0 + aMinute) * 60.0 + aSecond) * 1000.0 + aMSec) / 86400000.0;
  return true;
}

TDateTimeParts DecodeDateTime(double aDateTime) {
  // The negated test rejects NaN as well.
  if (!(aDateTime >= kMinDate && aDateTime < kMaxDate))
    Raise("日期时间数值无效: " + FormatFloat("", aDateTime));
  // Before the zero date the fraction still counts forward from midnight.
  long long days = (long long)std::trunc(aDateTime);
  // Example: -1.25 gives days -1 and 6:00 on 1899-12-29, because the fraction is taken as
  // positive.
  long long ms = std::llround(std::fabs(aDateTime - double(days)) * 86400000.0);
  // Rounding to a whole millisecond can reach a full day, which moves one day away from zero. The
  // year check below then also catches a value that rounds up to 10000-01-01.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += aDateTime < 0 ? -1 : 1;
  }
  TDateTimeParts p;
  CivilFromDays(days + kEpochShift, p.Year, p.Month, p.Day);
  if (p.Year < 1 || p.Year > 9999) Raise("日期时间数值无效: " + FormatFloat("", aDateTime));
  p.Hour = int(ms / 3600000);
  p.Minute = int(ms / 60000 % 60);
  p.Second = int(ms / 1000 % 60);
  p.MSec = int(ms % 1000);
  return p;
}

std::string FormatDateTime(std::string_view aMask, double aDateTime) {
  const TDateTimeParts parts = DecodeDateTime(aDateTime);
  // The day count is taken again from the decoded parts, so the weekday follows any rounding carry
  // in DecodeDateTime.
  long long days = 0;
  {
    double d = 0;
    TryEncodeDate(parts.Year, parts.Month, parts.Day, d);
    days = (long long)d;
  }
  std::string out;
  AppendDateTime(out, aMask.empty() ? std::string_view("c") : aMask, parts, days, 0);
  return out;
}

std::string SpreadsheetNumberFormat(std::string_view aMask) {
  std::string out(aMask);
  // Masks that already hold # are kept as they are. Otherwise each comma becomes #,## and the
  // search resumes after the inserted text, so ,0.00 becomes #,##0.00.
  if (out.find('#') != std::string::npos) return out;
  for (size_t p = out.find(','); p != std::string::npos; p = out.find(',', p + 4)) out.replace(p, 1, "#,##");
  return out;
}

} // namespace ky
