// KyWriteLog as the programs call it: take the log lock, open today's file,
// issue the serial number, add the index and content streams, commit,
// close. Entry 10,000 of a day's file is compared with entry 100 of the same
// kind of file (appending must not slow down as the file grows), and both
// with appending one line to a text file.
#include "KyGlobalVariable.h"
#include "KyLog.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kMessage = "发送请求：交易码586080，请求流水号u120240131102030456";
const std::string kDetail(300, 'd');

// A program directory of its own, a configured user and every type on.
void Prepare() {
  static const bool done = [] {
    const fs::path d = fs::temp_directory_path() / ("kylog_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    ::setenv("KY_HOME", d.c_str(), 1);
    gAppPath = d.string() + "/";
    gKySysConfig = new TKySysConfig();
    gKySysConfig->SetLogFlag("11111111");
    gKySysConfig->SetCorpCode("C01");
    gKySysConfig->SetCorpName("测试公司");
    gKySysConfig->SetUserCode("u1");
    gKySysConfig->SetUserName("张三");
    std::atexit([] { fs::remove_all(gAppPath); });
    return true;
  }();
  (void)done;
}

// A fixed number of iterations: each adds an entry, so the file stays near
// its starting count for the whole measurement.
constexpr int kIterations = 300;

void BM_KyWriteLog(benchmark::State& state) {
  Prepare();
  const std::string file = ky::LogFileName(ky::LogDateToday());
  fs::remove(file);
  for (int64_t n = 0; n < state.range(0); ++n)
    if (KyWriteLog(ltTrade, kMessage, kDetail) != 0) state.SkipWithError("KyWriteLog failed");
  for (auto _ : state)
    if (KyWriteLog(ltTrade, kMessage, kDetail) != 0) state.SkipWithError("KyWriteLog failed");
  state.counters["file_kb"] = double(fs::file_size(file)) / 1024;
  fs::remove(file);
}
BENCHMARK(BM_KyWriteLog)->Arg(100)->Arg(10000)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

// Baseline: the same entry as one line appended to a text log.
void BM_TextLineAppend(benchmark::State& state) {
  Prepare();
  const std::string path = gAppPath + "text.log";
  const std::string line = "2024-01-31 10:20:30.456 2 u1 " + kMessage + " " + kDetail + "\n";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    ::close(fd);
  }
  fs::remove(path);
}
BENCHMARK(BM_TextLineAppend)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
