// The table the text exports rebuild from a prepared report: columns at the
// distinct left edges of its texts across the whole report, rows at the
// distinct top edges of each page's texts (edges within a pixel and a half
// are one). Internal to the exports.
#pragma once

#include "KyPreparedReport.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace ky {

struct ReportTableCell {
  QString Text;                           // empty: no cell
  const TKyPreparedItem* Item = nullptr;  // the first text in it: font, flags, colour
  int Span = 1;                           // columns it covers
};

struct ReportTableRow {
  double Top = 0, Height = 0;
  std::vector<ReportTableCell> Cells; // one per column
};

class ReportTable {
public:
  explicit ReportTable(const TKyPreparedReport& aReport);
  const TKyPreparedReport& Report() const { return FReport; }
  int ColumnCount() const { return int(FLefts.size()); }
  double ColumnLeft(int aColumn) const { return FLefts[size_t(aColumn)]; }
  double ColumnWidth(int aColumn) const;
  // The rows of page aPage (0-based), top to bottom.
  std::vector<ReportTableRow> PageRows(int aPage) const;

private:
  int ColumnOf(double aLeft) const;
  const TKyPreparedReport& FReport;
  std::vector<double> FLefts;
  double FRight = 0; // the right edge of the last column's widest text
};

// A writer of one table format: the pages' rows go in page by page, the
// file's bytes come out at the end.
class ReportTableWriter {
public:
  explicit ReportTableWriter(const ReportTable& aTable) : FTable(aTable) {}
  virtual ~ReportTableWriter() = default;
  virtual void WritePage(int aPage, const std::vector<ReportTableRow>& aRows) = 0;
  virtual QByteArray Finish() = 0;

protected:
  const ReportTable& FTable;
};

enum class ReportTableFormat { Rtf, Excel, Csv, Html, Txt };

std::unique_ptr<ReportTableWriter> MakeReportTableWriter(ReportTableFormat aFormat, const ReportTable& aTable);
// The Excel writer (libxlsxwriter), in its own unit.
std::unique_ptr<ReportTableWriter> MakeReportXlsxWriter(const ReportTable& aTable);

} // namespace ky
