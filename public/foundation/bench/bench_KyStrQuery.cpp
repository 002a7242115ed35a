// Loading a bulk answer (100,000 records x 10 fields in the "|" text form)
// into TKyStrQuery against the plain way of splitting it into one
// std::string per value, in the same run.
#include "KyStrQuery.h"
#include "KyText.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 100000;
constexpr int kFields = 10;

// A bulk transaction-detail answer: account, counterpart name, amounts, dates, codes.
const std::string& BulkText() {
  static const std::string text = [] {
    static const char* const names[] = {"北京甲模拟科技有限公司", "上海乙模拟贸易有限公司", "深圳丙模拟金融服务中心",
                                        "Zhang San", "广州丁模拟物流有限公司", "杭州戊模拟茶业"};
    static const char* const memos[] = {"工资", "货款", "往来款 3月", "报销", "", "利息"};
    std::string t = "acno|acname|opp_acno|opp_name|amount|balance|trans_date|trans_time|cur_code|memo|";
    char buf[256];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(buf, sizeof buf, "62220202%08d|%s|95588%011d|%s|%d.%02d|%d.%02d|2024%02d%02d|%02d%02d%02d|%s|%s|",
                    i % 5000, names[i % 6], i * 7 % 1000003, names[(i + 3) % 6], i % 100000, i % 100,
                    1000000 + i * 13 % 900000, i * 7 % 100, i % 12 + 1, i % 28 + 1, i % 24, i % 60, i * 7 % 60,
                    i % 9 == 0 ? "USD" : "CNY", memos[i % 6]);
      t += buf;
    }
    return t;
  }();
  return text;
}

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// The baseline: what a straightforward parser does.
std::vector<std::string> SplitBaseline(const std::string& aText) {
  std::vector<std::string> items;
  for (std::string_view item : ky::SplitView(ky::TrimView(aText), '|')) items.emplace_back(ky::TrimView(item));
  return items;
}

void BM_LoadText_StrQuery(benchmark::State& state) {
  const std::string& text = BulkText();
  for (auto _ : state) {
    TKyStrQuery q;
    q.LoadFromString(text, kFields, 0);
    benchmark::DoNotOptimize(q.RecordCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadText_StrQuery)->Unit(benchmark::kMillisecond);

void BM_LoadText_SplitBaseline(benchmark::State& state) {
  const std::string& text = BulkText();
  for (auto _ : state) {
    std::vector<std::string> items = SplitBaseline(text);
    benchmark::DoNotOptimize(items.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadText_SplitBaseline)->Unit(benchmark::kMillisecond);

// Both loads timed side by side in every iteration; the counters are the
// figures that matter: time and memory of TKyStrQuery against the baseline
// and against the size of the text.
void BM_LoadText_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = BulkText();
  double tableSecs = 0, baselineSecs = 0;
  size_t tableBytes = 0, baselineBytes = 0, tableReported = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto t0 = Clock::now();
    {
      TKyStrQuery q;
      q.LoadFromString(text, kFields, 0);
      tableSecs += std::chrono::duration<double>(Clock::now() - t0).count();
      tableBytes = HeapInUse() - before;
      tableReported = q.MemoryUsage();
    }
    before = HeapInUse();
    t0 = Clock::now();
    {
      std::vector<std::string> items = SplitBaseline(text);
      baselineSecs += std::chrono::duration<double>(Clock::now() - t0).count();
      baselineBytes = HeapInUse() - before;
    }
  }
  const double textBytes = static_cast<double>(text.size());
  state.counters["time_ratio"] = tableSecs / baselineSecs;
  state.counters["mem_ratio_vs_text"] = static_cast<double>(tableBytes) / textBytes;
  state.counters["baseline_mem_ratio_vs_text"] = static_cast<double>(baselineBytes) / textBytes;
  state.counters["reported_mem_ratio_vs_text"] = static_cast<double>(tableReported) / textBytes;
  state.counters["text_MB"] = textBytes / 1e6;
}
BENCHMARK(BM_LoadText_Ratio)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
