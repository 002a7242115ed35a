// The multiple code picker opened on 10,000 entries of which 5,000 are
// already chosen: its Init (the form base's start-up, both "|" lists split,
// the chosen ones left out of the candidates, both lists filled) against
// filling two bare QListWidgets with the same 5,000 entries each, already
// split. Each iteration measures both; "time_ratio" is picker / bare fill
// (target: within 3).
#include "KyFormMultiCodeSelect.h"
#include "RzListBox.h"

#include <QElapsedTimer>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kSide = 5000;

QString Entry(int aIndex) { return QStringLiteral("%1 上海分行第%2营业部").arg(100000 + aIndex).arg(aIndex); }

void BM_MultiCodeSelectInit5000ASide(benchmark::State& state) {
  QStringList all, chosen, offered;
  for (int i = 0; i < 2 * kSide; ++i) {
    all << Entry(i);
    (i % 2 ? chosen : offered) << Entry(i);
  }
  TfrmMultiCodeSelect picker(akEdit);
  picker.CodeKind = 0;
  picker.CodeList = all.join(QLatin1Char('|')).toStdString();
  picker.SelList = chosen.join(QLatin1Char('|')).toStdString();
  double bare = 0, init = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    {
      QListWidget left, right;
      left.addItems(offered);
      right.addItems(chosen);
      benchmark::DoNotOptimize(left.count() + right.count());
    }
    const qint64 b = clock.nsecsElapsed();
    clock.restart();
    const QString error = picker.Init();
    const qint64 p = clock.nsecsElapsed();
    if (!error.isEmpty() || picker.lstUnAssignList->count() != kSide || picker.lstAssignList->count() != kSide)
      state.SkipWithError("picker not filled");
    bare += double(b);
    init += double(p);
    state.SetIterationTime(double(p) / 1e9);
  }
  state.counters["bare_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["init_ms"] = init / 1e6 / double(state.iterations());
  state.counters["time_ratio"] = init / bare;
}
BENCHMARK(BM_MultiCodeSelectInit5000ASide)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
