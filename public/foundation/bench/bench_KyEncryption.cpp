// The file cipher on 64 MiB against `openssl enc -des-ede3-cbc` on the same
// data, and KyHashFile against `sha1sum`, each measured in the same run. The
// ratios are throughput ours / theirs (the goal for the cipher: at least 0.8).
// The command-line tools pay a process start, which is small beside 64 MiB.
#include "KyEncryption.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared so that posix_spawnp can hand the benchmark's own environment to the spawned tool.
extern char** environ;

namespace {

// 64 << 20 is 67,108,864 bytes, a multiple of 8, so the fill loop writes whole 8-byte words and
// `openssl enc -nopad` gets whole cipher blocks.
constexpr std::size_t kSize = 64u << 20;

struct Files {
  std::string Plain, Cipher, Tool;
  Files() {
    ::setenv("KY_SECRETS_FILE", "/nonexistent/KySecrets.conf", 1);
    const std::string base = "/tmp/ky_bench_cipher_" + std::to_string(::getpid());
    Plain = base + ".bin";
    Cipher = base + ".enc";
    Tool = base + ".openssl";
    std::vector<char> data(kSize);
    // A fixed seed gives the same plaintext in every run.
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kSize; i += 8) {
      const auto v = rng();
      std::memcpy(data.data() + i, &v, 8);
    }
    std::ofstream(Plain, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  ~Files() {
    ::unlink(Plain.c_str());
    ::unlink(Cipher.c_str());
    ::unlink(Tool.c_str());
  }
};

// Built on first use by whichever benchmark runs first; its destructor removes the three files at
// program exit.
Files& TheFiles() {
  static Files files;
  return files;
}

// Runs a command with its standard output thrown away; seconds taken.
double RunTool(std::vector<std::string> aArgs) {
  // The pointers point into aArgs, which is held by value, so they stay valid until the spawn is
  // done.
  std::vector<char*> argv;
  for (auto& a : aArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so the tool's process start is part of its time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero exit or an abnormal end gives -1, which the benchmarks read as the tool failing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F> double Seconds(F&& aWork) {
  const auto start = std::chrono::steady_clock::now();
  aWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the fastest of aRuns timings; 1e9 seconds only seeds the minimum, and any real time
// replaces it.
double Best(int aRuns, const std::function<double()>& aOnce) {
  double best = 1e9;
  for (int i = 0; i < aRuns; ++i) best = std::min(best, aOnce());
  return best;
}

void BM_FileCipherAgainstOpenSSL(benchmark::State& state) {
  Files& f = TheFiles();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = Best(3, [&] { return Seconds([&] { KyEncryptFile(f.Plain, f.Cipher); }); });
    theirs = Best(3, [&] {
      return RunTool({"openssl", "enc", "-des-ede3-cbc", "-nopad", "-K",
                      "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", "-iv", "0123456789ABCDEF", "-in", f.Plain,
                      "-out", f.Tool});
    });
  }
  // A -1 from RunTool means the tool could not run, so no ratio is reported.
  if (theirs <= 0) {
    state.SkipWithError("openssl enc failed");
    return;
  }
  state.counters["ours_MiBps"] = kSize / 1048576.0 / ours;
  state.counters["openssl_MiBps"] = kSize / 1048576.0 / theirs;
  // Both sides process the same 64 MiB, so time theirs / time ours is our throughput over theirs:
  // ours 0.4 s against theirs 0.5 s gives 1.25.
  state.counters["throughput_ratio"] = theirs / ours;
}

void BM_HashFileAgainstSha1sum(benchmark::State& state) {
  Files& f = TheFiles();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = Best(3, [&] {
      return Seconds([&] {
        std::string digest, error;
        // The digest and error text are not checked; only the time counts.
        KyHashFile(f.Plain, digest, error);
      });
    });
    theirs = Best(3, [&] { return RunTool({"sha1sum", f.Plain}); });
  }
  if (theirs <= 0) {
    state.SkipWithError("sha1sum failed");
    return;
  }
  state.counters["ours_MiBps"] = kSize / 1048576.0 / ours;
  state.counters["sha1sum_MiBps"] = kSize / 1048576.0 / theirs;
  state.counters["throughput_ratio"] = theirs / ours;
}

} // namespace

// One benchmark iteration, since Best already repeats the work; real time is used because the
// tool's work happens in a child process.
BENCHMARK(BM_FileCipherAgainstOpenSSL)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashFileAgainstSha1sum)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
