// The writers behind the grid export: one table of header captions, rows and
// an optional footer written as a spreadsheet (.xlsx), as delimited text
// (tab, comma or "|") or as the "GridData" XML document. They know nothing
// of widgets, so the support command line writes through them too.
//
// A writer works on a temporary file beside the target and renames it over
// the target only in Commit: an export that fails or is cancelled leaves an
// existing file as it was.
#pragma once

#include "KyExport.h"

#include <memory>
#include <string>
#include <vector>

namespace ky {

enum class ExportFormat {
  Spreadsheet, // .xlsx through libxlsxwriter
  Tab,         // .txt
  Comma,       // .csv
  Pipe,        // .dat and any other extension
  Xml,         // .xml
};

// The format a file name's extension (compared in lower case) asks for.
// ".xls" and ".xlsx" both mean the spreadsheet.
KY_EXPORT ExportFormat ExportFormatOf(const std::string& aFileName);

struct ExportColumn {
  std::string Name;        // the column's component name (XML attribute)
  std::string Caption;     // header text
  int HeaderAlign = 0;     // 0 left, 1 right, 2 centre
  int DataAlign = 0;
  int Width = 80;          // pixels; the sheet's width is a sixth of it
  bool Numeric = false;    // cells go to the sheet as numbers ...
  std::string NumberFormat; // ... with this spreadsheet number format
};

struct ExportCell {
  std::string Text;   // what delimited text and XML carry
  double Value = 0;   // what the sheet carries for a number
  bool IsNumber = false;
  std::string NumberFormat; // footer numbers: their own format
};

class KY_EXPORT ExportWriter {
public:
  // Opens a temporary file in aFileName's directory for aFormat. Throws
  // ky::Error when the directory cannot take it.
  static std::unique_ptr<ExportWriter> Create(const std::string& aFileName, ExportFormat aFormat,
                                              std::vector<ExportColumn> aColumns);
  virtual ~ExportWriter();
  ExportWriter(const ExportWriter&) = delete;
  ExportWriter& operator=(const ExportWriter&) = delete;

  // One cell per column, in the columns' order. Throw ky::Error.
  virtual void WriteRow(const std::vector<ExportCell>& aCells) = 0;
  virtual void WriteFooter(const std::vector<ExportCell>& aCells) = 0;
  // Finishes the temporary file and renames it over the target. Without
  // Commit the destructor removes the temporary file.
  void Commit();

protected:
  ExportWriter(std::string aFileName, std::vector<ExportColumn> aColumns);
  virtual void Finish() = 0; // completes the temporary file
  const std::string& TempName() const { return FTempName; }
  const std::vector<ExportColumn>& Columns() const { return FColumns; }

private:
  std::string FFileName;
  std::string FTempName;
  std::vector<ExportColumn> FColumns;
  bool FCommitted = false;
};

// One item of a delimited line: quoted when it holds the separator, a double
// quote or a line break, with inner quotes doubled (as the comma import reads
// them back). With "|" a double quote alone is kept as it is, since the "|"
// file form reads quotes literally.
KY_EXPORT std::string DelimitedItem(const std::string& aText, char aSeparator);

} // namespace ky
