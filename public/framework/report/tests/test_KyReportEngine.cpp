// The report laid out, drawn and written: a multi-page list to PDF read back
// by pdftotext, stretching cells and page breaks, highlighted rows, pictures
// kept inside their directory, prepared-report files, cancelling.
#include "KyError.h"
#include "KyGuiTestSupport.h"
#include "KyPreparedReportFile.h"
#include "KyReportEngine.h"
#include "KyReportFonts.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportPainter.h"
#include "KyReportPdf.h"
#include "KyReportStrQueryDataSet.h"
#include "KyReportTestSupport.h"
#include "KyReportUnits.h"
#include "KyStrQuery.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// kOddRows is the highlight for odd line numbers; kEvenRows is the plain fill of the other rows.
const QColor kOddRows(0xDD, 0xEE, 0xFF);
const QColor kEvenRows(Qt::white);

// A list report as the simple report lays one out: page header, title, title
// data, column captions, one row per record with alternating colours, the
// printing time and page numbers in the page footer.
TKyReport ListReport() {
  TKyReport r;
  const double width = r.PrintableRect().width();
  TKyReportBand& header = r.Band(bkPageHeader);
  header.Height = 24;
  header.AddMemo(QRectF(0, 0, width, 20), QStringLiteral("测试银行股份有限公司")).HAlign = haRight;
  // A rule two pixels thick at y 22, just under the header text.
  header.AddLine(QRectF(0, 22, width, 0), 2);
  TKyReportMemo& title = r.Band(bkReportTitle).AddMemo(QRectF(0, 0, width, 30), QStringLiteral("客户历史成交信息表"));
  title.HAlign = haCenter;
  title.Font = {QStringLiteral("隶书"), 20};
  r.Band(bkReportTitle).Height = 40;
  // The title data uses the variable Remark, so Prepare fails until it is set, as
  // PrepareErrorsAndCancel shows.
  r.Band(bkTitleData).AddMemo(QRectF(0, 0, width, 20), QStringLiteral("备注: [Remark]"));
  const char* captions[] = {"序号", "账户", "金额"};
  for (int i = 0; i < 3; ++i) {
    TKyReportMemo& m = r.Band(bkDetailHeader).AddMemo(QRectF(i * 200, 0, 200, 20), QString::fromUtf8(captions[i]));
    m.SetFrame(true);
    m.VAlign = vaCenter;
  }
  TKyReportBand& data = r.Band(bkDetailData);
  data.DataSet = QStringLiteral("DetailDataSet");
  // An empty memo spanning the three 200-pixel columns. It is added before the cells, so it lies
  // beneath them.
  TKyReportMemo& background = data.AddMemo(QRectF(0, 0, 600, 20), QString());
  background.FillColor = kEvenRows;
  background.HighlightCondition = QStringLiteral("<Line#> mod 2");
  background.HighlightColor = kOddRows;
  const char* cells[] = {"[<Line#>]", "[<DetailDataSet.\"account\">]", "[<DetailDataSet.\"amount\">]"};
  for (int i = 0; i < 3; ++i) {
    TKyReportMemo& m = data.AddMemo(QRectF(i * 200, 0, 200, 20), QString::fromUtf8(cells[i]));
    m.SetFrame(true);
    m.VAlign = vaCenter;
  }
  // back() is the amount memo, the last of the three cells added above.
  std::get<TKyReportMemo>(data.Objects.back()).DisplayFormat = {dkNumber, QStringLiteral(",0.00")};
  std::get<TKyReportMemo>(data.Objects.back()).HAlign = haRight;
  TKyReportBand& footer = r.Band(bkPageFooter);
  // RowsAlternateAndPageBreaksRepeatTheDetailHeader subtracts this 22 from the printable bottom to
  // find where the footer starts.
  footer.Height = 22;
  footer.AddLine(QRectF(0, 0, width, 0), 2);
  footer.AddMemo(QRectF(0, 2, width / 2, 18),
                 QStringLiteral("打印时间: [FormatDateTime('yyyy-MM-dd HH:mm:ss', Now)]"));
  footer.AddMemo(QRectF(width / 2, 2, width / 2, 18), QStringLiteral("第 [Page] 页 / 共 [TotalPages] 页")).HAlign =
      haRight;
  return r;
}

void FillAccounts(TKyReportMemoryDataSet& aData, int aRows) {
  aData.AddField("account", rftText);
  aData.AddField("amount", rftFloat);
  // Account i gets i × 1000.5, so account 110 holds 110055.
  for (int i = 1; i <= aRows; ++i) aData.AppendRecord({QStringLiteral("账户%1").arg(i), i * 1000.5});
}

// The list report over accounts 1 to aRows, ready to prepare (the variable
// "Remark" set unless aRemark is null).
struct TListRun {
  // Report and Data are declared before Engine, so both are initialized by the time Engine is
  // built from Report.
  explicit TListRun(int aRows, const QString& aRemark = QString()) {
    FillAccounts(Data, aRows);
    // A null QString leaves Remark unset. An empty literal such as QStringLiteral("") is not null,
    // so it sets Remark to "".
    if (!aRemark.isNull()) Engine.SetVariable("Remark", aRemark);
    Engine.SetDataSet("DetailDataSet", &Data);
  }
  TKyReport Report = ListReport();
  TKyReportMemoryDataSet Data;
  TKyReportEngine Engine{Report};
  TKyPreparedReport Prepared;
};

std::vector<const TKyPreparedItem*> Texts(const TKyPreparedPage& aPage, const QString& aText) {
  // Returns pointers into aPage.Items, valid while the page lives and its items are not changed.
  std::vector<const TKyPreparedItem*> found;
  for (const TKyPreparedItem& item : aPage.Items)
    if (item.Kind == TKyPreparedItem::ikText && item.Text == aText) found.push_back(&item);
  return found;
}

class ReportEngineTest : public ::testing::Test {
protected:
  void SetUp() override { kytest::App(); }
  QTemporaryDir Dir;
  QString Path(const char* aName) const { return Dir.filePath(QString::fromUtf8(aName)); }
};

TEST_F(ReportEngineTest, MultiPageListToPdfReadsBack) {
  // The remark holds "[Page]" and "<Line#>" as plain text; page 1 must print them as they are, not
  // as evaluated.
  TListRun run(110, QStringLiteral("'[Page]' <Line#> 金额"));
  // A fixed time makes the footer text "打印时间: 2024-03-05 09:30:00" predictable.
  run.Engine.SetNow(QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0)));
  std::vector<int> progress;
  TKyPreparedReport& prepared = run.Prepared;
  // The callback records each page as it is laid out; 110 rows take three pages.
  ASSERT_TRUE(run.Engine.Prepare(prepared, [&](int aPage) {
    progress.push_back(aPage);
    return true;
  }));
  ASSERT_EQ(prepared.Pages.size(), 3u);
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));

  ASSERT_TRUE(KyWritePreparedReportPdf(prepared, Path("list.pdf")));
  const QString text = kytest::PdfText(Path("list.pdf"));
  const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_EQ(pages.size(), 3) << text.toStdString();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(pages[i].contains(QStringLiteral("第 %1 页 / 共 3 页").arg(i + 1))) << pages[i].toStdString();
    EXPECT_TRUE(pages[i].contains(QStringLiteral("测试银行股份有限公司")));
    EXPECT_TRUE(pages[i].contains(QStringLiteral("打印时间: 2024-03-05 09:30:00")));
    EXPECT_TRUE(pages[i].contains(QStringLiteral("金额"))) << "column captions on every page";
  }
  EXPECT_TRUE(pages[0].contains(QStringLiteral("客户历史成交信息表")));
  EXPECT_FALSE(pages[1].contains(QStringLiteral("客户历史成交信息表")));
  EXPECT_TRUE(pages[0].contains(QStringLiteral("备注: '[Page]' <Line#> 金额")));
  EXPECT_TRUE(text.contains(QStringLiteral("账户110")));
  // 110 × 1000.5 = 110055, the last account's amount with the ",0.00" format.
  EXPECT_TRUE(text.contains(QStringLiteral("110,055.00")));
  EXPECT_TRUE(text.contains(QStringLiteral("1,000.50")));
  EXPECT_FALSE(text.contains(QChar(0x2EDA))) << "页 read back as the radical ⻚";
  EXPECT_FALSE(text.contains(QChar(0x2FA6))) << "金 read back as the radical ⾦";
}

TEST_F(ReportEngineTest, TwoPagesPdfExtractsExactly) {
  TKyReport report;
  report.Band(bkReportTitle).AddMemo(QRectF(0, 0, 400, 20), QStringLiteral("金额"));
  report.Band(bkPageFooter).AddMemo(QRectF(0, 0, 400, 20), QStringLiteral("第 [Page] 页 / 共 [TotalPages] 页"));
  TKyReportMemoryDataSet data;
  data.AddField("x", rftText);
  // Sixty 20-pixel rows are enough for exactly two pages on this template.
  for (int i = 0; i < 60; ++i) data.AppendRecord({QStringLiteral("行")});
  report.Band(bkDetailData).DataSet = QStringLiteral("d");
  report.Band(bkDetailData).AddMemo(QRectF(0, 0, 100, 20), QStringLiteral("[<d.x>]"));
  TKyReportEngine engine(report);
  engine.SetDataSet("d", &data);
  TKyPreparedReport prepared;
  ASSERT_TRUE(engine.Prepare(prepared));
  ASSERT_EQ(prepared.Pages.size(), 2u);
  ASSERT_TRUE(KyWritePreparedReportPdf(prepared, Path("two.pdf")));
  // The first page's text is everything before the first form feed.
  const QString first = kytest::PdfText(Path("two.pdf")).split(QLatin1Char('\f')).front();
  EXPECT_TRUE(first.contains(QStringLiteral("第 1 页 / 共 2 页"))) << first.toStdString();
  EXPECT_TRUE(first.contains(QStringLiteral("金额"))) << first.toStdString();
  // The paper of the template, A4 portrait.
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {Path("two.pdf")});
  ASSERT_TRUE(info.waitForFinished(30000));
  const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
  // pdfinfo gives the page size in points; 595 × 842 is A4.
  EXPECT_TRUE(infoText.contains(QStringLiteral("595 x 842 pts (A4)"))) << infoText.toStdString();
}

// A page count shown in a stretched cell may change the layout: the report is
// then laid out twice, and every page knows the count either way.
TEST_F(ReportEngineTest, PageCountInAStretchedCellTakesASecondPass) {
  TKyReport report;
  // A narrow 60-pixel footer cell showing the page count, with the count unknown during the first
  // layout.
  TKyReportMemo& footer = report.Band(bkPageFooter).AddMemo(QRectF(0, 0, 60, 20), QStringLiteral("[Page]/[TotalPages]"));
  TKyReportMemoryDataSet data;
  data.AddField("x", rftText);
  for (int i = 0; i < 150; ++i) data.AppendRecord({QStringLiteral("行")});
  report.Band(bkDetailData).DataSet = QStringLiteral("d");
  report.Band(bkDetailData).AddMemo(QRectF(0, 0, 100, 20), QStringLiteral("[<d.x>]"));
  TKyReportEngine engine(report);
  engine.SetDataSet("d", &data);
  for (const bool stretch : {false, true}) {
    // The loop toggles the footer memo's Stretch between two preparations with the same engine.
    footer.Stretch = stretch;
    int calls = 0;
    TKyPreparedReport prepared;
    // ++calls > 0 is always true, so the callback only counts how often it is called.
    ASSERT_TRUE(engine.Prepare(prepared, [&](int) { return ++calls > 0; }));
    ASSERT_EQ(prepared.Pages.size(), 3u);
    // With stretch, the three pages are laid out twice, giving 6 calls; without it, 3.
    EXPECT_EQ(calls, stretch ? 6 : 3);
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(Texts(prepared.Pages[size_t(p)], QStringLiteral("%1/3").arg(p + 1)).size(), 1u) << "page " << p + 1;
  }
}

TEST_F(ReportEngineTest, RowsAlternateAndPageBreaksRepeatTheDetailHeader) {
  TListRun run(110, QStringLiteral(""));
  TKyPreparedReport& prepared = run.Prepared;
  ASSERT_TRUE(run.Engine.Prepare(prepared));
  ASSERT_EQ(prepared.Pages.size(), 3u);
  const QRectF area = run.Report.PrintableRect();
  for (const TKyPreparedPage& page : prepared.Pages) {
    // Column captions once per page, right below the page header.
    const auto captions = Texts(page, QStringLiteral("序号"));
    ASSERT_EQ(captions.size(), 1u);
    // Every row lies inside the margins, above the page footer.
    const double footerTop = area.bottom() - 22;
    for (const TKyPreparedItem& item : page.Items)
      if (item.Kind == TKyPreparedItem::ikRect) {
        EXPECT_GE(item.Rect.top(), area.top());
        EXPECT_LE(item.Rect.bottom(), footerTop + 1e-6);
      }
  }
  // On page 2, the captions start right under the 24-pixel page header.
  EXPECT_NEAR(Texts(prepared.Pages[1], QStringLiteral("序号"))[0]->Rect.top(), area.top() + 24, 1e-6);
  // Background colours by line number: odd lines highlighted.
  int line = 0;
  for (const TKyPreparedPage& page : prepared.Pages)
    for (const TKyPreparedItem& item : page.Items)
      if (item.Kind == TKyPreparedItem::ikRect) {
        ++line;
        EXPECT_EQ(item.Color, line % 2 ? kOddRows : kEvenRows) << "line " << line;
      }
  EXPECT_EQ(line, 110);
  // The same colours on a picture of page 1: the first row is highlighted.
  const QImage image = KyRenderPreparedPage(prepared, 0, 1.0);
  const TKyPreparedItem* firstRow = nullptr;
  for (const TKyPreparedItem& item : prepared.Pages[0].Items)
    if (item.Kind == TKyPreparedItem::ikRect && !firstRow) firstRow = &item;
  ASSERT_TRUE(firstRow);
  EXPECT_EQ(image.pixelColor(int(firstRow->Rect.left() + 100), int(firstRow->Rect.center().y()) + 5).rgb(),
            kOddRows.rgb());
}

TEST_F(ReportEngineTest, StretchedCellGrowsItsBandAndMovesToTheNextPage) {
  TKyReport report;
  TKyReportBand& data = report.Band(bkDetailData);
  data.DataSet = QStringLiteral("d");
  data.AddMemo(QRectF(0, 0, 120, 20), QStringLiteral("[<d.note>]"));
  data.AddMemo(QRectF(120, 0, 40, 20), QStringLiteral("[<Line#>]"));
  TKyReportMemo& memo = std::get<TKyReportMemo>(data.Objects[0]);
  memo.Stretch = true;
  memo.SetFrame(true);
  TKyReportMemoryDataSet d;
  d.AddField("note", rftText);
  d.AppendRecord({QStringLiteral("短")});
  d.AppendRecord({QStringLiteral("第一行\n第二行\n第三行\n第四行\n第五行\n第六行")});
  d.AppendRecord({QStringLiteral("短")});
  // A page with room for row 1, the six lines of row 2 and half of row 3.
  TKyReportMemo measured = memo;
  measured.Text = d.Value(1, 0).toString();
  const double stretched = KyReportMemoViewHeight(measured);
  EXPECT_GT(stretched, 6 * KyReportMemoViewTextHeight(memo));
  report.Page.PaperHeight = 20 + KyPixelToMM(20 + stretched + 10);
  TKyReportEngine engine(report);
  engine.SetDataSet("d", &d);
  TKyPreparedReport prepared;
  ASSERT_TRUE(engine.Prepare(prepared));
  ASSERT_EQ(prepared.Pages.size(), 2u);
  const double top = report.PrintableRect().top();
  // The line number "2" lies on page 1; "3" must be on page 2.
  const auto two = Texts(prepared.Pages[0], QStringLiteral("2"));
  ASSERT_EQ(two.size(), 1u);
  const auto three = Texts(prepared.Pages[1], QStringLiteral("3"));
  ASSERT_EQ(three.size(), 1u) << "the third row does not fit below the stretched one";
  // Row 2 starts below row 1 and its frame encloses all of its lines.
  EXPECT_NEAR(two[0]->Rect.top(), top + 20, 1e-6);
  // The lowest line item on page 1 is the bottom of row 2's stretched frame.
  double bottom = 0;
  for (const TKyPreparedItem& item : prepared.Pages[0].Items)
    if (item.Kind == TKyPreparedItem::ikLine) bottom = std::max(bottom, item.Line.y2());
  EXPECT_NEAR(bottom, top + 20 + stretched, 0.5);
  EXPECT_NEAR(three[0]->Rect.top(), top, 1e-6);
  // Without stretching the row keeps its height and all fits on one page.
  memo.Stretch = false;
  ASSERT_TRUE(engine.Prepare(prepared));
  EXPECT_EQ(prepared.Pages.size(), 1u);
}

TEST_F(ReportEngineTest, CaptionsThatDoNotFitMoveWithTheRowsOnce) {
  TKyReport report;
  // The title data leaves only 10 pixels of the page, too little for the 20-pixel captions.
  report.Band(bkTitleData).Height = report.PrintableRect().height() - 10;
  report.Band(bkDetailHeader).AddMemo(QRectF(0, 0, 100, 20), QStringLiteral("账户"));
  report.Band(bkDetailData).DataSet = QStringLiteral("d");
  report.Band(bkDetailData).AddMemo(QRectF(0, 0, 100, 20), QStringLiteral("[<Line#>]"));
  TKyReportMemoryDataSet data;
  data.AddField("x", rftText);
  // Three empty records; only their line numbers are printed.
  for (int i = 0; i < 3; ++i) data.AppendRecord();
  TKyReportEngine engine(report);
  engine.SetDataSet("d", &data);
  TKyPreparedReport prepared;
  ASSERT_TRUE(engine.Prepare(prepared));
  ASSERT_EQ(prepared.Pages.size(), 2u);
  // The captions are not left alone at the foot of page 1; they appear once, at the top of page 2,
  // with the rows.
  EXPECT_TRUE(Texts(prepared.Pages[0], QStringLiteral("账户")).empty());
  ASSERT_EQ(Texts(prepared.Pages[1], QStringLiteral("账户")).size(), 1u);
  EXPECT_EQ(Texts(prepared.Pages[1], QStringLiteral("账户"))[0]->Rect.top(), report.PrintableRect().top());
  EXPECT_EQ(Texts(prepared.Pages[1], QStringLiteral("3")).size(), 1u);
}

TEST_F(ReportEngineTest, PrepareErrorsAndCancel) {
  TListRun run(200);
  TKyReport& report = run.Report;
  TKyReportEngine& engine = run.Engine;
  TKyPreparedReport& prepared = run.Prepared;
  // The title data names a variable nobody set.
  EXPECT_EQ(kytest::ErrorOf([&] { engine.Prepare(prepared); }, "no variable"),
            "表达式【Remark】错误：变量【Remark】不存在");
  engine.SetVariable("Remark", "x");
  // Cancelling at page 2 returns false and leaves no pages in prepared.
  EXPECT_FALSE(engine.Prepare(prepared, [](int aPage) { return aPage < 2; }));
  EXPECT_TRUE(prepared.Pages.empty());

  TKyReportBand& title = report.Band(bkReportTitle);
  // The incomplete expression "1 +" is reported together with the memo's name.
  title.AddMemo(QRectF(0, 0, 100, 20), QStringLiteral("标题 [1 +]")).Name = QStringLiteral("memTitle");
  EXPECT_EQ(kytest::ErrorOf([&] { engine.Prepare(prepared); }, "bad title"),
            "文本框【memTitle】的表达式【1 +】错误：表达式不完整");
  // The bad memo is removed so the next failures come from the dataset and the margins alone.
  title.Objects.pop_back();
  report.Band(bkDetailData).DataSet = QStringLiteral("Missing");
  EXPECT_THROW(engine.Prepare(prepared), ky::Error);
  // With margins of 150 on each side, Prepare throws as well.
  report.Page.LeftMargin = report.Page.RightMargin = 150;
  EXPECT_THROW(engine.Prepare(prepared), ky::Error);
}

TEST_F(ReportEngineTest, PicturesStayInsideTheirDirectory) {
  QDir(Dir.path()).mkpath(QStringLiteral("Resources"));
  QImage logo(8, 4, QImage::Format_RGB32);
  logo.fill(Qt::green);
  ASSERT_TRUE(logo.save(Path("Resources/ReportLogo.png")));
  ASSERT_TRUE(logo.save(Path("secret.png")));
  // A link inside Resources that points to a file outside it.
  QFile::link(Path("secret.png"), Path("Resources/link.png"));
  TKyReport report;
  TKyReportPicture& picture = report.Band(bkPageHeader).AddPicture(QRectF(0, 0, 80, 40));
  TKyReportEngine engine(report);
  engine.SetPictureDir(Path("Resources"));
  TKyPreparedReport prepared;
  const struct {
    const char* File;
    const char* Message; // empty: accepted
  } cases[] = {{"ReportLogo.png", ""},
               {"../secret.png", "不在报表目录内"},
               {"link.png", "不在报表目录内"},
               {"missing.png", "不存在"}};
  // An accepted file must load as the 8 × 4 logo; a refused one must have an expected message that
  // the error contains.
  for (const auto& c : cases) {
    picture.FileName = QString::fromUtf8(c.File);
    try {
      engine.Prepare(prepared);
      EXPECT_STREQ(c.Message, "") << c.File;
      ASSERT_EQ(prepared.Pictures.size(), 1u);
      EXPECT_EQ(prepared.Pictures[0].Image.size(), logo.size());
    } catch (const ky::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.File << ": " << e.what();
      EXPECT_STRNE(c.Message, "") << c.File << ": " << e.what();
    }
  }
}

TEST_F(ReportEngineTest, PreparedFileRoundTripAndHostileFiles) {
  // A remark with a line break, "&" and angle brackets must survive the file round trip.
  TListRun run(60, QStringLiteral("多行\n备注 & <标记>"));
  // An 8 × 4 green PNG drawn in the 16 × 8 header box.
  run.Report.Band(bkPageHeader).AddPicture(QRectF(0, 0, 16, 8)).Png = kytest::PlainPng(8, 4, Qt::green);
  TKyPreparedReport& prepared = run.Prepared;
  ASSERT_TRUE(run.Engine.Prepare(prepared));
  KySavePreparedReport(prepared, Path("saved.kyp"));
  const TKyPreparedReport loaded = KyLoadPreparedReport(Path("saved.kyp"));
  EXPECT_EQ(loaded, prepared);
  EXPECT_EQ(loaded.Fonts, prepared.Fonts);
  EXPECT_EQ(loaded.Pictures, prepared.Pictures);
  // The loaded report must draw page 1 exactly as the original does.
  EXPECT_EQ(KyRenderPreparedPage(loaded, 0), KyRenderPreparedPage(prepared, 0));

  // Each file is refused with the common prefix and its own reason. Font="0" with no fonts and
  // Font="1" with one font are both refused, so the index must stay below the number of Font
  // elements. The huge PNG only announces its size and is refused by that size. A Font after a
  // Page is refused.
  kytest::ExpectRefused(KyReadPreparedReport, "报表预览文件格式错误：", {
      {"<KyPreparedReport/>", "没有页面"},
      {"<KyReport/>", "根元素不是 KyPreparedReport"},
      {"<KyPreparedReport><Page><Text Font=\"0\">x</Text></Page></KyPreparedReport>", "属性 Font"},
      {"<KyPreparedReport><Font/><Page><Text Font=\"1\">x</Text></Page></KyPreparedReport>", "属性 Font"},
      {"<KyPreparedReport><Font/><Page><Text Flags=\"65535\">x</Text></Page></KyPreparedReport>", "属性 Flags"},
      {"<KyPreparedReport><Page><Picture Index=\"0\"/></Page></KyPreparedReport>", "没有图片可引用"},
      {"<KyPreparedReport><Page Width=\"-1\"/></KyPreparedReport>", "属性 Width"},
      {"<KyPreparedReport><Page><Rect Color=\"#12\"/></Page></KyPreparedReport>", "颜色"},
      {"<KyPreparedReport><Page><Circle/></Page></KyPreparedReport>", "页面中不能有元素 Circle"},
      {"<KyPreparedReport><Picture>" + kytest::HugePng(100000, 100000).toBase64() + "</Picture><Page/></KyPreparedReport>",
       "图片过大：100000 × 100000"},
      {"<KyPreparedReport><Page/><Font/></KyPreparedReport>", "报表中不能有元素 Font"},
  });
}

TEST_F(ReportEngineTest, CancelledOrFailedPdfKeepsTheOldFile) {
  TListRun run(110, QStringLiteral(""));
  TKyPreparedReport& prepared = run.Prepared;
  ASSERT_TRUE(run.Engine.Prepare(prepared));
  QFile old(Path("out.pdf"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  // The callback stops at page 3, so the old file must stay as it was.
  EXPECT_FALSE(KyWritePreparedReportPdf(prepared, Path("out.pdf"), [](int aPage) { return aPage < 3; }));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old");
  old.close();
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.pdf")}) << "no temporary file left";
  // A missing directory makes the writer throw instead of returning false.
  EXPECT_THROW(KyWritePreparedReportPdf(prepared, Path("no/such/dir/out.pdf")), ky::Error);
}

TEST_F(ReportEngineTest, StrQueryDataSetPrintsItsText) {
  TKyStrQuery query;
  query.LoadFromString("acct|amt|6222001|1234.5|6222002||", 2, 2);
  TKyReportStrQueryDataSet data(query);
  TKyReport report;
  TKyReportBand& band = report.Band(bkDetailData);
  band.DataSet = QStringLiteral("DetailDataSet");
  // FormatFloat prints 1234.5 as "1,234.50". The test expects the second record's empty amount to
  // print as "0.00".
  band.AddMemo(QRectF(0, 0, 200, 20), QStringLiteral("[<DetailDataSet.\"acct\">]:[FormatFloat(',0.00', <DetailDataSet.\"amt\">)]"));
  TKyReportEngine engine(report);
  engine.SetDataSet("DetailDataSet", &data);
  TKyPreparedReport prepared;
  ASSERT_TRUE(engine.Prepare(prepared));
  ASSERT_EQ(prepared.Pages.size(), 1u);
  EXPECT_EQ(Texts(prepared.Pages[0], QStringLiteral("6222001:1,234.50")).size(), 1u);
  EXPECT_EQ(Texts(prepared.Pages[0], QStringLiteral("6222002:0.00")).size(), 1u);
}

TEST(ReportUnits, MillimetresPixelsAndMeasuredCells) {
  kytest::App();
  // 25.4 millimetres, one inch, is 96 pixels.
  EXPECT_DOUBLE_EQ(KyMMToPixel(25.4), 96.0);
  EXPECT_DOUBLE_EQ(KyPixelToMM(KyMMToPixel(210)), 210.0);
  TKyReportMemo memo;
  memo.Text = QStringLiteral("金额");
  memo.GapX = 3;
  const double bare = KyReportMemoViewWidth(memo);
  memo.FrameLeft = {true, 2, Qt::black};
  memo.FrameRight = {true, 1, Qt::black};
  // The left frame of 2 and the right frame of 1 add 3 pixels to the width.
  EXPECT_DOUBLE_EQ(KyReportMemoViewWidth(memo), bare + 3);
  // Two ideographs of a 9-point font (12 pixels) are about 24 pixels wide.
  EXPECT_NEAR(bare - 6, 24, 2);
  memo.Text = QStringLiteral("一行\n两行");
  memo.FrameTop = {true, 1, Qt::black};
  const double lineSpacing = ky::ReportFontMetrics(memo.Font).lineSpacing();
  // Two text lines plus the 1-pixel top frame.
  EXPECT_NEAR(KyReportMemoViewHeight(memo), 2 * lineSpacing + 1, 1.0);
  EXPECT_GE(lineSpacing, KyReportMemoViewTextHeight(memo));
  // The numbers 0, 1 and 2 map to left, right and centre, in that order.
  EXPECT_EQ(KyHorzAlignToFrxHorzAlign(0), haLeft);
  EXPECT_EQ(KyHorzAlignToFrxHorzAlign(1), haRight);
  EXPECT_EQ(KyHorzAlignToFrxHorzAlign(2), haCenter);
}

} // namespace
