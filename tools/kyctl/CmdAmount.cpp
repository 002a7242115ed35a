// kyctl amount NUMBER: the amount in Chinese capital numerals, as the fund
// forms show it beside the amount field.
#include "KyPubFunction.h"
#include "KyText.h"
#include "KyctlCommands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace kyctl {

int RunAmount(const Args& aArgs) {
  static const Command kSelf{"amount", "NUMBER", RunAmount};
  if (aArgs.size() != 1) return Usage(kSelf);
  // Grouping commas are allowed as in the amount fields; anything else that
  // is not a plain decimal number is refused rather than read as zero.
  std::string text = ky::Trim(aArgs[0]);
  std::erase(text, ',');
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  double amount = 0;
  const auto [stop, ec] = std::from_chars(begin, end, amount, std::chars_format::fixed);
  if (begin == end || ec != std::errc() || stop != end || !std::isfinite(amount)) {
    std::fprintf(stderr, "kyctl: '%s' is not a number\n", aArgs[0].c_str());
    return 1;
  }
  std::printf("%s\n", KyNumbericToBig(amount).c_str());
  return 0;
}

} // namespace kyctl
