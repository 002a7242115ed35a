// Showing a form's grid with its default scheme, from a column settings
// file of 500 grids (50 forms of 10 grids, each with 3 schemes of 20
// columns). The baseline is decrypting and parsing that file alone; each
// iteration measures both, and "time_ratio" is default scheme / baseline
// (target: within 1.5).
#include "KyGlobalVariable.h"
#include "KyGridColumnSet.h"
#include "KyGridColumnsSetFile.h"
#include "KySettingsFile.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"

#include <QElapsedTimer>
#include <QHeaderView>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// 50 forms times 10 grids gives the 500 grid elements, each with 3 schemes of 20 columns.
constexpr int kForms = 50, kGrids = 10, kSchemes = 3, kColumns = 20;

std::string ColumnName(int aCol) { return "col" + std::to_string(aCol); }

void BM_DefaultSchemeOf500Grids(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("ky_bench_schemes_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string savedAppPath = gAppPath;
  // gAppPath is switched to the temporary directory for the whole run and restored after the loop.
  gAppPath = dir.string() + "/";
  for (int f = 0; f < kForms; ++f)
    for (int g = 0; g < kGrids; ++g) {
      // The default is the second scheme, because the names are built from s starting at 0.
      ky::GridSchemes schemes{"方案1", {}};
      for (int s = 0; s < kSchemes; ++s) {
        ky::GridScheme& scheme = schemes.Schemes.emplace_back();
        scheme.Name = "方案" + std::to_string(s);
        for (int c = 0; c < kColumns; ++c)
          scheme.Columns.push_back({ColumnName(c), "FIELD_" + std::to_string(c), kColumns - 1 - c, 60 + c, c % 4 != 0, c % 3, 1});
      }
      // Each call rewrites the whole file, so building it costs 500 load-and-save rounds before
      // timing starts.
      ky::WriteGridSchemes(ky::GridColumnsSetFileName(), "KyForm" + std::to_string(f), "grdList" + std::to_string(g),
                           schemes);
    }

  TNextGrid grid;
  for (int c = 0; c < kColumns; ++c) {
    TNxColumn col;
    col.Name = QString::fromStdString(ColumnName(c));
    grid.AddColumn(col);
  }
  const std::string file = ky::GridColumnsSetFileName();
  double baseline = 0, applied = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    {
      TKyXMLDoc doc;
      // The baseline decrypts and parses the file without locating or applying anything.
      benchmark::DoNotOptimize(ky::LoadEncryptedDocument(doc, file));
    }
    const qint64 b = clock.nsecsElapsed();
    clock.restart();
    // KyForm49/grdList9 is the last grid written.
    const int rc = KyLoadGridColumnDefaultSet("KyForm49", "grdList9", grid);
    const qint64 a = clock.nsecsElapsed();
    // With the reversed Order, col19 must be at display position 0 once the scheme is applied.
    if (rc != 0 || grid.horizontalHeader()->logicalIndex(0) != kColumns - 1) state.SkipWithError("scheme not applied");
    baseline += double(b);
    applied += double(a);
    // Only the default-scheme time is the reported iteration time; the baseline goes into a
    // counter.
    state.SetIterationTime(double(a) / 1e9);
  }
  gAppPath = savedAppPath;
  fs::remove_all(dir);
  state.counters["decrypt_parse_ms"] = baseline / 1e6 / double(state.iterations());
  state.counters["default_scheme_ms"] = applied / 1e6 / double(state.iterations());
  // The ratio of the summed times equals the ratio of the per-iteration means.
  state.counters["time_ratio"] = applied / baseline;
}
BENCHMARK(BM_DefaultSchemeOf500Grids)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
