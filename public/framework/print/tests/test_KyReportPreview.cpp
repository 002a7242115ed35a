// The printing functions and the report preview on the offscreen platform:
// simple reports of a grid and custom reports written to PDF and read back
// with pdftotext, the preview's zoom and page boxes, the docked preview's
// page, and direct printing to a PDF printer.
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormPrintConfig.h"
#include "KyFormatMask.h"
#include "KyFormReportDesigner.h"
#include "KyFormReportPreview.h"
#include "KyGuiTestSupport.h"
#include "KyModuleHost.h"
#include "KyPrintOptions.h"
#include "KyPrintReport.h"
#include "KyQtText.h"
#include "KyReportEngine.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportPdf.h"
#include "KyReportTemplateFile.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyWindowMessages.h"
#include "RzRadioButton.h"

#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>
#include <QProcess>
#include <QTabWidget>
#include <QToolBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

// Runs pdftotext with -raw and "-" so the text goes to standard output, waits up to 30 seconds,
// and returns that output as UTF-8; if the tool cannot run, the expectation fails and the caller's
// contains checks fail on the text read so far.
QString PdfText(const QString& aFile) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), aFile, QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(30000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Fills only the name, class, header caption and width; every other column field keeps its
// default, so callers set mask, footer and alignment themselves.
TNxColumn Column(const char* aName, TNxColumnClass aClass, const char* aCaption, int aWidth) {
  TNxColumn c;
  c.Name = QString::fromUtf8(aName);
  c.Class = aClass;
  c.Header.Caption = QString::fromUtf8(aCaption);
  c.Width = aWidth;
  return c;
}

// A grid of aRows rows: number, name, amount (",0.00", summed in the
// footer), date, a tick, and the branch that filters ("A" on even rows).
std::unique_ptr<TNextGrid> SampleGrid(int aRows) {
  auto grid = std::make_unique<TNextGrid>();
  grid->AddColumn(Column("colNo", ccIncrement, "序号", 40));
  grid->AddColumn(Column("colName", ccText, "户名", 160));
  TNxColumn amount = Column("colAmount", ccNumber, "金额", 100);
  amount.FormatMask = QStringLiteral(",0.00");
  amount.Alignment = 1;
  // Row 2 gets an amount of 0 below, and the first test expects its cell to print blank ("客户3
  // 2024-03-05" with nothing between name and date).
  amount.HideWhenEmpty = true;
  // The footer sums the column with fkSum and formats the total with the same ",0.00" mask as the
  // cells, between "合计" and "元".
  amount.Footer = {QString(), QStringLiteral("合计"), QStringLiteral("元"), 1, QStringLiteral(",0.00"), fkSum};
  grid->AddColumn(amount);
  TNxColumn date = Column("colDate", ccDate, "日期", 90);
  date.FormatMask = QStringLiteral("yyyy-MM-dd");
  grid->AddColumn(date);
  grid->AddColumn(Column("colFlag", ccCheckBox, "已复核", 50));
  grid->AddColumn(Column("colBranch", ccText, "分行", 60));
  grid->AddRow(aRows);
  for (int r = 0; r < aRows; ++r) {
    // Even indexes are the "A" rows, so a filter on "A" keeps rows numbered 1, 3, 5 … and a filter
    // on "B" keeps the "过滤行" rows numbered 2, 4, 6 ….
    const bool a = r % 2 == 0;
    grid->SetCellValue(r, 0, r + 1);
    grid->SetCellText(r, 1, a ? QStringLiteral("客户%1").arg(r + 1) : QStringLiteral("过滤行%1").arg(r + 1));
    // Row 0 gets 1234.5, printed as "1,234.50"; row 2 gets 0 to exercise HideWhenEmpty.
    grid->SetCellValue(r, 2, r == 2 ? 0 : 1234.5 + r);
    // Stored as plain digits; the "yyyy-MM-dd" mask is expected to print it as "2024-03-05".
    grid->SetCellText(r, 3, QStringLiteral("20240305"));
    // Ticks every fourth row, so row 0 prints "√" in the first test's expected line "1 客户1
    // 1,234.50 2024-03-05 √".
    grid->SetCellValue(r, 4, r % 4 == 0 ? 1 : 0);
    grid->SetCellText(r, 5, a ? QStringLiteral("A") : QStringLiteral("B"));
  }
  grid->SetShowFooter(true);
  return grid;
}

TModuleInfo Module(const char* aCode, const char* aName, const char* aKey = "") {
  TModuleInfo info;
  info.ModuleCode = aCode;
  info.ModuleName = aName;
  info.ModuleKey = aKey;
  return info;
}

class ReportPreviewTest : public kytest::AppDirTest {
protected:
  // The global config is replaced by a fresh one whose company name appears in report titles, and
  // a logo is written to the resource path that Simple gives the engine as its picture directory.
  void SetUp() override {
    AppDirTest::SetUp();
    savedConfig = gKySysConfig;
    config = std::make_unique<TKySysConfig>();
    config->SetCorpName("星河贸易有限公司");
    gKySysConfig = config.get();
    QImage logo(120, 36, QImage::Format_RGB32);
    logo.fill(QColor(0x20, 0x60, 0xA0));
    ASSERT_TRUE(logo.save(ky::Q(KyGetResPath()) + "ReportLogo.png"));
  }
  void TearDown() override {
    // Clears the printer hook a test may have installed before the global config is put back, so a
    // redirect to a PDF file never carries into the next test.
    ky::SetReportPrinterSetup(nullptr);
    gKySysConfig = savedConfig;
    AppDirTest::TearDown();
  }
  QString Path(const char* aName) const { return QString::fromStdString((dir / aName).string()); }

  // The simple report of aGrid prepared as the preview prepares it.
  TKyPreparedReport Simple(TNextGrid& aGrid, const TRepVariableList& aVariables, const QString& aFilterColumn,
                           const QString& aFilterValue) {
    // Follows the preview's own steps: the grid is copied into an in-memory data set, a simple
    // report is built from the default print options, and the engine reads the rows under the name
    // "DetailDataSet"; the data set must outlive Prepare because the engine is given its address.
    TKyPrintColumns columns;
    TKyReportMemoryDataSet data;
    KyGridToDataSet(aGrid, aFilterColumn, aFilterValue, columns, data);
    TKyReport report;
    BuildSimpleReport(report, ky::InitialPrintOptions(), QStringLiteral("账户余额表"), aVariables, columns);
    TKyReportEngine engine(report);
    engine.SetDataSet(QStringLiteral("DetailDataSet"), &data);
    engine.SetPictureDir(ky::Q(KyGetResPath()));
    TKyPreparedReport prepared;
    EXPECT_TRUE(engine.Prepare(prepared));
    return prepared;
  }

  TKySysConfig* savedConfig = nullptr;
  std::unique_ptr<TKySysConfig> config;
};

// With 200 rows and the "A" filter, 100 rows qualify; hiding row 4 (number 5) leaves 99, which
// must fill exactly 3 pages.
TEST_F(ReportPreviewTest, SimpleReportOfAGridPrintsItsRowsOnNumberedPages) {
  auto grid = SampleGrid(200);
  grid->SetRowVisible(4, false); // hidden rows are not printed
  grid->setCurrentIndex(grid->model()->index(7, 1));
  const TKyPreparedReport prepared =
      Simple(*grid, {{"交易日期", "2024-03-05"}, {"账号:", "6222 0001"}}, QStringLiteral(" COLBRANCH "),
             QStringLiteral("A"));
  // Building the data set must leave the grid's current row where it was.
  EXPECT_EQ(grid->currentIndex().row(), 7);
  // The filter column is given as " COLBRANCH ", padded and upper case, and must still match
  // colBranch, since no "过滤行" row may print.
  ASSERT_EQ(prepared.Pages.size(), 3u);
  ASSERT_NO_THROW(KyWritePreparedReportPdf(prepared, Path("simple.pdf")));
  const QString text = PdfText(Path("simple.pdf"));
  for (const char* expected : {"账户余额表", "星河贸易有限公司", "交易日期: 2024-03-05", "账号: 6222 0001", "户名",
                               "1 客户1 1,234.50 2024-03-05 √", "客户199", "第 2 页 / 共 3 页", "打印时间: "})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
  // The footer sums the rows the grid shows; the zero amount of row 3 is blank.
  EXPECT_TRUE(text.contains(ky::Q("合计" + ky::FormatFloat(",0.00", grid->FooterValue(2)) + "元")));
  EXPECT_TRUE(text.contains(QStringLiteral("客户3 2024-03-05")));
  // "账号::" checks that a label already ending in a colon gets no second one; "分行" checks that the
  // filter column is not printed; "客户5 " is the hidden row.
  for (const char* absent : {"账号::", "过滤行", "分行", "客户5 ", "⻚"})
    EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
}

TEST_F(ReportPreviewTest, GridWithoutPrintedColumnsIsRefused) {
  auto grid = SampleGrid(3);
  // Hides every column but index 5, the branch column; since the filter column is never printed,
  // no printable column is left and KyGridToDataSet must throw.
  for (int c = 0; c < grid->ColumnCount(); ++c) {
    TNxColumn column = grid->Column(c);
    column.Visible = c == 5; // only the filter column is left
    grid->SetColumn(c, column);
  }
  TKyPrintColumns columns;
  TKyReportMemoryDataSet data;
  try {
    KyGridToDataSet(*grid, QStringLiteral("colBranch"), QStringLiteral("A"), columns, data);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "从表格加载数据出错！错误原因：数据表格列数不能为零！");
  }
}

TEST_F(ReportPreviewTest, TitleDataKeepsLongValuesAndLabels) {
  auto grid = SampleGrid(2);
  std::string longValue;
  // Eighty repeats of five characters make a 400-character value, so "END" lies past character
  // 300.
  for (int i = 0; i < 80; ++i) longValue += "备注文字 ";
  longValue += "END";
  // A 300-character label, far wider than the page, must not push "VALUE" off the printed line.
  const std::string longLabel(300, 'L');
  const TKyPreparedReport prepared = Simple(*grid, {{"备注", longValue}, {longLabel, "VALUE"}}, {}, {});
  ASSERT_NO_THROW(KyWritePreparedReportPdf(prepared, Path("long.pdf")));
  const QString text = PdfText(Path("long.pdf"));
  EXPECT_TRUE(text.contains(QStringLiteral("END"))) << "a value is not cut at 300 characters";
  EXPECT_TRUE(text.contains(QStringLiteral("VALUE"))) << "a label wider than the page leaves the value room";
}

TEST_F(ReportPreviewTest, CustomReportPrintsVariablesAsTheyAre) {
  TKyReport report;
  TKyReportBand& band = report.Band(bkReportTitle);
  // [Name] and [Code] are filled from the variables passed below, while [Page] is the engine's own
  // page number.
  band.AddMemo(QRectF(0, 0, 600, 20), QStringLiteral("名称=[Name] 页=[Code] 第[Page]页"));
  KySaveReportTemplate(report, ky::Q(KyGetReportPath()) + "Custom.fr3");
  QString file;
  // The preview is modal, so the handler must be registered before the print call; it writes what
  // the preview prepared to PDF and then closes it so the call can return.
  kytest::OnNextModalOf("TfrmReportPreview", [&](QWidget* w) {
    auto* preview = static_cast<TfrmReportPreview*>(w);
    EXPECT_NO_THROW(KyWritePreparedReportPdf(preview->Prepared(), Path("custom.pdf")));
    preview->tbnClose->trigger();
  });
  ASSERT_EQ(KyPrintCustomReport(Module("586080", "自定义报表"), {{"Name", "O'Brien ['x']"}, {"Code", "[Page]"}},
                                "Custom.fr3", rpmPreview, ftNormal),
            0);
  const QString text = PdfText(Path("custom.pdf"));
  // Variable values are printed as they are: the quotes and brackets of "O'Brien ['x']" survive,
  // and the value "[Page]" stays literal while the template's own [Page] becomes 1.
  EXPECT_TRUE(text.contains(QStringLiteral("名称=O'Brien ['x'] 页=[Page] 第1页"))) << text.toStdString();
}

TEST_F(ReportPreviewTest, SimpleReportPouredIntoATemplate) {
  TKyReport report;
  report.Band(bkReportTitle).AddMemo(QRectF(0, 0, 600, 20), QStringLiteral("标题 [交易日期]"));
  TKyReportBand& data = report.Band(bkDetailData);
  data.DataSet = QStringLiteral("DetailDataSet");
  // The detail band is bound to "DetailDataSet", the same name the simple report gives the grid's
  // rows, so the template receives the filtered grid.
  data.AddMemo(QRectF(0, 0, 600, 20), QStringLiteral("行 [<DetailDataSet.\"colName\">] [<DetailDataSet.\"colBranch\">]"));
  KySaveReportTemplate(report, ky::Q(KyGetReportPath()) + "List.fr3");
  auto grid = SampleGrid(6);
  bool pageSetup = true;
  kytest::OnNextModalOf("TfrmReportPreview", [&](QWidget* w) {
    auto* preview = static_cast<TfrmReportPreview*>(w);
    pageSetup = preview->tbnPageSetup->isVisible();
    EXPECT_NO_THROW(KyWritePreparedReportPdf(preview->Prepared(), Path("list.pdf")));
    preview->tbnClose->trigger();
  });
  // The "B" filter keeps only the rows named "过滤行2", "过滤行4" and "过滤行6", so no "客户" row may appear.
  ASSERT_EQ(KyPrintSimpleReport(Module("586080", "列表"), {{"交易日期", "2024-03-05"}}, grid.get(), rpmPrint, ftNormal,
                                "List.fr3", "colBranch", "B"),
            0);
  EXPECT_FALSE(pageSetup) << "a template sets its own page";
  const QString text = PdfText(Path("list.pdf"));
  EXPECT_TRUE(text.contains(QStringLiteral("标题 2024-03-05")));
  EXPECT_TRUE(text.contains(QStringLiteral("行 过滤行2")));
  EXPECT_TRUE(text.contains(QStringLiteral("行 过滤行6")));
  EXPECT_FALSE(text.contains(QStringLiteral("客户"))) << text.toStdString();
}

TEST_F(ReportPreviewTest, FormatReportPrintsStraightFromItsTemplate) {
  TKyReport report;
  report.Band(bkReportTitle).AddMemo(QRectF(0, 0, 600, 20), QStringLiteral("凭证 [PubSerialNo] [Note]"));
  KySaveReportTemplate(report, ky::Q(KyGetReportPath()) + "Ky586080.fr3");
  // The config directory must exist before SavePrintOptions can write the options with DirectPrint
  // set.
  std::filesystem::create_directories(KyGetConfigPath());
  TPrintOptionInfo options = ky::InitialPrintOptions();
  options.DirectPrint = true;
  std::string error;
  ASSERT_EQ(ky::SavePrintOptions(*config, options, error), 0) << error;
  const QString file = Path("format.pdf");
  // Every QPrinter the report code sets up is pointed at a PDF file, so direct printing needs no
  // real printer and its output can be read back.
  ky::SetReportPrinterSetup([file](QPrinter& aPrinter) {
    aPrinter.setOutputFormat(QPrinter::PdfFormat);
    aPrinter.setOutputFileName(file);
  });
  ASSERT_EQ(KyPrintFormatReport("Ky586080.fr3", {{"PubSerialNo", "0000123"}, {"Note", "[TotalPages]"}}, error, rpmPrint), 0)
      << error;
  // "[TotalPages]" came in as a variable value, so it is printed literally and not replaced by the
  // page count.
  EXPECT_TRUE(PdfText(file).contains(QStringLiteral("凭证 0000123 [TotalPages]")));
}

// The design mode opens the designer: a format report on its template, a
// simple report as built from the grid; what is saved there is what the
// preview then shows, and the simple report's becomes the module's template.
TEST_F(ReportPreviewTest, DesignModeOpensTheDesignerAndShowsWhatWasSaved) {
  TKyReport report;
  report.Band(bkReportTitle).AddMemo(QRectF(0, 0, 600, 20), QStringLiteral("凭证 [PubSerialNo]"));
  const QString format = ky::Q(KyGetReportPath()) + "Ky586080.fr3";
  KySaveReportTemplate(report, format);
  QString caption;
  // The designer is modal too; the handler records its title, then saves and closes it so
  // KyPrintFormatReport can return.
  kytest::OnNextModalOf("TfrmReportDesigner", [&](QWidget* aDesigner) {
    auto* designer = static_cast<TfrmReportDesigner*>(aDesigner);
    caption = designer->windowTitle();
    designer->tbnSave->trigger();
    designer->tbnClose->trigger();
  });
  std::string error;
  EXPECT_EQ(KyPrintFormatReport("Ky586080.fr3", {{"PubSerialNo", "1"}}, error, rpmDesign), 0) << error;
  EXPECT_TRUE(caption.startsWith(QStringLiteral("报表设计 - "))) << caption.toStdString();

  auto grid = SampleGrid(5);
  // Both handlers are registered before the call because the designer opens first and the preview
  // of what was saved opens after it.
  kytest::OnNextModalOf("TfrmReportDesigner", [](QWidget* aDesigner) {
    auto* designer = static_cast<TfrmReportDesigner*>(aDesigner);
    designer->tbnSave->trigger();
    designer->tbnClose->trigger();
  });
  TfrmReportPreview* shown = nullptr;
  kytest::OnNextModalOf("TfrmReportPreview", [&](QWidget* aPreview) {
    shown = static_cast<TfrmReportPreview*>(aPreview);
    EXPECT_FALSE(shown->Prepared().Pages.empty());
    // The simple report's template is named "rep" plus the module code, here "rep586081.fr3", in
    // the report directory.
    EXPECT_EQ(shown->ReportFile, ky::Q(KyGetReportPath()) + "rep586081.fr3");
    shown->tbnClose->trigger();
  });
  KyPrintSimpleReport(Module("586081", "账户余额表"), {{"交易日期", "2024-03-05"}}, grid.get(), rpmDesign, ftNormal);
  EXPECT_NE(shown, nullptr);
  // The saved template holds the detail band built from the grid, so later prints of module 586081
  // use it.
  const TKyReport saved = KyLoadReportTemplate(ky::Q(KyGetReportPath()) + "rep586081.fr3");
  EXPECT_NE(saved.FindBand(bkDetailData), nullptr);
}

TEST_F(ReportPreviewTest, TemplateNamesStayInTheReportDirectory) {
  std::filesystem::create_directories(dir / "Outside");
  TKyReport report;
  report.Band(bkReportTitle).AddMemo(QRectF(0, 0, 100, 20), QStringLiteral("x"));
  // Real template files are written in the test directory and a subdirectory of it; whatever each
  // name below would resolve to, it must be refused.
  KySaveReportTemplate(report, Path("Outside/Secret.fr3"));
  KySaveReportTemplate(report, Path("Secret.fr3"));
  // Parent-directory steps, an absolute path, a missing file and an empty name must each return -1
  // and show the same not-found message built around the name.
  for (const char* name : {"../Outside/Secret.fr3", "Sub/../../Secret.fr3", "/etc/hostname", "Missing.fr3", ""}) {
    SCOPED_TRACE(name);
    QString shown;
    kytest::OnNextModalOf("TfrmInformation", [&](QWidget* w) {
      shown = static_cast<TfrmInformation*>(w)->Message;
      w->close();
    });
    EXPECT_EQ(KyPrintCustomReport(Module("586080", "自定义报表"), {}, name, rpmPreview, ftNormal), -1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("报表文件【"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("】不存在，请与系统管理员联系！"))) << shown.toStdString();
  }
}

// A window preview shown without its own event loop.
class PreviewFormTest : public ReportPreviewTest {
protected:
  // Grid and print options are set before show; InitError is checked only after show, where the
  // preview prepares its report from the grid.
  void SetUp() override {
    ReportPreviewTest::SetUp();
    grid = SampleGrid(200);
    preview = std::make_unique<TfrmReportPreview>(Module("rep586080", "账户余额表"));
    preview->Grid = grid.get();
    preview->PrintOptions = ky::InitialPrintOptions();
    preview->resize(900, 700);
    preview->show();
    ASSERT_TRUE(preview->InitError.isEmpty()) << preview->InitError.toStdString();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // The preview is destroyed before the grid because it keeps the grid's raw pointer.
    preview.reset();
    grid.reset();
    ReportPreviewTest::TearDown();
  }
  std::unique_ptr<TNextGrid> grid;
  std::unique_ptr<TfrmReportPreview> preview;
};

TEST_F(PreviewFormTest, ZoomBoxReadsPercentagesAndKeepsTheZoomOtherwise) {
  // Without a filter all 200 rows print, on 5 pages.
  ASSERT_EQ(preview->Prepared().Pages.size(), 5u);
  EXPECT_EQ(preview->cbbZoom->currentText(), QStringLiteral("100%"));
  const struct {
    const char* Typed;
    double Zoom; // 0: the whole page, -1: the page width
  } cases[] = {{"150%", 1.5}, {" 7 5 %", 0.75}, {"abc", 0.75}, {"80%xyz", 0.8}, {"%", 0.8},
               {"-50%", 0.8}, {"200", 2.0},     {"整页", 0},    {"页宽", -1}};
  // The cases run in order and a rejected entry keeps the zoom of the case before it: "abc" keeps
  // 0.75, while "%" and "-50%" keep the 0.8 read from "80%xyz", whose trailing text is ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    preview->cbbZoomChange(QString::fromUtf8(c.Typed));
    // "整页" and "页宽" are computed by the panel from the page and window sizes, so their expected
    // values are read from it.
    const double expected = c.Zoom == 0    ? preview->pnlPreview->WholePageZoom()
                            : c.Zoom == -1 ? preview->pnlPreview->PageWidthZoom()
                                           : c.Zoom;
    EXPECT_DOUBLE_EQ(preview->Zoom(), expected);
    // After each entry the box is rewritten from the zoom, rounded to a whole percent: 0.75 shows
    // as "75%".
    EXPECT_EQ(preview->cbbZoom->currentText(), QString::number(std::lround(expected * 100)) + "%");
  }
  // Typed into the box and entered.
  preview->cbbZoom->lineEdit()->setText(QStringLiteral("120 %"));
  // Return in the box's editor goes through the same reading: "120 %" gives 1.2.
  QTest::keyClick(preview->cbbZoom->lineEdit(), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(preview->Zoom(), 1.2);
  preview->edtPage->setText(QStringLiteral("2"));
  QTest::keyClick(preview->edtPage, Qt::Key_Return);
  EXPECT_EQ(preview->edtPage->text(), QStringLiteral("2 / 5"));
  // Only the pages in view are drawn.
  preview->pnlPreview->viewport()->grab();
  EXPECT_GE(preview->pnlPreview->PaintedPages(), 1);
  EXPECT_LE(preview->pnlPreview->PaintedPages(), 2);
  // "缩小" stops above zero; "放大" adds a quarter.
  preview->cbbZoomChange(QStringLiteral("30%"));
  // From 30% a step down gives 0.30 − 0.25 = 0.05; a second step would go below zero, so the zoom
  // stays 0.05.
  preview->tbnZoomOut->trigger();
  EXPECT_DOUBLE_EQ(preview->Zoom(), 0.05);
  preview->tbnZoomOut->trigger();
  EXPECT_DOUBLE_EQ(preview->Zoom(), 0.05);
  // A step up adds 0.25 to 0.05, giving 0.30.
  preview->tbnZoomIn->trigger();
  EXPECT_DOUBLE_EQ(preview->Zoom(), 0.30);
  // While a command runs the others are ignored.
  preview->SetBusy(true);
  preview->tbnZoomIn->trigger();
  preview->cbbZoomChange(QStringLiteral("100%"));
  preview->SetBusy(false);
  EXPECT_DOUBLE_EQ(preview->Zoom(), 0.30);
  // Message 2026: the tool bar only on the active page.
  ky::DockControlChangeEvent hidden(false), shown(true);
  // sendEvent delivers at once, so the tool bar's state can be checked straight after each event.
  QCoreApplication::sendEvent(preview.get(), &hidden);
  EXPECT_FALSE(preview->tbControl->isEnabled());
  QCoreApplication::sendEvent(preview.get(), &shown);
  EXPECT_TRUE(preview->tbControl->isEnabled());
}

TEST_F(PreviewFormTest, PageBoxReadsThePageBeforeTheSlash) {
  EXPECT_EQ(preview->edtPage->text(), QStringLiteral("1 / 5"));
  const struct {
    const char* Typed;
    int Page;
  } cases[] = {{"3", 3}, {"2 / 5", 2}, {"5/", 5}, {"9", 5}, {"0", 5}, {"x / 5", 5}, {" 1 ", 1}};
  // Cases run in order and CurrentPage is zero-based; "9", "0" and "x / 5" leave the page at 5,
  // where "5/" put it, and the box is rewritten as "page / 5" each time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    preview->edtPageChange(QString::fromUtf8(c.Typed));
    EXPECT_EQ(preview->CurrentPage(), c.Page - 1);
    EXPECT_EQ(preview->edtPage->text(), QStringLiteral("%1 / 5").arg(c.Page));
  }
  preview->tbnLast->trigger();
  EXPECT_EQ(preview->edtPage->text(), QStringLiteral("5 / 5"));
  preview->tbnPrior->trigger();
  // From the last page, Prior goes to index 3, which is page 4.
  EXPECT_EQ(preview->CurrentPage(), 3);
  preview->tbnFirst->trigger();
  preview->tbnNext->trigger();
  EXPECT_EQ(preview->edtPage->text(), QStringLiteral("2 / 5"));
  // Find goes to the page that holds the text.
  EXPECT_TRUE(preview->FindText(QStringLiteral("客户199")));
  // Row number 199 prints on the last page, index 4; a search for absent text returns false.
  EXPECT_EQ(preview->CurrentPage(), 4);
  EXPECT_FALSE(preview->FindText(QStringLiteral("没有这段文字")));
}

TEST_F(PreviewFormTest, ThumbnailsAndPageSetup) {
  preview->tbnThumbnails->trigger();
  ASSERT_TRUE(preview->lstThumbnails->isVisible());
  ASSERT_EQ(preview->lstThumbnails->count(), 5);
  // Each thumbnail item carries a flag under Qt::UserRole that is set once its page is drawn.
  EXPECT_TRUE(preview->lstThumbnails->item(0)->data(Qt::UserRole).toBool()) << "the first page is drawn";
  // Choosing thumbnail 3 moves the preview to page 4.
  preview->lstThumbnails->setCurrentRow(3);
  EXPECT_EQ(preview->edtPage->text(), QStringLiteral("4 / 5"));

  // Page setup: the report is built again on a landscape page, from the
  // rows read when the preview started (the grid has changed since).
  grid->ClearRows();
  ASSERT_TRUE(preview->tbnPageSetup->isVisible());
  kytest::OnNextModalOf("TfrmPrintConfig", [](QWidget* w) {
    auto* dialog = static_cast<TfrmPrintConfig*>(w);
    dialog->rbtLandscape->click();
    dialog->btnOK->click();
  });
  preview->tbnPageSetup->trigger();
  ASSERT_FALSE(preview->Prepared().Pages.empty());
  const TKyPreparedPage& page = preview->Prepared().Pages.front();
  EXPECT_GT(page.Width, page.Height);
  EXPECT_GE(preview->Prepared().Pages.size(), 5u);
  EXPECT_EQ(preview->PrintOptions.Orientation, 1);
  // After the rebuild the page box goes back to page 1 of the new page count.
  EXPECT_EQ(preview->edtPage->text(), QStringLiteral("1 / %1").arg(preview->Prepared().Pages.size()));
}

TEST_F(PreviewFormTest, DirectPrintGoesToThePrinterWithoutADialog) {
  const QString file = Path("printed.pdf");
  ky::SetReportPrinterSetup([file](QPrinter& aPrinter) {
    aPrinter.setOutputFormat(QPrinter::PdfFormat);
    aPrinter.setOutputFileName(file);
  });
  preview->PrintOptions.DirectPrint = true;
  // With DirectPrint set no print dialog opens, and the hook above sends the pages to the PDF
  // file.
  preview->tbnPrint->trigger();
  const QString text = PdfText(file);
  EXPECT_TRUE(text.contains(QStringLiteral("第 5 页 / 共 5 页"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("客户199")));
}

TEST_F(PreviewFormTest, PrintingWithoutAPrinterIsAnError) {
  // Only meaningful where no printer is installed, so the test skips itself when one is found.
  if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has a printer";
  preview->PrintOptions.DirectPrint = true;
  QString message, detail;
  kytest::OnNextModalOf("TfrmError", [&](QWidget* w) {
    message = static_cast<TfrmError*>(w)->Message;
    detail = static_cast<TfrmError*>(w)->Detail;
    w->close();
  });
  preview->tbnPrint->trigger();
  EXPECT_EQ(message, QStringLiteral("打印报表出错！"));
  EXPECT_EQ(detail, QStringLiteral("没有安装打印机！"));
}

TEST_F(PreviewFormTest, MailAttachesAPdfThroughXdgEmail) {
  // A mail composer that notes its arguments, one a line.
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path noted = dir / "args.txt";
  {
    std::ofstream script(bin / "xdg-email");
    // The script writes each argument it receives on its own line into args.txt, so the test can
    // check what the preview passed.
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << noted.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
  const QByteArray savedPath = qgetenv("PATH");
  // PATH holds only the script's directory, so the preview can find this xdg-email and no other.
  qputenv("PATH", QByteArray::fromStdString(bin.string()));
  preview->tbnMail->trigger();
  // The composer runs as a separate process; the loop waits up to 500 × 10 ms = 5 seconds for it
  // to write the file.
  for (int i = 0; i < 500 && !(std::filesystem::exists(noted) && std::filesystem::file_size(noted) > 0); ++i)
    QThread::msleep(10);
  // Without it: an error, nothing started.
  std::filesystem::remove(bin / "xdg-email");
  QString message;
  kytest::OnNextModalOf("TfrmError", [&](QWidget* w) {
    message = static_cast<TfrmError*>(w)->Message;
    w->close();
  });
  preview->tbnMail->trigger();
  // PATH is restored before the checks so a failed expectation cannot leave it changed.
  qputenv("PATH", savedPath);
  EXPECT_EQ(message, QStringLiteral("发送邮件出错！"));

  std::ifstream in(noted);
  std::string option, attachment;
  std::getline(in, option);
  std::getline(in, attachment);
  EXPECT_EQ(option, "--attach");
  // The attachment is the report exported to the temp path under the report's name, and it holds
  // all five pages.
  EXPECT_EQ(attachment, KyGetTempPath() + "账户余额表.pdf");
  EXPECT_TRUE(PdfText(QString::fromStdString(attachment)).contains(QStringLiteral("第 5 页 / 共 5 页")));
}

TEST_F(PreviewFormTest, SavedReportOpensAgain) {
  const QString file = Path("saved.fp3");
  // The asker stands in for the save and open dialogs: a save proposes "账户余额表.fp3" or nothing, and
  // both return the same file.
  TfrmReportPreview::SetFileAsker([file](QWidget*, const QString&, const QString& aProposed, const QString&, bool) {
    EXPECT_TRUE(aProposed.isEmpty() || aProposed == QStringLiteral("账户余额表.fp3"));
    return file;
  });
  preview->tbnSave->trigger();
  const TKyPreparedReport saved = preview->Prepared();
  // Changing the zoom between save and open shows that opening resets the view to page 1 while the
  // prepared pages equal those saved.
  preview->cbbZoomChange(QStringLiteral("50%"));
  preview->tbnOpen->trigger();
  // The default asker is put back so later tests get real dialogs.
  TfrmReportPreview::SetFileAsker(nullptr);
  EXPECT_EQ(preview->Prepared(), saved);
  EXPECT_EQ(preview->edtPage->text(), QStringLiteral("1 / 5"));
}

TEST_F(PreviewFormTest, ExportMenuWritesTheChosenFormat) {
  const QList<QAction*> menu = preview->pmExport->actions();
  QStringList texts;
  for (QAction* action : menu) texts << action->text();
  // The export menu holds ten formats in this order, so index 2 is CSV and index 3 is PDF.
  EXPECT_EQ(texts.join(QLatin1Char(',')),
            QStringLiteral("RTF 文件...,Excel 表格...,CSV 表格...,PDF 文件...,HTML 文件...,TXT 文本文件...,"
                           "BMP 位图文件...,JPEG 图像文件...,GIF 图像文件...,TIFF 图像文件..."));
  QString proposed;
  // Each export proposes the report name plus the format's extension; the asker puts the file in
  // the test directory under that name.
  TfrmReportPreview::SetFileAsker([&](QWidget*, const QString&, const QString& aProposed, const QString&, bool) {
    proposed = aProposed;
    return QString::fromStdString((dir / aProposed.toStdString()).string());
  });
  menu.at(2)->trigger(); // CSV
  menu.at(3)->trigger(); // PDF
  TfrmReportPreview::SetFileAsker(nullptr);
  // proposed keeps only the last export's name, the PDF's.
  EXPECT_EQ(proposed, QStringLiteral("账户余额表.pdf"));
  QFile csv(Path("账户余额表.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // The first row's number followed by ";" shows the separator used.
  EXPECT_TRUE(csv.readAll().contains("1;")) << "values separated by \";\"";
  EXPECT_TRUE(PdfText(Path("账户余额表.pdf")).contains(QStringLiteral("第 5 页 / 共 5 页")));
}

TEST_F(ReportPreviewTest, DockedPreviewAskedTwiceComesToTheFront) {
  QTabWidget pages;
  pages.resize(900, 700);
  pages.show();
  // The host is parented to the tab widget, which owns and deletes it.
  auto* host = new ky::ModuleHost(&pages);
  (void)host;
  auto grid = SampleGrid(10);
  const TModuleInfo caller = Module("586080", "账户余额表", "K1");
  ASSERT_EQ(KyPrintSimpleReport(caller, {}, grid.get(), rpmPreview, ftDock), 0);
  ASSERT_EQ(host->PageCount(), 1);
  // A docked preview opens as a tab titled with the module name and "打印预览", and a success entry is
  // logged.
  EXPECT_EQ(pages.tabText(0), QStringLiteral("账户余额表 - 打印预览"));
  const std::vector<TLogInfo> log = LogEntries();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const TLogInfo& aEntry) {
    return aEntry.LogType == ltSystem && aEntry.Message == "报表组件【账户余额表】加载成功";
  }));
  ky::ModuleSheet* first = host->Page(0);
  // The docked page's module code is "rep" plus the caller's code.
  EXPECT_EQ(first->ModuleInfo()->ModuleCode, "rep586080");
  // Another page in front, then the same preview asked for again.
  ASSERT_EQ(KyPrintSimpleReport(Module("586081", "其他"), {}, grid.get(), rpmPreview, ftDock), 0);
  ASSERT_EQ(host->PageCount(), 2);
  ASSERT_NE(pages.currentWidget(), first);
  // Asking again for the same caller's preview opens no third page and brings the existing one to
  // the front.
  ASSERT_EQ(KyPrintSimpleReport(caller, {}, grid.get(), rpmPreview, ftDock), 0);
  EXPECT_EQ(host->PageCount(), 2);
  EXPECT_EQ(pages.currentWidget(), first);
  // A preview that cannot start leaves no page behind.
  auto empty = std::make_unique<TNextGrid>();
  QString message, detail;
  kytest::OnNextModalOf("TfrmError", [&](QWidget* w) {
    message = static_cast<TfrmError*>(w)->Message;
    detail = static_cast<TfrmError*>(w)->Detail;
    w->close();
  });
  // An empty grid has no columns, so the preview fails to start; the error names the module and
  // carries the data set's message as its detail.
  EXPECT_EQ(KyPrintSimpleReport(Module("586082", "空表"), {}, empty.get(), rpmPreview, ftDock), -1);
  // The failed page may be removed later through the event loop, so the loop waits up to 300 × 10
  // ms = 3 seconds for the count to return to 2.
  for (int i = 0; i < 300 && host->PageCount() > 2; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  EXPECT_EQ(host->PageCount(), 2);
  EXPECT_EQ(message, QStringLiteral("初始化空表窗体出错！"));
  EXPECT_EQ(detail, QStringLiteral("从表格加载数据出错！错误原因：数据表格列数不能为零！"));
  // Close: the page goes.
  auto* form = qobject_cast<TfrmReportPreview*>(first->ModuleInfo()->FormHandle);
  ASSERT_NE(form, nullptr);
  // Ten rows fit on one page.
  EXPECT_EQ(form->Prepared().Pages.size(), 1u);
  form->tbnClose->trigger();
  // Closing removes the page through the event loop, so it is run twice before the count is
  // checked.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(host->PageCount(), 1);
}

} // namespace
