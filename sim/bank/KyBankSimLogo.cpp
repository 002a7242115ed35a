/*
 * Draws a 40×36 RGBA emblem in memory and encodes it by hand as a complete PNG. Each scanline is
 * prefixed with filter byte 0, and the rows are compressed with zlib's compress2, which yields the
 * zlib stream that IDAT expects. The result is wrapped in the signature and the IHDR, IDAT and
 * IEND chunks, each carrying a big-endian length and a CRC-32.
 */
#include "KyBankSimLogo.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kysim {
namespace {

// Every rectangle that Draw fills must stay inside these bounds, because fill does not check them.
constexpr int kWidth = 40;
constexpr int kHeight = 36;

struct Rgba {
  std::uint8_t R, G, B, A;
};
constexpr Rgba kNavy{0x1F, 0x4E, 0x8C, 0xFF};
constexpr Rgba kRed{0xC8, 0x1E, 0x1E, 0xFF};

// The building: a roof, four columns on a base, a red seal on the roof.
std::vector<Rgba> Draw() {
  // Every pixel starts fully transparent, so only the filled shapes are visible.
  std::vector<Rgba> px(kWidth * kHeight, Rgba{0, 0, 0, 0});
  // Rectangles are half-open: x0 ≤ x < x1 and y0 ≤ y < y1.
  const auto fill = [&](int x0, int y0, int x1, int y1, Rgba c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) px[y * kWidth + x] = c;
  };
  for (int y = 2; y < 12; ++y) { // roof: a triangle widening downwards
    // At y=2, half is 1 and columns 19–20 are filled; at y=11, half is 19 and columns 1–38 are
    // filled.
    const int half = (y - 2) * 2 + 1;
    fill(kWidth / 2 - half, y, kWidth / 2 + half, y + 1, kNavy);
  }
  fill(16, 6, 24, 10, kRed);
  fill(2, 12, kWidth - 2, 14, kNavy); // beam
  // The columns are 4 pixels wide and start at x = 5, 14, 23 and 32, so the last one ends at 36,
  // inside the beam.
  for (int c = 0; c < 4; ++c) fill(5 + c * 9, 15, 5 + c * 9 + 4, 30, kNavy);
  fill(2, 31, kWidth - 2, 34, kNavy); // base
  return px;
}

void PutU32(std::string& aOut, std::uint32_t aValue) {
  // PNG stores integers big-endian, so the most significant byte goes first.
  for (int shift = 24; shift >= 0; shift -= 8) aOut += char((aValue >> shift) & 0xFF);
}

void Chunk(std::string& aOut, const char* aType, const std::string& aData) {
  PutU32(aOut, std::uint32_t(aData.size()));
  const std::string typed = std::string(aType, 4) + aData;
  aOut += typed;
  // The CRC covers the type and the data but not the length field.
  PutU32(aOut, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

} // namespace

std::string ReportLogoPng() {
  const std::vector<Rgba> px = Draw();
  // Each row is 1 + 40*4 = 161 bytes, so the 36 rows make 5796 bytes.
  std::string raw; // each row: filter type 0, then its pixels
  for (int y = 0; y < kHeight; ++y) {
    raw += '\0';
    for (int x = 0; x < kWidth; ++x) {
      const Rgba& p = px[y * kWidth + x];
      raw += char(p.R), raw += char(p.G), raw += char(p.B), raw += char(p.A);
    }
  }
  // compressBound gives the worst-case size. compress2 updates size to the real length, and the
  // buffer is then cut to that length.
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("cannot compress the report logo");
  packed.resize(size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutU32(header, kWidth);
  PutU32(header, kHeight);
  header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, standard filters, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

} // namespace kysim
