// Template files: a template with every kind of object saved and loaded back
// equal (under a voucher's ".fr3" name), and hostile files refused with
// "报表文件格式错误：" and their reason.
#include "KyError.h"
#include "KyGuiTestSupport.h"
#include "KyPreparedReportFile.h"
#include "KyReportEngine.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportTemplateFile.h"
#include "KyReportTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets nearly every template property: page, fonts, colours with alpha, an embedded PNG, a picture
// file name, a named line, a fully styled memo, and a footer memo with a highlight colour but no
// condition. The round trip therefore checks both filled and partly filled states.
TKyReport FullTemplate() {
  TKyReport r;
  r.Page.PaperSize = 256;
  r.Page.PaperWidth = 241.3;
  r.Page.PaperHeight = 279.4;
  r.Page.Orientation = orLandscape;
  r.Page.LeftMargin = 12.5;
  r.Page.Color = QColor(250, 250, 240);
  r.Page.Font = {QStringLiteral("隶书"), 20, true, false, false, false, Qt::darkBlue};
  TKyReportBand& header = r.Band(bkPageHeader);
  header.Height = 42;
  header.AddPicture(QRectF(0, 0, 30, 20)).Png = kytest::PlainPng(3, 2, Qt::red);
  header.AddPicture(QRectF(40, 0, 30, 20)).FileName = QStringLiteral("logos/ReportLogo.png");
  header.AddLine(QRectF(0, 40, 700, 0), 2, Qt::black).Name = QStringLiteral("rule");
  TKyReportBand& data = r.Band(bkDetailData);
  data.DataSet = QStringLiteral("DetailDataSet");
  data.Stretch = false;
  // Newline, "&", "<b>" and quotes in the memo text must survive XML escaping unchanged.
  TKyReportMemo& cell = data.AddMemo(QRectF(10.5, 0, 120, 20), QStringLiteral("[<DetailDataSet.\"amount\">]\n第二行 & <b>'x'</b>"));
  cell.Name = QStringLiteral("memAmount");
  // XML parsers normalise "\r\n" and lone "\r" to "\n", so equality after reading shows the writer
  // encodes carriage returns, tabs and trailing spaces in a form that is kept exactly.
  cell.Text += QStringLiteral("\r\n\t \r");
  cell.Font = {QStringLiteral("黑体"), 10.5, false, true, true, true, QColor(1, 2, 3)};
  cell.FillColor = QColor(10, 20, 30, 128);
  cell.FrameLeft = {true, 1.5, Qt::red};
  cell.FrameBottom = {true, 0.5, Qt::blue};
  cell.GapX = 3;
  cell.HAlign = haRight;
  cell.VAlign = vaCenter;
  cell.WordWrap = false;
  cell.Stretch = true;
  // A three-section mask (positive;negative;zero) whose last section is a quoted empty string must
  // round-trip as written.
  cell.DisplayFormat = {dkNumber, QStringLiteral(",0.00;-,0.00;''")};
  cell.HighlightCondition = QStringLiteral("<Line#> mod 2");
  cell.HighlightColor = QColor(0xEE, 0xEE, 0xEE);
  r.Band(bkPageFooter).AddMemo(QRectF(0, 2, 300, 18), QStringLiteral("第 [Page] 页 / 共 [TotalPages] 页"));
  TKyReportMemo& half = r.Band(bkPageFooter).AddMemo(QRectF(0, 2, 300, 18), QStringLiteral("\r 前后空白 \n"));
  half.HighlightColor = Qt::yellow; // a colour without its condition yet (the designer's state)
  half.DisplayFormat.Mask = QStringLiteral("0.00");
  return r;
}

TEST(ReportTemplateFile, SavedAndLoadedBackEqual) {
  kytest::App();
  const TKyReport report = FullTemplate();
  // The first check runs in memory, the second through a real file on disk.
  EXPECT_EQ(KyReadReportTemplate(KyWriteReportTemplate(report)), report);

  const QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Ky586080.fr3"));
  KySaveReportTemplate(report, file);
  EXPECT_EQ(KyLoadReportTemplate(file), report);
  // Band order on disk does not matter: bands are kept in layout order.
  TKyReport reordered = report;
  std::reverse(reordered.Bands.begin(), reordered.Bands.end());
  EXPECT_EQ(KyReadReportTemplate(KyWriteReportTemplate(reordered)), report);
}

TEST(ReportTemplateFile, HostileFilesRefusedWithTheirReason) {
  kytest::App();
  // Wraps a body in a valid declaration and KyReport root, so each wrapped case breaks exactly one
  // rule. wrap("") + "<KyReport/>" yields a second root element.
  const auto wrap = [](const char* aBody) {
    return QByteArray("<?xml version=\"1.0\"?><KyReport Version=\"1\">") + aBody + "</KyReport>";
  };
  // Every refusal must start with the common prefix and carry the listed reason. The cases cover
  // empty input, DTDs, unclosed elements, bad enums, duplicate bands, non-finite or oversized
  // numbers, picture paths leaving the report directory, undecodable images, and inputs over the
  // byte limit.
  kytest::ExpectRefused(KyReadReportTemplate, "报表文件格式错误：", {
      {"", "文件为空"},
      {"not xml at all", ""},
      {"<Other/>", "根元素不是 KyReport"},
      {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><KyReport/>", "不允许文档类型定义"},
      {wrap("<Band Kind=\"PageHeader\"><Memo Left=\"1\"><Text>a"), ""},
      {wrap("<Band Kind=\"Sideways\"/>"), "区域类型“Sideways”无效"},
      {wrap("<Band Kind=\"PageHeader\"/><Band Kind=\"PageHeader\"/>"), "区域 PageHeader 重复"},
      {wrap("<Band Kind=\"DetailData\"/>"), "明细数据区域没有指定数据集"},
      {wrap("<Band Kind=\"PageHeader\" Height=\"-5\"/>"), "属性 Height 的值“-5”无效"},
      {wrap("<Band Kind=\"PageHeader\" Height=\"nan\"/>"), "属性 Height"},
      {wrap("<Band Kind=\"PageHeader\"><Memo Width=\"1e300\"/></Band>"), "属性 Width"},
      {wrap("<Band Kind=\"PageHeader\"><Memo FillColor=\"red\"/></Band>"), "颜色“red”无效"},
      {wrap("<Band Kind=\"PageHeader\"><Memo><Frame Side=\"Diagonal\"/></Memo></Band>"), "属性 Side"},
      {wrap("<Band Kind=\"PageHeader\"><Memo><Font Size=\"0\"/></Memo></Band>"), "属性 Size"},
      {wrap("<Band Kind=\"PageHeader\"><Script>x</Script></Band>"), "区域中不能有元素 Script"},
      {wrap("<Band Kind=\"PageHeader\"><Picture File=\"../../etc/passwd\"/></Band>"), "不在报表目录内"},
      {wrap("<Band Kind=\"PageHeader\"><Picture File=\"/etc/passwd\"/></Band>"), "不在报表目录内"},
      {wrap("<Band Kind=\"PageHeader\"><Picture><Png>!!!</Png></Picture></Band>"), "Base64"},
      {wrap("<Band Kind=\"PageHeader\"><Picture><Png>aGVsbG8=</Png></Picture></Band>"), "图片数据错误"},
      {wrap("<Page LeftMargin=\"150\" RightMargin=\"100\"/>"), "页边距大于纸张"},
      {wrap("<Band Kind=\"PageHeader\"><Picture><Png>" + kytest::HugePng(30000, 30000).toBase64() + "</Png></Picture></Band>"),
       "图片过大：30000 × 30000"},
      {wrap("") + "<KyReport/>", "Extra content"},
      {QByteArray(KyReportTemplateMaxBytes + 1, ' '), "文件超过"},
  });
}

TEST(ReportTemplateFile, TooManyObjectsRefused) {
  QByteArray data = "<KyReport><Band Kind=\"PageHeader\">";
  // Writing 20001 Line elements is one over the 20000-object cap. The missing XML declaration does
  // not stop the count from being reached.
  for (int i = 0; i < 20001; ++i) data += "<Line/>";
  data += "</Band></KyReport>";
  kytest::ExpectRefused(KyReadReportTemplate, "报表文件格式错误：", {{data, "对象超过 20000 个"}});
}

} // namespace

namespace {

QByteArray ReadAll(const QString& aFile) {
  QFile file(aFile);
  // EXPECT is used because gtest's ASSERT cannot be used in a function returning a value. A failed
  // open leaves readAll empty, so the caller's read then fails with its own message.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << aFile.toStdString();
  return file.readAll();
}

// The fuzz seeds hold the examples of TEMPLATE_FORMAT.md: they stay readable
// and a template among them prepares.
TEST(ReportTemplateFile, DocumentedExamplesRead) {
  kytest::App();
  // cleanPath collapses the "/../.." after KY_TEST_DATA into a plain path to the fuzz corpus.
  const QDir corpus(QDir::cleanPath(QStringLiteral(KY_TEST_DATA "/../../fuzz/corpus")));
  const QStringList templates = QDir(corpus.filePath("fuzz_ReportTemplate")).entryList(QDir::Files);
  // Failing on an empty directory keeps the loop from passing when no seeds are found.
  ASSERT_FALSE(templates.isEmpty());
  for (const QString& name : templates) {
    const TKyReport report = KyReadReportTemplate(ReadAll(corpus.filePath("fuzz_ReportTemplate/" + name)));
    EXPECT_FALSE(report.Bands.empty()) << name.toStdString();
  }
  const QStringList prepared = QDir(corpus.filePath("fuzz_PreparedReport")).entryList(QDir::Files);
  ASSERT_FALSE(prepared.isEmpty());
  for (const QString& name : prepared)
    EXPECT_FALSE(KyReadPreparedReport(ReadAll(corpus.filePath("fuzz_PreparedReport/" + name))).Pages.empty())
        << name.toStdString();
  // Prepares full.fr3 with a three-field data set and the variables PubSerialNo and Remark. The
  // prepared report must then hold exactly one picture.
  TKyReport full = KyReadReportTemplate(ReadAll(corpus.filePath("fuzz_ReportTemplate/full.fr3")));
  TKyReportMemoryDataSet data;
  data.AddField("name", rftText);
  data.AddField("amount", rftFloat);
  data.AddField("flag", rftBoolean);
  data.AppendRecord({QStringLiteral("甲"), 1234.5, true});
  TKyReportEngine engine(full);
  engine.SetVariable("PubSerialNo", "1");
  engine.SetVariable("Remark", "");
  engine.SetDataSet("DetailDataSet", &data);
  TKyPreparedReport pages;
  EXPECT_TRUE(engine.Prepare(pages));
  EXPECT_EQ(pages.Pictures.size(), 1u);
}

} // namespace
