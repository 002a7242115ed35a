// Text, amount, address and system functions of KyPubFunction.
#include "KyError.h"
#include "KyPubFunction.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Items = std::vector<std::string>;

// Each case starts from a list that already holds "stale", so an equal result shows the call
// replaces the list's contents rather than adding to them. Blank or empty text gives an empty
// list, not one empty item.
TEST(KyPubFunction, StrToStrListKeepsInnerEmptyItemsButNotATrailingOne) {
  struct Case { const char* text; const char* sep; Items items; };
  const Case cases[] = {
      {"a||b|", "|", {"a", "", "b"}},
      {"  ", "|", {}},
      {"", "|", {}},
      {" a | b ", "|", {"a ", " b"}},          // only the whole text is trimmed
      {"|a", "|", {"", "a"}},
      {"a/b/c/d/e", "/", {"a", "b", "c", "d", "e"}},
      {"x->y->", "->", {"x", "y"}},            // separators longer than one character
      {"账户|户名", "|", {"账户", "户名"}},
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) {
    Items list{"stale"};
    KyStrToStrList(c.text, c.sep, list);
    // The input text is streamed after the check, so a failing case names its own input.
    EXPECT_EQ(list, c.items) << c.text;
  }
}

// Only the first separator splits, and both halves are trimmed. "01-人民币-现钞" gives the text
// "人民币-现钞", with the later "-" kept inside it. Text without the separator comes back whole from
// either call.
TEST(KyPubFunction, UnPackDataSplitsCodeAndNameAtTheFirstSeparator) {
  EXPECT_EQ(KyUnPackDataValue(" 0001 - 总行 ", "-"), "0001");
  EXPECT_EQ(KyUnPackDataText(" 0001 - 总行 ", "-"), "总行");
  EXPECT_EQ(KyUnPackDataText("01-人民币-现钞", "-"), "人民币-现钞");
  EXPECT_EQ(KyUnPackDataValue(" 无分隔 ", "-"), " 无分隔 "); // unchanged, not trimmed
  EXPECT_EQ(KyUnPackDataText(" 无分隔 ", "-"), " 无分隔 ");
}

// The limit picks the rule. With 1, only characters listed in the set pass. With 2, the listed
// characters are refused. Any other value, such as 0 or 3, accepts everything. Matching is done on
// whole UTF-8 characters, so a multi-byte key matches only the same character.
TEST(KyPubFunction, IsValidCharJudgesWholeCharacters) {
  const std::string refused = "&\"<>[]|/中";
  struct Case { const char* key; const char* chars; int limit; bool ok; };
  const Case cases[] = {
      {"\b", "0123456789", 1, true},   // control characters always pass
      {"\r", "&", 2, true},
      {"5", "0123456789", 1, true},
      {"a", "0123456789", 1, false},
      {"中", "0123456789", 1, false},
      {"中", "中文", 1, true},
      {"|", refused.c_str(), 2, false},
      {"中", refused.c_str(), 2, false},
      {"文", refused.c_str(), 2, true},  // shares no character with 中 though both are CJK
      {"a", refused.c_str(), 2, true},
      {"<", refused.c_str(), 0, true},   // other limit types accept everything
      {"<", refused.c_str(), 3, true},
  };
  // Keys go through the string_view overload. The next two checks use the char32_t overload with a
  // single code point.
  for (const Case& c : cases) EXPECT_EQ(KyIsValidChar(std::string_view(c.key), c.chars, c.limit), c.ok) << c.key;
  EXPECT_FALSE(KyIsValidChar(U'文', "中", 1));
  EXPECT_TRUE(KyIsValidChar(U'文', "中文", 1));
  EXPECT_FALSE(KyIsValidChar(std::string_view("ab"), "ab", 1)); // a key is one character
}

// KyDeleteInValidChar edits the text in place under the same limit rules. In every case here
// KyExistsInValidChar is true exactly when that edit changes the text. For example, "12a3中4" with
// digits only loses "a" and "中", leaving "1234", so exists is true.
TEST(KyPubFunction, DeleteAndExistsInValidCharWorkOnWholeCharacters) {
  struct Case { const char* text; const char* chars; int limit; const char* kept; bool exists; };
  const Case cases[] = {
      {"12a3中4", "0123456789", 1, "1234", true},
      {"1234", "0123456789", 1, "1234", false},
      {"a<b>中|文", "<>|中", 2, "ab文", true},
      {"abc", "<>|", 2, "abc", false},
      {"中文", "\xE4", 2, "中文", false},  // a lone byte never cuts into a character
      {"a<b", "<", 0, "a<b", false},
      {"", "<", 1, "", false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    KyDeleteInValidChar(text, c.chars, c.limit);
    EXPECT_EQ(text, c.kept) << c.text;
    EXPECT_EQ(KyExistsInValidChar(c.text, c.chars, c.limit), c.exists) << c.text;
  }
  std::string gb = "\xD6\xD0" "a"; // text that is not UTF-8 comes through unchanged
  KyDeleteInValidChar(gb, "<", 2);
  EXPECT_EQ(gb, "\xD6\xD0" "a");
}

// Each byte becomes two upper-case hex digits, so 0x7F gives "7F" and 'A' gives "41". The decode
// direction accepts only that form.
TEST(KyPubFunction, HexRoundTripAndStrictUpperCaseDigits) {
  // The length 6 is given explicitly because the leading NUL byte would otherwise end the literal.
  const std::string bytes("\x00\x7F\x80\xFF" "Az", 6);
  EXPECT_EQ(KyASCIIToHex(bytes), "007F80FF417A");
  EXPECT_EQ(KyHexToASCII("007F80FF417A"), bytes);
  // Empty input decodes to empty. Every malformed input below also yields "" rather than a partial
  // result.
  EXPECT_EQ(KyHexToASCII(""), "");
  EXPECT_EQ(KyHexToASCII("7f"), "");   // lower case is refused
  EXPECT_EQ(KyHexToASCII("7G"), "");
  EXPECT_EQ(KyHexToASCII("123"), "");  // odd length
}

// Text ends in 整 whenever the fen digit is zero, and a run of skipped places adds one 零, so 1001
// gives 壹仟零壹元整. Values of 10^13 or more in size, NaN, infinity and anything that rounds to zero
// fen give "".
TEST(KyPubFunction, NumbericToBigWritesCapitalNumerals) {
  struct Case { double amount; const char* text; };
  const Case cases[] = {
      {1234.56, "壹仟贰佰叁拾肆元伍角陆分"},
      {100, "壹佰元整"},
      {1000000.05, "壹佰万元零伍分"},
      {0, ""},
      {-0.5, "负伍角整"},
      {0.05, "伍分"},
      {100000000, "壹亿元整"},
      {10.5, "壹拾元伍角整"},
      {1001, "壹仟零壹元整"},
      {100010000, "壹亿零壹万元整"},
      {120000000000, "壹仟贰佰亿元整"},
      {0.1 + 0.2, "叁角整"},               // binary fractions round to the fen
      {9999999999999.99, "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
      {10000000000000.0, ""},              // out of range
      {-10000000000000.0, ""},
      {-0.001, ""},                        // rounds to zero: no lone "负"
      {0.004, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KyNumbericToBig(c.amount), c.text) << c.amount;
  EXPECT_EQ(KyNumbericToBig(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(KyNumbericToBig(std::numeric_limits<double>::infinity()), "");
}

// Blanks, thousands commas and a trailing %, ％ or ‰ are dropped without scaling, so "12%" gives
// 12. Text that cannot be read as a whole, including "inf", "nan", doubled signs or two points,
// gives 0.
TEST(KyPubFunction, NumbericTextToFloatIgnoresGroupingAndPercentMarks) {
  struct Case { const char* text; double value; };
  const Case cases[] = {
      {" 1,234.50 ", 1234.5}, {"12%", 12}, {"12％", 12}, {"5‰", 5}, {"-1,000", -1000},
      {"+3.5", 3.5},          {"", 0},     {"   ", 0},   {"abc", 0}, {"1.2.3", 0},
      {"--1", 0},             {"inf", 0},  {"nan", 0},   {".5", 0.5}, {"1e3", 1000},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(KyNumbericTextToFloat(c.text), c.value) << c.text;
}

TEST(KyPubFunction, NumericTextNormalisesAmountTexts) {
  struct Case { const char* text; int decimals; const char* result; };
  const Case cases[] = {
      {"1,234.5", 2, "1234.50"}, {"abc", 2, "0.00"},   {"12", 2, "12.00"},   {"12", 0, "12."},
      {"1.23456", 2, "1.23"},    {"1.2.3.4", 3, "1.234"}, {"-5.1", 1, "5.1"}, {"¥ 1 000", 2, "1000.00"},
      {".5", 2, "0.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(KyGetNumericText(c.text, c.decimals), c.result) << c.text;
  // Counts digits after the point; a trailing percent sign is not counted, so "1.2%" gives 1.
  EXPECT_EQ(KyCalcDecimalNumber("12.345"), 3);
  EXPECT_EQ(KyCalcDecimalNumber("12"), 0);
  EXPECT_EQ(KyCalcDecimalNumber("1.2%"), 1);
}

// Returns -1, 0 or 1 by comparing the digit texts rather than doubles. Leading zeros and trailing
// fraction zeros therefore make no difference, and values past 64 bits still order. A sign or a
// letter raises ky::Error.
TEST(KyPubFunction, CompareNumericTextIsExactBeyondDoublePrecision) {
  struct Case { const char* a; const char* b; int result; };
  const Case cases[] = {
      {"12.5", "12.50", 0},
      {"99999999999999999.01", "99999999999999999.1", -1},
      {"99999999999999999.1", "99999999999999999.01", 1},
      {"9007199254740993.00", "9007199254740992.00", 1}, // equal as doubles
      {"2.00", "10.00", -1},
      {"010.00", "10.00", 0},
      {"0.", "0.00", 0},
      {"123456789012345678901234.5", "123456789012345678901234.4", 1}, // beyond 64 bits
  };
  for (const Case& c : cases) EXPECT_EQ(KyCompareNumericText(c.a, c.b), c.result) << c.a << " vs " << c.b;
  EXPECT_THROW(KyCompareNumericText("-1.00", "1.00"), ky::Error);
  EXPECT_THROW(KyCompareNumericText("1.0a", "1.00"), ky::Error);
}

// A valid address has four decimal parts, each at most 255, with the first part from 1 to 254.
// Blanks, signs and empty parts are refused, but leading zeros pass.
TEST(KyPubFunction, IPAddressChecksAndComparison) {
  struct Case { const char* text; bool valid; };
  const Case cases[] = {
      {"255.1.1.1", false}, {"10.0.0.255", true}, {"1.0.0.0", true},    {"254.255.255.255", true},
      {"0.1.1.1", false},   {"10.0.0.256", false}, {"10.0.0", false},   {"10.0.0.1.1", false},
      {"10..0.1", false},   {"10.0.0.1.", false},  {" 10.0.0.1", false}, {"10.0.0.+1", false},
      {"a.b.c.d", false},   {"", false},           {"010.000.000.001", true},
  };
  for (const Case& c : cases) EXPECT_EQ(KyIsValidIP(c.text), c.valid) << c.text;

  EXPECT_EQ(KyCompareIP("10.0.0.2", "10.0.0.1"), 0);
  EXPECT_EQ(KyCompareIP("10.0.0.1", "10.0.0.1"), 1);
  EXPECT_EQ(KyCompareIP("9.255.255.255", "10.0.0.0"), 2);
  EXPECT_EQ(KyCompareIP("10.0.0.1", "255.0.0.1"), -1);
  EXPECT_EQ(KyCompareIP("x", "10.0.0.1"), -1);
}

// A dotted address is copied through unchanged and a name is resolved. On failure the output is
// emptied, as the "stale" start value shows.
TEST(KyPubFunction, HostToIPKeepsDottedAddressesAndResolvesNames) {
  std::string ip = "stale";
  EXPECT_TRUE(KyHostToIP("192.168.1.20", ip));
  EXPECT_EQ(ip, "192.168.1.20");
  EXPECT_TRUE(KyHostToIP("localhost", ip));
  EXPECT_TRUE(std::regex_match(ip, std::regex(R"(127\.\d+\.\d+\.\d+)"))) << ip;
  EXPECT_FALSE(KyHostToIP("no-such-host.invalid", ip));
  EXPECT_EQ(ip, "");
  EXPECT_FALSE(KyHostToIP("", ip));
}

// Format settings are process-wide. With ',' as decimal separator and '.' for grouping, "1.234,5"
// normalises to "1234,50". KySetLocalInfo then installs the fixed formats below, which bring back
// '.' parsing.
TEST(KyPubFunction, LocalInfoSetsProcessFormatsThatNumberTextsUse) {
  ky::TFormatSettings comma;
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  comma.DateSeparator = '/';
  ky::SetFormatSettings(comma);
  EXPECT_EQ(KyGetNumericText("1.234,5", 2), "1234,50");
  EXPECT_EQ(KyCompareNumericText("1,5", "1,50"), 0);

  KySetLocalInfo();
  const ky::TFormatSettings s = ky::GetFormatSettings();
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-MM-dd");
  EXPECT_EQ(s.LongTimeFormat, "HH:mm:ss");
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(KyGetNumericText("1,234.5", 2), "1234.50");
}

// The affinity mask is read before and after, so a match shows KyGetCPUSerialNo leaves the calling
// thread's affinity as it found it. The serial is four groups of eight lower-case hex digits.
TEST(KyPubFunction, CPUSerialNoHasTheSignatureShapeAndLeavesAffinityAlone) {
  cpu_set_t before, after;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  const std::string serial = KyGetCPUSerialNo(1);
  EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}"))) << serial;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(serial.substr(0, 8), "00000000"); // leaf 1 EAX: family, model, stepping
#endif
  // A mask naming no processor still answers.
  EXPECT_EQ(KyGetCPUSerialNo(0).size(), serial.size());
}

// The level counts the classes present: digits, lower case, upper case and other characters, CJK
// falling in the last. It is 0 below six characters, counted as UTF-8 characters. "Abc12!" holds
// all four classes, giving 4, and "密码ab12" gives 3.
TEST(KyPubFunction, PassLevelCountsCharacterClasses) {
  struct Case { const char* password; int level; };
  const Case cases[] = {
      {"", 0},        {"Ab1!x", 0},     {"123456", 1},   {"abcdef", 1},   {"ABCDEF", 1}, {"!!!!!!", 1},
      {"abc123", 2},  {"Abc123", 3},    {"Abc12!", 4},   {"密码密码密码", 1}, {"密码ab12", 3},
      {"中文中文中", 0}, // five characters, though fifteen bytes
  };
  for (const Case& c : cases) EXPECT_EQ(KyCheckPassLevel(c.password), c.level) << c.password;
}

} // namespace
