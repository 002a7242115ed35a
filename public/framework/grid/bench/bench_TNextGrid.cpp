// 100,000 rows of 20 columns from a string table into TNextGrid through
// KyDataQueryToDataGrid (ten text columns, one of them with code texts,
// five number columns with a mask, two dates, a time and a check box),
// against the bare fill of a QStandardItemModel with the same cell texts.
// Each iteration measures both; "time_ratio" is grid / bare fill (target:
// within 2).
#include "KyDataGrid.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "NextGrid.h"

#include <QElapsedTimer>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 20;

// Columns 0–9 are text, 10–14 number, 15–16 date, 17 time, 18 check box and 19 text again, so
// column 12 gives ccNumber.
TNxColumnClass ClassOf(int aCol) {
  if (aCol < 10) return ccText;
  if (aCol < 15) return ccNumber;
  if (aCol < 17) return ccDate;
  return aCol == 17 ? ccTime : (aCol == 18 ? ccCheckBox : ccText);
}

// Dates come out as 8 characters with a zero-padded month: row 0 gives "20240115" and row 11 gives
// "20241215". Times are 6 characters, so row 4 gives "143045". Column 1 alternates "01" and "14",
// which are the two codes of the code table.
std::string Value(int aRow, int aCol) {
  switch (ClassOf(aCol)) {
  case ccNumber: return std::to_string(aRow * 7 % 100000) + "." + std::to_string(aRow % 100);
  case ccDate: return "2024" + std::string(aRow % 12 < 9 ? "0" : "") + std::to_string(aRow % 12 + 1) + "15";
  case ccTime: return "1" + std::to_string(aRow % 10) + "3045";
  case ccCheckBox: return aRow % 2 ? "1" : "0";
  default: return aCol == 1 ? (aRow % 2 ? "01" : "14") : "text" + std::to_string(aRow) + "_" + std::to_string(aCol);
  }
}

// The answer is the pipe-joined string of a header row FIELD0…FIELD19 followed by kRows rows of
// kCols items.
TKyStrQuery Answer() {
  std::string text;
  for (int c = 0; c < kCols; ++c) text += "FIELD" + std::to_string(c) + "|";
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) text += Value(r, c) + "|";
  TKyStrQuery q;
  q.LoadFromString(text, kCols, kRows);
  return q;
}

void BM_Grid100kRows20Cols(benchmark::State& state) {
  TKyStrQuery codes;
  // Three fields and two rows of code type "12" stand in for the global code query while the
  // benchmark runs. The saved pointer is put back after the loop.
  codes.LoadFromString("DICTTYPE|SERINO|VALUE|12|01|人民币|12|14|美元|", 3, 2);
  TKyStrQuery* savedCodes = gKyPubCodeQuery;
  gKyPubCodeQuery = &codes;
  const TKyStrQuery answer = Answer();
  TNextGrid grid;
  for (int c = 0; c < kCols; ++c) {
    TNxColumn col;
    col.Name = QString("col%1").arg(c);
    col.Class = ClassOf(c);
    // The lower-case "field%1" still matches "FIELD%1", because field names are matched ignoring
    // case.
    col.FieldName = QString("field%1").arg(c);
    col.FormatMask = col.Class == ccNumber ? ",0.00" : (col.Class == ccDate ? "yyyy-MM-dd" : "");
    if (c == 1) col.FieldKeyValue = "12";
    grid.AddColumn(col);
  }
  double bare = 0, loaded = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    {
      QStandardItemModel model(kRows, kCols);
      // The query is read here with rows and columns counted from 1, while the model counts from
      // 0.
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
          const std::string_view v = answer.GetFieldValueView(c, r);
          model.setItem(r - 1, c - 1, new QStandardItem(QString::fromUtf8(v.data(), qsizetype(v.size()))));
        }
      benchmark::DoNotOptimize(model.rowCount());
    }
    const qint64 b = clock.nsecsElapsed();
    clock.restart();
    std::string err;
    TKyStrQuery query = answer;
    if (KyDataQueryToDataGrid(&query, &grid, true, false, err) != 0 || grid.RowCount() != kRows)
      state.SkipWithError("grid load failed");
    const qint64 g = clock.nsecsElapsed();
    bare += double(b);
    loaded += double(g);
    // Only the grid load is reported as iteration time. The bare fill appears only in the
    // counters.
    state.SetIterationTime(double(g) / 1e9);
  }
  gKyPubCodeQuery = savedCodes;
  state.counters["bare_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["grid_ms"] = loaded / 1e6 / double(state.iterations());
  // The ratio is taken over the summed times, so 600 ms of grid against 300 ms of bare fill gives
  // 2.
  state.counters["time_ratio"] = loaded / bare;
}
BENCHMARK(BM_Grid100kRows20Cols)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
