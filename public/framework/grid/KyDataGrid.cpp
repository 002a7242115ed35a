/*
 * Moves a loaded string table into a TNextGrid row by row, column by column. It first maps each
 * grid column to a query field by name, then adds the rows inside one bulk change so the view is
 * reset once at the end. Columns that carry a code type get their code text from a per-column
 * cache, and every other column goes through the grid's own field conversion. KyStringToDataGrid
 * parses the server's text into a local table first and then hands that table to the same loader.
 * Errors come back as -1 with a message, and rows added before an error stay in the grid.
 */
#include "KyDataGrid.h"

#include "KyError.h"
#include "KyMessage.h"
#include "KyModuleLookup.h"
#include "KyStrQuery.h"
#include "NextGrid.h"

#include <QHeaderView>

#include <cctype>
#include <unordered_map>
#include <vector>

namespace {

// Compares byte by byte, folding only ASCII letters, so "acc_no" matches "ACC_NO". Bytes of
// multi-byte UTF-8 text must be equal as they stand. The unsigned char cast keeps std::tolower
// away from negative values.
bool SameNameNoCase(const std::string& aA, const std::string& aB) {
  if (aA.size() != aB.size()) return false;
  for (size_t i = 0; i < aA.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(aA[i])) != std::tolower(static_cast<unsigned char>(aB[i])))
      return false;
  return true;
}

// Keeps the grid in one bulk change, ended on every path.
class TBulkChange {
public:
  // BeginUpdate in the constructor and EndUpdate in the destructor pair up even when the loader
  // throws part way. The grid's reset and re-hiding therefore still run before the error is
  // returned.
  explicit TBulkChange(TNextGrid* aGrid) : FGrid(aGrid) { FGrid->BeginUpdate(); }
  ~TBulkChange() { FGrid->EndUpdate(); }

private:
  TNextGrid* FGrid;
};

} // namespace

int KyDataQueryToDataGrid(TKyStrQuery* aQuery, TNextGrid* aGrid, bool aClearFirst, bool aShowProgress,
                          std::string& aErrMsg, IKyProgress* aProgress) {
  aErrMsg.clear();
  if (!aQuery) {
    aErrMsg = "数据容器对象无效！";
    return -1;
  }
  if (!aGrid) {
    aErrMsg = "表格对象无效！";
    return -1;
  }
  // Built on every call but used only when aShowProgress is set and the caller gave no progress of
  // its own.
  ky::ProcessWindowProgress window;
  IKyProgress* progress = aShowProgress ? (aProgress ? aProgress : &window) : nullptr;
  try {
    {
      // Scoped so the bulk change ends before the first row is selected below. Ending it resets
      // the model, which would drop a selection made inside the scope.
      TBulkChange bulk(aGrid);
      if (aClearFirst) aGrid->ClearRows();
      // Each column's field, found once.
      const int columns = aGrid->ColumnCount();
      // Query fields are 1-based, so 0 marks a column with no matching field; such a column is
      // skipped for every row. An empty FieldName never matches, and when two fields match, the
      // first one wins.
      std::vector<int> fieldOf(size_t(columns), 0);
      std::vector<std::string> codeType{size_t(columns)};
      for (int c = 0; c < columns; ++c) {
        const TNxColumn& col = aGrid->Column(c);
        const std::string name = col.FieldName.toStdString();
        for (int f = 1; f <= aQuery->FieldCount() && !name.empty(); ++f)
          if (SameNameNoCase(aQuery->GetFieldName(f), name)) {
            fieldOf[size_t(c)] = f;
            break;
          }
        // Only ccText columns can be code columns. A non-empty type sends their cells through the
        // cached look-up below instead of SetCellFromField.
        if (col.Class == ccText) codeType[size_t(c)] = col.FieldKeyValue.trimmed().toStdString();
      }
      // A code's text is looked up once per column and code.
      std::vector<std::unordered_map<std::string, QString>> codeTexts{size_t(columns)};
      const int records = aQuery->RecordCount();
      int sinceUpdate = 0;
      for (int r = 1; r <= records; ++r) {
        ++sinceUpdate;
        // Up to 1000 records every record reports. With 5000 records only r = 1, 10, 20, …, 5000
        // report. sinceUpdate tells Update how many records passed since the last report: 1 at r =
        // 1, 9 at r = 10, and 10 after that.
        if (progress && (records <= 1000 || r == 1 || r == records || r % 10 == 0)) {
          bool cancel = false;
          std::string err;
          const std::string message = ky::Format("正在加载交易数据(%d/%d), 请稍候...", r, records);
          // A negative result from Update becomes an exception. The catch below turns it into -1
          // with the message, and the rows already added stay.
          if (progress->Update(message, cancel, err, sinceUpdate) < 0)
            ky::Raise(ky::Format("更新系统等待窗口出错！错误原因：%s", err.c_str()));
          sinceUpdate = 0;
          // Cancel is checked before record r gets its row, so only records 1 to r−1 end up in the
          // grid.
          if (cancel) break;
        }
        // Inside the bulk change AddRow skips its row-insert signals; the reset at the end of the
        // scope covers them.
        const int row = aGrid->AddRow();
        for (int c = 0; c < columns; ++c) {
          const int f = fieldOf[size_t(c)];
          if (f == 0) continue;
          const std::string_view text = aQuery->GetFieldValueView(f, r);
          if (!codeType[size_t(c)].empty()) {
            auto& texts = codeTexts[size_t(c)];
            // Each distinct code is looked up once per column. The gallery's currency column holds
            // 01, 14, 13, 01 over four rows, so it makes three look-ups.
            auto it = texts.find(std::string(text));
            if (it == texts.end())
              it = texts.emplace(std::string(text), QString::fromStdString(KyGetPubCodeText(codeType[size_t(c)], std::string(text))))
                       .first;
            aGrid->SetCellText(row, c, it->second);
          } else {
            aGrid->SetCellFromField(row, c, text);
          }
        }
      }
    }
    // Runs after the bulk change has ended, so it selects a row the view already knows about.
    if (aGrid->RowCount() > 0) {
      aGrid->selectRow(0);
      aGrid->scrollToTop();
    }
    return 0;
  } catch (const std::exception& e) {
    aErrMsg = ky::Format("加载表格数据出错，错误原因：%s", e.what());
    return -1;
  }
}

// The same progress object, if any, is passed to the text loader. A cancelled read returns 0
// before the grid is touched.
int KyStringToDataGrid(const std::string& aText, int aFieldCount, int aRecordCount, TNextGrid* aGrid,
                       bool aClearFirst, bool aShowProgress, bool aShowCounts, std::string& aErrMsg,
                       IKyProgress* aProgress) {
  aErrMsg.clear();
  ky::ProcessWindowProgress window;
  IKyProgress* progress = aShowProgress ? (aProgress ? aProgress : &window) : nullptr;
  TKyStrQuery query;
  try {
    bool cancelled = false;
    query.LoadFromString(aText, aFieldCount, aRecordCount, progress, aShowCounts, cancelled);
    if (cancelled) return 0;
  } catch (const std::exception& e) {
    aErrMsg = ky::Format("加载表格数据出错，错误原因：%s", e.what());
    return -1;
  }
  // aProgress itself is passed on, not the local progress pointer, so the grid loader chooses its
  // progress again by the same rule.
  return KyDataQueryToDataGrid(&query, aGrid, aClearFirst, aShowProgress, aErrMsg, aProgress);
}
