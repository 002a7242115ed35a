// The Excel export: the rebuilt table on one sheet through libxlsxwriter,
// written into a scratch directory and handed back as the file's bytes.
#include "KyReportExportTable.h"

#include "KyError.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cmath>
#include <map>

namespace ky {

namespace {

// Excel's sheet limits for rows, columns and characters per cell, plus the most page breaks this
// writer sets.
constexpr int kMaxRows = 1048576, kMaxColumns = 16384, kMaxText = 32767, kMaxPageBreaks = 1023;

// Turns every libxlsxwriter error into a ky::Error carrying lxw_strerror's text.
void Check(lxw_error aError) {
  if (aError != LXW_NO_ERROR) Raise(Format("写入Excel表格出错！错误原因：%s", lxw_strerror(aError)));
}

class XlsxWriter : public ReportTableWriter {
public:
  // The scratch directory holds the workbook file and, through the tmpdir option, libxlsxwriter's
  // own temporary files. Column widths map pixels to worksheet units as (width - 5) / 7, with a
  // minimum of 1: a 75-pixel column gives 10.
  explicit XlsxWriter(const ReportTable& aTable) : ReportTableWriter(aTable) {
    if (!FScratch.isValid()) Raise(Format("创建临时目录出错！错误原因：%s", FScratch.errorString().toStdString().c_str()));
    if (aTable.ColumnCount() > kMaxColumns) Raise("报表的列数超出了Excel表格的最大列数！");
    FFileName = FScratch.filePath(QStringLiteral("report.xlsx")).toStdString();
    const std::string tmpdir = FScratch.path().toStdString();
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(tmpdir.c_str());
    FBook = workbook_new_opt(FFileName.c_str(), &options);
    if (!FBook) Raise("创建Excel表格对象出错！");
    FSheet = workbook_add_worksheet(FBook, nullptr);
    if (!FSheet) Raise("创建Excel表格对象出错！");
    for (int c = 0; c < aTable.ColumnCount(); ++c)
      Check(worksheet_set_column(FSheet, lxw_col_t(c), lxw_col_t(c), std::max(1.0, (aTable.ColumnWidth(c) - 5) / 7),
                                 nullptr));
  }
  // Closes the workbook when Finish was never reached, as after an error or a cancel. Finish
  // clears FBook, so the workbook is never closed twice.
  ~XlsxWriter() override {
    if (FBook) workbook_close(FBook);
  }

  void WritePage(int aPage, const std::vector<ReportTableRow>& aRows) override {
    // Checked per page, before any of the page's rows are written.
    if (FRow + aRows.size() > size_t(kMaxRows)) Raise("报表的行数超出了Excel表格的最大行数！");
    // A break goes before the first row of each later page. Past the limit, no more breaks are
    // added, but rows are still written.
    if (aPage > 0 && FBreaks.size() < size_t(kMaxPageBreaks)) FBreaks.push_back(lxw_row_t(FRow));
    for (const ReportTableRow& row : aRows) {
      const lxw_row_t r = lxw_row_t(FRow++);
      // Heights are 0.75 of the pixel height, with a minimum of 1: 20 pixels give 15.
      Check(worksheet_set_row(FSheet, r, std::max(1.0, row.Height * 0.75), nullptr));
      for (int c = 0; c < FTable.ColumnCount(); ++c) {
        const ReportTableCell& cell = row.Cells[size_t(c)];
        if (!cell.Item) continue;
        // The text is cut to the per-cell limit, counted in UTF-16 units.
        const std::string text = cell.Text.left(kMaxText).toStdString();
        lxw_format* format = FormatOf(cell);
        // A spanning cell becomes a merged range carrying the text and format; otherwise the cell
        // is written as a string.
        if (cell.Span > 1)
          Check(worksheet_merge_range(FSheet, r, lxw_col_t(c), r, lxw_col_t(c + cell.Span - 1), text.c_str(), format));
        else
          Check(worksheet_write_string(FSheet, r, lxw_col_t(c), text.c_str(), format));
      }
    }
  }

  QByteArray Finish() override {
    if (!FBreaks.empty()) {
      // worksheet_set_h_pagebreaks reads the list up to this terminating 0.
      FBreaks.push_back(0); // the list ends with 0
      Check(worksheet_set_h_pagebreaks(FSheet, FBreaks.data()));
    }
    // FBook is cleared before closing, so the destructor cannot close it again even if Check
    // throws.
    lxw_workbook* book = FBook;
    FBook = nullptr;
    Check(workbook_close(book));
    // The finished file's bytes are returned; the scratch directory goes with the writer.
    QFile file(QString::fromStdString(FFileName));
    if (!file.open(QIODevice::ReadOnly))
      Raise(Format("读取Excel表格出错！错误原因：%s", file.errorString().toStdString().c_str()));
    return file.readAll();
  }

private:
  // One format per font, colour, alignment and wrap; every cell is text.
  lxw_format* FormatOf(const ReportTableCell& aCell) {
    // Formats are cached by font index, alignment, wrap and RGB, so cells that match share one
    // workbook format.
    const TKyReportFont& font = FTable.Report().Fonts[size_t(aCell.Item->Font)];
    const int align = aCell.Item->Flags & Qt::AlignHorizontal_Mask;
    const bool wrap = aCell.Text.contains(QLatin1Char('\n'));
    const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(aCell.Item->Font).arg(align).arg(wrap).arg(
        aCell.Item->Color.rgb());
    auto found = FFormats.find(key);
    if (found != FFormats.end()) return found->second;
    lxw_format* format = workbook_add_format(FBook);
    if (!format) Raise("创建Excel表格对象出错！");
    const std::string name = font.Name.toStdString();
    format_set_font_name(format, name.c_str());
    format_set_font_size(format, font.Size);
    if (font.Bold) format_set_bold(format);
    if (font.Italic) format_set_italic(format);
    if (font.Underline) format_set_underline(format, LXW_UNDERLINE_SINGLE);
    if (font.StrikeOut) format_set_font_strikeout(format);
    // Only the low 24 bits, 0xRRGGBB, are passed as the colour.
    format_set_font_color(format, lxw_color_t(aCell.Item->Color.rgb() & 0xFFFFFF));
    format_set_align(format, align & Qt::AlignRight     ? LXW_ALIGN_RIGHT
                             : align & Qt::AlignHCenter ? LXW_ALIGN_CENTER
                                                        : LXW_ALIGN_LEFT);
    // A second format_set_align sets the vertical alignment alongside the horizontal one.
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    // The "@" number format marks the cell as text, so the printed numbers stay as written.
    format_set_num_format(format, "@");
    if (wrap) format_set_text_wrap(format);
    FFormats.emplace(key, format);
    return format;
  }

  QTemporaryDir FScratch;
  std::string FFileName;
  lxw_workbook* FBook = nullptr;
  lxw_worksheet* FSheet = nullptr;
  size_t FRow = 0;
  std::vector<lxw_row_t> FBreaks;
  std::map<QString, lxw_format*> FFormats;
};

} // namespace

std::unique_ptr<ReportTableWriter> MakeReportXlsxWriter(const ReportTable& aTable) {
  return std::make_unique<XlsxWriter>(aTable);
}

} // namespace ky
