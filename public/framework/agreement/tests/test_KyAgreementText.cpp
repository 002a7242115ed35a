// The agreement text reader: GB18030 plain text line by line, RTF with its
// escapes, formats and skipped destinations, markup never read as such.
#include "KyAgreementText.h"

#include "KyEncoding.h"
#include "KyError.h"

#include <gtest/gtest.h>

namespace {

std::string Gb(const std::string& aUtf8) { return ky::ToGB18030(aUtf8); }

TEST(AgreementText, PlainTextIsGB18030LineByLine) {
  const ky::AgreementText t = ky::ReadAgreementText(Gb("第一条  服务内容\r\n<b>甲方</b>\n\r乙方"));
  EXPECT_FALSE(t.Rich);
  ASSERT_EQ(t.Paragraphs.size(), 4u);
  EXPECT_EQ(t.PlainText(), "第一条  服务内容\n<b>甲方</b>\n\n乙方");
  // Not GB18030: the reader says so in the system's words.
  try {
    ky::ReadAgreementText(std::string("\x81\x20\xff", 3));
    FAIL() << "no error";
  } catch (const ky::Error& e) {
    EXPECT_NE(std::string(e.what()).find("读取协议内容出错, 错误原因: "), std::string::npos) << e.what();
  }
}

TEST(AgreementText, RtfParagraphsFormatsAndEscapes) {
  // What a word processor writes: header tables, a hidden info group, an
  // optional destination, GBK bytes as \'hh, \u with its stand-in, escaped
  // braces and a centred bold title.
  const std::string rtf = std::string("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 ") +
                          Gb("宋体") +
                          ";}}{\\colortbl ;\\red255\\green0\\blue0;}{\\info{\\title secret}}"
                          "{\\*\\generator Riched20}\\viewkind4\\uc1\\pard\\qc\\b\\f0\\fs24 " +
                          "\\'b7\\'fe\\'ce\\'f1\\'d0\\'ad\\'d2\\'e9" // 服务协议 in GBK escapes
                          "\\b0\\par\\pard The \\i client\\i0  \\ul agrees\\ulnone\\~\\{ok\\} \\u30002?.\\par "
                          "<b>x</b>\\tab y\\line z\\par}";
  const ky::AgreementText t = ky::ReadAgreementText(rtf);
  EXPECT_TRUE(t.Rich);
  EXPECT_EQ(t.PlainText(), "服务协议\nThe client agrees\xC2\xA0{ok} 甲.\n<b>x</b>\ty\nz");
  ASSERT_EQ(t.Paragraphs.size(), 4u);
  EXPECT_EQ(t.Paragraphs[0].Alignment, ky::AgreementParagraph::Centre);
  ASSERT_EQ(t.Paragraphs[0].Runs.size(), 1u);
  EXPECT_TRUE(t.Paragraphs[0].Runs[0].Bold);
  EXPECT_EQ(t.Paragraphs[1].Alignment, ky::AgreementParagraph::Left);
  const std::vector<ky::AgreementRun> runs = t.Paragraphs[1].Runs;
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0], (ky::AgreementRun{"The ", false, false, false}));
  EXPECT_EQ(runs[1], (ky::AgreementRun{"client", false, true, false}));
  EXPECT_EQ(runs[3], (ky::AgreementRun{"agrees", false, false, true}));
  // Markup in the text stays characters.
  EXPECT_EQ(t.Paragraphs[2].Runs[0].Text, "<b>x</b>\ty");
}

TEST(AgreementText, BrokenRtfEndsWithoutLosingTheText) {
  struct Case {
    std::string Rtf;
    std::string Plain;
  } cases[] = {
      {"{\\rtf1 open group {\\b bold", "open group bold"},
      {"{\\rtf1 a}} b}", "a b"},                   // stray closing braces
      {"{\\rtf1 \\'zz\\'4", "zz4"},  // a bad hex escape is dropped, what follows stays
      {"{\\rtf1 \\u-4064?x}", "\xEF\x80\xA0x"},   // negative \u is the unit + 65536
      {"{\\rtf1 \\uc0\\u55357\\u56832 !}", "\xF0\x9F\x98\x80!"}, // a surrogate pair
      {"{\\rtf1 \\b99999999999999999 big\\", "big"},
      {"{\\rtf1 a{\\pict\\bin2 {{}b}", "ab"},   // a picture's raw bytes are no braces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rtf);
    EXPECT_EQ(ky::ReadAgreementText(c.Rtf).PlainText(), c.Plain);
  }
}

} // namespace
