#include "KyVersion.h"

#include "KyText.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next piece of aText from aPos on: a run of digits or a run of other
// bytes. Advances aPos past it.
std::string_view NextPiece(std::string_view aText, std::size_t& aPos) {
  const std::size_t start = aPos;
  const bool digits = IsDigit(aText[aPos]);
  while (aPos < aText.size() && IsDigit(aText[aPos]) == digits) ++aPos;
  return aText.substr(start, aPos - start);
}

int Sign(int aValue) { return (aValue > 0) - (aValue < 0); }

int CompareNumbers(std::string_view a, std::string_view b) {
  const std::size_t za = a.find_first_not_of('0');
  const std::size_t zb = b.find_first_not_of('0');
  a = za == std::string_view::npos ? std::string_view() : a.substr(za);
  b = zb == std::string_view::npos ? std::string_view() : b.substr(zb);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

int CompareTexts(std::string_view a, std::string_view b) {
  // std::string compares char as unsigned char, so bytes above 0x7F (Chinese
  // text) order after ASCII.
  return Sign(ky::UpperAZ(a).compare(ky::UpperAZ(b)));
}

} // namespace

namespace ky {

int CompareVersions(std::string_view aLeft, std::string_view aRight) {
  const std::string_view left = TrimView(aLeft);
  const std::string_view right = TrimView(aRight);
  std::size_t l = 0, r = 0;
  while (l < left.size() && r < right.size()) {
    const std::string_view a = NextPiece(left, l);
    const std::string_view b = NextPiece(right, r);
    const bool aDigits = IsDigit(a.front()), bDigits = IsDigit(b.front());
    if (aDigits != bDigits) return aDigits ? -1 : 1;
    if (const int c = aDigits ? CompareNumbers(a, b) : CompareTexts(a, b)) return c;
  }
  if (l < left.size()) return 1;
  if (r < right.size()) return -1;
  return 0;
}

} // namespace ky
