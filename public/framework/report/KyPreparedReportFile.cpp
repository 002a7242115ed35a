/*
 * Turns a prepared report into XML text and back, and wraps both directions in file load and save.
 * KyWritePreparedReport writes fonts, then pictures (PNG as base64), then pages with their items.
 * KyReadPreparedReport expects that same order: fonts and pictures are accepted only before the
 * first page, because ReadItem checks every font and picture index against the lists already read.
 * Every count, size and coordinate read is bounded. Each fault, including a picture that fails to
 * decode, is raised through the reader with kPrefix in front.
 */
#include "KyPreparedReportFile.h"

#include "KyError.h"
#include "KyReportEngine.h"
#include "KyReportImage.h"
#include "KyReportXml.h"


namespace {

// Put in front of every error the reader raises, including the oversize error raised before the
// reader exists.
constexpr const char* kPrefix = "报表预览文件格式错误：";
// Bound on the absolute value of every position and size read from the file.
constexpr double kMaxCoord = 1000000;
constexpr int kMaxFonts = 10000;
constexpr int kMaxPictures = 10000;
// Bound on the decoded bytes of one embedded PNG: 8 MiB.
constexpr qsizetype kMaxPng = 8 * 1024 * 1024;
// Bound on the item count summed over all pages, not per page.
constexpr qint64 kMaxItems = 50000000;

// X and Y may be negative, down to -kMaxCoord, while W and H must be at least 0; a missing
// attribute reads as 0.
QRectF ReadRect(const ky::ReportXmlReader& aXml) {
  return QRectF(aXml.Number("X", -kMaxCoord, kMaxCoord, 0), aXml.Number("Y", -kMaxCoord, kMaxCoord, 0),
                aXml.Number("W", 0, kMaxCoord, 0), aXml.Number("H", 0, kMaxCoord, 0));
}

// Writes the four attributes under the same names ReadRect reads, so rectangles survive a write
// followed by a read.
void WriteRect(QXmlStreamWriter& aXml, const QRectF& aRect) {
  aXml.writeAttribute(QStringLiteral("X"), ky::ReportNumber(aRect.x()));
  aXml.writeAttribute(QStringLiteral("Y"), ky::ReportNumber(aRect.y()));
  aXml.writeAttribute(QStringLiteral("W"), ky::ReportNumber(aRect.width()));
  aXml.writeAttribute(QStringLiteral("H"), ky::ReportNumber(aRect.height()));
}

// Alignment and wrap flags a text item may carry.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignTop | Qt::AlignBottom |
                           Qt::AlignVCenter | Qt::TextWordWrap;

// Reads the reader's current element as one item, chosen by its element name. The font and picture
// indexes are checked against aReport's lists, so those lists must be complete before any page is
// read. Elements other than Text are skipped past once their attributes are read; Text reads its
// content instead.
TKyPreparedItem ReadItem(ky::ReportXmlReader& aXml, const TKyPreparedReport& aReport) {
  TKyPreparedItem item;
  const QStringView name = aXml.Name();
  if (name == QLatin1String("Rect")) {
    item.Kind = TKyPreparedItem::ikRect;
    item.Rect = ReadRect(aXml);
    item.Color = aXml.Color("Color", Qt::black);
    aXml.SkipCurrent();
  } else if (name == QLatin1String("Line")) {
    item.Kind = TKyPreparedItem::ikLine;
    item.Line = QLineF(aXml.Number("X1", -kMaxCoord, kMaxCoord, 0), aXml.Number("Y1", -kMaxCoord, kMaxCoord, 0),
                       aXml.Number("X2", -kMaxCoord, kMaxCoord, 0), aXml.Number("Y2", -kMaxCoord, kMaxCoord, 0));
    // Line width is bounded to 0..1000 and defaults to 1 when the attribute is absent.
    item.Width = aXml.Number("Width", 0, 1000, 1);
    item.Color = aXml.Color("Color", Qt::black);
    aXml.SkipCurrent();
  } else if (name == QLatin1String("Text")) {
    item.Kind = TKyPreparedItem::ikText;
    item.Rect = ReadRect(aXml);
    item.Color = aXml.Color("Color", Qt::black);
    // The upper bound is the last font index, so with 3 fonts only 0..2 pass.
    item.Font = aXml.Integer("Font", 0, int(aReport.Fonts.size()) - 1, 0);
    if (aReport.Fonts.empty()) aXml.Fail(QStringLiteral("文本没有字体"));
    // The range check alone is not enough, because the value is an OR of bits. For example, 8
    // (Qt::AlignJustify) is below kTextFlags but carries a bit outside the mask, so the next line
    // rejects it.
    item.Flags = aXml.Integer("Flags", 0, kTextFlags, 0);
    if ((item.Flags & ~kTextFlags) != 0) aXml.Fail(QStringLiteral("文本的对齐方式无效"));
    item.Text = aXml.Text(1 << 20);
  } else if (name == QLatin1String("Picture")) {
    item.Kind = TKyPreparedItem::ikPicture;
    item.Rect = ReadRect(aXml);
    // Checked before reading the index, because an empty list would give an upper bound of -1.
    if (aReport.Pictures.empty()) aXml.Fail(QStringLiteral("没有图片可引用"));
    item.Picture = aXml.Integer("Index", 0, int(aReport.Pictures.size()) - 1, 0);
    aXml.SkipCurrent();
  } else {
    // Any other element name on a page fails, so an unknown item kind is never silently dropped.
    aXml.Fail(QStringLiteral("页面中不能有元素 %1").arg(name));
  }
  return item;
}

} // namespace

// Parses aData into a fresh report and raises on the first fault. When it returns, every page has
// passed its checks and there is at least one page.
TKyPreparedReport KyReadPreparedReport(const QByteArray& aData) {
  // The size is checked before any parsing, so an oversized buffer is rejected without being read.
  if (aData.size() > KyPreparedReportMaxBytes)
    ky::Raise(std::string(kPrefix) + ky::Format("文件超过 %lld 字节", (long long)KyPreparedReportMaxBytes));
  ky::ReportXmlReader xml(aData, kPrefix);
  xml.ExpectRoot("KyPreparedReport");
  // Only version 1 is accepted; a missing attribute reads as 1.
  if (xml.Integer("Version", 1, 1, 1) != 1) xml.Fail(QStringLiteral("版本不支持"));
  TKyPreparedReport report;
  qint64 items = 0;
  // One budget, starting at ReportPictureBudget, is handed to every picture decode in this file.
  qint64 budget = ky::ReportPictureBudget;
  while (xml.NextChild()) {
    const QStringView name = xml.Name();
    // Fonts and pictures are taken only while no page has been read; after the first page they
    // fall to the final branch and fail.
    if (name == QLatin1String("Font") && report.Pages.empty()) {
      if (int(report.Fonts.size()) >= kMaxFonts) xml.Fail(QStringLiteral("字体超过 %1 个").arg(kMaxFonts));
      report.Fonts.push_back(xml.Font());
      xml.SkipCurrent();
    } else if (name == QLatin1String("Picture") && report.Pages.empty()) {
      if (int(report.Pictures.size()) >= kMaxPictures) xml.Fail(QStringLiteral("图片超过 %1 个").arg(kMaxPictures));
      // The base64 content is limited to kMaxPng decoded bytes.
      const QByteArray png = xml.Base64(kMaxPng);
      try {
        report.AddPicture(ky::ReportImageFromPng(png, budget), png);
      } catch (const ky::Error& e) {
        // Rethrown through the reader, so a decode fault carries kPrefix like every other format
        // error.
        xml.Fail(QString::fromUtf8(e.what()));
      }
    } else if (name == QLatin1String("Page")) {
      // The same page cap the engine applies when it lays out a report.
      if (int(report.Pages.size()) >= TKyReportEngine::MaxPages) xml.Fail(QStringLiteral("页数过多"));
      TKyPreparedPage& page = report.Pages.emplace_back();
      // A missing Width or Height reads as 794 by 1123; both must be at least 1.
      page.Width = xml.Number("Width", 1, kMaxCoord, 794);
      page.Height = xml.Number("Height", 1, kMaxCoord, 1123);
      // Color has no default here, and the writer leaves the attribute out when the page color is
      // invalid.
      page.Color = xml.Color("Color");
      while (xml.NextChild()) {
        // items is counted across every page of the file, so the kMaxItems cap limits the whole
        // report.
        if (++items > kMaxItems) xml.Fail(QStringLiteral("内容过多"));
        page.Items.push_back(ReadItem(xml, report));
      }
    } else {
      xml.Fail(QStringLiteral("报表中不能有元素 %1").arg(name));
    }
  }
  // The root must close right after its children, with nothing left over.
  xml.ExpectEnd();
  // A file with fonts and pictures but no page is rejected.
  if (report.Pages.empty()) xml.Fail(QStringLiteral("没有页面"));
  return report;
}

// Writes fonts, then pictures, then pages, the only order the reader accepts. Item indexes are
// written as stored, and the reader checks them again on load.
QByteArray KyWritePreparedReport(const TKyPreparedReport& aReport) {
  QByteArray data;
  QXmlStreamWriter xml(&data);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("KyPreparedReport"));
  xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));
  for (const TKyReportFont& font : aReport.Fonts) ky::WriteReportFont(xml, font, false);
  for (const TKyPreparedPicture& picture : aReport.Pictures)
    xml.writeTextElement(QStringLiteral("Picture"), QString::fromLatin1(picture.Png.toBase64()));
  for (const TKyPreparedPage& page : aReport.Pages) {
    xml.writeStartElement(QStringLiteral("Page"));
    xml.writeAttribute(QStringLiteral("Width"), ky::ReportNumber(page.Width));
    xml.writeAttribute(QStringLiteral("Height"), ky::ReportNumber(page.Height));
    // Omitted when invalid, which the reader's Color call must then accept as absent.
    if (page.Color.isValid()) xml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(page.Color));
    for (const TKyPreparedItem& item : page.Items) {
      switch (item.Kind) {
      case TKyPreparedItem::ikRect:
        xml.writeStartElement(QStringLiteral("Rect"));
        WriteRect(xml, item.Rect);
        xml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(item.Color));
        xml.writeEndElement();
        break;
      case TKyPreparedItem::ikLine:
        xml.writeStartElement(QStringLiteral("Line"));
        xml.writeAttribute(QStringLiteral("X1"), ky::ReportNumber(item.Line.x1()));
        xml.writeAttribute(QStringLiteral("Y1"), ky::ReportNumber(item.Line.y1()));
        xml.writeAttribute(QStringLiteral("X2"), ky::ReportNumber(item.Line.x2()));
        xml.writeAttribute(QStringLiteral("Y2"), ky::ReportNumber(item.Line.y2()));
        xml.writeAttribute(QStringLiteral("Width"), ky::ReportNumber(item.Width));
        xml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(item.Color));
        xml.writeEndElement();
        break;
      case TKyPreparedItem::ikText:
        xml.writeStartElement(QStringLiteral("Text"));
        WriteRect(xml, item.Rect);
        xml.writeAttribute(QStringLiteral("Font"), QString::number(item.Font));
        xml.writeAttribute(QStringLiteral("Flags"), QString::number(item.Flags));
        xml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(item.Color));
        ky::WriteReportText(xml, item.Text);
        xml.writeEndElement();
        break;
      case TKyPreparedItem::ikPicture:
        xml.writeStartElement(QStringLiteral("Picture"));
        WriteRect(xml, item.Rect);
        xml.writeAttribute(QStringLiteral("Index"), QString::number(item.Picture));
        xml.writeEndElement();
        break;
      }
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return data;
}

TKyPreparedReport KyLoadPreparedReport(const QString& aFileName) {
  // The file read is bounded by the same byte cap the parser enforces.
  return KyReadPreparedReport(ky::ReadReportFile(aFileName, KyPreparedReportMaxBytes, "报表预览文件"));
}

void KySavePreparedReport(const TKyPreparedReport& aReport, const QString& aFileName) {
  // The XML is built fully in memory before anything is written to aFileName.
  ky::WriteReportFile(aFileName, KyWritePreparedReport(aReport));
}
