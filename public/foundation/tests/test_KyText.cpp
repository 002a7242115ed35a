// Text helpers, GB18030 conversion and the shared records.
#include "KyEncoding.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KyText.h"

#include <gtest/gtest.h>

TEST(KyText, TrimRemovesBlanksAndControlCharactersOnly) {
  EXPECT_EQ(ky::Trim(" \t\r\n 账户 001\x01 "), "账户 001");
  EXPECT_EQ(ky::Trim("   "), "");
  EXPECT_EQ(ky::TrimLeft("  a "), "a ");
  EXPECT_EQ(ky::TrimRight("  a "), "  a");
}

TEST(KyText, NameComparisonFoldsOnlyAtoZ) {
  EXPECT_TRUE(ky::SameTextAZ("ret_code", "RET_CODE"));
  EXPECT_TRUE(ky::SameTextAZ("账号acno", "账号ACNO"));
  EXPECT_FALSE(ky::SameTextAZ("ä", "Ä"));       // no case folding beyond a..z
  EXPECT_FALSE(ky::SameTextAZ("ab", "abc"));
  EXPECT_EQ(ky::UpperAZ("aZ_ä"), "AZ_ä");
}

TEST(KyText, SplitDropsOnlyTheTrailingEmptyItem) {
  const auto items = ky::SplitView("a||b|", '|');
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1], "");
  EXPECT_EQ(items[2], "b");
  EXPECT_TRUE(ky::SplitView("", '|').empty());
  EXPECT_EQ(ky::SplitView("|", '|').size(), 1u);
}

TEST(KyEncoding, GB18030RoundTripIncludingCharactersOutsideGB2312) {
  // 中 (GB2312), 镕 (GBK only), 𠀀 (four-byte GB18030), € (GB18030 two-byte 0xA2E3)
  const std::string utf8 = "中镕𠀀€a";
  const std::string gb = ky::ToGB18030(utf8);
  EXPECT_EQ(gb, std::string("\xD6\xD0\xE9\x46\x95\x32\x82\x36\xA2\xE3" "a"));
  EXPECT_EQ(ky::FromGB18030(gb), utf8);
  EXPECT_EQ(ky::DecodeText(gb, "gb2312"), utf8);
  EXPECT_EQ(ky::EncodeText(utf8, "GBK"), gb);
  EXPECT_EQ(ky::EncodeText(utf8, "utf-8"), utf8);
}

TEST(KyEncoding, InvalidBytesAreRefused) {
  EXPECT_THROW(ky::FromGB18030("\xD6"), ky::Error);           // truncated double-byte character
  EXPECT_THROW(ky::ToGB18030("\xC3\x28"), ky::Error);          // not UTF-8
  EXPECT_THROW(ky::DecodeText("\xFF", "utf-8"), ky::Error);
  EXPECT_THROW(ky::EncodeText("a", "no-such-encoding"), ky::Error);
}

TEST(KyGlobalVariable, TradeSerialInfoFieldsKeepTheServerOrder) {
  TTradeSerialInfo info;
  for (int i = 1; i <= TTradeSerialInfo::kFieldCount; ++i) info.Field(i) = std::to_string(i);
  EXPECT_EQ(info.SerialNo, "1");
  EXPECT_EQ(info.TradeCode, "5");
  EXPECT_EQ(info.TradeStat, "7");
  EXPECT_EQ(info.FormDataFile, "10");
  EXPECT_EQ(info.OrgCode, "47");
  EXPECT_EQ(info.CorpCode, "49");
  EXPECT_EQ(info.RePrint, "53");
  EXPECT_THROW(info.Field(54), std::out_of_range);
  const TTradeSerialInfo copy = info;
  EXPECT_EQ(copy.Field(30), "30");
}

// The scheme colours are written down as red, green, blue; the forms read
// them as colour numbers with blue in the high byte. Every colour of every
// scheme against the number the form library shows for it.
TEST(KyGlobalVariable, SchemeColoursAreTheFormLibrarysNumbers) {
  const struct {
    TSkinScheme Scheme;
    TColor From, To, Bar;
  } cases[] = {
      {ssSilver, 0xFFFFFF, clBtnFace, 0xF5F6F7}, {ssBlue, 0xFFEFE3, 0xEABB99, 0xF9D6BB},
      {ssGreen, 0xEDFFFF, 0x92C7B8, 0xB4EFE7},   {ssMetallic, 0xFFF9F9, 0xD0BCBD, 0xF2D0D1},
      {ssOrange, 0xFFFFFF, 0x17BEE8, 0x8BDEF3},  {ssLemon, 0xFFFFFF, 0x13E1C8, 0x7DEEE0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scheme);
    EXPECT_EQ(c.From, SkinSchemeColors[c.Scheme].BackgroundFrom);
    EXPECT_EQ(c.To, SkinSchemeColors[c.Scheme].BackgroundTo);
    EXPECT_EQ(c.Bar, SkinSchemeColors[c.Scheme].GroupBar);
  }
}
