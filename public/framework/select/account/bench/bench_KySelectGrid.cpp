// 10,000 accounts of an answer into the account dialog's grid the way its
// query takes them (the answer table loaded clear-first through the grid's
// LoadFromQuery, as the submission does, then every row ticked), against
// the bare fill of a QStandardItemModel with the same texts. Each iteration
// measures both; "time_ratio" is dialog grid / bare fill (target: within 2).
#include "KyFormAccountSelect.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "NextGrid.h"

#include <QElapsedTimer>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Rows in the answer; also the tick count that is checked after tbnSelClick.
constexpr int kRows = 10000;

const std::vector<std::string> kFields = {"ACNO",    "CUR_CODE",  "ACNAME",    "CORP_CN_NAME",
                                          "ORG_NAME", "BANK_NO",  "BANKNAME",  "ACNO_KIND",
                                          "ACNO_TYPE", "VELA_CORP_NO", "ORG_CODE"};

// Example: row 42, field 0 gives "3100010" followed by "00000042"; the padding fits row numbers of
// up to eight digits.
std::string Value(int aRow, std::size_t aField) {
  const std::string n = std::to_string(aRow);
  switch (aField) {
  case 0: return "3100010" + std::string(8 - n.size(), '0') + n;
  // Every third row, row 0 included, takes "14"; the rest take "01".
  case 1: return aRow % 3 ? "01" : "14";
  case 2: return "上海甲实业有限公司" + n + "户";
  case 3: return "上海甲实业有限公司";
  case 4:
  case 6: return "模拟银行上海分行";
  case 5: return "3013100";
  case 7:
  case 8: return std::to_string(aRow % 3 + 1);
  case 9: return "10000000000000000001";
  default: return "0101";
  }
}

TKyStrQuery Answer() {
  std::string text;
  // The field names come first as a header row, then kRows rows, with every cell ended by '|'.
  for (const std::string& f : kFields) text += f + "|";
  for (int r = 0; r < kRows; ++r)
    for (std::size_t c = 0; c < kFields.size(); ++c) text += Value(r, c) + "|";
  TKyStrQuery q;
  q.LoadFromString(text, int(kFields.size()), kRows);
  return q;
}

void BM_AccountSelectGrid10kRows(benchmark::State& state) {
  TKyStrQuery codes;
  // Installed in gKyPubCodeQuery so that code lookups made while filling the grid find these
  // entries; the old pointer is restored at the end.
  codes.LoadFromString("DICTTYPE|SERINO|VALUE|12|01|人民币|12|14|美元|25|1|活期账户|25|2|定期账户|25|3|通知存款账户|"
                       "26|1|基本存款账户|26|2|一般存款账户|26|3|专用存款账户|",
                       3, 8);
  TKyStrQuery* savedCodes = gKyPubCodeQuery;
  gKyPubCodeQuery = &codes;
  const TKyStrQuery answer = Answer();
  TfrmAccountSelect dialog;
  // Multiple selection, so tbnSelClick ticks every row, which is checked after it.
  dialog.Multiple = true;
  double bare = 0, loaded = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    {
      // The bare fill is scoped so that the model's destruction also counts in the bare time.
      QStandardItemModel model(kRows, int(kFields.size()));
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= int(kFields.size()); ++c) {
          const std::string_view v = answer.GetFieldValueView(c, r);
          // GetFieldValueView counts both column and row from 1.
          model.setItem(r - 1, c - 1, new QStandardItem(QString::fromUtf8(v.data(), qsizetype(v.size()))));
        }
      benchmark::DoNotOptimize(model.rowCount());
    }
    const qint64 b = clock.nsecsElapsed();
    clock.restart();
    std::string err;
    // A fresh copy each iteration, so every load starts from the same answer.
    TKyStrQuery query = answer;
    if (dialog.grdList->LoadFromQuery(query, true, err) != 0 || dialog.grdList->RowCount() != kRows)
      state.SkipWithError("grid load failed");
    dialog.tbnSelClick();
    const qint64 g = clock.nsecsElapsed();
    if (dialog.ChosenRows().size() != std::size_t(kRows)) state.SkipWithError("rows not ticked");
    bare += double(b);
    loaded += double(g);
    // Only the grid time is reported as the iteration time; the bare fill appears in the counters
    // alone.
    state.SetIterationTime(double(g) / 1e9);
  }
  gKyPubCodeQuery = savedCodes;
  state.counters["bare_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["grid_ms"] = loaded / 1e6 / double(state.iterations());
  // Ratio of the summed times over all iterations: 900 ms against 500 ms gives 1.8.
  state.counters["time_ratio"] = loaded / bare;
}
BENCHMARK(BM_AccountSelectGrid10kRows)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
