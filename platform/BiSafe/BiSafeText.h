// Small helpers shared by the two BiSafe libraries.
#pragma once

#include <iconv.h>

#include <cstring>
#include <string>

namespace ky {

// Texts leave the vendor libraries as the system's ANSI text (GB18030); a
// text that cannot be converted is handed on unchanged.
inline std::string BiSafeToAnsi(const std::string& aUtf8) {
  iconv_t cd = ::iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return aUtf8;
  std::string out(aUtf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(aUtf8.data());
  std::size_t inLeft = aUtf8.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = ::iconv(cd, &in, &inLeft, &dst, &outLeft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return aUtf8;
  out.resize(out.size() - outLeft);
  return out;
}

// Copies aText with its terminator into a buffer of aSize bytes; false (and
// an empty buffer) when it does not fit.
inline bool BiSafeCopyOut(const std::string& aText, char* aBuffer, long long aSize) {
  if (!aBuffer || aSize <= 0) return false;
  if (static_cast<long long>(aText.size()) + 1 > aSize) {
    aBuffer[0] = '\0';
    return false;
  }
  std::memcpy(aBuffer, aText.data(), aText.size());
  aBuffer[aText.size()] = '\0';
  return true;
}

} // namespace ky
