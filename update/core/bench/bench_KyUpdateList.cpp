// Which files a release needs: GetUpdateList over a server manifest of
// 10,000 entries against a local one of 10,000 (half of them older), against
// the baseline of parsing both manifests' XML text into TKyXMLDoc, measured
// in the same iteration. "time_ratio" is list / parse (target: within 2; a
// lookup per entry that walks the local manifest would make it hundreds).
#include "KyUpdateManifest.h"
#include "KyXMLDoc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr int kEntries = 10000;

std::string ManifestText(bool aServer) {
  std::string t = "<KyVersion><MainVersion>" + std::string(aServer ? "2.10" : "2.9") +
                  "</MainVersion><ReleaseDate>2026-03-15 10:10:10</ReleaseDate>";
  for (int i = 0; i < kEntries; ++i) {
    const bool older = !aServer && i % 2 == 0;
    t += "<FileInfo FileName=\"模块" + std::to_string(i) + ".so\" FilePath=\"\\Plugin\\Group" + std::to_string(i % 50) +
         "\\\" FileSize=\"" + std::to_string(i % 900) + ".5\" FileVersion=\"2." + (older ? "9" : "10") +
         ".1\" IsExecute=\"0\" IsCheck=\"1\" CheckCode=\"A9993E364706816ABA3E25717850C26C9CD0D89D\""
         " ReleaseDate=\"2026-03-15\"/>";
  }
  return t + "</KyVersion>";
}

using Clock = std::chrono::steady_clock;

void BM_UpdateList10kAgainst10k(benchmark::State& state) {
  const std::string serverText = ManifestText(true), localText = ManifestText(false);
  double parse = 0, list = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    TKyXMLDoc local(localText), server(serverText);
    const auto t1 = Clock::now();
    TFileInfoList needed;
    std::string message;
    if (ky::GetUpdateList(local, server, needed, message) != 0 || needed.size() != kEntries / 2)
      state.SkipWithError("wrong update list");
    const auto t2 = Clock::now();
    parse += std::chrono::duration<double>(t1 - t0).count();
    list += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["parse_ms"] = parse * 1e3 / double(state.iterations());
  state.counters["list_ms"] = list * 1e3 / double(state.iterations());
  state.counters["time_ratio"] = list / parse;
}
BENCHMARK(BM_UpdateList10kAgainst10k)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
