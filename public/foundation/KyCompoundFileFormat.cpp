/*
 * Handles element names and one sizing rule: upper-casing and the format's name order (length
 * first, then upper-cased units), strict conversion between UTF-8 and UTF-16, checking of
 * caller-supplied names, and the growth step of chains.
 */
#include "KyCompoundFileFormat.h"

#include "KyError.h"

#include <algorithm>

namespace ky::cfb {

std::u16string Upper(std::u16string aName) {
  for (auto& c : aName) c = UpperUnit(c);
  return aName;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  // Length decides first, so "B" sorts before "AA" even though 'A' is less than 'B'.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t n = 0;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else Raise("复合文件的元素名称不是有效的 UTF-8 文本");
    // A lead byte whose sequence runs past the end raises here, before any continuation byte
    // beyond the string is read.
    if (i + n > s.size()) Raise("复合文件的元素名称不是有效的 UTF-8 文本");
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) Raise("复合文件的元素名称不是有效的 UTF-8 文本");
      cp = cp << 6 | (d & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0 with n = 2, below 0x80), surrogate code points
    // and values above U+10FFFF, so each character has exactly one accepted encoding.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      Raise("复合文件的元素名称不是有效的 UTF-8 文本");
    // Example: U+1F600 minus 0x10000 is 0xF600, giving units 0xD800 + 0x3D = 0xD83D and 0xDC00 +
    // 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A surrogate without its partner becomes U+FFFD, so the output is always valid UTF-8 but such
    // a name does not convert back unchanged.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | cp >> 6));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | cp >> 12));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | cp >> 18));
      out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string CheckedName(std::string_view aName) {
  std::u16string name = Utf8ToUtf16(aName);
  // The limit counts UTF-16 units after conversion, so a character above U+FFFF uses two of them.
  if (name.empty() || name.size() > CompoundFile::kMaxNameLength)
    Raise(Format("复合文件的元素名称长度必须在 1 到 %zu 个字符之间：%.*s", CompoundFile::kMaxNameLength,
                 int(aName.size()), aName.data()));
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
      Raise(Format("复合文件的元素名称不能含有 / \\ : ! 字符：%.*s", int(aName.size()), aName.data()));
  return name;
}

uint32_t Extent(size_t aLength, uint32_t aMax) {
  // Example: a length of 40 gives 10; lengths 0 to 7 give 1, because the step is clamped to at
  // least one; the result never exceeds aMax.
  return std::clamp<uint32_t>(uint32_t(aLength / 4), 1, aMax);
}

} // namespace ky::cfb
