// The grid's exports read back by independent readers (openpyxl for the
// sheet, Python's csv module for delimited text) and by the table's own
// imports; cancelled and failed exports; the data-file loader.
#include "KyGridExport.h"

#include "KyEncoding.h"
#include "KyGuiTestSupport.h"
#include "KyStrQuery.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TNxColumn Col(const char* aName, TNxColumnClass aClass, const char* aCaption, const char* aMask = "") {
  TNxColumn c;
  c.Name = aName;
  c.Class = aClass;
  c.FieldName = aName;
  c.FormatMask = aMask;
  c.Header.Caption = QString::fromUtf8(aCaption);
  return c;
}

std::string ReadFile(const std::string& aName) {
  std::ifstream in(aName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& aName, const std::string& aBytes) {
  std::ofstream(aName, std::ios::binary) << aBytes;
}

// The JSON the reader script prints for aFile.
QJsonObject ReadBack(const std::string& aKind, const std::string& aFile, const std::string& aSeparator = "") {
  const std::string cmd = std::string(KY_OPENPYXL_PYTHON) + " " + KY_TEST_DATA + "/export_read.py " + aKind + " '" +
                          aFile + "' '" + aSeparator + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << cmd;
  }
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// Cancels at update aCancelAt.
struct CancellingProgress : IKyProgress {
  int Updates = 0, CancelAt = 0;
  int Update(const std::string&, bool& aCancel, std::string&, int) override {
    aCancel = ++Updates == CancelAt;
    return 0;
  }
};

// A grid with every kind of exported column, one hidden column, one HTML
// column, a hidden row and a footer:
//   名称,简称 | 金额 (",0.00", sum in the footer) | 日期 (blank when empty) | 标志 | 公式
class ExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    Grid.AddColumn(Col("colName", ccText, "名称,简称"));
    TNxColumn amount = Col("colAmount", ccNumber, "金额", ",0.00");
    amount.Header.Alignment = 1;
    amount.Alignment = 1;
    amount.Width = 120;
    amount.Footer.FormulaKind = fkSum;
    amount.Footer.FormatMask = ",0.00";
    Grid.AddColumn(amount);
    TNxColumn date = Col("colDate", ccDate, "日期", "yyyy-MM-dd");
    date.HideWhenEmpty = true;
    Grid.AddColumn(date);
    Grid.AddColumn(Col("colFlag", ccCheckBox, "标志"));
    Grid.AddColumn(Col("colFormula", ccText, "公式"));
    TNxColumn hidden = Col("colHidden", ccText, "隐藏");
    hidden.Visible = false;
    Grid.AddColumn(hidden);
    Grid.AddColumn(Col("colLink", ccHtml, "链接"));
    TNxColumn first = Grid.Column(0);
    first.Footer.Caption = "合计";
    Grid.SetColumn(0, first);
    Grid.SetShowFooter(true);
    AddRow({"甲,乙", "1234567.891", "20240305", "1", "=1+2", "x", "<a href='l'>l</a>"});
    AddRow({"隐藏行", "5", "20240101", "0", "", "x", ""});
    Grid.SetRowVisible(1, false);
    AddRow({"丙", "-0.5", "", "0", "@SUM(A1)", "x", ""});
  }
  void AddRow(const std::vector<std::string>& aFields) {
    const int r = Grid.AddRow();
    for (int c = 0; c < int(aFields.size()); ++c) Grid.SetCellFromField(r, c, aFields[size_t(c)]);
  }
  std::string Path(const std::string& aName) const { return (fs::path(Dir.path().toStdString()) / aName).string(); }
  int Export(const std::string& aName, const std::string& aExclude = "", IKyProgress* aProgress = nullptr) {
    return KyExportDataGridToFile(&Grid, ErrMsg, ErrDetail, "", aExclude, aProgress != nullptr, false, nullptr,
                                  Path(aName), aProgress);
  }
  // Files in the directory other than aKeep: no temporary file may be left.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir.path().toStdString())) names.push_back(e.path().filename());
    return names;
  }

  QApplication* FApp = kytest::App();
  TNextGrid Grid;
  QTemporaryDir Dir;
  std::string ErrMsg, ErrDetail;
};

TEST_F(ExportTest, SpreadsheetReadsBackWithTypesFormatsAndFooter) {
  ASSERT_EQ(Export("report.xls"), 0) << ErrMsg << ErrDetail;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"report.xlsx"}); // ".xls" is written as ".xlsx"

  const QJsonObject sheet = ReadBack("xlsx", Path("report.xlsx"));
  const QJsonArray rows = sheet["rows"].toArray();
  ASSERT_EQ(rows.size(), 4); // header, two visible rows, footer
  auto cell = [&](int r, int c) { return rows[r].toArray()[c].toArray(); };
  // Headers: strings in the text format, aligned as the headers.
  const char* captions[] = {"名称,简称", "金额", "日期", "标志", "公式"};
  ASSERT_EQ(rows[0].toArray().size(), 5); // no hidden or HTML column
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(cell(0, c)[0].toString(), "s");
    EXPECT_EQ(cell(0, c)[1].toString(), QString::fromUtf8(captions[c]));
    EXPECT_EQ(cell(0, c)[2].toString(), "@");
  }
  EXPECT_EQ(cell(0, 1)[3].toString(), "right");
  // Numbers stay numbers with the mask in the sheet's form; texts stay texts.
  EXPECT_EQ(cell(1, 0)[1].toString(), "甲,乙");
  EXPECT_EQ(cell(1, 1)[0].toString(), "n");
  EXPECT_DOUBLE_EQ(cell(1, 1)[1].toDouble(), 1234567.891);
  EXPECT_EQ(cell(1, 1)[2].toString(), "#,##0.00");
  EXPECT_EQ(cell(1, 2)[1].toString(), "2024-03-05");
  EXPECT_EQ(cell(1, 3)[1].toString(), "√");
  EXPECT_EQ(cell(1, 4)[0].toString(), "s"); // "=1+2" is no formula
  EXPECT_EQ(cell(1, 4)[1].toString(), "=1+2");
  EXPECT_EQ(cell(2, 0)[1].toString(), "丙"); // the hidden row is left out
  EXPECT_DOUBLE_EQ(cell(2, 1)[1].toDouble(), -0.5);
  EXPECT_TRUE(cell(2, 2)[1].isNull()); // blank date of a HideWhenEmpty column
  EXPECT_TRUE(cell(2, 3)[1].isNull());
  EXPECT_EQ(cell(2, 4)[1].toString(), "@SUM(A1)");
  // Footer: the caption, and the sum of the visible rows as a number.
  EXPECT_EQ(cell(3, 0)[1].toString(), "合计");
  EXPECT_EQ(cell(3, 1)[0].toString(), "n");
  EXPECT_DOUBLE_EQ(cell(3, 1)[1].toDouble(), 1234567.391);
  EXPECT_EQ(cell(3, 1)[2].toString(), "#,##0.00");
  // A sixth of the pixel width (openpyxl reports the stored width).
  EXPECT_NEAR(sheet["widths"].toObject()["B"].toDouble(), 20.0, 1.0);

  // The system's own spreadsheet import reads the rows back.
  TKyStrQuery q;
  bool cancelled = false;
  ASSERT_EQ(KyLoadDataFileToDataQuery(Path("report.xlsx"), "NAME|AMOUNT|DATE|FLAG|FORMULA", 5, 0, 1, &q, cancelled,
                                      ErrMsg, false, false, false, nullptr),
            0)
      << ErrMsg;
  ASSERT_GE(q.RecordCount(), 2);
  EXPECT_EQ(q.GetFieldValue("NAME", 1), "甲,乙");
  EXPECT_EQ(q.GetFieldValue("FORMULA", 2), "@SUM(A1)");
}

// Delimited text: header captions, rows, footer; items holding the
// separator, a quote or a line break are quoted with inner quotes doubled.
TEST_F(ExportTest, DelimitedTextReadsBackByPythonsCsvAndTheTablesImport) {
  Grid.SetCellText(0, 4, QString::fromUtf8("说 \"好\"\r\n第二行"));
  struct Case {
    const char* File;
    const char* Separator;
    const char* HeaderLine;
  };
  for (const Case& c : {Case{"a.csv", ",", "\"名称,简称\",金额,日期,标志,公式\r\n"},
                        Case{"a.txt", "\t", "名称,简称\t金额\t日期\t标志\t公式\r\n"},
                        Case{"a.dat", "|", "名称,简称|金额|日期|标志|公式|\r\n"}}) {
    ASSERT_EQ(Export(c.File), 0) << ErrMsg << ErrDetail;
    const std::string bytes = ReadFile(Path(c.File));
    EXPECT_EQ(bytes.substr(0, bytes.find('\n') + 1), ky::ToGB18030(c.HeaderLine)) << c.File;
    const QJsonArray rows = ReadBack("csv", Path(c.File), c.Separator)["rows"].toArray();
    ASSERT_EQ(rows.size(), 4) << c.File;
    const QStringList first = rows[1].toVariant().toStringList();
    const bool pipe = std::string(c.Separator) == "|";
    EXPECT_EQ(first.mid(0, 5), (QStringList{"甲,乙", "1,234,567.89", "2024-03-05", "√", "说 \"好\"\r\n第二行"}))
        << c.File;
    EXPECT_EQ(first.size(), pipe ? 6 : 5) << c.File; // "|" keeps the final separator
    EXPECT_EQ(rows[3].toVariant().toStringList().mid(0, 2), (QStringList{"合计", "1,234,567.39"})) << c.File;
  }

  // Without line breaks, the comma import reads the same values back.
  Grid.SetCellText(0, 4, QString::fromUtf8("说 \"好\""));
  ASSERT_EQ(Export("b.csv"), 0) << ErrMsg << ErrDetail;
  TKyStrQuery q;
  bool cancelled = false;
  ASSERT_EQ(KyLoadDataFileToDataQuery(Path("b.csv"), "NAME|AMOUNT|DATE|FLAG|FORMULA", 5, 3, 0, &q, cancelled,
                                      ErrMsg, false, false, false, nullptr),
            0)
      << ErrMsg;
  ASSERT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.GetFieldValue("NAME", 1), "甲,乙");
  EXPECT_EQ(q.GetFieldValue("FORMULA", 1), "说 \"好\"");
  EXPECT_EQ(q.GetFieldValue("AMOUNT", 1), "1,234,567.89");
  EXPECT_EQ(q.GetFieldValue("DATE", 2), "");
  EXPECT_EQ(q.GetFieldValue("AMOUNT", 3), "1,234,567.39");

  // The "|" form keeps a lone quote as it is, so the table's own file form
  // reads the value back unchanged (names from the header line).
  ASSERT_EQ(Export("b.dat"), 0) << ErrMsg << ErrDetail;
  ASSERT_EQ(KyLoadDataFileToDataQuery(Path("b.dat"), "", 0, 0, 0, &q, cancelled, ErrMsg, false, false, false, nullptr),
            0)
      << ErrMsg;
  ASSERT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.GetFieldName(1), "名称,简称");
  EXPECT_EQ(q.GetFieldValue("公式", 1), "说 \"好\"");
  EXPECT_EQ(q.GetFieldValue("金额", 2), "-0.50");
}

TEST_F(ExportTest, XmlCarriesColumnsRowsAndFooter) {
  // Through the shared progress window, opened and closed again.
  ASSERT_EQ(KyExportDataGridToFile(&Grid, ErrMsg, ErrDetail, "", "", true, false, nullptr, Path("grid.xml")), 0)
      << ErrMsg << ErrDetail;
  TKyXMLDoc doc;
  ASSERT_EQ(doc.LoadFromFile(Path("grid.xml")), 0);
  const TKyXMLNode root = doc.GetRootNode();
  EXPECT_STREQ(root.name(), "GridData");
  EXPECT_STREQ(root.child("Columns").child("Column").attribute("Caption").value(), "名称,简称");
  std::vector<std::string> amounts;
  for (TKyXMLNode row : root.child("Rows").children("Row")) amounts.push_back(row.attribute("colAmount").value());
  EXPECT_EQ(amounts, (std::vector<std::string>{"1,234,567.89", "-0.50"}));
  EXPECT_FALSE(root.child("Rows").child("Row").attribute("colHidden"));
  EXPECT_STREQ(root.child("Footer").attribute("colName").value(), "合计");
}

// The exclusions name columns exactly; the column at each display position
// is the one tested, whatever its index.
TEST_F(ExportTest, ExcludedColumnsAreTheOnesNamedAtTheirDisplayPosition) {
  TNxColumn flag = Grid.Column(3);
  flag.Position = 0;
  Grid.SetColumn(3, flag); // 标志 first: positions and indices now differ
  ASSERT_EQ(Export("x.csv", "colDate|colA , colName"), 0) << ErrMsg << ErrDetail;
  const QJsonArray rows = ReadBack("csv", Path("x.csv"), ",")["rows"].toArray();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows[0].toVariant().toStringList(), (QStringList{"标志", "金额", "公式"}));
}

// An export that is cancelled or fails leaves the old file as it was and
// no temporary file behind.
TEST_F(ExportTest, CancelledOrFailedExportKeepsTheOldFile) {
  for (const char* name : {"old.csv", "old.xlsx", "old.xml"}) {
    WriteFile(Path(name), "old contents");
    CancellingProgress progress;
    progress.CancelAt = 2;
    EXPECT_EQ(Export(name, "", &progress), 0) << name;
    EXPECT_TRUE(ErrMsg.empty()) << name;
    EXPECT_EQ(ReadFile(Path(name)), "old contents") << name;
  }
  // A text longer than a sheet's cell takes fails the spreadsheet export.
  Grid.SetCellText(0, 0, QString(40000, QChar('x')));
  EXPECT_EQ(Export("old.xlsx"), -1);
  EXPECT_EQ(ErrMsg, "导出表格数据到文件出错！");
  EXPECT_FALSE(ErrDetail.empty());
  EXPECT_EQ(ReadFile(Path("old.xlsx")), "old contents");
  // A directory that does not exist.
  EXPECT_EQ(Export("missing/new.csv"), -1);
  EXPECT_EQ(ErrMsg, "导出表格数据到文件出错！");
  std::vector<std::string> left = Leftovers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"old.csv", "old.xlsx", "old.xml"}));
}

// The save dialog: the name typed without an extension takes the chosen
// filter's; cancelling it is no error and writes nothing.
TEST_F(ExportTest, SaveDialogNameTakesTheChosenFiltersExtension) {
  kytest::OnNextModalOf("QFileDialog", [this](QWidget* w) {
    auto* dialog = static_cast<QFileDialog*>(w);
    dialog->selectNameFilter(QString::fromUtf8("CSV文件(逗号分隔)(*.csv)"));
    dialog->selectFile(QString::fromStdString(Path("report")));
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept checks the name and overwriting
  });
  ASSERT_EQ(KyExportDataGridToFile(&Grid, ErrMsg, ErrDetail, "", "", false, false, nullptr), 0)
      << ErrMsg << ErrDetail;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"report.csv"});
  const std::string header = ky::ToGB18030("\"名称,简称\",");
  EXPECT_EQ(ReadFile(Path("report.csv")).substr(0, header.size()), header);

  kytest::OnNextModalOf("QFileDialog", [](QWidget* w) { static_cast<QFileDialog*>(w)->reject(); });
  EXPECT_EQ(KyExportDataGridToFile(&Grid, ErrMsg, ErrDetail, "", "", false, false, nullptr), 0);
  EXPECT_TRUE(ErrMsg.empty());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"report.csv"});
}

TEST(ExportFileName, FollowsTheChosenFilter) {
  struct Case {
    const char* Typed;
    const char* Filter;
    const char* Written;
  };
  for (const Case& c : {Case{"report", ".csv", "report.csv"}, Case{"report.xls", ".xlsx", "report.xlsx"},
                        Case{"report.XLS", "", "report.XLSx"}, Case{"report.txt", ".csv", "report.txt.csv"},
                        Case{"report.CSV", ".csv", "report.CSV"}, Case{"report.xml", "", "report.xml"}})
    EXPECT_EQ(KyExportFileName(c.Typed, c.Filter), c.Written) << c.Typed << " " << c.Filter;
}

TEST(DataFileLoad, BadInputIsRefusedAndTheTableKept) {
  QApplication* app = kytest::App();
  (void)app;
  QTemporaryDir dir;
  const std::string csv = dir.path().toStdString() + "/bad.csv";
  WriteFile(csv, "a,b\r\n1,2,3\r\n");
  TKyStrQuery q;
  q.LoadFromString("X|1|", 1, 1);
  bool cancelled = false;
  std::string err;
  EXPECT_EQ(KyLoadDataFileToDataQuery(csv, "A|B", 2, 1, 0, nullptr, cancelled, err, false, false, false, nullptr), -1);
  EXPECT_EQ(err, "数据容器对象无效！");
  EXPECT_EQ(KyLoadDataFileToDataQuery(csv, "A|B", 2, 1, 0, &q, cancelled, err, false, false, false, nullptr), -1);
  EXPECT_NE(err.find("字段数不正确"), std::string::npos) << err;
  const std::string missing = dir.path().toStdString() + "/missing.dat";
  EXPECT_EQ(KyLoadDataFileToDataQuery(missing, "", 0, 0, 0, &q, cancelled, err, false, false, false, nullptr), -1);
  EXPECT_EQ(err, "加载文件数据出错，文件名: " + missing);
  EXPECT_EQ(q.GetFieldValue("X", 1), "1"); // the table as it was
}

} // namespace
