/*
 * Deletes .log files in the log folder whose date, read from the file name, lies at least the
 * configured number of days before today. Files without a readable date take the date aUndated
 * instead. By default that date lies far in the future, which keeps them.
 */
#include "KyExpiredLogs.h"

#include "KyDateText.h"

#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace ky {

namespace {

// The undated files' date when the bank names none.
constexpr year_month_day kNoDate{year{2099}, month{12}, day{31}};

bool StartsWithUpdate(std::string_view aStem) {
  static constexpr std::string_view kPrefix = "UPDATE";
  // The prefix is matched case-insensitively: each character of the stem is upper-cased before it
  // is compared with "UPDATE".
  if (aStem.size() < kPrefix.size()) return false;
  return std::equal(kPrefix.begin(), kPrefix.end(), aStem.begin(),
                    [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
}

int Digits(std::string_view aText) {
  int value = 0;
  // Callers pass only digits that have already been checked.
  for (char c : aText) value = value * 10 + (c - '0');
  return value;
}

} // namespace

std::optional<year_month_day> LogFileDate(std::string_view aStem) {
  if (StartsWithUpdate(aStem)) aStem.remove_prefix(6);
  if (aStem.size() < 8) return std::nullopt;
  const std::string_view digits = aStem.substr(0, 8);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const year_month_day date{year{Digits(digits.substr(0, 4))}, month{unsigned(Digits(digits.substr(4, 2)))},
                            day{unsigned(Digits(digits.substr(6, 2)))}};
  if (!date.ok()) return std::nullopt;
  return date;
}

int DeleteExpiredLogs(const std::string& aDir, year_month_day aToday, int aKeepDays, year_month_day aUndated) {
  const sys_days today{aToday};
  // Negative keep days count as 0. Example: with 30, a file dated exactly 30 days back equals the
  // limit and is deleted, while one dated 29 days back is kept.
  const sys_days limit = today - days{std::max(aKeepDays, 0)};
  int deleted = 0;
  std::error_code ec;
  for (fs::directory_iterator it(aDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    std::error_code fileError;
    if (file.extension() != ".log" || !it->is_regular_file(fileError)) continue;
    const sys_days date{LogFileDate(file.stem().string()).value_or(aUndated)};
    // The second test matters only when keep is 0: limit is then today, and files dated today are
    // kept.
    if (date > limit || date >= today) continue;
    if (fs::remove(file, fileError)) ++deleted;
  }
  return deleted;
}

int DeleteExpiredLogs() {
  try {
    year_month_day undated = kNoDate;
    // System parameter 121 replaces the undated date only when it is set and is a valid date.
    if (gKySysParam && gKySysParam->IsSet(121) && gKySysParam->GetDate(121).ok()) undated = gKySysParam->GetDate(121);
    const int keep = gKySysConfig ? gKySysConfig->GetClearLogDays() : 0;
    return DeleteExpiredLogs(KyGetLogPath(), Today(), keep, undated);
  } catch (const std::exception&) {
    // The clean-up never stands in the way of leaving.
    return 0;
  }
}

} // namespace ky
