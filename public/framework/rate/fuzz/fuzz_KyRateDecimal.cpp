// What a user types into a tier cell: any two texts reduce without a crash,
// and where both are small enough for long double arithmetic (at most 15
// integer digits, at most 3 decimals) the exact comparison agrees with it;
// the reduction agrees with a digit-by-digit reference, and a value written
// back with thousands separators reduces to itself.
#include "KyRateDecimal.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The reference reduction: digits before and after the first '.'.
struct Reference {
  std::string Int, Frac;
  bool Minus = false;
};

Reference Reduce(std::string_view aText, int aDecimals) {
  Reference r;
  bool dot = false;
  for (char c : aText) {
    if (c == '-') r.Minus = true;
    if (c == '.') dot = true;
    else if (c >= '0' && c <= '9') (dot ? r.Frac : r.Int) += c;
  }
  if (aText.find("\xEF\xBC\x8D") != std::string_view::npos) r.Minus = true;
  r.Frac.resize(static_cast<std::size_t>(aDecimals), '0');
  std::size_t zeros = 0;
  while (zeros < r.Int.size() && r.Int[zeros] == '0') ++zeros;
  r.Int.erase(0, zeros);
  return r;
}

long double ValueOf(const Reference& r) { return std::strtold(((r.Int.empty() ? "0" : r.Int) + "." + r.Frac + "0").c_str(), nullptr); }

void Check(const ky::CellNumber& aNumber, const Reference& aRef) {
  if (aRef.Minus != (aNumber.What == ky::CellNumber::Negative)) std::abort();
  if (aNumber.Value.Frac != aRef.Frac) std::abort();
  if (aRef.Int.size() <= 18) {
    if (aNumber.What == ky::CellNumber::TooLarge) std::abort();
    if (std::to_string(aNumber.Value.Int) != (aRef.Int.empty() ? "0" : aRef.Int)) std::abort();
  } else if (aRef.Int.size() > 19 && !aRef.Minus && aNumber.What != ky::CellNumber::TooLarge) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  const int decimals = aData[0] % 4;
  const std::string_view rest(reinterpret_cast<const char*>(aData + 1), aSize - 1);
  const std::size_t cut = rest.find('\n');
  const std::string_view a = rest.substr(0, cut);
  const std::string_view b = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  const ky::CellNumber x = ky::ReduceCellNumber(a, decimals);
  const ky::CellNumber y = ky::ReduceCellNumber(b, decimals);
  const Reference rx = Reduce(a, decimals), ry = Reduce(b, decimals);
  Check(x, rx);
  Check(y, ry);
  if (x.What != ky::CellNumber::TooLarge) {
    const ky::CellNumber back = ky::ReduceCellNumber(ky::GroupedText(x.Value), decimals);
    if (!(back.Value == x.Value) || back.What != ky::CellNumber::Number) std::abort();
  }
  if (rx.Int.size() <= 15 && ry.Int.size() <= 15) {
    const long double vx = ValueOf(rx), vy = ValueOf(ry);
    const int expected = vx < vy ? -1 : (vx > vy ? 1 : 0);
    if (ky::CompareDecimal(x.Value, y.Value) != expected) std::abort();
  }
  return 0;
}
