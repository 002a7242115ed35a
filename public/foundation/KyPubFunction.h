// KyPubFunction: the free functions every program of the system uses. Text
// splitting, input-character rules, amounts and amount texts, IP addresses,
// locale formats, the processor signature and password strength live here;
// archives and the single-instance guard have their own units, included
// below so that callers see one unit.
#pragma once

#include "KyExport.h"
#include "KyArchive.h"
#include "KySingleInstance.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Text

// Clears List; trims Text; cuts it at each Separator, keeping every piece
// untrimmed (empty ones included) and the rest when it is not empty. A
// separator at the very end therefore adds no empty item.
KY_EXPORT void KyStrToStrList(std::string_view Text, std::string_view Separator, std::vector<std::string>& List);

// The trimmed part before / after the first Separator ("0001-总行" gives
// "0001" / "总行"); Text unchanged when it holds no Separator.
KY_EXPORT std::string KyUnPackDataValue(const std::string& Text, std::string_view Separator);
KY_EXPORT std::string KyUnPackDataText(const std::string& Text, std::string_view Separator);

// Whether an edit accepts a typed character. Key is one whole character: a
// code point, or its UTF-8 text. Control characters (below 32) always pass;
// LimitType 1 accepts only characters of Chars, LimitType 2 every character
// but those of Chars, any other LimitType everything. Chars is UTF-8 and is
// compared character by character, so a Chinese character is judged whole
// (no lead byte has to be remembered between two key presses).
KY_EXPORT bool KyIsValidChar(char32_t Key, std::string_view Chars, int LimitType);
KY_EXPORT bool KyIsValidChar(std::string_view Key, std::string_view Chars, int LimitType);

// LimitType 1: keeps only the characters of Text that are in Chars;
// LimitType 2: removes every character of Chars from Text. Whole characters.
KY_EXPORT void KyDeleteInValidChar(std::string& Text, std::string_view Chars, int LimitType);

// LimitType 1: Text has a character outside Chars; LimitType 2: Text has a
// character of Chars; otherwise false.
KY_EXPORT bool KyExistsInValidChar(std::string_view Text, std::string_view Chars, int LimitType);

// Bytes to upper-case hexadecimal ("0123456789ABCDEF") and back. The reverse
// takes upper-case digits only; any other text (odd length, lower case,
// non-digits) gives "".
KY_EXPORT std::string KyASCIIToHex(std::string_view Text);
KY_EXPORT std::string KyHexToASCII(std::string_view Text);

// ---------------------------------------------------------------------------
// Numbers and amounts

// The amount in Chinese capital numerals ("壹仟贰佰叁拾肆元伍角陆分"); ""
// for zero (after rounding to fen) and outside ±9999999999999.99.
KY_EXPORT std::string KyNumbericToBig(double Amount);

// Trims; removes ",", "%", "％" and "‰"; converts. 0 for "" and non-numbers.
KY_EXPORT double KyNumbericTextToFloat(std::string_view Text);

// Digits after the first decimal separator; 0 without one.
KY_EXPORT int KyCalcDecimalNumber(std::string_view Text);

// Normalises an amount text to integer digits + decimal separator + exactly
// Decimals digits ("1,234.5", 2 -> "1234.50"; "abc", 2 -> "0.00"). Signs and
// every other character are dropped; fraction digits beyond Decimals are cut.
KY_EXPORT std::string KyGetNumericText(std::string_view Text, int Decimals);

// Exact comparison of two texts shaped by KyGetNumericText: 1 when A is
// greater, -1 when smaller, 0 when equal ("12.5" equals "12.50"). Throws
// ky::Error when a part is not made of decimal digits.
KY_EXPORT int KyCompareNumericText(std::string_view A, std::string_view B);

// ---------------------------------------------------------------------------
// Network

// Four dot-separated decimal parts, the first 1..254, the others 0..255.
KY_EXPORT bool KyIsValidIP(std::string_view Text);
// -1 when either address is invalid; else 0 when A is greater, 1 when equal,
// 2 when A is smaller.
KY_EXPORT int KyCompareIP(std::string_view A, std::string_view B);
// A dotted IPv4 address is returned as given; a host name is resolved and its
// first IPv4 address returned. False (IP empty) when it cannot be resolved.
KY_EXPORT bool KyHostToIP(const std::string& Host, std::string& IP);

// ---------------------------------------------------------------------------
// System

// Makes the program's own formatting use "-" and ":" as date and time
// separators, "yyyy-MM-dd" and "HH:mm:ss", "." and "," as decimal and
// thousands separators (ky::GetFormatSettings). Only this process is
// affected; the machine's settings stay as they are.
KY_EXPORT void KySetLocalInfo();

// The processor signature "%.8x-%.8x-%.8x-%.8x" (EAX, EBX, ECX, EDX of
// identification leaf 1) read on a processor of AffinityMask (bit n =
// processor n). Only the calling thread is bound, and only while it reads.
KY_EXPORT std::string KyGetCPUSerialNo(std::uint64_t AffinityMask);

// 0 for passwords of 5 characters or fewer; otherwise how many of the classes
// digits, A-Z, a-z and other characters occur (1..4).
KY_EXPORT int KyCheckPassLevel(std::string_view Password);

namespace ky {

// The process-wide formats that date, time and number formatting use.
struct TFormatSettings {
  char DateSeparator = '-';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "yyyy-MM-dd";
  std::string LongTimeFormat = "HH:mm:ss";
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

KY_EXPORT TFormatSettings GetFormatSettings();
void SetFormatSettings(const TFormatSettings& aSettings);

// Decodes UTF-8 into code points; a byte that does not start a well-formed
// sequence becomes one character of its own (0xDC00 + byte), so that text
// in any encoding can be walked and rebuilt unchanged.
std::vector<char32_t> DecodeChars(std::string_view aText);
// Appends the UTF-8 (or the raw byte, for 0xDC80..0xDCFF) of aChar.
void AppendChar(std::string& aOut, char32_t aChar);

} // namespace ky
