// The layout of a compound file as the units of the reader/writer share it:
// special sector numbers, header and directory entry fields, little-endian
// access, and element names with the order the format sorts them in.
#pragma once

#include "KyCompoundFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ky::cfb {

using Id = CompoundFile::Id;
constexpr Id kRoot = CompoundFile::kRoot;

// Sector numbers with a meaning of their own.
constexpr uint32_t kMaxReg = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
// No entry: the end of a sibling link or an empty storage.
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kHeaderDifat = 109; // FAT sector locations held in the header
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kMiniSize = 64;
constexpr uint32_t kMiniCutoff = CompoundFile::kMiniCutoff;

enum : uint8_t { kTypeEmpty = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };
enum : uint8_t { kRed = 0, kBlack = 1 };

// Directory entry field offsets.
enum : uint32_t {
  kNameLen = 0x40, kType = 0x42, kColor = 0x43, kLeft = 0x44, kRight = 0x48, kChild = 0x4C,
  kStart = 0x74, kSize = 0x78
};

inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// The format orders names by length first, then by upper-cased UTF-16 code
// units. Windows upper-cases with its own table; this covers the letters a
// name in practice holds (Latin, Greek, Cyrillic).
inline char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}
std::u16string Upper(std::u16string aName);
int CompareNames(std::u16string_view a, std::u16string_view b);

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// A name given by a caller, as UTF-16; throws when the format cannot hold it.
std::u16string CheckedName(std::string_view aName);

// Growth step of the chains that grow with every entry (directory, MiniFAT,
// mini stream): a quarter of the present length keeps each chain in few long
// runs of neighbouring sectors, which a chain walk passes quickly.
uint32_t Extent(size_t aLength, uint32_t aMax);

} // namespace ky::cfb
