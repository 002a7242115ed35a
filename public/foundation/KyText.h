// Small text helpers shared by the foundation. Strings are UTF-8 inside the
// program; the helpers only look at ASCII bytes, which never occur inside a
// multi-byte UTF-8 (or GB18030) character, so they are safe on Chinese text.
#pragma once

#include "KyExport.h"

#include <string>
#include <string_view>
#include <vector>

namespace ky {

// True for the characters the system trims: space and the control characters.
constexpr bool IsTrimChar(char c) { return static_cast<unsigned char>(c) <= 0x20; }

KY_EXPORT std::string_view TrimView(std::string_view s);
KY_EXPORT std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Upper-cases a..z only; every other character stays as it is.
KY_EXPORT std::string UpperAZ(std::string_view s);
// Equal after a..z are turned into A..Z (the system's name comparison).
KY_EXPORT bool SameTextAZ(std::string_view a, std::string_view b);

bool StartsWith(std::string_view s, std::string_view prefix);

// The current local time in a strftime format; "%f" anywhere in the format
// stands for the three digits of the milliseconds.
std::string LocalTimeText(const char* aFormat);

// Splits at every occurrence of aSep. A separator at the very end produces no
// extra empty item; an empty text produces no item.
std::vector<std::string_view> SplitView(std::string_view s, char aSep);

} // namespace ky
