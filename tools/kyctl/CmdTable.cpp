// kyctl table FILE: shows a "|" table file (a downloaded reference table, a
// bulk answer) as an aligned table on the terminal.
#include "KyStrQuery.h"
#include "KyctlCommands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kyctl {
namespace {

// Terminal columns of one code point: East Asian wide and full-width
// characters take two, combining marks and controls none.
int CodePointWidth(char32_t c) {
  // C0 controls (below U+0020) and C1 controls (U+007F to U+009F) take no column.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  // Combining diacritical marks, the zero-width space and the variation selectors also add no
  // width to the character they follow.
  if ((c >= 0x0300 && c <= 0x036F) || c == 0x200B || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
  // For example, U+4E2D in the CJK block U+4E00..U+9FFF gives 2, while a Latin letter falls
  // through to 1.
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x20000 && c <= 0x3FFFD))
    return 2;
  return 1;
}

// Decodes UTF-8 by its lead byte and adds up the columns; for "中" (E4 B8 AD), E4>>4 is 0xE, so len
// is 3, the lead keeps E4 & 0x0F = 0x4, and two continuation bytes make 0x4E2D, which is 2
// columns.
int DisplayWidth(const std::string& aText) {
  int width = 0;
  for (size_t i = 0; i < aText.size();) {
    const unsigned char b = static_cast<unsigned char>(aText[i]);
    // A byte that starts no sequence (a stray continuation or an invalid lead) is taken as a
    // one-byte unit with its own value, which counts 0 for 0x80..0x9F and 1 above.
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    char32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
    // A sequence cut off at the end of the string stops early; the i += len below may then step
    // past size(), which ends the outer loop.
    for (size_t k = 1; k < len && i + k < aText.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(aText[i + k]) & 0x3F);
    width += CodePointWidth(c);
    i += len;
  }
  return width;
}

// Pads every cell but the last to its column width plus two spaces, so lines carry no trailing
// blanks; each aWidths[c] must be at least that cell's display width, which RunTable's maximum
// pass ensures.
void PrintRow(const std::vector<std::string>& aCells, const std::vector<int>& aWidths) {
  std::string line;
  for (size_t c = 0; c < aCells.size(); ++c) {
    line += aCells[c];
    if (c + 1 < aCells.size()) line.append(static_cast<size_t>(aWidths[c] - DisplayWidth(aCells[c]) + 2), ' ');
  }
  std::printf("%s\n", line.c_str());
}

} // namespace

int RunTable(const Args& aArgs) {
  // Exactly one argument, the table file; anything else prints the usage line and exits 2.
  if (aArgs.size() != 1) return Usage({"table", "FILE", RunTable});
  TKyStrQuery q;
  // A negative result from the load is the only failure checked.
  if (q.LoadFromFile(aArgs[0], 0, 0) < 0) {
    std::fprintf(stderr, "文件不存在：%s\n", aArgs[0].c_str());
    return 1;
  }
  // Field and record numbers in TKyStrQuery start at 1, hence the f + 1 and r = 1 below.
  const size_t fields = static_cast<size_t>(q.FieldCount());
  std::vector<int> widths(fields, 0);
  std::vector<std::string> head(fields);
  for (size_t f = 0; f < fields; ++f) {
    head[f] = q.GetFieldName(static_cast<int>(f + 1));
    widths[f] = DisplayWidth(head[f]);
  }
  // Second pass: each column becomes as wide as its widest value or its heading.
  for (int r = 1; r <= q.RecordCount(); ++r)
    for (size_t f = 0; f < fields; ++f)
      widths[f] = std::max(widths[f], DisplayWidth(q.GetFieldValue(static_cast<int>(f + 1), r)));

  PrintRow(head, widths);
  std::vector<std::string> rule(fields);
  // The rule line under the headings is dashes the full width of each column.
  for (size_t f = 0; f < fields; ++f) rule[f] = std::string(static_cast<size_t>(widths[f]), '-');
  PrintRow(rule, widths);
  std::vector<std::string> row(fields);
  for (int r = 1; r <= q.RecordCount(); ++r) {
    for (size_t f = 0; f < fields; ++f) row[f] = q.GetFieldValue(static_cast<int>(f + 1), r);
    PrintRow(row, widths);
  }
  return 0;
}

} // namespace kyctl
