/*
 * Text helpers that work byte by byte on ASCII: trimming, a..z case folding, prefix tests and
 * splitting into views, plus a local-time formatter that adds milliseconds to strftime.
 */
#include "KyText.h"

#include <cstdio>

#include <ctime>

namespace ky {

std::string LocalTimeText(const char* aFormat) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  char millis[8];
  // Milliseconds 0..999 as exactly three digits, e.g. 45678901 ns gives "045".
  std::snprintf(millis, sizeof millis, "%03ld", static_cast<long>(ts.tv_nsec / 1000000) % 1000);
  std::string format(aFormat);
  // "%f" is replaced before strftime sees the format; pos then skips the three inserted digits.
  for (size_t pos = 0; (pos = format.find("%f", pos)) != std::string::npos;) {
    format.replace(pos, 2, millis);
    pos += 3;
  }
  char buffer[128];
  // strftime returns 0 when the result does not fit in 128 bytes, and the function then returns
  // "".
  const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
  return std::string(buffer, n);
}

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimChar(s[b])) ++b;
  while (e > b && IsTrimChar(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsTrimChar(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsTrimChar(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

static constexpr char UpperAZChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string UpperAZ(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAZChar(c);
  return r;
}

bool SameTextAZ(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAZChar(a[i]) != UpperAZChar(b[i])) return false;
  return true;
}

// substr clamps to the length of s, so a prefix longer than s compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The items are views into s and are valid only while its storage lives; e.g. ",a,,b," gives "",
// "a", "", "b".
std::vector<std::string_view> SplitView(std::string_view s, char aSep) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (start < s.size()) {
    const size_t pos = s.find(aSep, start);
    if (pos == std::string_view::npos) {
      items.push_back(s.substr(start));
      break;
    }
    items.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
  return items;
}

} // namespace ky
