/*
 * Parses and formats the console's date texts. Part, Number and MakeDate form one path. Part cuts
 * a field without running past the text, Number accepts only short all-digit fields, and MakeDate
 * builds a date only when all three exist and the calendar accepts them. Any bad field therefore
 * yields no date rather than an exception.
 */
#include "KyDateText.h"

#include "KyError.h"
#include "KyText.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace ky {

namespace {

std::string_view Part(std::string_view aText, std::size_t aFrom, std::size_t aCount) {
  // A start past the end gives an empty field, which Number rejects; substr clamps a count that
  // runs past the end, so a seven-character text yields a one-digit day.
  if (aFrom >= aText.size()) return {};
  return aText.substr(aFrom, aCount);
}

// A number made of 1..aMaxDigits decimal digits and nothing else.
std::optional<unsigned> Number(std::string_view aDigits, std::size_t aMaxDigits) {
  if (aDigits.empty() || aDigits.size() > aMaxDigits) return std::nullopt;
  if (!std::all_of(aDigits.begin(), aDigits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned value = 0;
  // There are at most four digits, all checked, so the conversion cannot fail or overflow
  // unsigned.
  std::from_chars(aDigits.data(), aDigits.data() + aDigits.size(), value);
  return value;
}

std::optional<std::chrono::year_month_day> MakeDate(std::optional<unsigned> aYear, std::optional<unsigned> aMonth,
                                                    std::optional<unsigned> aDay) {
  if (!aYear || !aMonth || !aDay) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*aYear)}, std::chrono::month{*aMonth},
                                         std::chrono::day{*aDay}};
  // ok() rejects, for example, month 13 or day 31 in a 30-day month.
  if (!date.ok()) return std::nullopt;
  return date;
}

} // namespace

std::chrono::year_month_day Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller-owned tm, so no shared static buffer is used.
  localtime_r(&now, &tm);
  return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::optional<std::chrono::year_month_day> ParseCompactDate(std::string_view aText) {
  return MakeDate(Number(Part(aText, 0, 4), 4), Number(Part(aText, 4, 2), 2), Number(Part(aText, 6, 2), 2));
}

std::string DateText(std::chrono::year_month_day aDate) {
  const std::chrono::year_month_day d = aDate.ok() ? aDate : kZeroDate;
  return Format("%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
}

std::optional<std::chrono::year_month_day> ParseDateText(std::string_view aText) {
  const std::string_view t = TrimView(aText);
  const std::size_t sep = t.find_first_of("-/");
  if (sep == std::string_view::npos) return ParseCompactDate(t);
  const std::size_t sep2 = t.find_first_of("-/", sep + 1);
  // A single separator, as in "yyyy-MM", is no date.
  if (sep2 == std::string_view::npos) return std::nullopt;
  // The day field ends at a space or 'T', so any time part is ignored unchecked; mixed separators
  // such as "yyyy/MM-dd" are accepted.
  std::size_t end = t.find_first_of(" T", sep2 + 1);
  if (end == std::string_view::npos) end = t.size();
  return MakeDate(Number(t.substr(0, sep), 4), Number(t.substr(sep + 1, sep2 - sep - 1), 2),
                  Number(t.substr(sep2 + 1, end - sep2 - 1), 2));
}

} // namespace ky

namespace ky {

std::string ChineseDateText(std::string_view aCompact) {
  // Only the shape is checked (exactly eight ASCII digits); month and day are copied without a
  // calendar check.
  const bool digits = aCompact.size() == 8 &&
                      std::all_of(aCompact.begin(), aCompact.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return std::string(aCompact);
  return std::string(aCompact.substr(0, 4)) + "年" + std::string(aCompact.substr(4, 2)) + "月" +
         std::string(aCompact.substr(6, 2)) + "日";
}

} // namespace ky
