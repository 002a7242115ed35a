// Installing a release: 1,000 files of 16 KB, each verified by its check
// code and put in place by ReplaceFile (written beside the installed file and
// renamed over it), then one SyncInstallation — against copying the same
// files twice onto an installation the plain way, as the old installation
// did (the backup copied over the previous backup, the download copied over
// the installed file, each written into the existing file), measured in the
// same iteration. "time_ratio" is install / those two copies (target:
// within 3).
//
// "fresh_ratio" sets the installation against two copies into fresh files
// instead: on ext4 every rename over an existing file (and every truncation
// of one) starts the writeback of the new data at once — the file system's
// guard for exactly this kind of replacement — which a copy into a new name
// never pays, so that ratio shows the guard's price rather than ours.
#include "KyUpdateFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 1000;
constexpr std::size_t kSize = 16 * 1024;

bool PlainCopy(const std::string& aFrom, const std::string& aTo) {
  const int in = ::open(aFrom.c_str(), O_RDONLY);
  const int out = ::open(aTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buf[65536];
  bool ok = in >= 0 && out >= 0;
  for (ssize_t n; ok && (n = ::read(in, buf, sizeof buf)) > 0;) ok = ::write(out, buf, static_cast<std::size_t>(n)) == n;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

using Clock = std::chrono::steady_clock;

void BM_Install1000Files16K(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("ky_bench_install_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Downloads");
  fs::create_directories(root / "Installed");
  fs::create_directories(root / "Copy");
  fs::create_directories(root / "InPlace");
  fs::create_directories(root / "Backup");
  std::vector<std::string> codes;
  for (int i = 0; i < kFiles; ++i) {
    std::string bytes(kSize, '\0');
    for (std::size_t k = 0; k < kSize; ++k) bytes[k] = char((k * 31 + std::size_t(i)) & 0xff);
    const std::string name = "f" + std::to_string(i) + ".so";
    std::ofstream(root / "Downloads" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // An installation's files: the old release's bytes.
    const std::string old(kSize, 'o');
    for (const char* dir : {"Installed", "InPlace", "Backup"})
      std::ofstream(root / dir / name, std::ios::binary).write(old.data(), std::streamsize(old.size()));
    std::string code, err;
    ky::FileCheckCode((root / "Downloads" / name).string(), code, err);
    codes.push_back(code);
  }
  double copy = 0, install = 0, sync = 0, inPlace = 0;
  for (auto _ : state) {
    // Fresh targets, cleared outside the clock: truncating files that hold
    // data makes ext4 write them out, which is no part of a plain copy.
    fs::remove_all(root / "Copy");
    fs::create_directories(root / "Copy");
    const auto t0 = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".so";
      const std::string from = (root / "Downloads" / name).string();
      if (!PlainCopy(from, (root / "Copy" / name).string()) || !PlainCopy(from, (root / "Copy" / ("again" + name)).string()))
        state.SkipWithError("plain copy failed");
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".so";
      TFileInfo info;
      info.FileName = name;
      info.IsCheck = true;
      info.CheckCode = codes[std::size_t(i)];
      const std::string from = (root / "Downloads" / name).string();
      std::string computed, err;
      if (ky::VerifyCheckCode(info, from, computed, err) != 0 ||
          ky::ReplaceFile(from, (root / "Installed" / name).string(), err) != 0)
        state.SkipWithError("install failed");
    }
    const auto ts = Clock::now();
    ky::SyncInstallation(root.string());
    const auto t2 = Clock::now();
    sync += std::chrono::duration<double>(t2 - ts).count();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".so";
      const std::string from = (root / "Downloads" / name).string();
      if (!PlainCopy(from, (root / "Backup" / name).string()) || !PlainCopy(from, (root / "InPlace" / name).string()))
        state.SkipWithError("plain copy failed");
    }
    const auto t3 = Clock::now();
    inPlace += std::chrono::duration<double>(t3 - t2).count();
    copy += std::chrono::duration<double>(t1 - t0).count();
    install += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  fs::remove_all(root);
  state.counters["fresh_copies_ms"] = copy * 1e3 / double(state.iterations());
  state.counters["install_ms"] = install * 1e3 / double(state.iterations());
  state.counters["sync_ms"] = sync * 1e3 / double(state.iterations());
  state.counters["copies_ms"] = inPlace * 1e3 / double(state.iterations());
  state.counters["time_ratio"] = install / inPlace;
  state.counters["fresh_ratio"] = install / copy;
}
BENCHMARK(BM_Install1000Files16K)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
