/*
 * Rebuilds a grid from the positioned texts of a prepared report and writes it as CSV, TXT, HTML
 * or RTF; the Excel writer is made in its own unit. ReportTable gathers the column edges once over
 * every page. PageRows groups one page's texts into rows, puts each text in the column of its left
 * edge, joins texts that share a cell and widens cells over the empty columns their text reaches.
 * Each writer gets the rows through WritePage, page by page, into its own buffer, and Finish
 * encodes the whole file. A writer holds a reference to the table, and the table one to the
 * report, so both must outlive the writer.
 */
#include "KyReportExportTable.h"

#include "KyEncoding.h"
#include "KyError.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ky {

namespace {

// Edges this close are one: the same cell's text may sit a fraction of a
// pixel apart on different pages or rows.
constexpr double kEdgeTolerance = 1.5;

// Only text items with something besides whitespace count, so blank texts make neither columns nor
// rows.
bool IsTableText(const TKyPreparedItem& aItem) {
  return aItem.Kind == TKyPreparedItem::ikText && !aItem.Text.trimmed().isEmpty();
}

// A cell without an item gives no alignment bits, which every writer treats as left.
Qt::Alignment HorizontalAlignment(const ReportTableCell& aCell) {
  return Qt::Alignment(aCell.Item ? aCell.Item->Flags : 0) & Qt::AlignHorizontal_Mask;
}

} // namespace

// Only a reference to the report is kept, so the report must outlive the table.
ReportTable::ReportTable(const TKyPreparedReport& aReport) : FReport(aReport) {
  std::vector<double> lefts;
  for (const TKyPreparedPage& page : aReport.Pages)
    for (const TKyPreparedItem& item : page.Items)
      if (IsTableText(item)) lefts.push_back(item.Rect.left());
  // After sorting, an edge joins a column when it lies within the tolerance of that column's kept
  // edge, not of the previous value. For example, 10, 11 and 12.2 give columns at 10 and 12.2: 11
  // is 1 from 10, but 12.2 is 2.2 from 10.
  std::sort(lefts.begin(), lefts.end());
  for (double left : lefts)
    if (FLefts.empty() || left - FLefts.back() > kEdgeTolerance) FLefts.push_back(left);
  // This guarantees at least one column, so ColumnLeft(0), which the writers read, always exists.
  if (FLefts.empty()) FLefts.push_back(0); // a report without texts: one empty column
  // The last column ends with the widest of its own texts.
  for (const TKyPreparedPage& page : aReport.Pages)
    for (const TKyPreparedItem& item : page.Items)
      if (IsTableText(item) && ColumnOf(item.Rect.left()) == ColumnCount() - 1)
        FRight = std::max(FRight, item.Rect.right());
}

double ReportTable::ColumnWidth(int aColumn) const {
  // An inner column ends at the next column's left edge. The last column ends at FRight, but at
  // least 20 past its own left edge. For example, lefts 10 and 60 with FRight 90 give widths 50
  // and 30; with FRight 70 the last width is 80 - 60 = 20.
  const double right = aColumn + 1 < ColumnCount() ? FLefts[size_t(aColumn) + 1] : std::max(FRight, FLefts.back() + 20);
  return right - FLefts[size_t(aColumn)];
}

// upper_bound finds the first edge beyond aLeft plus the tolerance, and the edge before it is the
// column. With lefts 10 and 60, aLeft 58.8 looks up 60.3 and gets column 1. aLeft 5 looks up 6.5,
// which gives -1, clamped to column 0.
int ReportTable::ColumnOf(double aLeft) const {
  const auto next = std::upper_bound(FLefts.begin(), FLefts.end(), aLeft + kEdgeTolerance);
  return std::max(0, int(next - FLefts.begin()) - 1);
}

// aPage is 0-based and must be below the page count.
std::vector<ReportTableRow> ReportTable::PageRows(int aPage) const {
  std::vector<const TKyPreparedItem*> texts;
  for (const TKyPreparedItem& item : FReport.Pages[size_t(aPage)].Items)
    if (IsTableText(item)) texts.push_back(&item);
  // Top to bottom, then left to right (drawing order among equals).
  std::stable_sort(texts.begin(), texts.end(), [](const TKyPreparedItem* a, const TKyPreparedItem* b) {
    return a->Rect.top() < b->Rect.top();
  });
  std::vector<ReportTableRow> rows;
  std::vector<double> rights; // per cell of the current row: its text's right edge
  for (const TKyPreparedItem* item : texts) {
    // The comparison is against the row's first top, not the latest text's, so small steps cannot
    // drift a row downward.
    if (rows.empty() || item->Rect.top() - rows.back().Top > kEdgeTolerance) {
      rows.emplace_back();
      rows.back().Top = item->Rect.top();
      // Every row has a cell for every column, so writers can index any column.
      rows.back().Cells.resize(size_t(ColumnCount()));
    }
    ReportTableRow& row = rows.back();
    // The height runs from the row's top to the lowest bottom among its texts.
    row.Height = std::max(row.Height, item->Rect.bottom() - row.Top);
    ReportTableCell& cell = row.Cells[size_t(ColumnOf(item->Rect.left()))];
    // A later text in the same cell is appended after a space. Item stays the first text, so its
    // font, alignment and colour apply to the whole cell.
    if (cell.Item) {
      cell.Text += QLatin1Char(' ');
      cell.Text += item->Text;
    } else {
      cell.Text = item->Text;
      cell.Item = item;
    }
  }
  // A text reaching over the next columns' left edges spans them while they
  // are empty in its row.
  for (ReportTableRow& row : rows) {
    // A span grows while the next column is empty and its left edge lies more than the tolerance
    // left of the text's right edge. With lefts 10, 60 and 110 and a text at 10 ending at 100,
    // column 1 (60 < 98.5) is taken and column 2 is not, so the span is 2. Covered cells stay
    // empty in Cells.
    for (int c = 0; c < ColumnCount(); ++c) {
      ReportTableCell& cell = row.Cells[size_t(c)];
      if (!cell.Item) continue;
      const double right = cell.Item->Rect.right();
      while (c + cell.Span < ColumnCount() && !row.Cells[size_t(c + cell.Span)].Item &&
             ColumnLeft(c + cell.Span) < right - kEdgeTolerance)
        ++cell.Span;
    }
  }
  return rows;
}

namespace {

// ---------------------------------------------------------------------------
// CSV: ";" between values, quotes where needed; GB18030, CRLF.

class CsvWriter : public ReportTableWriter {
public:
  using ReportTableWriter::ReportTableWriter;
  // Every column is written in every row, spans included, so each line has one separator fewer
  // than the column count. Nothing separates pages.
  void WritePage(int, const std::vector<ReportTableRow>& aRows) override {
    for (const ReportTableRow& row : aRows) {
      for (size_t c = 0; c < row.Cells.size(); ++c) {
        if (c > 0) FText += QLatin1Char(';');
        FText += Quoted(row.Cells[c].Text);
      }
      FText += QLatin1String("\r\n");
    }
  }
  // The text is handed to ToGB18030 as UTF-8, which is what QString::toStdString yields.
  QByteArray Finish() override { return QByteArray::fromStdString(ToGB18030(FText.toStdString())); }

private:
  // Only values holding ";", a quote or a line break are quoted, for example a"b;c becomes
  // "a""b;c".
  static QString Quoted(QString aText) {
    if (!aText.contains(QLatin1Char(';')) && !aText.contains(QLatin1Char('"')) && !aText.contains(QLatin1Char('\n')) &&
        !aText.contains(QLatin1Char('\r')))
      return aText;
    aText.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + aText + QLatin1Char('"');
  }
  QString FText;
};

// ---------------------------------------------------------------------------
// TXT: monospace columns by position; GB18030, CRLF, form feed between pages.

// Columns a character takes on a terminal or in a monospace font: the wide
// East Asian characters two, others one.
int DisplayWidth(const QString& aText) {
  // A high surrogate counts two and its low half is skipped. Units in the listed ranges count two,
  // all others one. For example, "合计12" counts 2 + 2 + 1 + 1 = 6.
  int width = 0;
  for (qsizetype i = 0; i < aText.size(); ++i) {
    const char16_t u = aText[i].unicode();
    if (QChar::isHighSurrogate(u)) {
      width += 2; // supplementary ideographs
      ++i;
      continue;
    }
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                      (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                      (u >= 0xFFE0 && u <= 0xFFE6);
    width += wide ? 2 : 1;
  }
  return width;
}

class TxtWriter : public ReportTableWriter {
public:
  using ReportTableWriter::ReportTableWriter;
  // Before every page but the first, a line holding only a form feed is written.
  void WritePage(int aPage, const std::vector<ReportTableRow>& aRows) override {
    if (aPage > 0) FText += QLatin1String("\f\r\n");
    for (const ReportTableRow& row : aRows) {
      QString line;
      int width = 0;
      for (int c = 0; c < FTable.ColumnCount(); ++c) {
        const ReportTableCell& cell = row.Cells[size_t(c)];
        if (!cell.Item) continue;
        QString text = cell.Text;
        // CRLF is replaced first so it becomes one space, not two. Line breaks and tabs become
        // spaces so each row stays on one line.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\t'), QLatin1Char(' '));
        const int textWidth = DisplayWidth(text);
        // Positions are character columns counted from column 0's left edge. With ColumnLeft(0) =
        // 10, a column at 70 and a span width of 60, left is 10 and right is 20.
        const int left = Position(FTable.ColumnLeft(c));
        const int right = Position(FTable.ColumnLeft(c) + SpanWidth(c, cell.Span));
        int at = left;
        const Qt::Alignment align = HorizontalAlignment(cell);
        // Right-aligned text ends at right; centred text gets half the leftover space; neither
        // starts before left. With left 10, right 20 and width 4, right alignment puts the text at
        // 16 and centring at 13.
        if (align & Qt::AlignRight) at = std::max(left, right - textWidth);
        else if (align & Qt::AlignHCenter) at = std::max(left, left + (right - left - textWidth) / 2);
        // After a text, the next one starts at least one space later. If the previous text ended
        // at 15 and the next wants 12, it goes to 16. The gap is filled with at - width spaces.
        if (width > 0) at = std::max(at, width + 1); // never run into the text before
        line += QString(at - width, QLatin1Char(' '));
        line += text;
        width = at + textWidth;
      }
      FText += line;
      FText += QLatin1String("\r\n");
    }
  }
  QByteArray Finish() override { return QByteArray::fromStdString(ToGB18030(FText.toStdString())); }

private:
  static constexpr double kPixelsPerColumn = 6;
  // Rounded to the nearest character column.
  int Position(double aX) const { return int(std::lround((aX - FTable.ColumnLeft(0)) / kPixelsPerColumn)); }
  // Sums the widths of the columns a span covers.
  double SpanWidth(int aColumn, int aSpan) const {
    double width = 0;
    for (int c = aColumn; c < aColumn + aSpan; ++c) width += FTable.ColumnWidth(c);
    return width;
  }
  QString FText;
};

// ---------------------------------------------------------------------------
// HTML: UTF-8, a table per page, every text escaped.

QString HtmlColor(const QColor& aColor) { return aColor.name(QColor::HexRgb); }

class HtmlWriter : public ReportTableWriter {
public:
  using ReportTableWriter::ReportTableWriter;
  void WritePage(int aPage, const std::vector<ReportTableRow>& aRows) override {
    // Each page is its own table, with ids page1, page2 and so on, and a colgroup giving every
    // column's width in pixels, rounded.
    FText += QStringLiteral("<table id=\"page%1\">\n<colgroup>").arg(aPage + 1);
    for (int c = 0; c < FTable.ColumnCount(); ++c)
      FText += QStringLiteral("<col style=\"width:%1px\">").arg(std::lround(FTable.ColumnWidth(c)));
    FText += QLatin1String("</colgroup>\n");
    for (const ReportTableRow& row : aRows) {
      FText += QStringLiteral("<tr style=\"height:%1px\">").arg(std::lround(row.Height));
      // The loop steps by the span, so covered columns get no td. Empty cells still get an empty
      // td to keep the grid.
      for (int c = 0; c < FTable.ColumnCount();) {
        const ReportTableCell& cell = row.Cells[size_t(c)];
        if (!cell.Item) {
          FText += QLatin1String("<td></td>");
          ++c;
          continue;
        }
        FText += QLatin1String("<td");
        if (cell.Span > 1) FText += QStringLiteral(" colspan=\"%1\"").arg(cell.Span);
        FText += QStringLiteral(" style=\"%1\">").arg(CellStyle(cell));
        // Escaping comes first, so the <br> tags added afterwards stay markup. CRLF is replaced
        // before single CR or LF, giving one break.
        FText += cell.Text.toHtmlEscaped().replace(QLatin1String("\r\n"), QLatin1String("<br>"))
                     .replace(QLatin1Char('\n'), QLatin1String("<br>"))
                     .replace(QLatin1Char('\r'), QLatin1String("<br>"));
        FText += QLatin1String("</td>");
        c += cell.Span;
      }
      FText += QLatin1String("</tr>\n");
    }
    FText += QLatin1String("</table>\n");
  }
  QByteArray Finish() override {
    // The tables gathered by WritePage are wrapped in the document head and end; the title is left
    // empty.
    const QString head = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n<style>\n"
        "table { border-collapse: collapse; table-layout: fixed; margin-bottom: 2em; }\n"
        "td { padding: 0 2px; vertical-align: middle; white-space: pre-wrap; overflow: hidden; }\n"
        "</style>\n</head>\n<body>\n");
    return (head + FText + QLatin1String("</body>\n</html>\n")).toUtf8();
  }

private:
  QString CellStyle(const ReportTableCell& aCell) const {
    // The font is looked up by the item's index in the report's font list.
    const TKyReportFont& font = FTable.Report().Fonts[size_t(aCell.Item->Font)];
    const Qt::Alignment align = HorizontalAlignment(aCell);
    // Right alignment wins over centre. The size is the font size in pt, and the colour is
    // #rrggbb.
    QString style = QStringLiteral("text-align:%1;font-size:%2pt;color:%3")
                        .arg(align & Qt::AlignRight ? "right" : align & Qt::AlignHCenter ? "center" : "left")
                        .arg(font.Size)
                        .arg(HtmlColor(aCell.Item->Color));
    if (font.Bold) style += QLatin1String(";font-weight:bold");
    if (font.Italic) style += QLatin1String(";font-style:italic");
    // Both decorations go into one declaration, for example "underline line-through".
    if (font.Underline || font.StrikeOut)
      style += QStringLiteral(";text-decoration:%1%2").arg(font.Underline ? "underline " : "", font.StrikeOut ? "line-through" : "");
    return style;
  }
  QString FText;
};

// ---------------------------------------------------------------------------
// RTF: a table per page; fonts by name (GB18030 bytes as \'hh, charset 134),
// texts as ASCII with \uN? for the rest.

int Twips(double aPixels) { return int(std::lround(aPixels * 15)); } // 1440 per inch, 96 pixels

QByteArray RtfText(const QString& aText) {
  QByteArray out;
  for (qsizetype i = 0; i < aText.size(); ++i) {
    const char16_t u = aText[i].unicode();
    if (u == '\r' && i + 1 < aText.size() && aText[i + 1] == QLatin1Char('\n')) continue;
    if (u == '\n' || u == '\r') out += "\\line ";
    else if (u == '\t') out += "\\tab ";
    else if (u == '\\' || u == '{' || u == '}') out += '\\', out += char(u);
    else if (u >= 0x20 && u < 0x7F) out += char(u);
    else if (u < 0x20) continue; // control characters have no place in text
    else out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
  }
  return out;
}

class RtfWriter : public ReportTableWriter {
public:
  using ReportTableWriter::ReportTableWriter;
  // Cell boundaries go into FBody while the cell paragraphs collect in cells, because RTF needs a
  // row's definitions before its contents. Each \cellx is a right edge in twips from column 0's
  // left: an edge at 160 with left0 10 is 150 pixels, or 2250 twips. Rows are at least 1 pixel
  // high.
  void WritePage(int aPage, const std::vector<ReportTableRow>& aRows) override {
    if (aPage > 0) FBody += "\\page\n";
    const double left0 = FTable.ColumnLeft(0);
    for (const ReportTableRow& row : aRows) {
      FBody += "\\trowd\\trgaph30\\trleft0\\trrh" + QByteArray::number(Twips(std::max(row.Height, 1.0)));
      QByteArray cells;
      for (int c = 0; c < FTable.ColumnCount();) {
        const ReportTableCell& cell = row.Cells[size_t(c)];
        // std::max keeps the step at least one column whatever the cell's Span holds.
        const int next = c + std::max(1, cell.Span);
        const double right = FTable.ColumnLeft(next - 1) + FTable.ColumnWidth(next - 1);
        FBody += "\\clvertalc\\cellx" + QByteArray::number(Twips(right - left0));
        cells += "\\pard\\intbl";
        if (cell.Item) cells += CellFormat(cell) + ' ' + RtfText(cell.Text);
        cells += "\\cell\n";
        c = next;
      }
      FBody += '\n' + cells + "\\row\n";
    }
    // An empty paragraph after each page's rows ends the table before the next \page.
    FBody += "\\pard\\par\n";
  }
  // The header is built last because CellFormat fills the font and colour tables while pages are
  // written. The paper size comes from the first page, and the left margin is column 0's left
  // edge, so the \cellx offsets land where the texts were.
  QByteArray Finish() override {
    const TKyPreparedPage& page = FTable.Report().Pages.front();
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n{\\fonttbl";
    for (size_t f = 0; f < FFontNames.size(); ++f) {
      rtf += "{\\f" + QByteArray::number(qulonglong(f)) + "\\fnil\\fcharset134 ";
      // Font names go through GB18030 bytes. ASCII other than the RTF special characters is
      // copied; every other byte becomes \'hh in lowercase hex, so a backslash byte becomes \'5c.
      for (char b : ToGB18030(FFontNames[f].toStdString())) {
        if (quint8(b) < 0x80 && b != '\\' && b != '{' && b != '}' && b != ';') rtf += b;
        else rtf += "\\'" + QByteArray::number(quint8(b), 16).rightJustified(2, '0');
      }
      rtf += ";}";
    }
    // With no fonts used, an empty f0 entry is still written, so \deff0 has a font to refer to.
    if (FFontNames.empty()) rtf += "{\\f0\\fnil\\fcharset134 ;}";
    // The colour table opens with an empty entry, so real colours start at index 1; hence the + 1
    // in CellFormat.
    rtf += "}\n{\\colortbl;";
    for (const QColor& color : FColors)
      rtf += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) + "\\blue" +
             QByteArray::number(color.blue()) + ';';
    rtf += "}\n";
    const double left = FTable.ColumnLeft(0);
    rtf += "\\paperw" + QByteArray::number(Twips(page.Width)) + "\\paperh" + QByteArray::number(Twips(page.Height)) +
           (page.Width > page.Height ? "\\landscape" : "") + "\\margl" + QByteArray::number(Twips(std::max(0.0, left))) +
           "\\margr0\\margt567\\margb567\n";
    return rtf + FBody + "}\n";
  }

private:
  // Font names and colours are added to the tables on first use, so their indexes follow the order
  // in which cells first need them.
  QByteArray CellFormat(const ReportTableCell& aCell) {
    const TKyReportFont& font = FTable.Report().Fonts[size_t(aCell.Item->Font)];
    const Qt::Alignment align = HorizontalAlignment(aCell);
    // \plain follows the alignment so each cell's character formatting starts from the defaults.
    QByteArray format = align & Qt::AlignRight ? "\\qr" : align & Qt::AlignHCenter ? "\\qc" : "\\ql";
    format += "\\plain\\f" + QByteArray::number(Index(FFontNames, font.Name)) + "\\fs" +
              QByteArray::number(std::lround(font.Size * 2)) + "\\cf" +
              QByteArray::number(Index(FColors, aCell.Item->Color.toRgb()) + 1);
    if (font.Bold) format += "\\b";
    if (font.Italic) format += "\\i";
    if (font.Underline) format += "\\ul";
    if (font.StrikeOut) format += "\\strike";
    return format;
  }
  template <class T>
  static int Index(std::vector<T>& aList, const T& aValue) {
    const auto found = std::find(aList.begin(), aList.end(), aValue);
    if (found != aList.end()) return int(found - aList.begin());
    aList.push_back(aValue);
    return int(aList.size()) - 1;
  }
  QByteArray FBody;
  std::vector<QString> FFontNames;
  std::vector<QColor> FColors;
};

} // namespace

// The Excel writer comes from its own unit. A value outside the enumeration raises.
std::unique_ptr<ReportTableWriter> MakeReportTableWriter(ReportTableFormat aFormat, const ReportTable& aTable) {
  switch (aFormat) {
  case ReportTableFormat::Rtf:
    return std::make_unique<RtfWriter>(aTable);
  case ReportTableFormat::Excel:
    return MakeReportXlsxWriter(aTable);
  case ReportTableFormat::Csv:
    return std::make_unique<CsvWriter>(aTable);
  case ReportTableFormat::Html:
    return std::make_unique<HtmlWriter>(aTable);
  case ReportTableFormat::Txt:
    return std::make_unique<TxtWriter>(aTable);
  }
  Raise("未知的导出格式！");
}

} // namespace ky
