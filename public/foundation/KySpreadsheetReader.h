// Reading the first sheet of a user's spreadsheet for batch entry, without a
// spreadsheet application: .xlsx (zip + XML) and .xls (BIFF, through FreeXL).
// Cells come back as the text the user sees in the sheet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ky {

class SpreadsheetSheet {
public:
  virtual ~SpreadsheetSheet() = default;
  // Text of the cell at aRow, aCol (1-based); "" for an empty or missing cell.
  virtual std::string CellText(uint32_t aRow, uint32_t aCol) const = 0;
  // Last row that holds any cell; 0 for an empty sheet.
  virtual uint32_t LastRow() const = 0;
  // The format's own row limit (65536 for .xls, 1048576 for .xlsx).
  virtual uint32_t MaxRows() const = 0;
};

// Spreadsheets come from users: a zip member that would unpack beyond this is refused.
constexpr uint64_t kMaxSpreadsheetMember = 256ull << 20;

// Opens the first sheet of the workbook, chosen by the file's magic bytes.
// Throws ky::Error("打开Excel文件出错！") when the file is neither format or
// cannot be read.
std::unique_ptr<SpreadsheetSheet> OpenFirstSheet(const std::string& aFileName,
                                                 uint64_t aMaxMemberBytes = kMaxSpreadsheetMember);

// A number as the sheet shows it in the general format: integers without
// ".0", other values in the shortest form that reads back the same.
std::string SpreadsheetNumberText(double aValue);

// A date serial as "yyyy-MM-dd", with " HH:mm:ss" when it has a time of day;
// aTimeOnly gives "HH:mm:ss" alone. aDate1904 selects the 1904 date system.
std::string SpreadsheetDateText(double aSerial, bool aDate1904, bool aTimeOnly);

} // namespace ky
