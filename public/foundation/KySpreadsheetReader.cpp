/*
 * Reads the first worksheet of an Excel workbook into text cells, choosing the reader from the
 * file's leading bytes. Zip workbooks are unpacked with libarchive and parsed with pugixml:
 * workbook and relationships first to find the first sheet, then shared strings and styles, which
 * must be loaded before the sheet's cells become text. BIFF workbooks are read with libfreexl in a
 * forked child that streams the cells back through a pipe. Both readers answer CellText by 1-based
 * row and column with empty text for absent cells, and share the number and date formatting
 * helpers.
 */
#include "KySpreadsheetReader.h"

#include "KyError.h"
#include "KyText.h"

#include <archive.h>
#include <archive_entry.h>
#include <freexl.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace ky {
namespace {

const char* const kOpenError = "打开Excel文件出错！";

// Every read or parse failure throws this one message, so callers see no difference between a
// damaged archive, bad XML or a missing sheet.
[[noreturn]] void OpenFailed() { Raise(kOpenError); }

// ---------------------------------------------------------------- dates

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // The count is moved to start on a March 1 (mp 0 is March below), so the leap day ends each
  // computed year; era counts whole 400-year spans of 146097 days, rounding down for negative
  // counts. Trace for z = 0: z 719468, era 4, doe 135080, yoe 369, y 1969, doy 306, mp 10, d 1, m
  // 1, and the January bump gives 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

} // namespace

std::string SpreadsheetNumberText(double aValue) {
  // NaN and both infinities become the sheet's error text, with a minus only for negative
  // infinity; -0.0 compares equal to 0 and prints as 0.
  if (!std::isfinite(aValue)) return aValue != aValue ? "#NUM!" : (aValue > 0 ? "#NUM!" : "-#NUM!");
  if (aValue == 0) return "0";
  // Whole values below 1e15 fit a long long exactly and print without a fraction, so 3.0 gives 3;
  // other values take the shortest text to_chars finds that reads back as the same double, such as
  // 0.1.
  if (std::fabs(aValue) < 1e15 && aValue == std::trunc(aValue))
    return std::to_string(static_cast<long long>(aValue));
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, aValue);
  return std::string(buf, res.ptr);
}

std::string SpreadsheetDateText(double aSerial, bool aDate1904, bool aTimeOnly) {
  // Beyond 9999-12-31 or before the epoch the sheet itself shows no date.
  if (!std::isfinite(aSerial) || aSerial < 0 || aSerial >= 2958466) return SpreadsheetNumberText(aSerial);
  // The serial's fraction is the time of day, rounded to whole seconds; a fraction that rounds to
  // 86400 seconds rolls over to midnight of the next day, so 1.9999999 reads as day 2 at 00:00:00.
  int64_t days = static_cast<int64_t>(std::floor(aSerial));
  long long secs = std::llround((aSerial - static_cast<double>(days)) * 86400.0);
  if (secs >= 86400) {
    ++days;
    secs -= 86400;
  }
  // daySecs stays within 0..86399, so the time never passes 23:59:59; 0.5 gives 43200 seconds,
  // shown as 12:00:00.
  const unsigned daySecs = static_cast<unsigned>(std::clamp(secs, 0LL, 86399LL));
  char timeText[32];
  std::snprintf(timeText, sizeof timeText, "%02u:%02u:%02u", daySecs / 3600, daySecs / 60 % 60, daySecs % 60);
  if (aTimeOnly) return timeText;

  std::string date;
  if (!aDate1904 && days == 60) {
    date = "1900-02-29"; // the 1900 system counts this day, so the sheet shows it
  } else {
    // Serial 1 is 1900-01-01 (1904-01-02 in the 1904 system); the 1900 system
    // counts a 29 February 1900 that did not exist.
    const int64_t epoch = aDate1904 ? -24107 : (days < 60 ? -25568 : -25569);
    int64_t y;
    unsigned m, d;
    // Worked numbers: in the 1900 system serial 1 maps to day -25567 and 25569 to day 0, which is
    // 1970-01-01; past the phantom leap day the offset is one lower, so 61 lands on day -25508,
    // 1900-03-01.
    CivilFromDays(epoch + days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    date = buf;
  }
  // Midnight adds no time, so a whole serial prints as a date alone.
  if (daySecs != 0) date += std::string(" ") + timeText;
  return date;
}

namespace {

// ---------------------------------------------------------------- zip

bool SameName(std::string_view a, std::string_view b) { return SameTextAZ(a, b); }

// Reads the members named in aWanted (compared without regard to case) into aOut.
void ReadZipMembers(const std::string& aFileName, const std::set<std::string>& aWanted, uint64_t aMaxBytes,
                    std::map<std::string, std::string>& aOut) {
  struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
  };
  // The deleter frees the archive on every path, including the throws from OpenFailed.
  std::unique_ptr<archive, ArchiveCloser> ar(archive_read_new());
  if (!ar) OpenFailed();
  archive_read_support_format_zip(ar.get());
  // Only the zip format is enabled, so any other archive fails here; 65536 is the block size the
  // file is read in.
  if (archive_read_open_filename(ar.get(), aFileName.c_str(), 65536) != ARCHIVE_OK) OpenFailed();
  archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(ar.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Warnings are tolerated; any other status fails the whole read.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) OpenFailed();
    const char* rawName = archive_entry_pathname(entry);
    std::string name = rawName ? rawName : "";
    std::string key;
    // Names match without regard to case, but the part is stored under the wanted spelling, so
    // callers look it up by the name they asked for.
    for (const std::string& w : aWanted)
      if (SameName(w, name)) key = w;
    // Unwanted members, and repeats of one already read, are skipped: the first copy of a name
    // wins.
    if (key.empty() || aOut.count(key)) {
      archive_read_data_skip(ar.get());
      continue;
    }
    // A declared size is checked before any data is read, and the running total below still
    // catches members whose header gives no size or understates it, so no member grows past
    // aMaxBytes in memory.
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > aMaxBytes)
      OpenFailed();
    std::string data;
    char buf[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(ar.get(), buf, sizeof buf);
      if (n < 0) OpenFailed();
      if (n == 0) break;
      if (data.size() + static_cast<uint64_t>(n) > aMaxBytes) OpenFailed();
      data.append(buf, static_cast<size_t>(n));
    }
    aOut.emplace(key, std::move(data));
  }
}

// ---------------------------------------------------------------- XML helpers

// Spreadsheet XML may carry any namespace prefix; elements are matched by local name.
std::string_view LocalName(const char* aName) {
  // "x:sheet" gives "sheet"; a name without a colon is returned whole.
  std::string_view n(aName);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns a null node when nothing matches; pugixml's null nodes have no children and empty
// values, so lookups chain without checks, as Child(Child(wb, "sheets"), "sheet") does below.
pugi::xml_node Child(pugi::xml_node aNode, std::string_view aLocal) {
  for (pugi::xml_node c = aNode.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c.name()) == aLocal) return c;
  return {};
}

template <typename F> void ForChildren(pugi::xml_node aNode, std::string_view aLocal, F&& f) {
  for (pugi::xml_node c = aNode.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c.name()) == aLocal) f(c);
}

// Attribute by local name, so "r:id" matches whatever prefix the relationship namespace got.
pugi::xml_attribute Attr(pugi::xml_node aNode, std::string_view aLocal) {
  for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute())
    if (LocalName(a.name()) == aLocal) return a;
  return {};
}

void ParseXml(pugi::xml_document& aDoc, const std::string& aText) {
  // parse_ws_pcdata_single keeps whitespace-only text when it is an element's sole content, so a
  // cell string of one space survives.
  if (!aDoc.load_buffer(aText.data(), aText.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
    OpenFailed();
}

// Text of a string item: the runs' <t> elements, phonetic guides left out.
void AppendItemText(pugi::xml_node aNode, std::string& aOut) {
  // Runs are descended into for their own t elements; any other child, such as a phonetic run, is
  // passed over.
  for (pugi::xml_node c = aNode.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view ln = LocalName(c.name());
    if (ln == "t") aOut += c.text().get();
    else if (ln == "r") AppendItemText(c, aOut);
  }
}

// Resolves a relationship target against the directory of the part that names it.
std::string ResolveTarget(const std::string& aBaseDir, std::string aTarget) {
  std::replace(aTarget.begin(), aTarget.end(), '\\', '/');
  // A leading slash means a path from the package root; otherwise the target is relative to
  // aBaseDir, which must end in a slash. Empty and "." segments vanish and ".." drops the previous
  // one without climbing above the root: base "xl/" with "../docProps/x.xml" gives
  // "docProps/x.xml".
  std::string path = !aTarget.empty() && aTarget[0] == '/' ? aTarget.substr(1) : aBaseDir + aTarget;
  std::vector<std::string> parts;
  for (std::string_view p : SplitView(path, '/')) {
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(p);
  }
  std::string result;
  for (const std::string& p : parts) result += (result.empty() ? "" : "/") + p;
  return result;
}

// Whether a number format shows dates (and times) rather than numbers.
enum class FormatKind { Number, Date, Time };

// Built-in format ids are sorted into date, time or number by fixed ranges; any id outside them,
// such as 0, shows as a number.
FormatKind KindOfBuiltIn(unsigned aId) {
  if ((aId >= 14 && aId <= 17) || aId == 22) return FormatKind::Date;
  if ((aId >= 18 && aId <= 21) || (aId >= 45 && aId <= 47)) return FormatKind::Time;
  // The East Asian built-in formats (yyyy"年"m"月"d"日" and kin) of Chinese workbooks.
  if ((aId >= 27 && aId <= 36) || (aId >= 50 && aId <= 58)) return FormatKind::Date;
  return FormatKind::Number;
}

FormatKind KindOfCode(std::string_view aCode) {
  bool yd = false, m = false, hs = false;
  // Scans the first section of a format code for date and time letters, skipping quoted text,
  // escaped or fill characters and bracketed parts. Traces: "yyyy-mm-dd" is Date, "h:mm" Time,
  // "[h]:mm" Time through the bracket rule, "mmm" Date, "[Red]0.00" and "0.00E+00" Number. An
  // unclosed quote or bracket ends the scan with what was seen so far.
  for (size_t i = 0; i < aCode.size(); ++i) {
    const char c = aCode[i];
    if (c == '"') { // literal text
      const size_t end = aCode.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '[') { // colour, condition, locale, or elapsed time such as [h]
      const size_t end = aCode.find(']', i + 1);
      if (end == std::string_view::npos) break;
      const std::string_view inner = aCode.substr(i + 1, end - i - 1);
      if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos) hs = true;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i; // the next character is a literal or a fill
    } else if (c == ';') {
      break; // the first section decides
    } else {
      // OR-ing 0x20 folds upper-case letters to lower case, so "YYYY" counts like "yyyy".
      switch (c | 0x20) {
      case 'y': case 'd': yd = true; break;
      case 'm': m = true; break;
      case 'h': case 's': hs = true; break;
      default: break;
      }
    }
  }
  if (yd) return FormatKind::Date;
  if (hs) return FormatKind::Time; // "mm" beside h or s means minutes
  if (m) return FormatKind::Date;  // a month alone ("mmm")
  return FormatKind::Number;
}

// "B12" to column 2, row 12. False when the reference is malformed.
bool ParseCellRef(std::string_view aRef, uint32_t& aRow, uint32_t& aCol) {
  // Letters are read as a base-26 column with A as 1, then digits as the row: "AA3" gives column
  // 27, row 3. Each part is bounded while it is read (16384 columns, 1048576 rows), which also
  // keeps the sums from overflowing; lower-case letters are accepted.
  size_t i = 0;
  uint64_t col = 0, row = 0;
  while (i < aRef.size() && ((aRef[i] >= 'A' && aRef[i] <= 'Z') || (aRef[i] >= 'a' && aRef[i] <= 'z'))) {
    col = col * 26 + static_cast<uint64_t>((aRef[i] | 0x20) - 'a' + 1);
    if (col > 16384) return false;
    ++i;
  }
  const size_t digits = i;
  while (i < aRef.size() && aRef[i] >= '0' && aRef[i] <= '9') {
    row = row * 10 + static_cast<uint64_t>(aRef[i] - '0');
    if (row > 1048576) return false;
    ++i;
  }
  // digits marks where the row starts, so i == digits means no row digits; trailing characters or
  // a missing column fail too.
  if (i != aRef.size() || col == 0 || i == digits || row == 0) return false;
  aRow = static_cast<uint32_t>(row);
  aCol = static_cast<uint32_t>(col);
  return true;
}

// ---------------------------------------------------------------- .xlsx

class XlsxSheet : public SpreadsheetSheet {
public:
  // One non-empty cell at a 1-based row and column.
  struct Cell {
    uint32_t Row;
    uint32_t Col;
    std::string Text;
  };

  XlsxSheet(const std::string& aFileName, uint64_t aMaxBytes) { Load(aFileName, aMaxBytes); }

  // Binary search over mCells, which LoadSheet leaves sorted by row then column; a cell that was
  // absent or empty gives empty text.
  std::string CellText(uint32_t aRow, uint32_t aCol) const override {
    const auto it = std::lower_bound(mCells.begin(), mCells.end(), std::make_pair(aRow, aCol),
                                     [](const Cell& c, const std::pair<uint32_t, uint32_t>& k) {
                                       return c.Row != k.first ? c.Row < k.first : c.Col < k.second;
                                     });
    if (it == mCells.end() || it->Row != aRow || it->Col != aCol) return {};
    return it->Text;
  }
  // The row of the last non-empty cell, since empty cells are never stored; 0 for a sheet with
  // none.
  uint32_t LastRow() const override { return mCells.empty() ? 0 : mCells.back().Row; }
  uint32_t MaxRows() const override { return 1048576; }

private:
  void Load(const std::string& aFileName, uint64_t aMaxBytes) {
    std::map<std::string, std::string> parts;
    // The archive is read twice: this first pass yields the name of the first sheet's part, which
    // the second pass needs.
    ReadZipMembers(aFileName, {"xl/workbook.xml", "xl/_rels/workbook.xml.rels"}, aMaxBytes, parts);
    if (!parts.count("xl/workbook.xml") || !parts.count("xl/_rels/workbook.xml.rels")) OpenFailed();

    pugi::xml_document workbook, rels;
    ParseXml(workbook, parts["xl/workbook.xml"]);
    ParseXml(rels, parts["xl/_rels/workbook.xml.rels"]);
    const pugi::xml_node wb = workbook.document_element();
    const pugi::xml_node wbPr = Child(wb, "workbookPr");
    // date1904 switches serials to the 1904 system in SpreadsheetDateText.
    const std::string_view d1904 = Attr(wbPr, "date1904").as_string();
    mDate1904 = d1904 == "1" || d1904 == "true";
    // The first sheet is the first sheet element in workbook order, not necessarily sheet1.xml;
    // its relationship id (r:id, matched by local name) names its part.
    const pugi::xml_node firstSheet = Child(Child(wb, "sheets"), "sheet");
    if (!firstSheet) OpenFailed();
    const std::string sheetRid = Attr(firstSheet, "id").as_string();

    // The shared-strings and styles paths start at the usual part names and are replaced by
    // whatever the relationships declare.
    std::string sheetPath, sharedPath = "xl/sharedStrings.xml", stylesPath = "xl/styles.xml";
    ForChildren(rels.document_element(), "Relationship", [&](pugi::xml_node r) {
      const std::string type = r.attribute("Type").as_string();
      const std::string target = ResolveTarget("xl/", r.attribute("Target").as_string());
      // The sheet's own relationship is never taken as shared strings or styles; the others are
      // recognised by the end of their Type.
      if (sheetRid == r.attribute("Id").as_string()) sheetPath = target;
      else if (type.size() >= 14 && type.compare(type.size() - 14, 14, "/sharedStrings") == 0) sharedPath = target;
      else if (type.size() >= 7 && type.compare(type.size() - 7, 7, "/styles") == 0) stylesPath = target;
    });
    if (sheetPath.empty()) OpenFailed();

    parts.clear();
    ReadZipMembers(aFileName, {sheetPath, sharedPath, stylesPath}, aMaxBytes, parts);
    if (!parts.count(sheetPath)) OpenFailed();
    // Shared strings and styles are optional, and are parsed before the sheet because CellValue
    // looks up mShared and mXfKinds while the sheet is read; each text is erased once parsed so
    // less is held during the sheet parse.
    if (parts.count(sharedPath)) LoadSharedStrings(parts[sharedPath]);
    parts.erase(sharedPath);
    if (parts.count(stylesPath)) LoadStyles(parts[stylesPath]);
    parts.erase(stylesPath);
    LoadSheet(parts[sheetPath]);
  }

  void LoadSharedStrings(const std::string& aXml) {
    pugi::xml_document doc;
    ParseXml(doc, aXml);
    // mShared keeps the si order, which is the index an "s" cell refers to.
    ForChildren(doc.document_element(), "si", [&](pugi::xml_node si) {
      std::string text;
      AppendItemText(si, text);
      mShared.push_back(std::move(text));
    });
  }

  void LoadStyles(const std::string& aXml) {
    pugi::xml_document doc;
    ParseXml(doc, aXml);
    const pugi::xml_node root = doc.document_element();
    std::map<unsigned, FormatKind> custom;
    // Custom format ids map to the kind of their code; each xf then takes the custom kind for its
    // id or the built-in kind, so mXfKinds[i] is the kind of style index i.
    ForChildren(Child(root, "numFmts"), "numFmt", [&](pugi::xml_node f) {
      custom[Attr(f, "numFmtId").as_uint()] = KindOfCode(Attr(f, "formatCode").as_string());
    });
    ForChildren(Child(root, "cellXfs"), "xf", [&](pugi::xml_node xf) {
      const unsigned id = Attr(xf, "numFmtId").as_uint();
      const auto it = custom.find(id);
      mXfKinds.push_back(it != custom.end() ? it->second : KindOfBuiltIn(id));
    });
  }

  // Text that is not wholly a number comes back trimmed but otherwise unchanged, and a style index
  // beyond cellXfs counts as a number. With a date style 25569 gives 1970-01-01; with a time style
  // 0.5 gives 12:00:00.
  std::string NumberText(std::string_view aRaw, unsigned aStyle) const {
    double v = 0;
    const std::string_view t = TrimView(aRaw);
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::string(t);
    const FormatKind kind = aStyle < mXfKinds.size() ? mXfKinds[aStyle] : FormatKind::Number;
    if (kind == FormatKind::Number) return SpreadsheetNumberText(v);
    return SpreadsheetDateText(v, mDate1904, kind == FormatKind::Time);
  }

  void LoadSheet(const std::string& aXml) {
    pugi::xml_document doc;
    ParseXml(doc, aXml);
    const pugi::xml_node data = Child(doc.document_element(), "sheetData");
    uint32_t rowNo = 0;
    ForChildren(data, "row", [&](pugi::xml_node row) {
      const unsigned r = Attr(row, "r").as_uint();
      // A row without a valid r (as_uint gives 0 when it is missing) follows the previous row; a
      // cell without r takes the next column in its row, and a cell with r sets the column the
      // next one counts on from.
      rowNo = r >= 1 && r <= MaxRows() ? r : rowNo + 1;
      uint32_t colNo = 0;
      ForChildren(row, "c", [&](pugi::xml_node c) {
        uint32_t cr = rowNo, cc = colNo + 1;
        const pugi::xml_attribute ref = Attr(c, "r");
        // A reference that is present but malformed fails the whole workbook, not just the cell.
        if (ref && !ParseCellRef(ref.as_string(), cr, cc)) OpenFailed();
        colNo = cc;
        std::string text = CellValue(c);
        // Only cells with text are kept, so blanks and empty formula results cost nothing.
        if (!text.empty()) mCells.push_back({cr, cc, std::move(text)});
      });
    });
    // Rows or cells may come out of order; the sort is stable, so among duplicate references the
    // first in the sheet stays first and is the one CellText finds.
    std::stable_sort(mCells.begin(), mCells.end(),
                     [](const Cell& a, const Cell& b) { return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col; });
  }

  std::string CellValue(pugi::xml_node c) const {
    const std::string_view type = Attr(c, "t").as_string();
    const std::string_view v = Child(c, "v").text().get();
    if (type == "s") {
      // The ~0 default makes a missing or non-numeric index fall outside mShared and give empty
      // text.
      const auto idx = Child(c, "v").text().as_ullong(~0ull);
      return idx < mShared.size() ? mShared[idx] : std::string();
    }
    if (type == "inlineStr") {
      std::string text;
      AppendItemText(Child(c, "is"), text);
      return text;
    }
    // Boolean: 1 is TRUE, any other non-empty value FALSE, and an empty v stays empty.
    if (type == "b") return v == "1" ? "TRUE" : v.empty() ? "" : "FALSE";
    // Formula strings and error values are shown as stored.
    if (type == "str" || type == "e") return std::string(v);
    if (type == "d") return IsoDateText(v);
    // Anything else, with t absent or "n", is a number whose style decides between number, date
    // and time.
    if (v.empty()) return {};
    return NumberText(v, Attr(c, "s").as_uint());
  }

  // An ISO 8601 cell value ("2024-03-05T10:20:30") in the clerk's form.
  static std::string IsoDateText(std::string_view aIso) {
    // Text without T comes back trimmed as it is. Otherwise only the eight characters after T are
    // kept, dropping fractions and zone, and a midnight time is left off: "2024-03-05T00:00:00Z"
    // gives "2024-03-05".
    std::string text(TrimView(aIso));
    const size_t t = text.find('T');
    if (t == std::string::npos) return text;
    std::string time = text.substr(t + 1, 8);
    text.resize(t);
    if (!time.empty() && time != "00:00:00") text += " " + time;
    return text;
  }

  // Sorted by row then column once LoadSheet ends; CellText's binary search depends on it.
  std::vector<Cell> mCells;
  std::vector<std::string> mShared;
  std::vector<FormatKind> mXfKinds;
  bool mDate1904 = false;
};

// ---------------------------------------------------------------- .xls

// libfreexl reads BIFF files we do not control, and a malformed one can
// corrupt its memory. The workbook is therefore read in a child process
// that sends the cells back through a pipe: a child that crashes or fails
// makes the file one that cannot be opened, and the program goes on.
class XlsSheet : public SpreadsheetSheet {
public:
  explicit XlsSheet(const std::string& aFileName) {
    int channel[2];
    // Both pipe ends are close-on-exec; the child uses its write end directly after fork, which
    // does not exec.
    if (::pipe2(channel, O_CLOEXEC) != 0) OpenFailed();
    const pid_t child = ::fork();
    if (child < 0) {
      ::close(channel[0]);
      ::close(channel[1]);
      OpenFailed();
    }
    // The child closes its copy of the read end and leaves through _exit, which skips the parent's
    // exit handlers and inherited stdio buffers; its exit status is SendCells' result.
    if (child == 0) {
      ::close(channel[0]);
      // What the library has to say about a damaged file is of no use here.
      if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
      ::_exit(SendCells(aFileName, channel[1]));
    }
    ::close(channel[1]);
    // The parent closed its own write end above, otherwise this read would never see end of file;
    // the whole answer is read before waitpid, so a child blocked on a full pipe cannot deadlock
    // against a waiting parent.
    const bool received = ReceiveCells(channel[0]);
    ::close(channel[0]);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A complete answer is not enough: a child killed by a signal or exiting non-zero also fails
    // the open.
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) OpenFailed();
  }

  std::string CellText(uint32_t aRow, uint32_t aCol) const override {
    // Rows and columns are 1-based and bounded by the dimensions the child sent; anything outside
    // them, or a cell the child did not send, is empty text.
    if (aRow == 0 || aCol == 0 || aRow > mRows || aCol > mCols) return {};
    const auto it = mCells.find(Key(aRow, aCol));
    return it == mCells.end() ? std::string() : it->second;
  }
  // The row count from the sheet's dimensions, not the last row holding text.
  uint32_t LastRow() const override { return mRows; }
  uint32_t MaxRows() const override { return 65536; }

private:
  // What the child sends, in native byte order: rows, columns, then each
  // non-empty cell as row, column, length and text; a row of 0 ends it.
  static constexpr uint64_t kMaxBytes = 512ull << 20;

  // Row in the upper 32 bits, column in the lower: Key(2, 3) is 0x0000000200000003.
  static uint64_t Key(uint32_t aRow, uint32_t aCol) { return (uint64_t(aRow) << 32) | aCol; }

  // Loops over partial writes and retries EINTR; a write of 0 or any other error gives false.
  static bool WriteAll(int aFd, const void* aData, size_t aSize) {
    const char* p = static_cast<const char*>(aData);
    while (aSize > 0) {
      const ssize_t n = ::write(aFd, p, aSize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      aSize -= size_t(n);
    }
    return true;
  }

  // Dates and times arrive as the library's text, not as serials, so SpreadsheetDateText is not
  // used here; types not listed give empty text.
  static std::string CellValueText(const FreeXL_CellValue& aValue) {
    switch (aValue.type) {
    case FREEXL_CELL_INT:
      return std::to_string(aValue.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return SpreadsheetNumberText(aValue.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return aValue.value.text_value ? aValue.value.text_value : "";
    default:
      return {};
    }
  }

  // The child's part: 0 when every cell went out.
  static int SendCells(const std::string& aFileName, int aFd) {
    // Exit status 2 means the workbook or its first sheet could not be opened, 3 that a pipe write
    // failed; the parent treats both as failure.
    const void* handle = nullptr;
    unsigned rows = 0;
    unsigned short cols = 0;
    if (freexl_open(aFileName.c_str(), &handle) != FREEXL_OK || freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
      return 2;
    const uint32_t head[2] = {rows, cols};
    if (!WriteAll(aFd, head, sizeof head)) return 3;
    // The library counts from 0 and cells go out 1-based, so a real cell never has row 0, which is
    // left for the end marker; unreadable cells and empty text are not sent.
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &v) != FREEXL_OK) continue;
        const std::string text = CellValueText(v);
        if (text.empty()) continue;
        const uint32_t cell[3] = {r + 1, c + 1, uint32_t(text.size())};
        if (!WriteAll(aFd, cell, sizeof cell) || !WriteAll(aFd, text.data(), text.size())) return 3;
      }
    const uint32_t end[3] = {0, 0, 0};
    if (!WriteAll(aFd, end, sizeof end)) return 3;
    freexl_close(handle);
    return 0;
  }

  // The parent's part: true when the child's whole answer came in.
  bool ReceiveCells(int aFd) {
    // The answer is gathered whole until end of file and capped at kMaxBytes (512 MiB); a larger
    // answer fails.
    std::string data;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(aFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      data.append(buffer, size_t(n));
      if (data.size() > kMaxBytes) return false;
    }
    size_t at = 0;
    // take reads one native-order uint32 and fails when fewer than four bytes remain.
    auto take = [&](uint32_t& aValue) {
      if (data.size() - at < sizeof aValue) return false;
      std::memcpy(&aValue, data.data() + at, sizeof aValue);
      at += sizeof aValue;
      return true;
    };
    if (!take(mRows) || !take(mCols)) return false;
    for (;;) {
      uint32_t row = 0, col = 0, size = 0;
      if (!take(row) || !take(col) || !take(size)) return false;
      // Success needs the end marker to be the last thing in the data: bytes after it, or an
      // answer cut short before it, both fail.
      if (row == 0) return at == data.size();
      if (data.size() - at < size) return false;
      // emplace keeps the first text if the same cell arrives twice.
      mCells.emplace(Key(row, col), data.substr(at, size));
      at += size;
    }
  }

  std::unordered_map<uint64_t, std::string> mCells;
  uint32_t mRows = 0;
  uint32_t mCols = 0;
};

} // namespace

std::unique_ptr<SpreadsheetSheet> OpenFirstSheet(const std::string& aFileName, uint64_t aMaxMemberBytes) {
  unsigned char magic[8] = {};
  {
    std::ifstream in(aFileName, std::ios::binary);
    // A file shorter than eight bytes cannot be either format and fails here.
    if (!in || !in.read(reinterpret_cast<char*>(magic), sizeof magic)) OpenFailed();
  }
  static const unsigned char kZip[4] = {'P', 'K', 3, 4};
  static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Four bytes suffice for the zip signature, while the compound-document one takes all eight.
  // aMaxMemberBytes bounds each unpacked zip member; the BIFF path has its own fixed cap on what
  // the child sends.
  if (std::memcmp(magic, kZip, sizeof kZip) == 0) return std::make_unique<XlsxSheet>(aFileName, aMaxMemberBytes);
  if (std::memcmp(magic, kCompound, sizeof kCompound) == 0) return std::make_unique<XlsSheet>(aFileName);
  // Any other leading bytes fail; OpenFailed never returns, so no value is needed after it.
  OpenFailed();
}

} // namespace ky
