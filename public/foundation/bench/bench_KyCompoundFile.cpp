// Writing one log entry into a day's compound log file, as every log call
// does: open, rewrite the 13-byte serial number, add the index stream
// (~300 bytes) and the content stream (~100 bytes) into their storages,
// commit, close. The cost at entry 10,000 is compared with the cost at entry
// 100 of the same kind of file (it must not grow with the entry count), and
// both with appending one line to a text file.
#include "KyCompoundFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using ky::CompoundFile;

namespace {

std::string Dir() {
  static const std::string dir = [] {
    const fs::path d = fs::temp_directory_path() / ("kycfb_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d.string();
  }();
  return dir;
}

void WriteEntry(const std::string& aPath, int aSerial) {
  auto f = CompoundFile::Open(aPath, CompoundFile::Mode::ReadWrite);
  char serial[24];
  std::snprintf(serial, sizeof serial, "LOG%010d", aSerial);
  const auto serialId = f->Find(CompoundFile::kRoot, "KyLogSerialNo");
  const std::string last = f->ReadStream(*serialId);
  benchmark::DoNotOptimize(last);
  f->WriteStream(*serialId, serial);
  static const std::string index(300, 'i'), content(100, 'c');
  f->CreateStream(f->OpenStorage("KyLogIndex", true), serial, index);
  f->CreateStream(f->OpenStorage("KyLogContent", true), serial, content);
  f->Commit();
}

// A log file holding aCount entries, made once per count.
std::string LogWith(int aCount) {
  const std::string path = Dir() + "/log" + std::to_string(aCount) + ".log";
  fs::remove(path);
  {
    auto f = CompoundFile::Create(path);
    f->CreateStream(CompoundFile::kRoot, "KyLogSerialNo", "LOG0000000000");
    f->OpenStorage("KyLogIndex", true);
    f->OpenStorage("KyLogContent", true);
    f->Commit();
  }
  for (int n = 1; n <= aCount; ++n) WriteEntry(path, n);
  return path;
}

// A fixed number of iterations: each adds an entry, so the file stays near
// its starting count for the whole measurement.
constexpr int kIterations = 300;

void BM_LogEntry(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::string path = LogWith(count);
  int n = count;
  for (auto _ : state) WriteEntry(path, ++n);
  state.counters["file_kb"] = double(fs::file_size(path)) / 1024;
  fs::remove(path);
}
BENCHMARK(BM_LogEntry)->Arg(100)->Arg(10000)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

// Baseline: one line appended to a text log.
void BM_TextLineAppend(benchmark::State& state) {
  const std::string path = Dir() + "/text.log";
  const std::string line(400, 'x');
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
