// Dates as the console reads and shows them: today's local date, the
// server's compact "yyyyMMdd" texts, and "yyyy-MM-dd" texts, which the
// system compares as text. A date that cannot be read is the zero date of the
// system's calendar, 1899-12-30.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ky {

inline constexpr std::chrono::year_month_day kZeroDate{std::chrono::year{1899}, std::chrono::December,
                                                       std::chrono::day{30}};

// The local date.
std::chrono::year_month_day Today();

// "yyyyMMdd" read as the system reads it: year, month and day are characters
// 1-4, 5-6 and 7-8, as far as the text goes, each digits only; none when they
// make no date. Any length, any bytes.
std::optional<std::chrono::year_month_day> ParseCompactDate(std::string_view aText);

// "yyyy-MM-dd"; an invalid date gives the zero date's text.
std::string DateText(std::chrono::year_month_day aDate);

// The date part of "yyyy-MM-dd[ HH:mm:ss]" (month and day may have one
// digit, "/" may separate) or "yyyyMMdd[HHmmss]"; none when it is no date.
std::optional<std::chrono::year_month_day> ParseDateText(std::string_view aText);

// A compact "yyyyMMdd" date written "yyyy年MM月dd日"; any other text (not
// eight digits) as it came.
std::string ChineseDateText(std::string_view aCompact);

} // namespace ky
