// The clean-up of old log files when the user leaves (sign-off, re-login,
// closing the console): every "*.log" file of the log directory whose name
// starts with a date older than the configured number of days goes.
//
// A name states its date in its first eight characters as digits,
// yyyyMMdd, after an "UPDATE" prefix in any case (the upgrade programs'
// logs); the digits are read as such, whatever the machine's locale. A name
// that states no date takes the date of system parameter 121 (2099-12-31
// unless the bank sets another), so such files stay. A file dated today or
// later is never deleted: with 0 days to keep, the log being written would
// otherwise go.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ky {

// The date the stem (file name without ".log") states; none when its
// first eight characters after an optional "UPDATE" are not the digits of
// a valid date.
std::optional<std::chrono::year_month_day> LogFileDate(std::string_view aStem);

// Deletes the "*.log" regular files of aDir dated on or before aToday minus
// aKeepDays (a negative count keeps nothing older than today) and before
// aToday; names without a date count as aUndated. A file that cannot be
// deleted is left without a word. Returns how many were deleted.
int DeleteExpiredLogs(const std::string& aDir, std::chrono::year_month_day aToday, int aKeepDays,
                      std::chrono::year_month_day aUndated);

// The same for the installation: KyGetLogPath(), today's date,
// ClearLogDays of the configuration and system parameter 121.
int DeleteExpiredLogs();

} // namespace ky
