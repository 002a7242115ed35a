/*
 * Holds shared helpers for text, amounts, IP addresses and processor details. DecodeChars turns
 * UTF-8 into code points, mapping each invalid byte to 0xDC00 plus the byte. AppendChar maps those
 * back, so filtering a text never changes bytes it keeps. The numeric-text functions read the
 * decimal separator from a global TFormatSettings. That global is guarded by a mutex and copied
 * out on each call, and KySetLocalInfo resets it to '.' and ','.
 */
#include "KyPubFunction.h"

#include "KyError.h"
#include "KyText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace ky {

// Any byte that does not start a well-formed sequence yields one substitute, and decoding resumes
// at the next byte. This covers a bad lead byte, a truncated sequence, a bad continuation, an
// overlong form, a surrogate, or a value above 0x10FFFF. For example, "\xC3(" yields 0xDCC3 and
// then '('.
std::vector<char32_t> DecodeChars(std::string_view aText) {
  std::vector<char32_t> out;
  out.reserve(aText.size());
  const auto* p = reinterpret_cast<const unsigned char*>(aText.data());
  const std::size_t n = aText.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 would decode to 0, which is below 0x80, so it
    // becomes two substitutes.
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      // c is at least 0x80 here, so the substitute lies in 0xDC80..0xDCFF, the range AppendChar
      // writes back as a raw byte.
      out.push_back(0xDC00 + c);
      ++i;
    }
  }
  return out;
}

void AppendChar(std::string& aOut, char32_t c) {
  // Values in 0xDC80..0xDCFF cannot come from DecodeChars as real characters, because surrogates
  // are rejected there. They are always substituted bytes.
  if (c >= 0xDC80 && c <= 0xDCFF) {
    aOut.push_back(static_cast<char>(c - 0xDC00));
  } else if (c < 0x80) {
    aOut.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    aOut.push_back(static_cast<char>(0xC0 | (c >> 6)));
    aOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    aOut.push_back(static_cast<char>(0xE0 | (c >> 12)));
    aOut.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    aOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    aOut.push_back(static_cast<char>(0xF0 | (c >> 18)));
    aOut.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    aOut.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    aOut.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Each getter returns a copy under the lock, so a caller never sees a half-updated set.
std::mutex gFormatMutex;
TFormatSettings gFormatSettings;

bool Contains(const std::vector<char32_t>& aSet, char32_t c) {
  return std::find(aSet.begin(), aSet.end(), c) != aSet.end();
}

// Makes one left-to-right pass, and replacement text is not rescanned. "零零零" with "零零"→"零" gives
// "零零", which is why ReplaceWhile exists.
void ReplaceAll(std::string& s, std::string_view aFrom, std::string_view aTo) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(aFrom, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(aTo);
    pos = hit + aFrom.size();
  }
  out.append(s, pos, std::string::npos);
  s.swap(out);
}

// Repeats whole passes until aFrom no longer occurs, for example "零零零" → "零零" → "零".
void ReplaceWhile(std::string& s, std::string_view aFrom, std::string_view aTo) {
  while (s.find(aFrom) != std::string::npos) ReplaceAll(s, aFrom, aTo);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One part of a dotted address: decimal digits only, value 0..255.
bool ParseIPPart(std::string_view s, int& aValue) {
  if (s.empty()) return false;
  int v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
    // Stopping as soon as v exceeds 255 also keeps v from overflowing on a long run of digits.
    if (v > 255) return false;
  }
  aValue = v;
  return true;
}

bool ParseIP(std::string_view aText, int (&aParts)[4]) {
  int count = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t dot = aText.find('.', pos);
    const std::string_view part = aText.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (count == 4 || !ParseIPPart(part, aParts[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return count == 4 && aParts[0] >= 1 && aParts[0] <= 254;
}

// Compares two non-negative decimal digit strings of any length.
int CompareDigits(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Once leading zeros are stripped, the longer string is larger. At equal length, character order
  // matches numeric order. For example, "0099" vs "100" compares "99" with "100" and gives -1.
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  const int c = a.compare(b);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// Throws through Raise on the first non-digit; an empty part passes.
void RequireDigits(std::string_view aPart) {
  for (char c : aPart)
    if (!IsDigit(c)) ky::Raise(ky::Format("'%.*s' is not a valid integer value", static_cast<int>(aPart.size()), aPart.data()));
}

} // namespace

TFormatSettings GetFormatSettings() {
  std::lock_guard lock(gFormatMutex);
  return gFormatSettings;
}

void SetFormatSettings(const TFormatSettings& aSettings) {
  std::lock_guard lock(gFormatMutex);
  gFormatSettings = aSettings;
}

} // namespace ky

// ---------------------------------------------------------------------------
// Text

void KyStrToStrList(std::string_view Text, std::string_view Separator, std::vector<std::string>& List) {
  // Only the whole text is trimmed, not each item. Empty items between adjacent separators are
  // kept, and a trailing separator adds nothing. For example, " a,,b, " with "," gives "a", "",
  // "b".
  List.clear();
  std::string_view rest = ky::TrimView(Text);
  if (rest.empty()) return;
  if (Separator.empty()) {
    List.emplace_back(rest);
    return;
  }
  for (std::size_t hit; (hit = rest.find(Separator)) != std::string_view::npos;) {
    List.emplace_back(rest.substr(0, hit));
    rest.remove_prefix(hit + Separator.size());
  }
  if (!rest.empty()) List.emplace_back(rest);
}

std::string KyUnPackDataValue(const std::string& Text, std::string_view Separator) {
  const std::size_t hit = Separator.empty() ? std::string::npos : Text.find(Separator);
  // Without the separator, the whole text is returned untrimmed. KyUnPackDataText below does the
  // same.
  if (hit == std::string::npos) return Text;
  return ky::Trim(std::string_view(Text).substr(0, hit));
}

std::string KyUnPackDataText(const std::string& Text, std::string_view Separator) {
  const std::size_t hit = Separator.empty() ? std::string::npos : Text.find(Separator);
  if (hit == std::string::npos) return Text;
  return ky::Trim(std::string_view(Text).substr(hit + Separator.size()));
}

bool KyIsValidChar(char32_t Key, std::string_view Chars, int LimitType) {
  // Code points below 32 always pass. LimitType 1 treats Chars as the allowed set, 2 as the
  // forbidden set, and any other value accepts everything.
  if (Key < 32) return true;
  if (LimitType == 1) return ky::Contains(ky::DecodeChars(Chars), Key);
  if (LimitType == 2) return !ky::Contains(ky::DecodeChars(Chars), Key);
  return true;
}

bool KyIsValidChar(std::string_view Key, std::string_view Chars, int LimitType) {
  const std::vector<char32_t> key = ky::DecodeChars(Key);
  // Key must decode to exactly one character; "" or two characters are refused.
  if (key.size() != 1) return false;
  return KyIsValidChar(key.front(), Chars, LimitType);
}

void KyDeleteInValidChar(std::string& Text, std::string_view Chars, int LimitType) {
  if (LimitType != 1 && LimitType != 2) return;
  const std::vector<char32_t> chars = ky::DecodeChars(Chars);
  std::string out;
  out.reserve(Text.size());
  for (char32_t c : ky::DecodeChars(Text))
    if (ky::Contains(chars, c) == (LimitType == 1)) ky::AppendChar(out, c);
  Text.swap(out);
}

bool KyExistsInValidChar(std::string_view Text, std::string_view Chars, int LimitType) {
  if (LimitType != 1 && LimitType != 2) return false;
  const std::vector<char32_t> chars = ky::DecodeChars(Chars);
  for (char32_t c : ky::DecodeChars(Text))
    if (ky::Contains(chars, c) != (LimitType == 1)) return true;
  return false;
}

std::string KyASCIIToHex(std::string_view Text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Text.size() * 2);
  for (unsigned char c : Text) {
    // Produces two upper-case digits per byte, high nibble first, for example "A" → "41".
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

std::string KyHexToASCII(std::string_view Text) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Only upper-case digits are read. An odd length or any other character makes the whole result
  // "".
  if (Text.size() % 2 != 0) return {};
  std::string out;
  out.reserve(Text.size() / 2);
  for (std::size_t i = 0; i < Text.size(); i += 2) {
    const int hi = value(Text[i]), lo = value(Text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Numbers and amounts

std::string KyNumbericToBig(double Amount) {
  constexpr double kMax = 9999999999999.99;
  // Written as a negated range test so that NaN, which fails both comparisons, also gives "".
  if (!(Amount >= -kMax && Amount <= kMax)) return "";
  const bool negative = Amount < 0;
  // fen is the amount in hundredths, rounded. For example, 1005.004 gives 100500, and 0.004 gives
  // 0.
  const long long fen = std::llround(std::fabs(Amount) * 100);
  // An amount that rounds to no fen at all is zero, whatever its sign.
  if (fen == 0) return "";

  static const char* const kNumerals[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
  // Indexed by position counted from the right (0 is 分, 2 is 元). The 15 entries cover kMax's 15
  // digits of fen.
  static const char* const kUnits[] = {"分", "角", "元", "拾", "佰", "仟", "万", "拾",
                                       "佰", "仟", "亿", "拾", "佰", "仟", "万"};
  const std::string digits = std::to_string(fen);
  const std::size_t n = digits.size();
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kNumerals[digits[i] - '0'];
    s += kUnits[n - 1 - i];
  }
  // Trace 1005.00, starting from "壹仟零佰零拾伍元零角零分". The 仟/佰/拾/角 rules give "壹仟零零伍元零零分", and 零分→整
  // gives "壹仟零零伍元零整". Collapsing zeros gives "壹仟零伍元零整", and 零整 gives "壹仟零伍元整".
  ky::ReplaceAll(s, "零仟", "零");
  ky::ReplaceAll(s, "零佰", "零");
  ky::ReplaceAll(s, "零拾", "零");
  ky::ReplaceAll(s, "零角", "零");
  ky::ReplaceAll(s, "零分", "整");
  ky::ReplaceWhile(s, "零零", "零");
  ky::ReplaceAll(s, "零亿", "亿");
  ky::ReplaceAll(s, "零万", "万");
  ky::ReplaceAll(s, "零元", "元");
  if (s == "整") return "";
  // A 万 group that is all zero leaves "亿万" after 零万→万, as in "壹亿零零零零万…" → "壹亿零万" → "壹亿万". It is
  // written as "亿零".
  ky::ReplaceAll(s, "亿万", "亿零");
  ky::ReplaceAll(s, "零整", "整");
  ky::ReplaceWhile(s, "零零", "零");
  ky::ReplaceWhile(s, "零元", "元");
  return negative ? "负" + s : s;
}

double KyNumbericTextToFloat(std::string_view Text) {
  std::string s = ky::Trim(Text);
  if (s.empty()) return 0;
  // The marks are removed without scaling, so "12%" and "1,234" read as 12 and 1234.
  for (std::string_view mark : {",", "%", "％", "‰"}) ky::ReplaceAll(s, mark, "");
  const char dec = ky::GetFormatSettings().DecimalSeparator;
  if (dec != '.') std::replace(s.begin(), s.end(), dec, '.');
  std::string_view v = ky::TrimView(s);
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  // Refuses a second sign such as "--5", which from_chars would otherwise accept as part of the
  // number.
  if (v.empty() || v.front() == '-' || v.front() == '+') return 0;
  double d = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
  // Partial parses ("12abc"), out-of-range values and infinities all give 0.
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return 0;
  return negative ? -d : d;
}

int KyCalcDecimalNumber(std::string_view Text) {
  const std::size_t hit = Text.find(ky::GetFormatSettings().DecimalSeparator);
  if (hit == std::string_view::npos) return 0;
  // Counts only the digits after the first separator, so "1.2a3" gives 2 and "12" gives 0.
  return static_cast<int>(std::count_if(Text.begin() + hit + 1, Text.end(), ky::IsDigit));
}

// Keeps only digits and the separator, then pads or cuts the fraction to Decimals. "1,234.5" with
// 2 gives "1234.50". The separator is always present, even with Decimals 0: "12" gives "12.".
std::string KyGetNumericText(std::string_view Text, int Decimals) {
  const char dec = ky::GetFormatSettings().DecimalSeparator;
  if (Decimals < 0) Decimals = 0;
  std::string intPart, fraction;
  bool seenSeparator = false;
  for (char c : Text) {
    if (c == dec) seenSeparator = true;
    else if (ky::IsDigit(c)) (seenSeparator ? fraction : intPart).push_back(c);
  }
  // An amount written as ".5" still needs an integer part to be compared.
  if (intPart.empty()) intPart = "0";
  fraction.resize(static_cast<std::size_t>(Decimals), '0');
  return intPart + dec + fraction;
}

// Compares integer parts by value, then fractions padded with '0' to equal length, so "1.5" equals
// "1.50" and "1.05" is less than "1.5". Signs or other non-digits throw.
int KyCompareNumericText(std::string_view A, std::string_view B) {
  const char dec = ky::GetFormatSettings().DecimalSeparator;
  auto split = [dec](std::string_view s, std::string_view& aInt, std::string_view& aFrac) {
    const std::size_t hit = s.find(dec);
    aInt = s.substr(0, hit);
    aFrac = hit == std::string_view::npos ? std::string_view() : s.substr(hit + 1);
    ky::RequireDigits(aInt);
    ky::RequireDigits(aFrac);
  };
  std::string_view ai, af, bi, bf;
  split(A, ai, af);
  split(B, bi, bf);
  if (const int c = ky::CompareDigits(ai.empty() ? "0" : ai, bi.empty() ? "0" : bi); c != 0) return c;
  std::string fa(af), fb(bf);
  const std::size_t len = std::max(fa.size(), fb.size());
  fa.resize(len, '0');
  fb.resize(len, '0');
  const int c = fa.compare(fb);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// ---------------------------------------------------------------------------
// Network

bool KyIsValidIP(std::string_view Text) {
  int parts[4];
  return ky::ParseIP(Text, parts);
}

// Returns -1 if either address is invalid, 0 if A is greater, 2 if A is smaller, and 1 if they are
// equal. Parts are compared from the first.
int KyCompareIP(std::string_view A, std::string_view B) {
  int a[4], b[4];
  if (!ky::ParseIP(A, a) || !ky::ParseIP(B, b)) return -1;
  for (int i = 0; i < 4; ++i) {
    if (a[i] > b[i]) return 0;
    if (a[i] < b[i]) return 2;
  }
  return 1;
}

bool KyHostToIP(const std::string& Host, std::string& IP) {
  IP.clear();
  in_addr probe{};
  // A dotted IPv4 literal is returned as given, without a lookup.
  if (inet_pton(AF_INET, Host.c_str(), &probe) == 1) {
    IP = Host;
    return true;
  }
  if (Host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // Only the first IPv4 result is used.
  if (getaddrinfo(Host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  const auto* sin = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  // s_addr is in network order, so its bytes in memory already run from the first part to the
  // last.
  const auto* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr.s_addr);
  IP = ky::Format("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  freeaddrinfo(list);
  return true;
}

// ---------------------------------------------------------------------------
// System

void KySetLocalInfo() {
  // Only these fields are overwritten; the rest of the current settings are kept.
  ky::TFormatSettings s = ky::GetFormatSettings();
  s.DateSeparator = '-';
  s.TimeSeparator = ':';
  s.ShortDateFormat = "yyyy-MM-dd";
  s.LongTimeFormat = "HH:mm:ss";
  s.DecimalSeparator = '.';
  s.ThousandSeparator = ',';
  ky::SetFormatSettings(s);
}

std::string KyGetCPUSerialNo(std::uint64_t AffinityMask) {
  // EBX carries the id of the processor that runs the instruction, so the
  // thread is held on the chosen processors while it reads and let go after.
  cpu_set_t saved, wanted;
  CPU_ZERO(&wanted);
  // Only the first 64 processors can be chosen through the mask.
  for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
    if (AffinityMask >> i & 1u) CPU_SET(i, &wanted);
  const bool haveSaved = sched_getaffinity(0, sizeof saved, &saved) == 0;
  // If the mask selects none or an affinity call fails, CPUID runs on whatever processor the
  // thread is on. The saved mask is restored only if binding happened.
  const bool bound = haveSaved && CPU_COUNT(&wanted) > 0 && sched_setaffinity(0, sizeof wanted, &wanted) == 0;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
#if defined(__x86_64__) || defined(__i386__)
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
#endif
  if (bound) sched_setaffinity(0, sizeof saved, &saved);
  // Gives four groups of eight lower-case hex digits. Off x86 all four registers stay zero.
  return ky::Format("%.8x-%.8x-%.8x-%.8x", eax, ebx, ecx, edx);
}

int KyCheckPassLevel(std::string_view Password) {
  const std::vector<char32_t> chars = ky::DecodeChars(Password);
  // Needs six or more characters, otherwise 0. It then counts the classes present (1..4), with
  // non-ASCII counted as other, so "abc123" gives 2.
  if (chars.size() <= 5) return 0;
  bool digit = false, upper = false, lower = false, other = false;
  for (char32_t c : chars) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c >= 'A' && c <= 'Z') upper = true;
    else if (c >= 'a' && c <= 'z') lower = true;
    else other = true;
  }
  return digit + upper + lower + other;
}
