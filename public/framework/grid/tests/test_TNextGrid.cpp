// TNextGrid and its loaders on the offscreen platform.
#include "KyDataGrid.h"
#include "KyGuiTestSupport.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "NextGrid.h"

#include "KyError.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A table with the field names aNames and the rows aRows.
TKyStrQuery Table(const std::vector<std::string>& aNames, const std::vector<std::vector<std::string>>& aRows) {
  // Builds the pipe-separated text the loader reads: every field name, then every value row by
  // row, each followed by '|'. For names {"A"} and rows {{"1"},{"2"}} the text is "A|1|2|", with 1
  // field and 2 rows.
  std::string text;
  for (const std::string& n : aNames) text += n + "|";
  for (const auto& row : aRows)
    for (const std::string& v : row) text += v + "|";
  TKyStrQuery q;
  q.LoadFromString(text, int(aNames.size()), int(aRows.size()));
  return q;
}

// A column bound to aField with the given class and format mask; its header caption repeats the
// column name.
TNxColumn Col(const char* aName, TNxColumnClass aClass, const char* aField, const char* aMask = "") {
  TNxColumn c;
  c.Name = aName;
  c.Class = aClass;
  c.FieldName = aField;
  c.FormatMask = aMask;
  c.Header.Caption = aName;
  return c;
}

class GridTest : public ::testing::Test {
protected:
  // Declared before Grid so it is initialized first, because the application object must exist
  // before any widget is constructed.
  QApplication* FApp = kytest::App(); // before the grid
  TNextGrid Grid;
};

// One column per case: the class and mask, whether an empty value blanks the cell, the raw field
// text, and the text the cell must show.
struct ClassCase {
  TNxColumnClass Class;
  const char* Mask;
  bool HideWhenEmpty;
  const char* Field;
  const char* Shown;
};

// One record through the query loader, one column per case; the field
// names are upper case and the columns ask for them in lower case.
TEST_F(GridTest, ColumnClassesConvertAndFormatTheirFields) {
  // Among the cases: non-numeric text shows as zero in the mask, and a zero with HideWhenEmpty
  // shows nothing. An empty mask keeps the number without grouping. An unreadable date (wrong
  // separators, or a day the month lacks) shows the same fallback unless HideWhenEmpty blanks it.
  // A time is also read from a full date-time text, while a too-short or out-of-range time shows
  // zero. A check box is True only for "true" or "1", and a list value is a zero-based index into
  // Items.
  const ClassCase cases[] = {
      {ccNumber, ",0.00", false, "1234567.891", "1,234,567.89"},
      {ccNumber, ",0.000%", false, "12.5%", "12.500%"},
      {ccNumber, "#,##0.00", false, "abc", "0.00"},
      {ccNumber, ",0.00", true, "0", ""},
      {ccNumber, "", false, "-1,234.5", "-1234.5"},
      {ccCalc, "0.0", false, "2.25", "2.3"},
      {ccDate, "yyyy-MM-dd", false, "20240305", "2024-03-05"},
      {ccDate, "yyyy-MM-dd", false, "2024-03-05", "2024-03-05"},
      {ccDate, "yyyy-MM-dd hh:nn:ss", false, "20240305131415", "2024-03-05 13:14:15"},
      {ccDate, "yyyy-MM-dd", false, "2024/3/5", "1899-12-30"},
      {ccDate, "yyyy-MM-dd", true, "2024/3/5", ""},
      {ccDate, "yyyy-MM-dd", false, "20240230", "1899-12-30"},
      {ccDate, "", false, "20240305", "2024-03-05"},
      {ccTime, "hh:nn:ss", false, "131415", "13:14:15"},
      {ccTime, "hh:nn:ss", false, "13:14:15", "13:14:15"},
      {ccTime, "hh:nn:ss", false, "20240305131415", "13:14:15"},
      {ccTime, "hh:nn:ss", false, "1314", "00:00:00"},
      {ccTime, "", false, "251415", "00:00:00"},
      {ccCheckBox, "", false, "true", "True"},
      {ccCheckBox, "", false, "1", "True"},
      {ccCheckBox, "", false, "0", "False"},
      {ccCheckBox, "", false, "yes", "False"},
      {ccIncrement, "", false, "42", "42"},
      {ccProgress, "", false, "x", "0"},
      {ccImage, "", false, "2", "2"},
      {ccRate, "", true, "0", ""},
      {ccList, "", false, "1", "乙"},
      {ccText, "", false, "plain", "plain"},
      {ccHtml, "", false, "<a href=\"http://bank/1\">详情</a>", "<a href=\"http://bank/1\">详情</a>"},
      {ccGuid, "", false, "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "6F9619FF-8B86-D011-B42D-00CF4FC964FF"},
      // A moment as the bank writes it (the flow records' operation time).
      {ccDate, "yyyy-MM-dd hh:nn:ss", false, "2024-03-05 13:14:15", "2024-03-05 13:14:15"},
      {ccDate, "yyyy-MM-dd hh:nn:ss", false, "2024-03-05 25:14:15", "1899-12-30 00:00:00"},
  };
  // The field names are FIELD0, FIELD1, ... while the columns ask for field0, field1, ..., so the
  // loader must match names regardless of case.
  std::vector<std::string> names, values;
  for (size_t i = 0; i < std::size(cases); ++i) {
    names.push_back("FIELD" + std::to_string(i));
    values.push_back(cases[i].Field);
    TNxColumn c = Col(("col" + std::to_string(i)).c_str(), cases[i].Class, ("field" + std::to_string(i)).c_str(),
                      cases[i].Mask);
    c.HideWhenEmpty = cases[i].HideWhenEmpty;
    // Every column gets the same Items; only the list case reads them.
    c.Items = {"甲", "乙"};
    Grid.AddColumn(c);
  }
  // A single record holding each case's raw text in its own field.
  TKyStrQuery q = Table(names, {values});
  std::string err;
  // The clear flag is true and the fourth argument false; a non-zero result leaves its reason in
  // err.
  ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, false, err), 0) << err;
  ASSERT_EQ(Grid.RowCount(), 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Grid.CellText(0, int(i)).toStdString(), cases[i].Shown) << "case " << i << " field " << cases[i].Field;
  // What the view shows is the same text (ticks and links aside).
  EXPECT_EQ(Grid.model()->index(0, 0).data().toString(), "1,234,567.89");
  // Column 18 is the "true" check-box case, which the model reports as a checked state.
  EXPECT_EQ(Grid.model()->index(0, 18).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // Column 28 is the HTML case: the model's display text is the anchor's text without the markup.
  EXPECT_EQ(Grid.model()->index(0, 28).data().toString(), "详情");
}

// A cell's text read back by SetCellText gives the same cell: what the
// form data keeps of a grid.
TEST_F(GridTest, CellTextReadsBackByClass) {
  // Round trip: texts written into row 0 are read back and written into row 1, and both rows must
  // give the same text and the same numeric value.
  Grid.AddColumn(Col("colAmt", ccNumber, "AMT", ",0.00"));
  Grid.AddColumn(Col("colDate", ccDate, "D", "yyyy-MM-dd"));
  Grid.AddColumn(Col("colTime", ccTime, "T", "hh:nn:ss"));
  Grid.AddColumn(Col("colFlag", ccCheckBox, "F"));
  TNxColumn list = Col("colList", ccList, "L");
  list.Items = {"甲", "乙", "丙"};
  Grid.AddColumn(list);
  // Two rows, so row index 5 below is out of range.
  Grid.AddRow(2);
  const QStringList texts = {"1,234.50", "2024-03-05", "13:14:15", "True", "丙"};
  for (int c = 0; c < texts.size(); ++c) Grid.SetCellText(0, c, texts[c]);
  for (int c = 0; c < texts.size(); ++c) {
    Grid.SetCellText(1, c, Grid.CellText(0, c));
    EXPECT_EQ(Grid.CellText(1, c), texts[c]);
    EXPECT_EQ(Grid.CellValue(1, c), Grid.CellValue(0, c));
  }
  // The grouped text "1,234.50" is stored as the number 1234.5.
  EXPECT_DOUBLE_EQ(Grid.CellValue(0, 0), 1234.5);
  // Writing to a row that does not exist throws rather than growing the grid.
  EXPECT_THROW(Grid.SetCellText(5, 0, "1"), ky::Error);
}

class CodeTextTest : public GridTest {
protected:
  // Swaps the global code table for a small one holding two code types; TearDown puts the saved
  // pointer back so later tests see the global unchanged.
  void SetUp() override {
    FSaved = gKyPubCodeQuery;
    FCodes = Table({"DICTTYPE", "SERINO", "VALUE"},
                   {{"12", "01", "人民币"}, {"12", "14", "美元"}, {"13", "01", "已提交"}});
    gKyPubCodeQuery = &FCodes;
  }
  void TearDown() override { gKyPubCodeQuery = FSaved; }
  TKyStrQuery FCodes;
  TKyStrQuery* FSaved = nullptr;
};

TEST_F(CodeTextTest, FieldKeyValueShowsTheCodesText) {
  TNxColumn cur = Col("colCur", ccText, "CUR");
  // The code type with surrounding spaces still matches type 12, so the key is trimmed before the
  // lookup.
  cur.FieldKeyValue = " 12 ";
  Grid.AddColumn(cur);
  Grid.AddColumn(Col("colCode", ccText, "CUR")); // the same field, without code texts
  TKyStrQuery q = Table({"CUR"}, {{"01"}, {"14"}, {"99"}, {"01"}});
  std::string err;
  ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, false, err), 0) << err;
  const char* shown[] = {"人民币", "美元", "99", "人民币"}; // an unknown code shows itself
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Grid.CellText(r, 0).toStdString(), shown[r]);
    // The second column is bound to the same field with no code type, so it shows the query's raw
    // value for that record.
    EXPECT_EQ(Grid.CellText(r, 1).toStdString(), q.GetFieldValue(1, r + 1));
  }
}

TEST_F(GridTest, LoadingAppendsOrClearsFirstAndSelectsTheFirstRow) {
  Grid.AddColumn(Col("colName", ccText, "NAME"));
  Grid.AddColumn(Col("colNone", ccText, "MISSING")); // no such field: stays empty
  TKyStrQuery three = Table({"NAME"}, {{"a"}, {"b"}, {"c"}});
  TKyStrQuery two = Table({"NAME"}, {{"d"}, {"e"}});
  std::string err;
  // The clear flag is true, then false: the second load appends its two rows after the first
  // three, giving five.
  ASSERT_EQ(KyDataQueryToDataGrid(&three, &Grid, true, false, err), 0);
  ASSERT_EQ(KyDataQueryToDataGrid(&two, &Grid, false, false, err), 0);
  ASSERT_EQ(Grid.RowCount(), 5);
  EXPECT_EQ(Grid.CellText(3, 0), "d");
  EXPECT_EQ(Grid.CellText(4, 1), "");
  // Through the envelope's interface: the grid option clears first.
  IKyDataGrid& asGrid = Grid;
  // LoadFromQuery with true clears the five rows first, leaving the two of this query with the
  // first row selected.
  ASSERT_EQ(asGrid.LoadFromQuery(two, true, err), 0);
  ASSERT_EQ(Grid.RowCount(), 2);
  EXPECT_EQ(Grid.CellText(0, 0), "d");
  EXPECT_EQ(Grid.selectionModel()->selectedRows().value(0).row(), 0);

  // From text: one field and three rows are appended to the two present, giving five again.
  ASSERT_EQ(KyStringToDataGrid("NAME|x|y|z|", 1, 3, &Grid, false, false, false, err), 0) << err;
  EXPECT_EQ(Grid.RowCount(), 5);
  EXPECT_EQ(Grid.CellText(4, 0), "z");

  // A null query fails with -1 and a message.
  EXPECT_EQ(KyDataQueryToDataGrid(nullptr, &Grid, true, false, err), -1);
  EXPECT_EQ(err, "数据容器对象无效！");
  // The text claims five rows but holds two values, so the load fails. rfind at position 0 checks
  // that err starts with the loader's prefix.
  EXPECT_EQ(KyStringToDataGrid("NAME|x|y|", 1, 5, &Grid, true, false, false, err), -1);
  EXPECT_EQ(err.rfind("加载表格数据出错，错误原因：", 0), 0u) << err;
  EXPECT_EQ(Grid.RowCount(), 5); // a text that does not load leaves the grid alone
}

// Counts the progress window's updates; fails at update aFailAt.
struct CountingProgress : IKyProgress {
  int Updates = 0, Steps = 0, FailAt = 0;
  std::string Last;
  int Update(const std::string& aMessage, bool&, std::string& aErrMsg, int aStep) override {
    ++Updates;
    Steps += aStep;
    Last = aMessage;
    // The failing call returns -1 with a reason, which the loader appends to its own error text.
    if (Updates == FailAt) {
      aErrMsg = "窗口已关闭";
      return -1;
    }
    return 0;
  }
};

TEST_F(GridTest, ProgressIsThrottledAboveAThousandRecords) {
  Grid.AddColumn(Col("colNo", ccIncrement, "NO"));
  // Up to 1000 records, every record updates the window. 2505 records give only 252 updates, yet
  // the steps still add up to the record count, so each update carries the number of records it
  // covers.
  for (const auto& [records, updates] : {std::pair{1000, 1000}, std::pair{2505, 252}}) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= records; ++i) rows.push_back({std::to_string(i)});
    TKyStrQuery q = Table({"NO"}, rows);
    CountingProgress progress;
    std::string err;
    // The fourth argument is true and a progress object is passed; the last message shows the
    // loaded count and the total.
    ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, true, err, &progress), 0) << err;
    EXPECT_EQ(progress.Updates, updates) << records;
    EXPECT_EQ(progress.Steps, records);
    EXPECT_EQ(progress.Last, "正在加载交易数据(" + std::to_string(records) + "/" + std::to_string(records) + "), 请稍候...");
  }
  // A failed update stops the load and keeps the rows added before it.
  TKyStrQuery q = Table({"NO"}, {{"1"}, {"2"}, {"3"}});
  CountingProgress failing;
  // The third update fails: the load returns -1 and keeps the two rows added before it.
  failing.FailAt = 3;
  std::string err;
  EXPECT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, true, err, &failing), -1);
  EXPECT_EQ(err, "加载表格数据出错，错误原因：更新系统等待窗口出错！错误原因：窗口已关闭");
  EXPECT_EQ(Grid.RowCount(), 2);
}

TEST_F(GridTest, FooterAggregatesTheVisibleRows) {
  TNxColumn amt = Col("colAmt", ccNumber, "AMT", ",0.00");
  Grid.AddColumn(amt);
  Grid.AddColumn(Col("colName", ccText, "NAME"));
  TKyStrQuery q = Table({"AMT", "NAME"}, {{"10", "a"}, {"20.5", "b"}, {"-3", "a"}, {"100", "c"}});
  std::string err;
  ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, false, err), 0);
  // Hides the row of 100, leaving 10, 20.5 and -3 for the footer.
  Grid.SetRowVisible(3, false);
  EXPECT_TRUE(Grid.isRowHidden(3));
  EXPECT_FALSE(Grid.RowVisible(3));
  // Over the three visible amounts: sum 27.5, average 27.5/3, count 3, minimum -3, maximum 20.5
  // and three distinct values. No formula and a custom one both give 0.
  const std::pair<TNxFormulaKind, double> kinds[] = {{fkSum, 27.5},     {fkAverage, 27.5 / 3}, {fkCount, 3},
                                                     {fkMinimum, -3},   {fkMaximum, 20.5},     {fkDistinct, 3},
                                                     {fkNone, 0},       {fkCustom, 0}};
  for (const auto& [kind, value] : kinds) {
    amt.Footer.FormulaKind = kind;
    Grid.SetColumn(0, amt);
    EXPECT_DOUBLE_EQ(Grid.FooterValue(0), value) << kind;
  }
  // The footer text is the prefix, the value in the mask, then the suffix, so 27.5 becomes the
  // text checked below.
  amt.Footer = {"合计", "合计: ", "元", 1, ",0.00", fkSum};
  Grid.SetColumn(0, amt);
  EXPECT_EQ(Grid.FooterText(0), "合计: 27.50元");
  TNxColumn name = Grid.Column(1);
  name.Footer.Caption = "笔数";
  Grid.SetColumn(1, name);
  EXPECT_EQ(Grid.FooterText(1), "笔数"); // no formula: the caption
  name.Footer.FormulaKind = fkDistinct;
  // Distinct over the visible names counts a, b, a as two.
  Grid.SetColumn(1, name);
  EXPECT_EQ(Grid.FooterText(1), "2");   // "a", "b"
  // A reload keeps the hidden row hidden only while it exists.
  ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, false, false, err), 0);
  EXPECT_TRUE(Grid.isRowHidden(3));
  EXPECT_FALSE(Grid.isRowHidden(7));
  // The append adds the four records again as rows 4 to 7, all shown: 27.5 plus 10 + 20.5 - 3 +
  // 100 = 127.5.
  EXPECT_DOUBLE_EQ(Grid.FooterValue(0), 27.5 + 127.5);
}

TEST_F(GridTest, ColumnLayoutAndAlwaysHide) {
  for (const char* name : {"colA", "colB", "colC", "colD"}) Grid.AddColumn(Col(name, ccText, name));
  TNxColumn d = Grid.Column(3);
  // Position 0 moves column 3 to the front of the header, and column 0 shifts to position 1.
  d.Position = 0;
  d.Width = 123;
  Grid.SetColumn(3, d);
  EXPECT_EQ(Grid.horizontalHeader()->visualIndex(3), 0);
  EXPECT_EQ(Grid.Column(3).Position, 0);
  EXPECT_EQ(Grid.Column(0).Position, 1);
  EXPECT_EQ(Grid.columnWidth(3), 123);

  TNxColumn b = Grid.Column(1);
  b.AlwaysHide = true;
  b.Visible = true;
  Grid.SetColumn(1, b);
  EXPECT_TRUE(Grid.isColumnHidden(1)); // whatever Visible says
  TNxColumn c = Grid.Column(2);
  c.Visible = false;
  Grid.SetColumn(2, c);
  EXPECT_TRUE(Grid.isColumnHidden(2));
  // A bulk load keeps both hidden.
  TKyStrQuery q = Table({"colA"}, {{"1"}});
  std::string err;
  ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, false, err), 0);
  EXPECT_TRUE(Grid.isColumnHidden(1));
  EXPECT_TRUE(Grid.isColumnHidden(2));
  EXPECT_FALSE(Grid.isColumnHidden(0));
  // ColumnIndex finds a column by name and gives -1 for an unknown one; Column throws for an index
  // past the four columns.
  EXPECT_EQ(Grid.ColumnIndex("colC"), 2);
  EXPECT_EQ(Grid.ColumnIndex("colX"), -1);
  EXPECT_THROW(Grid.Column(9), ky::Error);
}

TEST_F(GridTest, ClickOnAnHtmlCellReportsItsLink) {
  Grid.AddColumn(Col("colName", ccText, "NAME"));
  Grid.AddColumn(Col("colLink", ccHtml, "LINK"));
  // The first link cell holds an anchor; the second holds plain text with no anchor.
  TKyStrQuery q = Table({"NAME", "LINK"}, {{"a", "<a href='http://bank/detail?id=1'>详情</a>"}, {"b", "查看"}});
  std::string err;
  ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, false, err), 0);
  Grid.SetShowFooter(true);
  Grid.resize(400, 200);
  Grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
  QSignalSpy spy(&Grid, &TNextGrid::HtmlLinkClicked);
  // Clicks the centre of the cell's rectangle in the viewport.
  auto click = [&](int aRow, int aCol) {
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.visualRect(Grid.model()->index(aRow, aCol)).center());
  };
  click(0, 0); // not a link column
  EXPECT_EQ(spy.count(), 0);
  click(0, 1);
  click(1, 1);
  ASSERT_EQ(spy.count(), 2);
  // Each signal carries the row, the column and the link. The link is the anchor's href, or the
  // cell's own text when the cell has no anchor.
  EXPECT_EQ(spy[0][0].toInt(), 0);
  EXPECT_EQ(spy[0][1].toInt(), 1);
  EXPECT_EQ(spy[0][2].toString(), "http://bank/detail?id=1");
  EXPECT_EQ(spy[1][2].toString(), "查看");
}

// With the footer shown the last row can still be scrolled above it.
TEST_F(GridTest, FooterLeavesTheLastRowReachable) {
  Grid.AddColumn(Col("colNo", ccIncrement, "NO"));
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 50; ++i) rows.push_back({std::to_string(i)});
  TKyStrQuery q = Table({"NO"}, rows);
  std::string err;
  ASSERT_EQ(KyDataQueryToDataGrid(&q, &Grid, true, false, err), 0);
  Grid.SetShowFooter(true);
  Grid.resize(300, 250);
  Grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
  // Scrolls to the end, then checks two things. The viewport must stop more than 10 pixels short
  // of the frame's inner bottom. Row 49, the last, must lie wholly inside the viewport.
  Grid.verticalScrollBar()->setValue(Grid.verticalScrollBar()->maximum());
  const QRect last = Grid.visualRect(Grid.model()->index(49, 0));
  EXPECT_LT(Grid.viewport()->geometry().bottom(), Grid.contentsRect().bottom() - 10); // the footer is below it
  EXPECT_LE(last.bottom(), Grid.viewport()->height());
  EXPECT_GT(last.top(), 0);
}

} // namespace
