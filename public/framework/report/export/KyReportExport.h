// The preview's exports: a prepared report written to every format of the
// "导出" menu.
//
//   PDF          the report's own PDF writer, every page at its size.
//   BMP, JPEG    each page drawn at 96 pixels per inch. One page: the file as
//   GIF          named. Several pages: one file per page, the first as named
//                and the others with "_2", "_3"... before the extension
//                ("list.bmp", "list_2.bmp", "list_3.bmp"). GIF pages are
//                quantized to a palette of 256 colours (median cut), one
//                still picture per file like the other pictures.
//   TIFF         every page a picture of one multi-page file.
//   Excel, CSV,  a table rebuilt from the texts' positions, as report exports
//   HTML, TXT,   do: the columns are the distinct left edges of the texts
//   RTF          across the whole report, the rows of a page their distinct
//                top edges; a text wider than its column spans the empty
//                columns it covers (Excel, HTML, RTF). Cells hold the texts
//                as printed (numbers stay formatted text).
//                - Excel (.xlsx): one sheet, the pages' rows one after the
//                  other with a page break before each page; column widths
//                  and row heights from the positions.
//                - CSV: values separated by ";", a value holding ";", a quote
//                  or a line break quoted with its quotes doubled; the pages'
//                  rows one after the other; GB18030 text, CRLF lines.
//                - HTML: UTF-8, one table per page, every text escaped.
//                - TXT: GB18030 text in monospace columns (a column starts
//                  at its left edge / 6 pixels, Chinese characters count two,
//                  a text never runs into the next one), one line per row,
//                  CRLF lines, a form feed on a line of its own between
//                  pages.
//                - RTF: a table per page, a page break between pages, fonts
//                  by name, non-ASCII text as \uN? escapes.
//
// Every file goes to a temporary file beside it that replaces it only when
// the whole export succeeded: a failure or a cancel leaves existing files as
// they were (for pictures of several pages: all of them).
#pragma once

#include "KyExport.h"
#include "KyPreparedReport.h"
#include "KyReportEngine.h"

#include <QString>

#include <vector>

enum TKyReportExportFormat { refRTF, refExcel, refCSV, refPDF, refHTML, refTXT, refBMP, refJPEG, refGIF, refTIFF };

struct TKyReportExportFormatInfo {
  TKyReportExportFormat Format;
  QString MenuText;  // "RTF 文件..."
  QString Extension; // ".rtf"
  QString Filter;    // for QFileDialog: "RTF 文件(*.rtf)"
};

// Every format, in the order of the export menu.
KY_EXPORT const std::vector<TKyReportExportFormatInfo>& KyReportExportFormats();

// Writes aReport to aFileName in aFormat through a temporary file renamed at
// the end (a failure or a cancel keeps an existing file). aProgress is called
// with each page number (1-based) before it is exported; false cancels and
// gives false. Throws ky::Error with the reason on failure ("报表没有可导出的
// 页面！" for a report without pages).
KY_EXPORT bool KyExportPreparedReport(const TKyPreparedReport& aReport, TKyReportExportFormat aFormat,
                                      const QString& aFileName, const TKyReportProgress& aProgress = {});

// The file page aPage (1-based) of a picture export goes to: aFileName for
// the first page or a report of one page, else "_<page>" inserted before the
// extension.
KY_EXPORT QString KyReportExportPageFileName(const QString& aFileName, int aPage, int aPageCount);
