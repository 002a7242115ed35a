/*
 * Holds a table of text values, field names plus records, loaded from a pipe-separated string, a
 * GB18030 text file, a comma-separated file or the first sheet of a spreadsheet, and lets callers
 * read, edit, navigate and save it. Every value lives in one shared arena string, and each slot is
 * an offset and length into it. Slots are stored row by row, so field f of record r is slot
 * (r-1)*fieldCount+(f-1). Each loader builds a fresh TStore and hands it to Commit only once it is
 * complete, so a raised error leaves the previous table in place. Edits overwrite in place or
 * append to the arena, and Compact rebuilds the arena when dead bytes dominate.
 */
#include "KyStrQuery.h"

#include "KyFileIO.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KySpreadsheetReader.h"
#include "KyText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace {

using TSlot = TKyStrQuery::TSlot;
using TStore = TKyStrQuery::TStore;

// Separator between items in the string and file forms; GetHeadText, GetDataText and SaveToFile
// also write it after each item.
constexpr char kSep = '|';
// Slot offsets and lengths are uint32_t, so the arena may not grow past this many bytes; the
// loaders, AppendSlot and SetValue check it before adding bytes.
constexpr uint64_t kMaxArena = std::numeric_limits<uint32_t>::max();

[[noreturn]] void TooLarge() { ky::Raise("数据量超出表格容量！"); }

// The text and file forms have no quoting: an item holding the separator or
// a line break would read back as other items, other records.
bool HoldsSeparatorOrLineBreak(std::string_view aItem) { return aItem.find_first_of("|\r\n") != std::string_view::npos; }

// Calls the progress window once per record; true when the user cancelled.
bool Report(IKyProgress* aProgress, const std::string& aMessage) {
  bool cancel = false;
  std::string err;
  // A result below zero means the progress window itself failed, and its error text is raised;
  // otherwise the cancel flag Update set is returned.
  if (aProgress->Update(aMessage, cancel, err, 1) < 0) ky::Raise(ky::Format("更新系统等待窗体出错！错误原因：%s", err.c_str()));
  return cancel;
}

// aCounted is a format with two %d, filled with the record number and the total; without counts
// the plain message is shown unchanged.
std::string CountedMessage(bool aShowCounts, const char* aCounted, const char* aPlain, int aNo, int aTotal) {
  return aShowCounts ? ky::Format(aCounted, aNo, aTotal) : std::string(aPlain);
}

// Splits [aBegin, aBegin + aLen) of the arena at the separator into trimmed
// slots; a separator at the very end yields no extra item. Returns the number
// of items. The first aNameCount items go to aNames instead, when given.
size_t SplitSlots(const std::string& aArena, size_t aBegin, size_t aLen, std::vector<TSlot>& aSlots,
                  uint64_t& aLive, std::vector<std::string>* aNames = nullptr, size_t aNameCount = 0) {
  // Records only positions, so no bytes are copied. An empty item becomes {0, 0}, so empty slots
  // never point into the arena. Example: " a |b|" gives "a" and "b" and returns 2.
  const char* const base = aArena.data();
  const char* p = base + aBegin;
  const char* const end = p + aLen;
  size_t items = 0;
  while (p < end) {
    const char* sep = static_cast<const char*>(std::memchr(p, kSep, static_cast<size_t>(end - p)));
    const char* itemEnd = sep ? sep : end;
    const char* b = p;
    const char* e = itemEnd;
    while (b < e && ky::IsTrimChar(*b)) ++b;
    while (e > b && ky::IsTrimChar(e[-1])) --e;
    // Items go to aNames first; passing the largest size_t as aNameCount makes every item a name.
    if (aNames && items < aNameCount) {
      aNames->emplace_back(b, e);
    } else {
      // The cast cannot overflow because the arena never exceeds kMaxArena.
      const uint32_t len = static_cast<uint32_t>(e - b);
      aSlots.push_back({len ? static_cast<uint32_t>(b - base) : 0u, len});
      aLive += len;
    }
    ++items;
    // With no separator left, this was the last item. After a final separator p reaches end and
    // the loop stops, so no empty item is added.
    if (!sep) break;
    p = sep + 1;
  }
  return items;
}

// Unlike SplitSlots, this copies the trimmed value onto the end of the arena, so CSV and
// spreadsheet values get fresh bytes; an empty value takes no arena space.
void AppendSlot(TStore& aStore, std::string_view aValue) {
  const std::string_view v = ky::TrimView(aValue);
  if (v.empty()) {
    aStore.Slots.push_back({0, 0});
    return;
  }
  if (aStore.Arena.size() + v.size() > kMaxArena) TooLarge();
  aStore.Slots.push_back({static_cast<uint32_t>(aStore.Arena.size()), static_cast<uint32_t>(v.size())});
  aStore.Arena.append(v);
  aStore.LiveBytes += v.size();
}

// 0: read; -1: no such file. Anything else that stops the read is raised.
int ReadTableFile(const std::string& aFileName, std::string& aBytes) {
  std::error_code ec;
  // A failed existence check counts as a missing file.
  if (!std::filesystem::exists(aFileName, ec)) return -1;
  const auto size = std::filesystem::file_size(aFileName, ec);
  // A size that cannot be read is not an error here; the read is attempted anyway.
  if (!ec && size > kMaxArena) TooLarge();
  aBytes = ky::ReadWholeFile(aFileName);
  return 0;
}

// Lines of a text file: LF or CR LF; a final line break adds no empty line.
struct TLine {
  size_t Begin;
  size_t Length;
};

std::vector<TLine> SplitLines(const std::string& aText) {
  std::vector<TLine> lines;
  size_t pos = 0;
  while (pos < aText.size()) {
    // Example: "a\r\nb\n" gives {0,1} and {3,1}; pos then equals the size and the loop ends, so no
    // empty third line. A blank line in the middle gives a line of length 0.
    const void* nl = std::memchr(aText.data() + pos, '\n', aText.size() - pos);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - aText.data()) : aText.size();
    size_t len = end - pos;
    if (len && aText[pos + len - 1] == '\r') --len;
    lines.push_back({pos, len});
    pos = end + 1;
  }
  return lines;
}

// Field names of the comma-separated and spreadsheet imports.
std::vector<std::string> ImportNames(int aFieldCount, const std::string& aFieldNames) {
  if (aFieldCount < 1) ky::Raise("字段数必须大于0！");
  std::vector<std::string> names;
  for (std::string_view n : ky::SplitView(ky::TrimView(aFieldNames), kSep)) names.push_back(ky::Trim(n));
  // The number of pipe-separated names must equal aFieldCount exactly.
  if (names.size() != static_cast<size_t>(aFieldCount)) ky::Raise("字段头数不正确！");
  return names;
}

// Cuts one line of a comma-separated file into values. A quoted value ends at
// the quote that is followed (blanks aside) by a comma or the end of the line;
// doubled quotes inside it are one quote, and any other quote inside it is
// kept as it stands, which is how hand-made files from users quote text.
void CutCSVLine(std::string_view aLine, std::vector<std::string>& aValues) {
  // Example: a, "b,c" ,d gives a, b,c and d. The quoted value starts after its quote, keeps the
  // comma as text, and ends at the quote whose next non-blank is a comma. A line ending in a comma
  // gives no empty last value, since the rest is empty and the loop returns.
  aValues.clear();
  size_t pos = 0;
  for (;;) {
    const std::string_view rest = aLine.substr(pos);
    const std::string_view trimmed = ky::TrimView(rest);
    if (trimmed.empty()) return;
    if (trimmed[0] != '"') {
      const size_t comma = rest.find(',');
      if (comma == std::string_view::npos) {
        aValues.push_back(ky::Trim(rest));
        return;
      }
      aValues.push_back(ky::Trim(rest.substr(0, comma)));
      pos += comma + 1;
      continue;
    }
    // i starts just past the opening quote, which is the first non-blank of rest.
    size_t i = pos + static_cast<size_t>(trimmed.data() - rest.data()) + 1;
    std::string value;
    bool resumed = false;
    // A quote that is never closed takes the value to the end of the line.
    while (i < aLine.size()) {
      const char c = aLine[i];
      if (c != '"') {
        value += c;
        ++i;
        continue;
      }
      if (i + 1 < aLine.size() && aLine[i + 1] == '"') {
        value += '"';
        i += 2;
        continue;
      }
      size_t j = i + 1;
      while (j < aLine.size() && (aLine[j] == ' ' || aLine[j] == '\t')) ++j;
      // A closing quote followed only by blanks ends the line, and with it the last value.
      if (j >= aLine.size()) {
        i = aLine.size();
        break;
      }
      if (aLine[j] == ',') {
        pos = j + 1;
        resumed = true;
        break;
      }
      value += c; // a stray quote inside the value
      ++i;
    }
    aValues.push_back(ky::Trim(value));
    if (!resumed) return;
  }
}

} // namespace

TKyStrQuery::TKyStrQuery() : mSeparator(1, kSep) {}

// Takes over a finished store. The current record is 1, or 0 when there are no records, and the
// current field is 1.
void TKyStrQuery::Commit(TStore&& aStore, int aFieldCount, int aRecordCount) {
  mStore = std::move(aStore);
  mFieldCount = aFieldCount;
  mRecordCount = aRecordCount;
  mCurrRecNo = aRecordCount > 0 ? 1 : 0;
  mCurrFieldNo = 1;
}

// ------------------------------------------------------------------ loading

int TKyStrQuery::LoadFromString(std::string_view aText, int aFieldCount, int aRecordCount) {
  bool cancelled = false;
  return LoadFromString(aText, aFieldCount, aRecordCount, nullptr, false, cancelled);
}

int TKyStrQuery::LoadFromString(std::string_view aText, int aFieldCount, int aRecordCount, IKyProgress* aProgress,
                                bool aShowCounts, bool& aCancelled) {
  aCancelled = false;
  // Surrounding blanks are trimmed before counting, so a blank text returns -1 without touching
  // the table.
  const std::string_view text = ky::TrimView(aText);
  if (text.empty()) return -1;
  if (aFieldCount <= 0) ky::Raise("字段数必须大于0！");
  if (aRecordCount < 0) ky::Raise("记录数不能小于0！");
  if (text.size() > kMaxArena) TooLarge();

  // The text itself becomes the arena: one copy, one pass with memchr.
  TStore store;
  store.Arena.assign(text);
  // Items are the separators plus one, or the separators alone when the text ends in a separator,
  // which matches how SplitSlots counts.
  const size_t items = static_cast<size_t>(std::count(store.Arena.begin(), store.Arena.end(), kSep)) +
                       (store.Arena.back() == kSep ? 0 : 1);
  const uint64_t fieldCount = static_cast<uint64_t>(aFieldCount);
  // Record count 0 means derive it, since the first fieldCount items are names. Example:
  // a|b|1|2|3|4| with 2 fields has 6 items, so 6/2-1 = 2 records, and (2+1)*2 == 6 passes. A given
  // count must fit the same check.
  const int64_t recordCount = aRecordCount == 0 ? static_cast<int64_t>(items / fieldCount) - 1 : aRecordCount;
  if (recordCount < 0 || static_cast<uint64_t>(recordCount + 1) * fieldCount != items ||
      recordCount > std::numeric_limits<int>::max())
    ky::Raise("加载的数据文本无效！");
  store.Names.reserve(fieldCount);
  store.Slots.reserve(items - fieldCount);
  // The bytes of the name items stay in the arena but are not counted in LiveBytes, so a later
  // Compact drops them.
  SplitSlots(store.Arena, 0, store.Arena.size(), store.Slots, store.LiveBytes, &store.Names, fieldCount);

  const int records = static_cast<int>(recordCount);
  // Progress ticks only after parsing. Cancelling also clears the object's current table, and
  // aCancelled reports it to the caller.
  if (aProgress) {
    for (int n = 1; n <= records; ++n) {
      if (Report(aProgress, CountedMessage(aShowCounts, "正在加载数据(%d / %d), 请稍候...", "正在加载数据, 请稍候...",
                                           n, records))) {
        Clear();
        aCancelled = true;
        return 0;
      }
    }
  }
  Commit(std::move(store), aFieldCount, records);
  return 0;
}

int TKyStrQuery::LoadFromFile(const std::string& aFileName, int aFieldCount, int aRecordCount) {
  bool cancelled = false;
  return LoadFromFile(aFileName, aFieldCount, aRecordCount, nullptr, false, cancelled);
}

int TKyStrQuery::LoadFromFile(const std::string& aFileName, int aFieldCount, int aRecordCount, IKyProgress* aProgress,
                              bool aShowCounts, bool& aCancelled) {
  aCancelled = false;
  try {
    std::string bytes;
    // Returns -1 only for a missing file; other failures are raised, wrapped with the load message
    // below.
    if (ReadTableFile(aFileName, bytes) < 0) return -1;
    TStore store;
    // The decoded text becomes the arena itself. The raw bytes are released at once, so both
    // copies are not held for the rest of the load.
    store.Arena = ky::FromGB18030(bytes);
    bytes = std::string();
    if (store.Arena.size() > kMaxArena) TooLarge();
    const std::vector<TLine> lines = SplitLines(store.Arena);
    if (lines.empty()) ky::Raise("文件数据为空！");
    // A given record count must equal the number of lines after the heading line.
    if (aRecordCount != 0 && static_cast<int64_t>(lines.size()) != static_cast<int64_t>(aRecordCount) + 1)
      ky::Raise("记录数不正确！");
    if (lines.size() - 1 > static_cast<size_t>(std::numeric_limits<int>::max())) TooLarge();

    // Trims a line and reports where the trimmed part lies in the arena, so SplitSlots can make
    // slots that point into the decoded text.
    auto lineView = [&](const TLine& l, size_t& begin, size_t& len) {
      const std::string_view v = ky::TrimView(std::string_view(store.Arena).substr(l.Begin, l.Length));
      begin = static_cast<size_t>(v.data() - store.Arena.data());
      len = v.size();
    };
    size_t begin = 0, len = 0;
    lineView(lines[0], begin, len);
    // Every item of the first line is a name.
    SplitSlots(store.Arena, begin, len, store.Slots, store.LiveBytes, &store.Names, std::numeric_limits<size_t>::max());
    // With aFieldCount below 1 the heading sets the count; otherwise the heading must have exactly
    // that many names.
    const int fieldCount = aFieldCount < 1 ? static_cast<int>(store.Names.size()) : aFieldCount;
    if (store.Names.empty() || store.Names.size() != static_cast<size_t>(fieldCount)) ky::Raise("字段头数不正确！");

    const int records = static_cast<int>(lines.size() - 1);
    store.Slots.reserve(static_cast<size_t>(records) * static_cast<size_t>(fieldCount));
    for (int n = 1; n <= records; ++n) {
      if (aProgress && Report(aProgress, CountedMessage(aShowCounts, "正在加载文件数据(%d / %d), 请稍候...",
                                                        "正在加载文件数据, 请稍候...", n, records))) {
        Clear();
        aCancelled = true;
        return 0;
      }
      lineView(lines[static_cast<size_t>(n)], begin, len);
      // The saved form ends each line in a separator, which SplitSlots ignores. Each line must
      // give exactly fieldCount items, so a blank line gives 0 and fails.
      if (SplitSlots(store.Arena, begin, len, store.Slots, store.LiveBytes) != static_cast<size_t>(fieldCount))
        ky::Raise(ky::Format("第%d条记录字段数不正确！", n));
    }
    Commit(std::move(store), fieldCount, records);
    return 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("从文件加载数据出错！错误原因：%s", e.what()));
  }
}

int TKyStrQuery::LoadFromCSVFile(const std::string& aFileName, int aFieldCount, int aRecordCount,
                                 const std::string& aFieldNames) {
  bool cancelled = false;
  return LoadFromCSVFile(aFileName, aFieldCount, aRecordCount, aFieldNames, nullptr, false, cancelled);
}

// A given record count means the file has a heading line above that many
// records (the count is checked against the lines as for the file form): the
// heading is skipped, as a user who exported a sheet with its heading
// expects. Without a count every line is a record.
int TKyStrQuery::LoadFromCSVFile(const std::string& aFileName, int aFieldCount, int aRecordCount,
                                 const std::string& aFieldNames, IKyProgress* aProgress, bool aShowCounts,
                                 bool& aCancelled) {
  aCancelled = false;
  try {
    TStore store;
    store.Names = ImportNames(aFieldCount, aFieldNames);
    if (aRecordCount < 0) ky::Raise("记录数不能小于0！");
    std::string bytes;
    if (ReadTableFile(aFileName, bytes) < 0) return -1;
    const std::string text = ky::FromGB18030(bytes);
    bytes = std::string();
    const std::vector<TLine> lines = SplitLines(text);
    if (aRecordCount != 0 && static_cast<int64_t>(lines.size()) != static_cast<int64_t>(aRecordCount) + 1)
      ky::Raise("记录数不正确！");
    // Example: aRecordCount 3 needs 4 lines and reads from the second. With 0, every line is a
    // record and first is 0.
    const size_t first = aRecordCount != 0 ? 1 : 0;
    if (lines.size() - first > static_cast<size_t>(std::numeric_limits<int>::max())) TooLarge();
    const int records = static_cast<int>(lines.size() - first);
    store.Arena.reserve(text.size());
    store.Slots.reserve(static_cast<size_t>(records) * static_cast<size_t>(aFieldCount));
    std::vector<std::string> values;
    for (int n = 1; n <= records; ++n) {
      const size_t lineNo = first + static_cast<size_t>(n);
      if (aProgress && Report(aProgress, CountedMessage(aShowCounts, "正在加载CSV文件数据(%d / %d), 请稍候...",
                                                        "正在加载CSV文件数据, 请稍候...", n, records))) {
        Clear();
        aCancelled = true;
        return 0;
      }
      // lineNo is the 1-based line in the file, and the error below reports that number rather
      // than the record number.
      const TLine& l = lines[lineNo - 1];
      CutCSVLine(std::string_view(text).substr(l.Begin, l.Length), values);
      if (values.size() != static_cast<size_t>(aFieldCount))
        ky::Raise(ky::Format("第%d条记录字段数不正确！", static_cast<int>(lineNo)));
      // Values are copied into the arena through AppendSlot, and the decoded text is not kept.
      for (const std::string& v : values) AppendSlot(store, v);
    }
    Commit(std::move(store), aFieldCount, records);
    return 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("从文件加载数据出错！错误原因：%s", e.what()));
  }
}

int TKyStrQuery::LoadFromExcelFile(const std::string& aFileName, int aFieldCount, int aRecordCount,
                                   const std::string& aFieldNames, int aKeyColumn) {
  bool cancelled = false;
  return LoadFromExcelFile(aFileName, aFieldCount, aRecordCount, aFieldNames, aKeyColumn, nullptr, false, cancelled);
}

int TKyStrQuery::LoadFromExcelFile(const std::string& aFileName, int aFieldCount, int aRecordCount,
                                   const std::string& aFieldNames, int aKeyColumn, IKyProgress* aProgress,
                                   bool aShowCounts, bool& aCancelled) {
  aCancelled = false;
  try {
    TStore store;
    store.Names = ImportNames(aFieldCount, aFieldNames);
    if (aRecordCount < 0) ky::Raise("记录数不能小于0！");
    std::error_code ec;
    // A missing file gives -1, as in the other loaders. A file that is neither spreadsheet format
    // makes OpenFirstSheet throw.
    if (!std::filesystem::exists(aFileName, ec)) return -1;
    const std::unique_ptr<ky::SpreadsheetSheet> sheet = ky::OpenFirstSheet(aFileName);
    // A key column below 1 falls back to column 1.
    const uint32_t keyColumn = static_cast<uint32_t>(aKeyColumn < 1 ? 1 : aKeyColumn);
    const uint32_t fields = static_cast<uint32_t>(aFieldCount);
    // Row 1 is the sheet's own heading.
    for (uint32_t row = 2; row <= sheet->MaxRows(); ++row) {
      // The first aRecordCount data rows are read even when their key cell is blank. After them,
      // reading stops at the first blank key cell. Example: aRecordCount 3 reads rows 2 to 4, then
      // row 5 only if its key cell holds text.
      const bool forced = row - 1 <= static_cast<uint32_t>(aRecordCount);
      if (!forced && ky::TrimView(sheet->CellText(row, keyColumn)).empty()) break;
      if (aProgress && Report(aProgress, aShowCounts ? ky::Format("正在加载Excel文件数据(%d), 请稍候...",
                                                                  static_cast<int>(row - 1))
                                                     : std::string("正在加载Excel文件数据, 请稍候..."))) {
        Clear();
        aCancelled = true;
        return 0;
      }
      // Only the first aFieldCount columns are taken, and each is trimmed by AppendSlot.
      for (uint32_t col = 1; col <= fields; ++col) AppendSlot(store, sheet->CellText(row, col));
    }
    // Each row read adds exactly fields slots, so this division is exact.
    const int records = static_cast<int>(store.Slots.size() / fields);
    Commit(std::move(store), aFieldCount, records);
    return 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("从文件加载数据出错！错误原因：%s", e.what()));
  }
}

// ------------------------------------------------------------------ reading

void TKyStrQuery::CheckFieldNo(int aFieldNo) const {
  if (aFieldNo < 1 || aFieldNo > mFieldCount) ky::Raise("字段序号越界！");
}

void TKyStrQuery::CheckRecNo(int aRecNo) const {
  // An empty table has no valid record number, so any record-based read raises here.
  if (aRecNo < 1 || aRecNo > mRecordCount) ky::Raise("记录序号越界！");
}

// Returns 0 when no name matches. With aLast the last matching field is returned, otherwise the
// first.
int TKyStrQuery::FindField(const std::string& aFieldName, bool aLast) const {
  const std::string_view name = ky::TrimView(aFieldName);
  if (name.empty()) ky::Raise("字段名称不能为空！");
  int found = 0;
  for (int f = 1; f <= mFieldCount; ++f) {
    if (ky::SameTextAZ(mStore.Names[static_cast<size_t>(f - 1)], name)) {
      found = f;
      if (!aLast) break;
    }
  }
  return found;
}

std::string TKyStrQuery::GetFieldName(int aFieldNo) const {
  CheckFieldNo(aFieldNo);
  return mStore.Names[static_cast<size_t>(aFieldNo - 1)];
}

// The view points into the arena, so a later edit, Compact or load can change or invalidate it.
std::string_view TKyStrQuery::GetFieldValueView(int aFieldNo, int aRecNo) const {
  CheckFieldNo(aFieldNo);
  CheckRecNo(aRecNo);
  return Value(static_cast<size_t>(aRecNo - 1) * static_cast<size_t>(mFieldCount) + static_cast<size_t>(aFieldNo - 1));
}

std::string TKyStrQuery::GetFieldValue(int aFieldNo, int aRecNo) const {
  return std::string(GetFieldValueView(aFieldNo, aRecNo));
}

std::string TKyStrQuery::GetFieldValue(int aFieldNo) const { return GetFieldValue(aFieldNo, mCurrRecNo); }

std::string TKyStrQuery::GetFieldValue(const std::string& aFieldName, int aRecNo) const {
  const int f = FindField(aFieldName, false);
  // An unknown name or an empty table gives an empty string instead of an error; an out-of-range
  // record number still raises.
  if (f == 0 || mRecordCount == 0) return {};
  return GetFieldValue(f, aRecNo);
}

std::string TKyStrQuery::GetFieldValue(const std::string& aFieldName) const {
  return GetFieldValue(aFieldName, mCurrRecNo);
}

std::string TKyStrQuery::GetHeadText() const {
  try {
    std::string text;
    // Each name is followed by the separator, giving for example a|b|.
    for (const std::string& n : mStore.Names) (text += n) += kSep;
    return text;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("取字段文本信息出错，错误原因：%s", e.what()));
  }
}

std::string TKyStrQuery::GetDataText() const {
  try {
    std::string text;
    // Reserves the live bytes plus one separator per slot; dead arena bytes are never copied.
    text.reserve(mStore.LiveBytes + mStore.Slots.size());
    // Writes all values in row order with no line breaks, so together with GetHeadText the result
    // is the single-string form LoadFromString reads.
    for (size_t i = 0; i < mStore.Slots.size(); ++i) (text += Value(i)) += kSep;
    return text;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("取数据文本信息出错，错误原因：%s", e.what()));
  }
}

// LoadFromString can read this back with the same field count and a record count of 0, as long as
// no value holds a separator.
std::string TKyStrQuery::GetAllText() const { return GetHeadText() + GetDataText(); }

void TKyStrQuery::SaveToFile(const std::string& aFileName) const {
  try {
    const std::string fileName = ky::Trim(aFileName);
    if (fileName.empty()) ky::Raise("文件名不能为空！");
    // An imported value may still hold a separator or a line break, which the
    // file form cannot carry: such a table is refused.
    auto bad = HoldsSeparatorOrLineBreak;
    std::string text;
    // Reserves the live bytes, one separator per slot, CR LF per record line, and some room for
    // the heading.
    text.reserve(mStore.LiveBytes + mStore.Slots.size() + 2 * static_cast<size_t>(mRecordCount) + 256);
    for (const std::string& n : mStore.Names) {
      if (bad(n)) ky::Raise(ky::Format("字段名称%s含有分隔符或换行符！", n.c_str()));
      (text += n) += kSep;
    }
    // Lines end in CR LF and each item ends in a separator, the layout LoadFromFile splits back.
    text += "\r\n";
    for (int r = 0; r < mRecordCount; ++r) {
      for (int f = 0; f < mFieldCount; ++f) {
        const std::string_view v = Value(static_cast<size_t>(r) * static_cast<size_t>(mFieldCount) + static_cast<size_t>(f));
        if (bad(v)) ky::Raise(ky::Format("第%d条记录第%d个字段含有分隔符或换行符！", r + 1, f + 1));
        (text += v) += kSep;
      }
      text += "\r\n";
    }
    // Converted to GB18030, the encoding LoadFromFile decodes.
    const std::string bytes = ky::ToGB18030(text);
    // Written beside the target and renamed over it, so that a failed save
    // never leaves half a file where a good one was.
    const std::string temp = fileName + ".tmp" + std::to_string(::getpid());
    {
      // The process id in the temporary name keeps two processes saving the same target from
      // sharing one temporary file.
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) ky::Raise(ky::Format("无法写入文件%s！", fileName.c_str()));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      // If the write or flush fails, the temporary file is removed before raising.
      if (!out) {
        out.close();
        std::remove(temp.c_str());
        ky::Raise(ky::Format("无法写入文件%s！", fileName.c_str()));
      }
    }
    std::error_code ec;
    std::filesystem::rename(temp, fileName, ec);
    // If the rename fails, the temporary file is removed before raising.
    if (ec) {
      std::remove(temp.c_str());
      ky::Raise(ky::Format("无法写入文件%s！", fileName.c_str()));
    }
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("保存数据到文件出错，错误原因：%s", e.what()));
  }
}

bool TKyStrQuery::Locate(const std::string& aFieldName, const std::string& aValue) {
  // Like the system's Locate, a name that occurs twice is matched at its last occurrence.
  const int f = FindField(aFieldName, true);
  if (f == 0 || mRecordCount == 0) return false;
  // Stored values are trimmed, so the search value is trimmed too and compared byte for byte. The
  // first match becomes current; without a match the current record stays put.
  const std::string_view value = ky::TrimView(aValue);
  for (int r = 1; r <= mRecordCount; ++r) {
    if (Value(static_cast<size_t>(r - 1) * static_cast<size_t>(mFieldCount) + static_cast<size_t>(f - 1)) == value) {
      mCurrRecNo = r;
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------------ editing

void TKyStrQuery::SetValue(size_t aIndex, std::string_view aValue) {
  // LiveBytes loses the old length here and gains the new one at the end, so it stays the sum of
  // all slot lengths, which Compact relies on.
  const std::string_view v = ky::TrimView(aValue);
  TSlot& slot = mStore.Slots[aIndex];
  mStore.LiveBytes -= slot.Length;
  if (v.size() <= slot.Length) {
    // Each slot owns its bytes, so a value that is not longer is written in place.
    if (!v.empty()) std::memcpy(mStore.Arena.data() + slot.Offset, v.data(), v.size());
    slot.Length = static_cast<uint32_t>(v.size());
    // An empty slot always has offset 0, as in every loader.
    if (v.empty()) slot.Offset = 0;
  } else {
    // Clearing the slot first keeps Compact from copying the old value that is about to be
    // replaced.
    slot = {0, 0};
    // When the append would pass the limit, compacting may reclaim enough dead bytes to make room.
    if (mStore.Arena.size() + v.size() > kMaxArena) Compact();
    if (mStore.Arena.size() + v.size() > kMaxArena) TooLarge();
    mStore.Slots[aIndex] = {static_cast<uint32_t>(mStore.Arena.size()), static_cast<uint32_t>(v.size())};
    mStore.Arena.append(v);
  }
  mStore.LiveBytes += v.size();
  // Compacts once the arena is over 64 KiB and more than half of it is dead. Example: 100000 arena
  // bytes with 40000 live qualifies; 100000 with 60000 does not.
  if (mStore.Arena.size() > 65536 && mStore.Arena.size() > 2 * mStore.LiveBytes) Compact();
}

// Copies each live value in slot order into a new arena of LiveBytes bytes and repoints the slots.
// Bytes left behind by overwrites, deletes and heading names are dropped.
void TKyStrQuery::Compact() {
  std::string arena;
  arena.reserve(mStore.LiveBytes);
  for (TSlot& s : mStore.Slots) {
    if (s.Length == 0) {
      s.Offset = 0;
      continue;
    }
    const uint32_t offset = static_cast<uint32_t>(arena.size());
    arena.append(mStore.Arena, s.Offset, s.Length);
    s.Offset = offset;
  }
  mStore.Arena.swap(arena);
}

int TKyStrQuery::UpdateFieldName(int aFieldNo, const std::string& aName) {
  try {
    CheckFieldNo(aFieldNo);
    std::string name = ky::Trim(aName);
    // The name is checked after trimming, because the saved and string forms cannot carry a
    // separator or a line break.
    if (HoldsSeparatorOrLineBreak(name)) ky::Raise(ky::Format("字段名称%s含有分隔符或换行符！", name.c_str()));
    mStore.Names[static_cast<size_t>(aFieldNo - 1)] = std::move(name);
    return 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("更新字段名称出错，错误原因：%s", e.what()));
  }
}

int TKyStrQuery::UpdateFieldValue(int aFieldNo, const std::string& aValue) {
  return UpdateFieldValue(aFieldNo, mCurrRecNo, aValue);
}

int TKyStrQuery::UpdateFieldValue(int aFieldNo, int aRecNo, const std::string& aValue) {
  try {
    CheckFieldNo(aFieldNo);
    CheckRecNo(aRecNo);
    // The check uses the trimmed value, which is what SetValue stores.
    if (HoldsSeparatorOrLineBreak(ky::TrimView(aValue)))
      ky::Raise(ky::Format("第%d条记录第%d个字段含有分隔符或换行符！", aRecNo, aFieldNo));
    SetValue(static_cast<size_t>(aRecNo - 1) * static_cast<size_t>(mFieldCount) + static_cast<size_t>(aFieldNo - 1),
             aValue);
    return 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("更新字段值出错，错误原因：%s", e.what()));
  }
}

int TKyStrQuery::UpdateFieldValue(const std::string& aFieldName, const std::string& aValue) {
  return UpdateFieldValue(aFieldName, mCurrRecNo, aValue);
}

int TKyStrQuery::UpdateFieldValue(const std::string& aFieldName, int aRecNo, const std::string& aValue) {
  int f = 0;
  try {
    f = FindField(aFieldName, false);
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("更新字段值出错，错误原因：%s", e.what()));
  }
  // An unknown name changes nothing and still returns 0; only an empty name raises.
  if (f == 0) return 0;
  return UpdateFieldValue(f, aRecNo, aValue);
}

int TKyStrQuery::Append() {
  // Adds a record of empty slots at the end, using no arena bytes. The current record does not
  // move, so after Append on an empty table it stays 0 until First or SetCurrRecNo.
  mStore.Slots.resize(mStore.Slots.size() + static_cast<size_t>(mFieldCount), TSlot{0, 0});
  ++mRecordCount;
  return 0;
}

int TKyStrQuery::Insert(int aRecNo) {
  // An empty table has no record to insert before, so this returns -1; Append adds the first
  // record.
  if (mRecordCount == 0) return -1;
  try {
    // 0 means the current record.
    const int recNo = aRecNo == 0 ? mCurrRecNo : aRecNo;
    CheckRecNo(recNo);
    const size_t at = static_cast<size_t>(recNo - 1) * static_cast<size_t>(mFieldCount);
    mStore.Slots.insert(mStore.Slots.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(mFieldCount),
                        TSlot{0, 0});
    // Example for the step below: with current 3, inserting before record 2 makes the old row 3
    // row 4, so current becomes 4.
    ++mRecordCount;
    // The current record stays the same row.
    if (recNo <= mCurrRecNo) ++mCurrRecNo;
    return 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("插入记录出错，错误原因：%s", e.what()));
  }
}

int TKyStrQuery::Delete(int aRecNo) {
  if (mRecordCount == 0) return -1;
  try {
    const int recNo = aRecNo == 0 ? mCurrRecNo : aRecNo;
    CheckRecNo(recNo);
    // The record's slots are removed, but their arena bytes stay as dead space until a later
    // Compact. LiveBytes is reduced first, so the compaction test below counts those bytes as
    // dead.
    const auto first = mStore.Slots.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(recNo - 1) *
                                                                           static_cast<size_t>(mFieldCount));
    const auto last = first + mFieldCount;
    for (auto it = first; it != last; ++it) mStore.LiveBytes -= it->Length;
    mStore.Slots.erase(first, last);
    --mRecordCount;
    // The current number moves only when it is past the new end; deleting the last remaining
    // record leaves it 0.
    if (mCurrRecNo > mRecordCount) --mCurrRecNo;
    if (mStore.Arena.size() > 65536 && mStore.Arena.size() > 2 * mStore.LiveBytes) Compact();
    return 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("删除记录出错，错误原因：%s", e.what()));
  }
}

void TKyStrQuery::Clear() {
  try {
    // Everything is reset, including the field count, so the table has no fields until it is
    // loaded again.
    mStore = TStore();
    mFieldCount = mRecordCount = mCurrRecNo = mCurrFieldNo = 0;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("清除数据记录出错，错误原因：%s", e.what()));
  }
}

// ------------------------------------------------------------------ navigation

// First and Last only fail on an empty table, so that a caller may test
// First() == 0 for "there is a record" right after a load.
int TKyStrQuery::First() {
  if (mRecordCount == 0) return -1;
  mCurrRecNo = 1;
  mCurrFieldNo = 1;
  return 0;
}

int TKyStrQuery::Prior() {
  // Prior and Next return -1 at either end without moving. Every move also resets the current
  // field to 1.
  if (mRecordCount == 0 || mCurrRecNo <= 1) return -1;
  --mCurrRecNo;
  mCurrFieldNo = 1;
  return 0;
}

int TKyStrQuery::Next() {
  if (mRecordCount == 0 || mCurrRecNo >= mRecordCount) return -1;
  ++mCurrRecNo;
  mCurrFieldNo = 1;
  return 0;
}

int TKyStrQuery::Last() {
  if (mRecordCount == 0) return -1;
  mCurrRecNo = mRecordCount;
  mCurrFieldNo = 1;
  return 0;
}

void TKyStrQuery::SetCurrRecNo(int aRecNo) {
  CheckRecNo(aRecNo);
  mCurrRecNo = aRecNo;
}

void TKyStrQuery::SetCurrFieldNo(int aFieldNo) {
  CheckFieldNo(aFieldNo);
  mCurrFieldNo = aFieldNo;
}

size_t TKyStrQuery::MemoryUsage() const {
  // An estimate of heap use from the capacities of the arena, slot and name vectors. A name's own
  // buffer is added only when its capacity exceeds 15, with one more byte for the terminator.
  size_t bytes = sizeof(*this) + mStore.Arena.capacity() + mStore.Slots.capacity() * sizeof(TSlot) +
                 mStore.Names.capacity() * sizeof(std::string);
  for (const std::string& n : mStore.Names)
    if (n.capacity() > 15) bytes += n.capacity() + 1;
  return bytes;
}
