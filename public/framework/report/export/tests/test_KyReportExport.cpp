// A prepared report of three pages exported to every format of the preview
// and read back by independent readers; cancelled and failed exports leave
// the files they would replace as they were.
#include "KyReportExport.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyGuiTestSupport.h"
#include "KyReportEngine.h"
#include "KyReportMemoryDataSet.h"
#include "../../tests/KyReportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gif_lib.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The awkward texts: markup, the CSV separator and quotes, a line break.
const QString kMarkup = QStringLiteral("<b>&");
const QString kQuoted = QStringLiteral("甲;乙\"丙");

// An A5-high list: page header, title (first page), column captions, one row
// per record, the page number of the total in the page footer.
TKyReport ListReport() {
  TKyReport r;
  // A short page, so the 40 records fill exactly three pages; EveryFormatReadsBack asserts three
  // pages, and the footer texts "第 p 页 / 共 3 页" that ExpectListRows looks for depend on it.
  r.Page.PaperHeight = 148;
  // Header, title and footer memos take the full printable width, so they run from margin to
  // margin.
  const double width = r.PrintableRect().width();
  TKyReportBand& header = r.Band(bkPageHeader);
  header.Height = 24;
  header.AddMemo(QRectF(0, 0, width, 20), QStringLiteral("测试银行股份有限公司")).HAlign = haRight;
  TKyReportMemo& title = r.Band(bkReportTitle).AddMemo(QRectF(0, 0, width, 30), QStringLiteral("客户历史成交信息表"));
  title.HAlign = haCenter;
  title.Font = {QStringLiteral("隶书"), 16, true};
  r.Band(bkReportTitle).Height = 40;
  const char* captions[] = {"序号", "账户", "金额"};
  // Three framed columns, each 200 pixels wide, at x = 0, 200 and 400. The detail data below uses
  // the same edges, so each record's texts fall into one table row in caption order.
  for (int i = 0; i < 3; ++i)
    r.Band(bkDetailHeader).AddMemo(QRectF(i * 200, 0, 200, 20), QString::fromUtf8(captions[i])).SetFrame(true);
  TKyReportBand& data = r.Band(bkDetailData);
  data.DataSet = QStringLiteral("DetailDataSet");
  // The line number, then the two dataset fields. The fields are quoted inside the angle brackets,
  // as the expressions name them.
  const char* cells[] = {"[<Line#>]", "[<DetailDataSet.\"account\">]", "[<DetailDataSet.\"amount\">]"};
  for (int i = 0; i < 3; ++i) data.AddMemo(QRectF(i * 200, 0, 200, 20), QString::fromUtf8(cells[i])).SetFrame(true);
  // The amount memo is the last object, because the loop above appended the three memos in order;
  // std::get throws if that object is not a memo.
  TKyReportMemo& amount = std::get<TKyReportMemo>(data.Objects.back());
  // With ",0.00", record 1's 1000.5 prints as "1,000.50" and record 40's 40020 prints as
  // "40,020.00"; ExpectListRows looks for both texts.
  amount.DisplayFormat = {dkNumber, QStringLiteral(",0.00")};
  amount.HAlign = haRight;
  r.Band(bkPageFooter).AddMemo(QRectF(0, 0, width, 20), QStringLiteral("第 [Page] 页 / 共 [TotalPages] 页")).HAlign =
      haRight;
  return r;
}

// 40 records: 账户1..账户40, amounts i × 1000.5; record 2 holds the markup,
// record 3 the separator and quotes.
TKyPreparedReport ListPrepared() {
  const TKyReport report = ListReport();
  TKyReportMemoryDataSet data;
  data.AddField("account", rftText);
  data.AddField("amount", rftFloat);
  for (int i = 1; i <= 40; ++i)
    data.AppendRecord({i == 2 ? kMarkup : i == 3 ? kQuoted : QStringLiteral("账户%1").arg(i), i * 1000.5});
  TKyReportEngine engine(report);
  engine.SetDataSet("DetailDataSet", &data);
  TKyPreparedReport prepared;
  // The helper returns a value, so it uses EXPECT rather than ASSERT: a failed Prepare is reported
  // and the report is still returned.
  EXPECT_TRUE(engine.Prepare(prepared));
  return prepared;
}

QByteArray Slurp(const QString& aFile) {
  QFile f(aFile);
  // A file that cannot be opened reads as empty bytes, so a missing file never compares equal to
  // "old".
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Put(const QString& aFile, const QByteArray& aData) {
  QFile f(aFile);
  // An ASSERT in a void helper returns only from Put, not from the calling test.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(aData);
}

// Standard output of a program run with aArgs (a list: nothing goes through a shell).
QString RunProgram(const QString& aProgram, const QStringList& aArgs) {
  QProcess p;
  p.start(aProgram, aArgs);
  // Waits up to 60 seconds. A program that fails reports its name and standard error, and whatever
  // it printed is still returned.
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << aProgram.toStdString() << ": " << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Rows of cell texts as a Python script prints them (a JSON list of lists).
QList<QStringList> PythonRows(const char* aScript, const QString& aFile) {
  // Runs the interpreter named by KY_OPENPYXL_PYTHON with the script as "-c" and the file as
  // sys.argv[1], then parses standard output as JSON. Output that is not a JSON array yields no
  // rows.
  const QJsonArray rows =
      QJsonDocument::fromJson(RunProgram(QStringLiteral(KY_OPENPYXL_PYTHON), {QStringLiteral("-c"), QString::fromUtf8(aScript), aFile}).toUtf8())
          .array();
  QList<QStringList> result;
  for (const QJsonValue& row : rows) {
    QStringList cells;
    // toString() gives "" for a JSON value that is not a string.
    for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
    result << cells;
  }
  return result;
}

// The row whose cells hold aCell; empty when none.
QStringList RowWith(const QList<QStringList>& aRows, const QString& aCell) {
  // Only whole-cell matches count, and the first matching row wins.
  for (const QStringList& row : aRows)
    if (row.contains(aCell)) return row;
  return {};
}

// The report's content in a table format: the texts of each kind in cells of
// their own, a record's texts in one row in order, numbers as printed.
void ExpectListRows(const QList<QStringList>& aRows) {
  // An ASSERT here returns only from this helper; the test still ends up failed.
  const QStringList first = RowWith(aRows, QStringLiteral("账户1"));
  ASSERT_FALSE(first.isEmpty());
  // The line number "1" precedes the account, which precedes the formatted amount, so the three
  // columns kept their order.
  EXPECT_LT(first.indexOf(QStringLiteral("1")), first.indexOf(QStringLiteral("账户1")));
  EXPECT_LT(first.indexOf(QStringLiteral("账户1")), first.indexOf(QStringLiteral("1,000.50")));
  // 40 × 1000.5 = 40020, record 40's amount, shows the last record was exported.
  EXPECT_FALSE(RowWith(aRows, QStringLiteral("40,020.00")).isEmpty());
  EXPECT_FALSE(RowWith(aRows, kMarkup).isEmpty());
  EXPECT_FALSE(RowWith(aRows, kQuoted).isEmpty());
  EXPECT_FALSE(RowWith(aRows, QStringLiteral("客户历史成交信息表")).isEmpty());
  for (int p = 1; p <= 3; ++p)
    EXPECT_FALSE(RowWith(aRows, QStringLiteral("第 %1 页 / 共 3 页").arg(p)).isEmpty()) << "page " << p;
  // The caption "金额" is counted across all rows. Three hits mean the detail header was repeated
  // once on each of the three pages.
  int captions = 0;
  for (const QStringList& row : aRows) captions += row.count(QStringLiteral("金额"));
  EXPECT_EQ(captions, 3) << "the captions of every page";
}

// Keeps only string cells, with other cells as "", and only rows holding any value. It then
// appends two pseudo-rows, the page-break count and the column widths, which the caller removes
// from the end in reverse order.
const char* kXlsxRows = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rows = [[c.value if c.data_type == 's' else '' for c in r] for r in ws.iter_rows() if any(c.value is not None for c in r)]
breaks = [b.id for b in ws.row_breaks.brk]
widths = [ws.column_dimensions[k].width for k in sorted(ws.column_dimensions)]
print(json.dumps(rows + [['breaks', str(len(breaks))], ['widths'] + [str(w) for w in widths]]))
)";
// Reads the file as GB18030 with ';' as the separator. newline='' lets the csv module handle line
// breaks inside quoted fields.
const char* kCsvRows = R"(
import csv, json, sys
with open(sys.argv[1], encoding='gb18030', newline='') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';'))))
)";
// Each table of the document as rows of cell texts, the entities decoded.
const char* kHtmlRows = R"(
import json, sys
from html.parser import HTMLParser
class P(HTMLParser):
    rows, cell = [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag == 'td': self.cell = ''
        if tag == 'table': self.rows.append(['<table>'])
    def handle_endtag(self, tag):
        if tag == 'td': self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
p = P(convert_charrefs=True)
p.feed(open(sys.argv[1], encoding='utf-8').read())
print(json.dumps(p.rows))
)";

// The text of an RTF document: its \uN? escapes decoded, control words and
// groups dropped, cells separated by tabs and rows by line feeds.
QString RtfPlainText(const QByteArray& aRtf) {
  QString text;
  // Braces and line ends are dropped. Any other byte that does not start an escape is appended as
  // a Latin-1 character.
  for (qsizetype i = 0; i < aRtf.size(); ++i) {
    const char c = aRtf[i];
    if (c == '{' || c == '}' || c == '\n' || c == '\r') continue;
    if (c != '\\') {
      text += QLatin1Char(c);
      continue;
    }
    // "\\", "\{" and "\}" stand for the literal second character.
    if (i + 1 < aRtf.size() && QByteArray("\\{}").contains(aRtf[i + 1])) {
      text += QLatin1Char(aRtf[++i]);
      continue;
    }
    // A control word is a run of letters, optionally followed by a signed number. For example,
    // "\cellx600 " gives the word "cellx" and the number 600; that word is not handled below, so
    // it vanishes.
    qsizetype end = i + 1;
    while (end < aRtf.size() && std::isalpha(quint8(aRtf[end]))) ++end;
    const QByteArray word = aRtf.mid(i + 1, end - i - 1);
    qsizetype numberEnd = end;
    if (numberEnd < aRtf.size() && aRtf[numberEnd] == '-') ++numberEnd;
    while (numberEnd < aRtf.size() && std::isdigit(quint8(aRtf[numberEnd]))) ++numberEnd;
    const int number = aRtf.mid(end, numberEnd - end).toInt();
    // i is left on the last consumed byte, so the loop's ++i moves past the control word.
    i = numberEnd - 1;
    if (i + 1 < aRtf.size() && aRtf[i + 1] == ' ') ++i; // the delimiting blank
    if (word == "u") {
      text += QChar(char16_t(number));
      if (i + 1 < aRtf.size() && aRtf[i + 1] == '?') ++i; // the ANSI stand-in
    } else if (word == "cell") {
      text += QLatin1Char('\t');
    } else if (word == "row") {
      text += QLatin1Char('\n');
    } else if (word == "page") {
      text += QLatin1Char('\f');
    } else if (word == "'") {
      i += 2; // a font name's byte
    }
  }
  return text;
}

// Counts pixels whose gray level is below 128, the darker half of the range.
int DarkPixels(const QImage& aImage) {
  int dark = 0;
  for (int y = 0; y < aImage.height(); ++y)
    for (int x = 0; x < aImage.width(); ++x) dark += qGray(aImage.pixel(x, y)) < 128;
  return dark;
}

QList<QStringList> SplitRows(const QString& aText, const QString& aCellSeparator) {
  QList<QStringList> rows;
  // Runs of CR, LF and form feed all end a row, and empty lines are skipped. Page breaks from
  // RtfPlainText therefore separate rows just as row ends do, and each cell is trimmed of the
  // blanks around it.
  for (const QString& line : aText.split(QRegularExpression(QStringLiteral("[\r\n\f]+")), Qt::SkipEmptyParts)) {
    QStringList cells;
    for (const QString& cell : line.split(aCellSeparator)) cells << cell.trimmed();
    rows << cells;
  }
  return rows;
}

class ReportExportTest : public ::testing::Test {
protected:
  void SetUp() override { kytest::App(); }
  // A fresh temporary directory for each test; QTemporaryDir removes it with the fixture.
  QTemporaryDir Dir;
  QString Path(const QString& aName) const { return Dir.filePath(aName); }
  static const TKyPreparedReport& Prepared() {
    // A function-local static, prepared once and shared by every test in the process. It is const,
    // so a test that needs changes works on a copy, as the huge-page test does.
    static const TKyPreparedReport prepared = ListPrepared();
    return prepared;
  }
};

TEST_F(ReportExportTest, MenuFormatsInOrder) {
  const auto& formats = KyReportExportFormats();
  // Ten formats, indexed by their enum value.
  ASSERT_EQ(formats.size(), 10u);
  QStringList menu;
  for (size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i].Format, TKyReportExportFormat(i));
    menu << formats[i].MenuText;
    // The filter is the menu text without its trailing "..." plus the extension pattern. For
    // example, "Excel 表格..." with ".xlsx" gives "Excel 表格(*.xlsx)".
    EXPECT_EQ(formats[i].Filter, formats[i].MenuText.chopped(3) + "(*" + formats[i].Extension + ")");
  }
  EXPECT_EQ(menu.join(','), QStringLiteral("RTF 文件...,Excel 表格...,CSV 表格...,PDF 文件...,HTML 文件...,"
                                           "TXT 文本文件...,BMP 位图文件...,JPEG 图像文件...,GIF 图像文件...,TIFF 图像文件..."));
  EXPECT_EQ(formats[refExcel].Extension, ".xlsx");
  EXPECT_EQ(formats[refJPEG].Extension, ".jpg");
  EXPECT_EQ(formats[refTIFF].Extension, ".tif");
}

TEST_F(ReportExportTest, PictureFilesOfLaterPagesAreNumbered) {
  struct TCase {
    const char *Name;
    int Page, Count;
    const char* Expected;
  } cases[] = {
      {"/d/list.bmp", 1, 3, "/d/list.bmp"},     {"/d/list.bmp", 2, 3, "/d/list_2.bmp"},
      {"/d/list.v1.gif", 3, 3, "/d/list.v1_3.gif"}, {"/d.x/list", 2, 2, "/d.x/list_2"},
      {"/d/.hidden", 2, 2, "/d/.hidden_2"},     {"list.jpg", 1, 1, "list.jpg"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(KyReportExportPageFileName(QString::fromUtf8(c.Name), c.Page, c.Count).toStdString(), c.Expected) << c.Name;
}

// Every format, its file read back by a reader of its own.
TEST_F(ReportExportTest, EveryFormatReadsBack) {
  const TKyPreparedReport& prepared = Prepared();
  ASSERT_EQ(prepared.Pages.size(), 3u);
  // Picture exports are expected to be the page's pixel size with fractions rounded up.
  const QSize pageSize(int(std::ceil(prepared.Pages[0].Width)), int(std::ceil(prepared.Pages[0].Height)));

  auto pictures = [&](const QString& aFile, const char* aFormat) {
    // The first page keeps the chosen name; pages 2 and 3 go to numbered files beside it.
    const QString names[] = {aFile, KyReportExportPageFileName(aFile, 2, 3), KyReportExportPageFileName(aFile, 3, 3)};
    for (const QString& name : names) {
      QImageReader reader(name);
      EXPECT_EQ(reader.format(), QByteArray(aFormat)) << name.toStdString();
      const QImage image = reader.read();
      EXPECT_EQ(image.size(), pageSize) << name.toStdString();
      EXPECT_GT(DarkPixels(image), 1000) << "the page's texts are drawn";
    }
    // No file for a fourth page, so only the report's three pages were written.
    EXPECT_FALSE(QFile::exists(KyReportExportPageFileName(aFile, 4, 4)));
  };

  struct TCase {
    TKyReportExportFormat Format;
    std::function<void(const QString&)> Check;
  };
  const TCase cases[] = {
      {refExcel,
       [&](const QString& aFile) {
         QList<QStringList> rows = PythonRows(kXlsxRows, aFile);
         ASSERT_GE(rows.size(), 2);
         // takeLast removes the widths row first, then the breaks row, the reverse of the order
         // the script printed them.
         const QStringList widths = rows.takeLast(), breaks = rows.takeLast();
         EXPECT_EQ(breaks, QStringList({"breaks", "2"})) << "a page break before pages 2 and 3";
         // One label cell plus the widths of the three columns. widths[2] is therefore the second
         // column in sorted key order.
         ASSERT_EQ(widths.size(), 4);
         EXPECT_GT(widths[2].toDouble(), 20) << "200 pixels wide";
         ExpectListRows(rows);
       }},
      {refCSV,
       [&](const QString& aFile) {
         const QList<QStringList> rows = PythonRows(kCsvRows, aFile);
         ExpectListRows(rows);
         EXPECT_EQ(rows.front().size(), 3);
         // The raw GB18030 bytes hold kQuoted inside quotes with its inner quote doubled, so its
         // ';' does not split the field.
         EXPECT_TRUE(Slurp(aFile).contains(ky::ToGB18030("\"甲;乙\"\"丙\"").c_str()));
       }},
      {refHTML,
       [&](const QString& aFile) {
         const QList<QStringList> rows = PythonRows(kHtmlRows, aFile);
         ExpectListRows(rows);
         // The parser inserts a ["<table>"] marker row at each table start; three markers mean one
         // table per page.
         EXPECT_EQ(rows.count(QStringList{"<table>"}), 3) << "a table per page";
         // The parsed rows contain kMarkup, but the raw file does not, so it was written as
         // entities.
         EXPECT_FALSE(Slurp(aFile).contains("<b>&")) << "markup in a text is escaped";
         EXPECT_EQ(RowWith(rows, QStringLiteral("客户历史成交信息表")).size(), 1) << "the title spans the columns";
       }},
      {refTXT,
       [&](const QString& aFile) {
         // The text file is GB18030, with pages separated by form feeds and lines by CR LF.
         const QString text = QString::fromStdString(ky::FromGB18030(Slurp(aFile).toStdString()));
         const QStringList pages = text.split(QLatin1Char('\f'));
         ASSERT_EQ(pages.size(), 3);
         for (int p = 0; p < 3; ++p) EXPECT_TRUE(pages[p].contains(QStringLiteral("第 %1 页 / 共 3 页").arg(p + 1)));
         const QStringList lines = text.split(QStringLiteral("\r\n"));
         // Columns line up: the captions' and the records' texts start at the
         // same place (GB18030 takes two bytes where a Chinese character takes
         // two columns).
         const QString caption = lines.filter(QStringLiteral("金额")).front(), record = lines.filter(QStringLiteral("账户1 ")).front();
         // Offsets are compared in GB18030 bytes, where a Chinese character takes two bytes like
         // its two columns on a text screen.
         EXPECT_EQ(ky::ToGB18030(caption.toStdString()).find(ky::ToGB18030("账户")),
                   ky::ToGB18030(record.toStdString()).find(ky::ToGB18030("账户")));
         EXPECT_TRUE(record.endsWith(QStringLiteral("1,000.50"))) << record.toStdString();
         EXPECT_TRUE(text.contains(kMarkup) && text.contains(kQuoted));
       }},
      {refRTF,
       [&](const QString& aFile) {
         const QByteArray rtf = Slurp(aFile);
         EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
         // Every byte is below 0x80, so all non-ASCII text must be written as escapes.
         for (char c : rtf) ASSERT_LT(quint8(c), 0x80) << "7-bit text";
         // Every row of the table ends at the same right edge, spanned cells too.
         std::set<QString> rowEnds;
         // The text before the first "\trowd" is skipped. For each row, the value after its last
         // "\cellx" up to the line end is its right edge, so one distinct value means all rows end
         // at the same edge.
         for (const QString& row : QString::fromLatin1(rtf).split(QStringLiteral("\\trowd")).mid(1))
           rowEnds.insert(row.section(QStringLiteral("\\cellx"), -1).section(QLatin1Char('\n'), 0, 0));
         EXPECT_EQ(rowEnds.size(), 1u);
         const QString text = RtfPlainText(rtf);
         // Two page breaks separate the three pages.
         EXPECT_EQ(text.count(QLatin1Char('\f')), 2);
         ExpectListRows(SplitRows(text, QStringLiteral("\t")));
       }},
      {refPDF,
       [&](const QString& aFile) {
         const QString text = RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), aFile, QStringLiteral("-")});
         // SkipEmptyParts drops empty parts, such as one after a final form feed.
         const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
         ASSERT_EQ(pages.size(), 3);
         EXPECT_TRUE(pages[2].contains(QStringLiteral("第 3 页 / 共 3 页")));
         // Records 2 and 3 hold these texts, and both land on the first page.
         EXPECT_TRUE(pages[0].contains(kMarkup) && pages[0].contains(kQuoted));
       }},
      {refBMP, [&](const QString& aFile) { pictures(aFile, "bmp"); }},
      {refJPEG, [&](const QString& aFile) { pictures(aFile, "jpeg"); }},
      {refGIF,
       [&](const QString& aFile) {
         pictures(aFile, "gif");
         int error = 0;
         // giflib reads the first page's file: one image with a 256-colour global palette at the
         // page size. The later pages were already checked as separate files by pictures().
         GifFileType* gif = DGifOpenFileName(QFile::encodeName(aFile).constData(), &error);
         ASSERT_NE(gif, nullptr) << GifErrorString(error);
         EXPECT_EQ(DGifSlurp(gif), GIF_OK);
         EXPECT_EQ(gif->ImageCount, 1);
         ASSERT_NE(gif->SColorMap, nullptr);
         EXPECT_EQ(gif->SColorMap->ColorCount, 256);
         EXPECT_EQ(QSize(gif->SWidth, gif->SHeight), pageSize);
         DGifCloseFile(gif, &error);
       }},
      {refTIFF,
       [&](const QString& aFile) {
         TIFF* tiff = TIFFOpen(QFile::encodeName(aFile).constData(), "r");
         ASSERT_NE(tiff, nullptr);
         // TIFF keeps all three pages in one file as directories, so no numbered file may appear.
         EXPECT_EQ(TIFFNumberOfDirectories(tiff), 3);
         // TIFFReadDirectory returns 0 after the last directory, so this loop visits each page
         // once.
         do {
           uint32_t width = 0, height = 0;
           TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
           TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
           EXPECT_EQ(QSize(int(width), int(height)), pageSize);
         } while (TIFFReadDirectory(tiff));
         TIFFClose(tiff);
         EXPECT_FALSE(QFile::exists(KyReportExportPageFileName(aFile, 2, 3)));
       }},
  };
  for (const TCase& c : cases) {
    // Indexing by the enum value relies on the order that MenuFormatsInOrder asserts.
    const TKyReportExportFormatInfo& info = KyReportExportFormats()[size_t(c.Format)];
    SCOPED_TRACE(info.MenuText.toStdString());
    // Every file name contains Chinese characters, so each writer must handle a non-ASCII path.
    const QString file = Path(QStringLiteral("列表") + info.Extension);
    std::vector<int> pages;
    // The callback sees each page number once, and returning true lets the export go on.
    ASSERT_TRUE(KyExportPreparedReport(prepared, c.Format, file, [&](int aPage) {
      pages.push_back(aPage);
      return true;
    }));
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
    c.Check(file);
  }
  // Nothing but the exports' files is left beside them.
  const QStringList left = QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden);
  // Ten format files, plus two numbered page files for each of BMP, JPEG and GIF: 10 + 3 × 2 = 16.
  // TIFF keeps its pages in one file.
  EXPECT_EQ(left.size(), 16) << left.join(' ').toStdString();
}

// Cancelling at the second page, or failing there, keeps what was there:
// the file, and for pictures every page's file.
TEST_F(ReportExportTest, CancelledAndFailedExportsKeepTheOldFiles) {
  TKyPreparedReport huge = Prepared();
  // A copy of the shared report; only its page 2 becomes 20000 × 20000.
  huge.Pages[1].Width = huge.Pages[1].Height = 20000; // too large for a picture
  for (const TKyReportExportFormatInfo& info : KyReportExportFormats()) {
    SCOPED_TRACE(info.MenuText.toStdString());
    const QString file = Path(QStringLiteral("old") + info.Extension);
    const QString second = KyReportExportPageFileName(file, 2, 3);
    Put(file, "old");
    // The callback lets page 1 through and stops at page 2, so each format's export returns false.
    EXPECT_FALSE(KyExportPreparedReport(Prepared(), info.Format, file, [](int aPage) { return aPage < 2; }));
    EXPECT_EQ(Slurp(file), "old");
    // The cancelled export left no numbered file for page 2.
    EXPECT_FALSE(QFile::exists(second));
    if (info.Format == refBMP || info.Format == refGIF || info.Format == refTIFF) {
      // Without a callback, page 2 cannot be drawn as a picture; the message names that page.
      const std::string message = kytest::ErrorOf([&] { KyExportPreparedReport(huge, info.Format, file); }, "a huge page");
      EXPECT_EQ(message, "导出报表数据出错！错误原因：报表第 2 页太大，无法生成图片！");
      EXPECT_EQ(Slurp(file), "old");
      EXPECT_FALSE(QFile::exists(second));
    }
  }
  // One "old" file per format, 10 in all. This test's directory is its own, so the first test's
  // files are not counted.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 10) << "no temporary file is left";
}

TEST_F(ReportExportTest, UnwritableDirectoryAndEmptyReportAreRefused) {
  const QString dir = Path(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString file = dir + QStringLiteral("/list.csv");
  Put(file, "old");
  ::chmod(QFile::encodeName(dir).constData(), 0555);
  // root writes anywhere: its unwritable place is one below a plain file.
  const QString target = ::access(QFile::encodeName(dir).constData(), W_OK) == 0 ? file + QStringLiteral("/list.csv") : file;
  for (TKyReportExportFormat format : {refCSV, refPDF, refBMP, refTIFF, refExcel}) {
    const std::string message = kytest::ErrorOf([&] { KyExportPreparedReport(Prepared(), format, target); }, "unwritable");
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the path must appear in
    // the message as well.
    EXPECT_EQ(message.rfind("导出报表数据出错！错误原因：", 0), 0u) << message;
    EXPECT_NE(message.find(target.toStdString()), std::string::npos) << message;
  }
  ::chmod(QFile::encodeName(dir).constData(), 0755);
  EXPECT_EQ(Slurp(file), "old");
  // Only the original file is in the locked directory: no failed format left a temporary file
  // there.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"list.csv"});

  // A prepared report without pages is refused before any file is created.
  EXPECT_EQ(kytest::ErrorOf([&] { KyExportPreparedReport(TKyPreparedReport(), refCSV, Path("empty.csv")); }, "no pages"),
            "报表没有可导出的页面！");
  EXPECT_FALSE(QFile::exists(Path("empty.csv")));
}

} // namespace
