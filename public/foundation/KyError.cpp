/*
 * Formatting and throwing helpers for ky::Error. Format sizes the message in a first pass, then
 * writes it; Raise throws.
 */
#include "KyError.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ky {

std::string Format(const char* aFormat, ...) {
  va_list args;
  va_start(args, aFormat);
  va_list copy;
  va_copy(copy, args);
  // The size is measured on a copy because vsnprintf consumes the va_list. A negative or zero size
  // yields an empty string.
  const int size = std::vsnprintf(nullptr, 0, aFormat, copy);
  va_end(copy);
  std::string result;
  if (size > 0) {
    result.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(result.data(), result.size(), aFormat, args);
    result.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return result;
}

void Raise(const std::string& aMessage) { throw Error(aMessage); }

} // namespace ky
