// Building the module catalogue from 200 packages (100 in the program
// directory, 100 in Plugin/): listing both directories, reading each file's
// metadata without loading it, and making one entry per function number.
// The baseline is QPluginLoader's metadata reads of the same 200 files
// alone; each iteration measures both, and "time_ratio" is catalogue /
// reads (target: within 2).
#include "KyGlobalVariable.h"
#include "KyModuleLoader.h"
#include "KyShareUnit.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPluginLoader>
#include <QString>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 200;

// A program directory holding kPackages copies of the test module package.
class Installation {
public:
  Installation() : FDir(fs::temp_directory_path() / ("ky_bench_catalogue_" + std::to_string(::getpid()))) {
    fs::remove_all(FDir);
    fs::create_directories(FDir / "Plugin");
    for (int i = 0; i < kPackages; ++i) {
      const fs::path file = (i % 2 ? FDir / "Plugin" : FDir) / ("KyPackage" + std::to_string(i) + ".so");
      fs::copy_file(KY_BENCH_PACKAGE, file);
      Files.push_back(QString::fromStdString(file.string()));
    }
  }
  ~Installation() { fs::remove_all(FDir); }
  std::string AppPath() const { return FDir.string() + "/"; }
  std::vector<QString> Files;

private:
  fs::path FDir;
};

void BM_Catalogue200Packages(benchmark::State& state) {
  Installation installation;
  const std::string savedAppPath = gAppPath;
  gAppPath = installation.AppPath();
  double reads = 0, catalogue = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : installation.Files) benchmark::DoNotOptimize(QPluginLoader(file).metaData());
    const qint64 r = clock.nsecsElapsed();
    clock.restart();
    KyLoadModuleFileInfoList();
    const qint64 c = clock.nsecsElapsed();
    if (gModuleFileInfoList.size() != size_t(kPackages) * 6) state.SkipWithError("catalogue incomplete");
    reads += double(r);
    catalogue += double(c);
    state.SetIterationTime(double(c) / 1e9);
  }
  gModuleFileInfoList.clear();
  gAppPath = savedAppPath;
  state.counters["reads_ms"] = reads / 1e6 / double(state.iterations());
  state.counters["catalogue_ms"] = catalogue / 1e6 / double(state.iterations());
  state.counters["time_ratio"] = catalogue / reads;
}
BENCHMARK(BM_Catalogue200Packages)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
