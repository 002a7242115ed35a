// The console's cold start: from starting the program Vela to its login
// dialog shown and painted, against the least Qt Widgets program that shows
// one dialog. Both are started as processes, in turns, with the same
// environment; a preloaded probe ends each at its first painted dialog.
// "time_ratio" is Vela over the minimal program (target: within 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs aArgv with aEnv added to this process's environment; the wall time in
// seconds, or -1 when it did not end with status 0.
double TimedRun(const std::vector<std::string>& aArgv, const std::vector<std::string>& aEnv) {
  std::vector<std::string> env = aEnv;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp, argv;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = aArgv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

std::string ReadFirstLine(const std::string& aFile) {
  std::ifstream in(aFile);
  std::string line;
  std::getline(in, line);
  return line;
}

// A plain installation pointing at a bank that need not run: the login
// dialog asks nothing of the bank before the user logs in.
struct Installation {
  Installation() {
    std::string pattern = (fs::temp_directory_path() / "velacold_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    Root = pattern;
    fs::create_directories(Root / "run");
    fs::permissions(Root / "run", fs::perms::owner_all); // as a session's runtime directory is
    std::ofstream(Root / "screen.json")
        << R"({"screens":[{"name":"bench","x":0,"y":0,"width":1280,"height":1024,"logicalDpi":96}]})";
    const std::string init = std::string(KY_BANKSIM) + " --data '" + (Root / "bank").string() + "' --home '" +
                             (Root / "home").string() + "' --init --port-base 39000 --seed-password Ky123456" +
                             " >/dev/null 2>&1";
    Ready = std::system(init.c_str()) == 0;
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  std::vector<std::string> Environment() const {
    return {"QT_QPA_PLATFORM=offscreen:configfile=" + (Root / "screen.json").string(),
            std::string("LD_PRELOAD=") + KY_SHOWN_PROBE, "KY_HOME=" + (Root / "home").string(),
            "XDG_RUNTIME_DIR=" + (Root / "run").string()};
  }
  fs::path Root;
  bool Ready = false;
};

void BM_VelaColdStartToLogin_Ratio(benchmark::State& state) {
  Installation install;
  if (!install.Ready) {
    state.SkipWithError("KyBankSim --init failed");
    return;
  }
  std::vector<std::string> env = install.Environment();
  // The first dialog Vela shows must be the login dialog (not, say, a notice).
  const std::string shown = (install.Root / "shown.txt").string();
  env.push_back("KY_SHOWN_PROBE_FILE=" + shown);
  if (TimedRun({KY_VELA}, env) < 0 || ReadFirstLine(shown) != "TfrmUserLogin") {
    state.SkipWithError(("Vela's first dialog is not the login dialog: " + ReadFirstLine(shown)).c_str());
    return;
  }
  env.pop_back();
  double vela = 0, minimal = 0;
  int runs = 0;
  for (auto _ : state) {
    // In turns, so that neither always runs on a cache the other warmed.
    const bool velaFirst = runs % 2 == 0;
    double a = TimedRun({velaFirst ? KY_VELA : KY_MINIMAL_DIALOG}, env);
    double b = TimedRun({velaFirst ? KY_MINIMAL_DIALOG : KY_VELA}, env);
    if (a < 0 || b < 0) {
      state.SkipWithError("a program did not reach its first dialog");
      return;
    }
    if (!velaFirst) std::swap(a, b);
    vela += a;
    minimal += b;
    ++runs;
  }
  state.counters["vela_ms"] = vela * 1e3 / runs;
  state.counters["minimal_ms"] = minimal * 1e3 / runs;
  state.counters["time_ratio"] = vela / minimal;
}

} // namespace

BENCHMARK(BM_VelaColdStartToLogin_Ratio)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
