/*
 * Reads and writes the XML report template. Reading walks the document with ky::ReportXmlReader:
 * first the root, then an optional Page, then Band elements. Each band's Memo, Picture and Line
 * children become variant objects. Every attribute is bounded, and unknown elements or duplicates
 * fail through the reader with the prefixed reason. Writing emits the same elements with
 * QXmlStreamWriter in the forms the reader accepts, leaving out values that read back as their
 * defaults. Load and save wrap these with a size-capped file read and an atomic file write.
 */
#include "KyReportTemplateFile.h"

#include "KyError.h"
#include "KyReportImage.h"
#include "KyReportXml.h"


namespace {

// Every format fault message starts with this prefix, which is handed to the reader.
constexpr const char* kPrefix = "报表文件格式错误：";
// Bound on positions and sizes in pixels.
constexpr double kMaxCoord = 100000;
// Counted over all bands together, not per band.
constexpr int kMaxObjects = 20000;
constexpr qsizetype kMaxText = 65536;
// 8 MiB of decoded PNG per picture.
constexpr qsizetype kMaxPng = 8 * 1024 * 1024;

// Widths and heights of cells and pictures may not be negative. Missing attributes are 0, so a
// bare element gives an empty rectangle at the origin.
QRectF ReadRect(const ky::ReportXmlReader& aXml) {
  return QRectF(aXml.Number("Left", -kMaxCoord, kMaxCoord, 0), aXml.Number("Top", -kMaxCoord, kMaxCoord, 0),
                aXml.Number("Width", 0, kMaxCoord, 0), aXml.Number("Height", 0, kMaxCoord, 0));
}

// Attributes are read first, while the reader sits on the Memo start tag; the child loop then
// moves past them. Children may come in any order. Text and Font are taken once each; a second one
// falls to the final else and fails.
TKyReportMemo ReadMemo(ky::ReportXmlReader& aXml) {
  TKyReportMemo m;
  m.Name = aXml.String("Name", 256);
  m.Rect = ReadRect(aXml);
  m.FillColor = aXml.Color("FillColor");
  m.GapX = aXml.Number("GapX", 0, 1000, 2);
  m.HAlign = TKyHAlign(aXml.Choice("HAlign", {"Left", "Right", "Center"}, haLeft));
  m.VAlign = TKyVAlign(aXml.Choice("VAlign", {"Top", "Bottom", "Center"}, vaTop));
  m.WordWrap = aXml.Boolean("WordWrap", true);
  m.Stretch = aXml.Boolean("Stretch", false);
  bool text = false, font = false;
  while (aXml.NextChild()) {
    const QStringView name = aXml.Name();
    if (name == QLatin1String("Text") && !text) {
      // Text consumes through the end tag of Text, so NextChild resumes at the next sibling; the
      // other branches call SkipCurrent for the same reason.
      m.Text = aXml.Text(kMaxText);
      text = true;
    } else if (name == QLatin1String("Font") && !font) {
      m.Font = aXml.Font();
      font = true;
      aXml.SkipCurrent();
    } else if (name == QLatin1String("Frame")) {
      // Indexed by the Side choice, in the order Left, Top, Right, Bottom.
      TKyReportFrameLine* sides[] = {&m.FrameLeft, &m.FrameTop, &m.FrameRight, &m.FrameBottom};
      // Side is required here, although Choice alone would fall back to Left.
      if (!aXml.Has("Side")) aXml.Fail(QStringLiteral("边框没有指定 Side"));
      TKyReportFrameLine& line = *sides[aXml.Choice("Side", {"Left", "Top", "Right", "Bottom"}, 0)];
      // A side that is already visible means the same side appeared twice.
      if (line.Visible) aXml.Fail(QStringLiteral("边框重复"));
      // A Frame element always makes its side visible; Width is bounded 0 to 100 and Color
      // defaults to black.
      line = {true, aXml.Number("Width", 0, 100, 1), aXml.Color("Color", Qt::black)};
      aXml.SkipCurrent();
    } else if (name == QLatin1String("DisplayFormat")) {
      m.DisplayFormat.Kind = TKyDisplayKind(aXml.Choice("Kind", {"None", "Number", "DateTime"}, dkNone));
      m.DisplayFormat.Mask = aXml.String("Mask", 256);
      aXml.SkipCurrent();
    } else if (name == QLatin1String("Highlight")) {
      m.HighlightCondition = aXml.String("Condition", 4096);
      // An empty or missing Color leaves the highlight colour invalid.
      m.HighlightColor = aXml.Color("Color");
      aXml.SkipCurrent();
    } else {
      aXml.Fail(QStringLiteral("文本框中不能有元素 %1").arg(name));
    }
  }
  return m;
}

// A picture holds a relative file name, one embedded Png child, or neither, but not both.
TKyReportPicture ReadPicture(ky::ReportXmlReader& aXml) {
  TKyReportPicture p;
  p.Name = aXml.String("Name", 256);
  p.Rect = ReadRect(aXml);
  p.FileName = aXml.String("File", 1024);
  // A non-empty name must pass ky::IsReportRelativePath before the picture is accepted.
  if (!p.FileName.isEmpty() && !ky::IsReportRelativePath(p.FileName))
    aXml.Fail(QStringLiteral("图片文件名“%1”不在报表目录内").arg(p.FileName));
  while (aXml.NextChild()) {
    // A second Png child fails here because Png already holds data.
    if (aXml.Name() != QLatin1String("Png") || !p.Png.isEmpty()) aXml.Fail(QStringLiteral("图片中不能有元素 %1").arg(aXml.Name()));
    p.Png = aXml.Base64(kMaxPng);
    try {
      // The decoded bytes are checked as a PNG; its ky::Error becomes a format fault with the
      // reader's line.
      ky::CheckReportPng(p.Png);
    } catch (const ky::Error& e) {
      aXml.Fail(QString::fromUtf8(e.what()));
    }
  }
  // Checked after the loop because the Png child is only seen after the attributes are read.
  if (!p.FileName.isEmpty() && !p.Png.isEmpty()) aXml.Fail(QStringLiteral("图片不能既有文件又有数据"));
  return p;
}

TKyReportLine ReadLine(ky::ReportXmlReader& aXml) {
  TKyReportLine l;
  l.Name = aXml.String("Name", 256);
  // Unlike ReadRect, Width and Height may be negative, so the end corner may lie left of or above
  // the start.
  l.Rect = QRectF(aXml.Number("Left", -kMaxCoord, kMaxCoord, 0), aXml.Number("Top", -kMaxCoord, kMaxCoord, 0),
                  aXml.Number("Width", -kMaxCoord, kMaxCoord, 0), aXml.Number("Height", -kMaxCoord, kMaxCoord, 0));
  // LineWidth is the stroke; Width is the rectangle's.
  l.Width = aXml.Number("LineWidth", 0, 100, 1);
  l.Color = aXml.Color("Color", Qt::black);
  // A line has no children: any child start fails, and false means the Line end tag was reached.
  if (aXml.NextChild()) aXml.Fail(QStringLiteral("线条中不能有元素 %1").arg(aXml.Name()));
  return l;
}

void ReadPage(ky::ReportXmlReader& aXml, TKyReportPage& aPage) {
  // PaperSize is stored as given within 0 to 100000 and is not matched against the paper sizes.
  aPage.PaperSize = aXml.Integer("PaperSize", 0, 100000, 9);
  aPage.PaperWidth = aXml.Number("PaperWidth", 10, 10000, 210);
  aPage.PaperHeight = aXml.Number("PaperHeight", 10, 10000, 297);
  aPage.Orientation = TKyOrientation(aXml.Choice("Orientation", {"Portrait", "Landscape"}, orPortrait));
  aPage.LeftMargin = aXml.Number("LeftMargin", 0, 10000, 10);
  aPage.TopMargin = aXml.Number("TopMargin", 0, 10000, 10);
  aPage.RightMargin = aXml.Number("RightMargin", 0, 10000, 10);
  aPage.BottomMargin = aXml.Number("BottomMargin", 0, 10000, 10);
  aPage.Color = aXml.Color("Color");
  // Margins are checked against the portrait sizes. On 210 mm paper, 100 + 110 fails while 100 +
  // 100 passes.
  if (aPage.LeftMargin + aPage.RightMargin >= aPage.PaperWidth ||
      aPage.TopMargin + aPage.BottomMargin >= aPage.PaperHeight)
    aXml.Fail(QStringLiteral("页边距大于纸张"));
  // Only Font children are allowed; a repeated Font replaces the earlier one.
  while (aXml.NextChild()) {
    if (aXml.Name() != QLatin1String("Font")) aXml.Fail(QStringLiteral("页面中不能有元素 %1").arg(aXml.Name()));
    aPage.Font = aXml.Font();
    aXml.SkipCurrent();
  }
}

// Numbers are written with the shortest digits that read back as the same doubles.
void WriteRect(QXmlStreamWriter& aXml, const QRectF& aRect) {
  aXml.writeAttribute(QStringLiteral("Left"), ky::ReportNumber(aRect.left()));
  aXml.writeAttribute(QStringLiteral("Top"), ky::ReportNumber(aRect.top()));
  aXml.writeAttribute(QStringLiteral("Width"), ky::ReportNumber(aRect.width()));
  aXml.writeAttribute(QStringLiteral("Height"), ky::ReportNumber(aRect.height()));
}

// An empty name is left out; the reader's String gives empty for a missing attribute.
void WriteName(QXmlStreamWriter& aXml, const QString& aName) {
  if (!aName.isEmpty()) aXml.writeAttribute(QStringLiteral("Name"), ky::ReportXmlAttribute(aName));
}

void WriteMemo(QXmlStreamWriter& aXml, const TKyReportMemo& m) {
  // Indexed by the enum value, in the same order as the reader's Choice lists.
  static const char* const hAligns[] = {"Left", "Right", "Center"};
  static const char* const vAligns[] = {"Top", "Bottom", "Center"};
  aXml.writeStartElement(QStringLiteral("Memo"));
  WriteName(aXml, m.Name);
  WriteRect(aXml, m.Rect);
  // An invalid fill colour is left out, and a missing FillColor reads back invalid.
  if (m.FillColor.isValid()) aXml.writeAttribute(QStringLiteral("FillColor"), ky::ReportColorName(m.FillColor));
  aXml.writeAttribute(QStringLiteral("GapX"), ky::ReportNumber(m.GapX));
  aXml.writeAttribute(QStringLiteral("HAlign"), QLatin1String(hAligns[m.HAlign]));
  aXml.writeAttribute(QStringLiteral("VAlign"), QLatin1String(vAligns[m.VAlign]));
  // Booleans are written as 1 and 0, the only values Boolean accepts.
  aXml.writeAttribute(QStringLiteral("WordWrap"), m.WordWrap ? QStringLiteral("1") : QStringLiteral("0"));
  aXml.writeAttribute(QStringLiteral("Stretch"), m.Stretch ? QStringLiteral("1") : QStringLiteral("0"));
  // The cell's font is always written with its colour.
  ky::WriteReportFont(aXml, m.Font, true);
  const std::pair<const char*, const TKyReportFrameLine*> sides[] = {
      {"Left", &m.FrameLeft}, {"Top", &m.FrameTop}, {"Right", &m.FrameRight}, {"Bottom", &m.FrameBottom}};
  for (const auto& [side, line] : sides) {
    if (!line->Visible) continue;
    aXml.writeStartElement(QStringLiteral("Frame"));
    aXml.writeAttribute(QStringLiteral("Side"), QLatin1String(side));
    aXml.writeAttribute(QStringLiteral("Width"), ky::ReportNumber(line->Width));
    aXml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(line->Color));
    aXml.writeEndElement();
  }
  // Written only when it differs from the default, None with an empty mask.
  if (m.DisplayFormat.Kind != dkNone || !m.DisplayFormat.Mask.isEmpty()) {
    static const char* const kinds[] = {"None", "Number", "DateTime"};
    aXml.writeStartElement(QStringLiteral("DisplayFormat"));
    aXml.writeAttribute(QStringLiteral("Kind"), QLatin1String(kinds[m.DisplayFormat.Kind]));
    aXml.writeAttribute(QStringLiteral("Mask"), ky::ReportXmlAttribute(m.DisplayFormat.Mask));
    aXml.writeEndElement();
  }
  // An invalid colour is written as an empty value, which Color reads back as invalid.
  if (!m.HighlightCondition.isEmpty() || m.HighlightColor.isValid()) {
    aXml.writeStartElement(QStringLiteral("Highlight"));
    aXml.writeAttribute(QStringLiteral("Condition"), ky::ReportXmlAttribute(m.HighlightCondition));
    aXml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(m.HighlightColor));
    aXml.writeEndElement();
  }
  // Text comes last, and the reader takes the children in any order.
  aXml.writeStartElement(QStringLiteral("Text"));
  ky::WriteReportText(aXml, m.Text);
  aXml.writeEndElement();
  aXml.writeEndElement();
}

} // namespace

TKyReport KyReadReportTemplate(const QByteArray& aData) {
  // The size is checked on the bytes before parsing. Files come through ReadReportFile, which
  // reads at most one byte past the limit, so an oversized file arrives here as 16777217 bytes and
  // fails.
  if (aData.size() > KyReportTemplateMaxBytes)
    ky::Raise(std::string(kPrefix) + ky::Format("文件超过 %lld 字节", (long long)KyReportTemplateMaxBytes));
  ky::ReportXmlReader xml(aData, kPrefix);
  xml.ExpectRoot("KyReport");
  // Integer already fails any version other than 1, with its generic invalid-value message.
  if (xml.Integer("Version", 1, 1, 1) != 1) xml.Fail(QStringLiteral("版本不支持"));
  TKyReport report;
  bool page = false;
  int objects = 0;
  while (xml.NextChild()) {
    // Page is optional and read once; a second Page is not a Band, so it fails below.
    if (xml.Name() == QLatin1String("Page") && !page) {
      ReadPage(xml, report.Page);
      page = true;
      continue;
    }
    if (xml.Name() != QLatin1String("Band")) xml.Fail(QStringLiteral("报表中不能有元素 %1").arg(xml.Name()));
    // Bands may come in any file order. FindBand rejects a kind seen before, then Band inserts the
    // new one in layout order.
    const int kind = ky::BandKindFromName(xml.String("Kind", 32));
    if (kind < 0) xml.Fail(QStringLiteral("区域类型“%1”无效").arg(xml.String("Kind", 32)));
    if (report.FindBand(TKyBandKind(kind))) xml.Fail(QStringLiteral("区域 %1 重复").arg(xml.String("Kind", 32)));
    // This reference stays valid through the object loop because no band is added while its
    // objects are read.
    TKyReportBand& band = report.Band(TKyBandKind(kind));
    band.Height = xml.Number("Height", 0, kMaxCoord, 20);
    band.Stretch = xml.Boolean("Stretch", true);
    band.DataSet = xml.String("DataSet", 256);
    // A detail data band must name its dataset; other kinds may name one too.
    if (kind == bkDetailData && band.DataSet.isEmpty()) xml.Fail(QStringLiteral("明细数据区域没有指定数据集"));
    while (xml.NextChild()) {
      // The count runs across all bands.
      if (++objects > kMaxObjects) xml.Fail(QStringLiteral("对象超过 %1 个").arg(kMaxObjects));
      const QStringView name = xml.Name();
      if (name == QLatin1String("Memo")) band.Objects.emplace_back(ReadMemo(xml));
      else if (name == QLatin1String("Picture")) band.Objects.emplace_back(ReadPicture(xml));
      else if (name == QLatin1String("Line")) band.Objects.emplace_back(ReadLine(xml));
      else xml.Fail(QStringLiteral("区域中不能有元素 %1").arg(name));
    }
  }
  // After the root's end tag, only a further element or a parse error fails; a premature end is
  // accepted.
  xml.ExpectEnd();
  return report;
}

QByteArray KyWriteReportTemplate(const TKyReport& aReport) {
  // Indexed by TKyOrientation.
  static const char* const orientations[] = {"Portrait", "Landscape"};
  QByteArray data;
  QXmlStreamWriter xml(&data);
  // Auto-formatting adds only whitespace between elements, which NextChild skips.
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("KyReport"));
  xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));
  const TKyReportPage& p = aReport.Page;
  // Page is always written, with every attribute except an invalid Color.
  xml.writeStartElement(QStringLiteral("Page"));
  xml.writeAttribute(QStringLiteral("PaperSize"), QString::number(p.PaperSize));
  xml.writeAttribute(QStringLiteral("PaperWidth"), ky::ReportNumber(p.PaperWidth));
  xml.writeAttribute(QStringLiteral("PaperHeight"), ky::ReportNumber(p.PaperHeight));
  xml.writeAttribute(QStringLiteral("Orientation"), QLatin1String(orientations[p.Orientation]));
  xml.writeAttribute(QStringLiteral("LeftMargin"), ky::ReportNumber(p.LeftMargin));
  xml.writeAttribute(QStringLiteral("TopMargin"), ky::ReportNumber(p.TopMargin));
  xml.writeAttribute(QStringLiteral("RightMargin"), ky::ReportNumber(p.RightMargin));
  xml.writeAttribute(QStringLiteral("BottomMargin"), ky::ReportNumber(p.BottomMargin));
  if (p.Color.isValid()) xml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(p.Color));
  ky::WriteReportFont(xml, p.Font, true);
  xml.writeEndElement();
  // Bands are written in stored order, which Band keeps as layout order.
  for (const TKyReportBand& band : aReport.Bands) {
    xml.writeStartElement(QStringLiteral("Band"));
    xml.writeAttribute(QStringLiteral("Kind"), ky::BandKindName(band.Kind));
    xml.writeAttribute(QStringLiteral("Height"), ky::ReportNumber(band.Height));
    xml.writeAttribute(QStringLiteral("Stretch"), band.Stretch ? QStringLiteral("1") : QStringLiteral("0"));
    if (!band.DataSet.isEmpty()) xml.writeAttribute(QStringLiteral("DataSet"), ky::ReportXmlAttribute(band.DataSet));
    for (const TKyReportObject& object : band.Objects) {
      if (const auto* memo = std::get_if<TKyReportMemo>(&object)) {
        WriteMemo(xml, *memo);
      } else if (const auto* picture = std::get_if<TKyReportPicture>(&object)) {
        xml.writeStartElement(QStringLiteral("Picture"));
        WriteName(xml, picture->Name);
        WriteRect(xml, picture->Rect);
        if (!picture->FileName.isEmpty()) xml.writeAttribute(QStringLiteral("File"), ky::ReportXmlAttribute(picture->FileName));
        // Plain base64 with no line breaks, decoded by the reader's Base64.
        if (!picture->Png.isEmpty()) xml.writeTextElement(QStringLiteral("Png"), QString::fromLatin1(picture->Png.toBase64()));
        xml.writeEndElement();
      } else if (const auto* line = std::get_if<TKyReportLine>(&object)) {
        xml.writeStartElement(QStringLiteral("Line"));
        WriteName(xml, line->Name);
        WriteRect(xml, line->Rect);
        xml.writeAttribute(QStringLiteral("LineWidth"), ky::ReportNumber(line->Width));
        xml.writeAttribute(QStringLiteral("Color"), ky::ReportColorName(line->Color));
        xml.writeEndElement();
      }
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return data;
}

TKyReport KyLoadReportTemplate(const QString& aFileName) {
  // Reads up to the limit plus one byte, so the size check in KyReadReportTemplate can tell an
  // oversized file.
  return KyReadReportTemplate(ky::ReadReportFile(aFileName, KyReportTemplateMaxBytes, "报表文件"));
}

void KySaveReportTemplate(const TKyReport& aReport, const QString& aFileName) {
  // The whole XML is built in memory first, then written through an atomic file.
  ky::WriteReportFile(aFileName, KyWriteReportTemplate(aReport));
}
