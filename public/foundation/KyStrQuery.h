// TKyStrQuery: the in-memory string table that carries every tabular answer
// of the server and every reference table downloaded at login.
//
// The server's text form is "name1|name2|v11|v12|v21|v22|": every item is
// followed by the separator, names first, then the values row by row. The
// file form puts the names on line 1 and one record per line, each item still
// followed by the separator (GB18030 on disk, CR LF).
//
// Bulk answers run to hundreds of thousands of values, so the values are not
// kept as one std::string each: they live in one character arena addressed by
// (offset, length) slots, and the value of field f in record r is slot
// (r - 1) * FieldCount + f - 1.
#pragma once

#include "KyExport.h"
#include "KyProgress.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class KY_EXPORT TKyStrQuery {
public:
  TKyStrQuery();
  TKyStrQuery(const TKyStrQuery&) = default;
  TKyStrQuery& operator=(const TKyStrQuery&) = default;
  TKyStrQuery(TKyStrQuery&&) noexcept = default;
  TKyStrQuery& operator=(TKyStrQuery&&) noexcept = default;
  ~TKyStrQuery() = default;

  // Loaders replace the whole table. They return 0 when loaded or cancelled and
  // -1 when there was nothing to load (blank text, missing file), leaving the
  // table as it was. Failures throw ky::Error and also leave the table as it was.
  // aProgress may be nullptr; aCancelled is cleared on entry.
  int LoadFromString(std::string_view aText, int aFieldCount, int aRecordCount, IKyProgress* aProgress,
                     bool aShowCounts, bool& aCancelled);
  int LoadFromString(std::string_view aText, int aFieldCount, int aRecordCount);

  // aFieldCount below 1 takes the count from the header line.
  int LoadFromFile(const std::string& aFileName, int aFieldCount, int aRecordCount, IKyProgress* aProgress,
                   bool aShowCounts, bool& aCancelled);
  int LoadFromFile(const std::string& aFileName, int aFieldCount, int aRecordCount);

  // aFieldNames is a "|"-separated list of aFieldCount names.
  int LoadFromCSVFile(const std::string& aFileName, int aFieldCount, int aRecordCount, const std::string& aFieldNames,
                      IKyProgress* aProgress, bool aShowCounts, bool& aCancelled);
  int LoadFromCSVFile(const std::string& aFileName, int aFieldCount, int aRecordCount, const std::string& aFieldNames);

  // First sheet of an .xlsx or .xls file, from row 2 on; an empty cell in
  // column aKeyColumn ends the table.
  int LoadFromExcelFile(const std::string& aFileName, int aFieldCount, int aRecordCount,
                        const std::string& aFieldNames, int aKeyColumn, IKyProgress* aProgress, bool aShowCounts,
                        bool& aCancelled);
  int LoadFromExcelFile(const std::string& aFileName, int aFieldCount, int aRecordCount,
                        const std::string& aFieldNames, int aKeyColumn);

  // Reading.
  // The number of the first field named aFieldName (a..z without case, the
  // name trimmed), 0 when there is none.
  int FieldNo(const std::string& aFieldName) const { return FindField(aFieldName, false); }
  std::string GetFieldName(int aFieldNo) const;
  std::string GetFieldValue(int aFieldNo, int aRecNo) const;
  std::string GetFieldValue(int aFieldNo) const;
  std::string GetFieldValue(const std::string& aFieldName, int aRecNo) const;
  std::string GetFieldValue(const std::string& aFieldName) const;
  // The same value without a copy; valid until the table is next changed.
  std::string_view GetFieldValueView(int aFieldNo, int aRecNo) const;
  std::string GetHeadText() const;
  std::string GetDataText() const;
  std::string GetAllText() const;
  void SaveToFile(const std::string& aFileName) const;
  bool Locate(const std::string& aFieldName, const std::string& aValue);

  // Editing: 0 on success, -1 when refused. A name or value (trimmed) that
  // holds the separator or a line break raises: the table's text form could
  // not carry it.
  int UpdateFieldName(int aFieldNo, const std::string& aName);
  int UpdateFieldValue(int aFieldNo, const std::string& aValue);
  int UpdateFieldValue(int aFieldNo, int aRecNo, const std::string& aValue);
  int UpdateFieldValue(const std::string& aFieldName, const std::string& aValue);
  int UpdateFieldValue(const std::string& aFieldName, int aRecNo, const std::string& aValue);
  int Append();
  int Insert(int aRecNo);
  int Delete(int aRecNo);
  void Clear();

  // Navigation: 0, or -1 without moving when the table is empty or the move
  // is impossible. Each sets CurrFieldNo to 1.
  int First();
  int Prior();
  int Next();
  int Last();
  bool Bof() const { return mCurrRecNo <= 1; }
  bool Eof() const { return mRecordCount == 0 || mCurrRecNo >= mRecordCount; }

  int FieldCount() const { return mFieldCount; }
  int RecordCount() const { return mRecordCount; }
  bool IsEmpty() const { return mRecordCount == 0; }
  int CurrRecNo() const { return mCurrRecNo; }
  void SetCurrRecNo(int aRecNo);
  int CurrFieldNo() const { return mCurrFieldNo; }
  void SetCurrFieldNo(int aFieldNo);
  const std::string& Separator() const { return mSeparator; }

  // Bytes held by the table (names, arena, slots), capacity included.
  size_t MemoryUsage() const;

  // The table's storage; public so that the loaders' helpers can build one
  // off to the side and hand it over only when the whole load succeeded.
  struct TSlot {
    uint32_t Offset;
    uint32_t Length;
  };
  struct TStore {
    std::vector<std::string> Names;
    std::string Arena;
    std::vector<TSlot> Slots;
    uint64_t LiveBytes = 0; // bytes of the arena still referenced by a slot
  };

private:
  std::string_view Value(size_t aIndex) const {
    const TSlot s = mStore.Slots[aIndex];
    return std::string_view(mStore.Arena.data() + s.Offset, s.Length);
  }
  void CheckFieldNo(int aFieldNo) const;
  void CheckRecNo(int aRecNo) const;
  int FindField(const std::string& aFieldName, bool aLast) const;
  void SetValue(size_t aIndex, std::string_view aValue);
  void Compact();
  void Commit(TStore&& aStore, int aFieldCount, int aRecordCount);

  TStore mStore;
  std::string mSeparator;
  int mFieldCount = 0;
  int mRecordCount = 0;
  int mCurrRecNo = 0;
  int mCurrFieldNo = 0;
};
