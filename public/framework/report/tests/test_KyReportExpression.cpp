// Report expressions: a table of texts and what they print (or the error
// they give, naming the expression), variables printed as plain values.
#include "KyError.h"
#include "KyReportMemoText.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportTestSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

struct TExprFixture {
  TKyReportMemoryDataSet Data;
  TKyReportScope Scope;
  TKyReportEnv Env;
  TExprFixture() {
    Data.AddField("name", rftText);
    Data.AddField("amount", rftFloat);
    Data.AddField("count", rftInteger);
    Data.AddField("flag", rftBoolean);
    Data.AddField("text_amount", rftText);
    // Record 0's text_amount is text that holds a number ("-42.5"), so FormatFloat and number
    // display formats must accept numeric text. Record 1 has an empty text_amount and an amount of
    // 0.0.
    Data.AppendRecord({QStringLiteral("甲"), 1234567.891, 3, true, QStringLiteral("-42.5")});
    Data.AppendRecord({QStringLiteral("乙"), 0.0, 7, false, QString()});
    // Tricky's value contains brackets, field markers and doubled quotes, and PrintsValues expects
    // it printed verbatim. Variable values are therefore output as plain text, never parsed again
    // as expressions.
    Scope.Variables = {{"PubSerialNo", "SN'001"}, {"Tricky", "[Page] <Line#> '' ]"}, {"交易日期", "2024-03-05"}};
    Scope.DataSets = {{"DetailDataSet", &Data}};
    Env.Scope = &Scope;
    // Records {0} makes field references read the first record (甲).
    // DisplayFormatAppliesToNumbersAndNumericText switches to {1} to read the second record's
    // empty text.
    Env.Records = {0};
    Env.Page = 2;
    Env.TotalPages = 3;
    Env.Line = 5;
    // A fixed Now keeps FormatDateTime and [Now] deterministic: 2024-03-05 14:07:09.
    Env.Now = ky::ReportDateTimeNumber(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  }
  // Builds a fresh TKyReportMemoText on every call, so no case reuses another's compiled text.
  // Errors from either Compile or Evaluate propagate to the caller as exceptions.
  QString Print(const QString& aText, TKyDisplayFormat aFormat = {}) {
    TKyReportMemoText text;
    text.Compile(aText, Scope);
    return text.Evaluate(Env, aFormat);
  }
};

// Worked numbers: 1 + 2*3 - (4-1)/2 = 1 + 6 - 1.5 = 5.5, so "/" yields a fraction while "7 div 2"
// truncates to 3. "-7 mod 3" gives -1, taking the dividend's sign. Data set and field names match
// regardless of case.
TEST(ReportExpression, PrintsValues) {
  const struct {
    const char* Text;
    const char* Printed;
  } cases[] = {
      {"第 [Page] 页 / 共 [TotalPages] 页", "第 2 页 / 共 3 页"},
      {"[<Line#>] [Line#] [<Line#> mod 2] [7 div 2] [-7 mod 3]", "5 5 1 3 -1"},
      {"[FormatFloat(',0.00', <DetailDataSet.\"amount\">)]", "1,234,567.89"},
      {"[FormatFloat(',0.00', <DetailDataSet.text_amount>)]", "-42.50"},
      {"[<detaildataset.\"NAME\">]/[<DetailDataSet.\"count\"> * 2 + 1]/[<DetailDataSet.\"flag\">]", "甲/7/True"},
      {"打印时间: [FormatDateTime('yyyy-MM-dd HH:mm:ss', Now)]", "打印时间: 2024-03-05 14:07:09"},
      {"[PubSerialNo]|[<Tricky>]|[交易日期]", "SN'001|[Page] <Line#> '' ]|2024-03-05"},
      {"['It''s' + ' ' + 'a]b']", "It's a]b"},
      {"['第' + Page + '页']", "第2页"},
      {"[1 + 2 * 3 - (4 - 1) / 2]", "5.5"},
      {"[(1 < 2) and not (2 >= 3) or False] [3 <> 3] ['abc' < 'abd'] ['10' = 10]", "True False True True"},
      {"[IIf(<DetailDataSet.\"flag\">, '√', '')]", "√"},
      {"无表达式的文本", "无表达式的文本"},
  };
  TExprFixture f;
  for (const auto& c : cases) {
    // A throw is caught and recorded per case, so one broken expression does not hide the results
    // of the remaining cases.
    try {
      EXPECT_EQ(f.Print(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Printed)) << c.Text;
    } catch (const ky::Error& e) {
      ADD_FAILURE() << c.Text << ": " << e.what();
    }
  }
}

TEST(ReportExpression, DisplayFormatAppliesToNumbersAndNumericText) {
  TExprFixture f;
  const TKyDisplayFormat money{dkNumber, ",0.00"};
  EXPECT_EQ(f.Print("[<DetailDataSet.\"amount\">]", money), "1,234,567.89");
  EXPECT_EQ(f.Print("[<DetailDataSet.\"text_amount\">]", money), "-42.50");
  EXPECT_EQ(f.Print("[<DetailDataSet.\"name\">]", money), QStringLiteral("甲"));
  f.Env.Records = {1};
  EXPECT_EQ(f.Print("[<DetailDataSet.\"text_amount\">]", money), ""); // empty stays empty
  // In a date mask "mm" yields the month (03), not the minutes (07).
  EXPECT_EQ(f.Print("[Now]", {dkDateTime, "yyyymmdd"}), "20240305");
}

// Each expected message is only a fragment, checked by substring search. "[5 / (Page - 2)]"
// divides by zero only at evaluation time, because Page is 2 in the fixture.
TEST(ReportExpression, ErrorsNameTheExpression) {
  const struct {
    const char* Text;
    const char* Message; // a part of the message
  } cases[] = {
      {"[NoSuchVariable]", "表达式【NoSuchVariable】错误：变量【NoSuchVariable】不存在"},
      {"[<Other.\"x\">]", "数据集【Other】不存在"},
      {"[<DetailDataSet.\"nope\">]", "数据集【DetailDataSet】没有字段【nope】"},
      {"共 [TotalPages", "缺少“]”"},
      {"['unterminated]", "缺少“]”"},
      {"[1 +]", "表达式【1 +】错误"},
      {"[(1 + 2]", "缺少“)”"},
      {"[FormatFloat(',0.00')]", "函数 FormatFloat 需要 2 个参数"},
      {"[1 2]", "多余的内容"},
      {"[]", "表达式不完整"},
      {"[@]", "不能识别"},
      {"[1 div 0]", "表达式【1 div 0】计算出错：除数不能为零"},
      {"[5 / (Page - 2)]", "计算出错：除数不能为零"},
      {"[FormatFloat('0', <DetailDataSet.\"name\">)]", "计算出错：“甲”不是数字"},
      {"[1e400]", "格式错误"},
  };
  TExprFixture f;
  for (const auto& c : cases) {
    const std::string message = kytest::ErrorOf([&] { f.Print(QString::fromUtf8(c.Text)); }, c.Text);
    EXPECT_NE(message.find(c.Message), std::string::npos) << c.Text << " gave " << message;
  }
}

// Deep parentheses, 5000 unary minuses and 30000 chained additions must each end in ky::Error. A
// chain of 150 additions still evaluates: 1 + 150×1 = 151.
TEST(ReportExpression, DeepNestingIsRefusedNotACrash) {
  TExprFixture f;
  const QString deep = QStringLiteral("[") + QString(5000, QLatin1Char('(')) + QStringLiteral("1") +
                       QString(5000, QLatin1Char(')')) + QStringLiteral("]");
  EXPECT_THROW(f.Print(deep), ky::Error);
  EXPECT_THROW(f.Print(QStringLiteral("[") + QString(5000, QLatin1Char('-')) + QStringLiteral("1]")), ky::Error);
  EXPECT_THROW(f.Print(QStringLiteral("[1") + QStringLiteral("+1").repeated(30000) + QStringLiteral("]")), ky::Error);
  EXPECT_EQ(f.Print(QStringLiteral("[1") + QStringLiteral("+1").repeated(150) + QStringLiteral("]")), "151");
}

} // namespace
