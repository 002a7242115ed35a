// The console's command line handed to the updaters as one argument: every
// program, argument 1 and argument 2 comes back exactly, and text that is not
// such a command is refused with nothing filled in.
#include "KyCommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Parts {
  std::string Program, Arg1, Arg2;
};

TEST(KyCommandLineTest, EveryPartSurvivesTheRoundTrip) {
  const Parts cases[] = {
      {"/opt/ky/Vela", "", ""},
      {"/opt/ky/Vela", "-M", "x/10000000000000000001/0001/pa ss\"w/123456"},
      {"/home/张三/现金管理/Vela", " -m ", "x/0001/0001/密码\\\\\"/"},
      {"C:\\Program Files\\Vela", "\\", "\""},
      {"", "\"\"", "\\\""},
      {"a b", "  ", "trailing backslash\\"},
      {"/v", "tab\there", "line\nbreak"},
      {std::string("nul\0inside", 10), "\xff\xfe", "\"quoted\" \\\\ parts"},
  };
  for (const Parts& c : cases) {
    const std::string command = ky::JoinConsoleCommand(c.Program, c.Arg1, c.Arg2);
    SCOPED_TRACE(command);
    Parts back{"x", "y", "z"};
    ASSERT_TRUE(ky::SplitConsoleCommand(command, back.Program, back.Arg1, back.Arg2));
    EXPECT_EQ(back.Program, c.Program);
    EXPECT_EQ(back.Arg1, c.Arg1);
    EXPECT_EQ(back.Arg2, c.Arg2);
  }
}

TEST(KyCommandLineTest, TheFormIsThreeQuotedPartsAndBlanksAroundThemAreAllowed) {
  EXPECT_EQ(ky::JoinConsoleCommand("/opt/ky/Vela", "-M", "x/1/pa ss\"w\\/9"),
            R"("/opt/ky/Vela" "-M" "x/1/pa ss\"w\\/9")");
  Parts p;
  ASSERT_TRUE(ky::SplitConsoleCommand(R"(  "/opt/ky/Vela"   ""  "a b"  )", p.Program, p.Arg1, p.Arg2));
  EXPECT_EQ(p.Program, "/opt/ky/Vela");
  EXPECT_EQ(p.Arg1, "");
  EXPECT_EQ(p.Arg2, "a b");
}

TEST(KyCommandLineTest, TextThatIsNotSuchACommandIsRefusedWithEmptyParts) {
  const char* refused[] = {
      "",
      "   ",
      R"(/opt/ky/Vela -M x)",           // the old unquoted form
      R"("/opt/ky/Vela -M x")",         // one quoted part
      R"("/opt/ky/Vela" "-M")",         // two parts
      R"("a" "b" "c" "d")",             // four parts
      R"("a" "b" c)",                   // a part without quotes
      R"("a" "b" "c)",                  // unclosed
      R"("a""b" "c")",                  // no blank between parts
      R"("a" "b" "c"x)",                // text after the closing quote
      R"("a" "b\n" "c")",               // a backslash before another letter
      R"("a" "b" "c\)",                 // a backslash at the very end
      "\"a\"\t\"b\" \"c\"",             // only blanks separate parts
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    Parts p{"x", "y", "z"};
    EXPECT_FALSE(ky::SplitConsoleCommand(text, p.Program, p.Arg1, p.Arg2));
    EXPECT_EQ(p.Program + p.Arg1 + p.Arg2, "");
  }
}

} // namespace
