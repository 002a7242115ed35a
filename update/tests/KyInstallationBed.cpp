#include "KyInstallationBed.h"

#include "KyCommandLine.h"
#include "KyEncryption.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace kytest {

namespace {

// Given to KyBankSim as --seed-password both at --init and when the bank is run.
constexpr char kPassword[] = "Ky123456";
constexpr char kAutoLogin[] = "a/1/0001/p w\"/";
// A run that has not ended by then is stuck (a window waiting for a click):
// it and everything it started are killed and the test fails on what is
// left.
constexpr auto kRunLimit = std::chrono::seconds(240);

// Returns the text as GB18030 bytes, or the input unchanged when the converter cannot be opened or
// the conversion fails.
std::string Gb18030(const std::string& aUtf8) {
  iconv_t cd = ::iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return aUtf8;
  // Four output bytes per input byte plus four cannot overflow, since GB18030 needs at most four
  // bytes per character and each character takes at least one input byte. For example, a
  // three-byte UTF-8 Chinese character becomes two bytes.
  std::string in = aUtf8, out(aUtf8.size() * 4 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const std::size_t r = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return aUtf8;
  // outLeft is the unused tail of the buffer, which is cut off.
  out.resize(out.size() - outLeft);
  return out;
}

// The processes whose parent is this one.
std::vector<pid_t> Children() {
  // Scans /proc afresh on every call, so processes reparented since the last call are found too.
  std::vector<pid_t> pids;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries such as "self" whose whole name is not a positive number.
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == self) pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return pids;
}

// Kills aPids and every process they started once the limit has passed,
// unless stopped first.
class Watchdog {
public:
  // The thread starts in the initializer, and FThread is declared last so the mutex, condition,
  // flag and set exist before Run uses them.
  Watchdog() : FThread([this] { Run(); }) {}
  // Setting FDone under the lock and notifying makes Run's wait return true, so it returns without
  // killing; join then waits for the thread.
  ~Watchdog() {
    {
      const std::lock_guard lock(FMutex);
      FDone = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  void Watch(pid_t aPid) {
    const std::lock_guard lock(FMutex);
    FPids.insert(aPid);
  }

private:
  void Run() {
    std::unique_lock lock(FMutex);
    // The predicate makes wait_for return true only if FDone was set before kRunLimit ran out;
    // false means time is up.
    if (FWake.wait_for(lock, kRunLimit, [this] { return FDone; })) return;
    for (const pid_t pid : FPids) {
      ::kill(-pid, SIGKILL); // its own session's group, when it made one
      ::kill(pid, SIGKILL);
    }
    // Also kills every current child, which covers detached programs reparented to this subreaper.
    for (const pid_t pid : Children()) ::kill(pid, SIGKILL);
  }
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FDone = false;
  std::set<pid_t> FPids;
  std::thread FThread;
};

// The local date as eight digits, year, month and day, matching the Update<date>.log name; 16
// bytes hold the eight digits and the terminator.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

} // namespace

std::string ReadBytes(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  // An unopened stream yields no characters, so a missing file reads as "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& aFile, const std::string& aBytes) {
  fs::create_directories(aFile.parent_path());
  // Parent directories are created first, and trunc replaces any earlier content.
  std::ofstream(aFile, std::ios::binary | std::ios::trunc) << aBytes;
}

// A missing directory gives an empty map, and an iteration error ends the walk quietly with what
// was gathered so far.
std::map<std::string, std::string> TreeDigest(const fs::path& aDir, const std::vector<std::string>& aSkip) {
  std::map<std::string, std::string> digest;
  std::error_code ec;
  if (!fs::exists(aDir, ec)) return digest;
  for (auto it = fs::recursive_directory_iterator(aDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(aDir);
    // At depth 0 the relative path is the bare name, such as "Log", so only top-level entries can
    // be skipped.
    if (it.depth() == 0 && std::find(aSkip.begin(), aSkip.end(), rel.string()) != aSkip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    // Tested before is_directory, which follows links; recursion is disabled so a linked directory
    // is recorded by its target text only.
    if (it->is_symlink(ec)) {
      digest[rel.string()] = "->" + fs::read_symlink(it->path(), ec).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file(ec)) {
      std::string code, error;
      KyHashFile(it->path().string(), code, error);
      // An unreadable file records its error text, so a change in readability still shows as a
      // difference.
      digest[rel.string()] = code.empty() ? "unreadable: " + error : code;
    } else if (it->is_directory(ec)) {
      // Directories get a trailing "/" key, so an empty directory is recorded too.
      digest[rel.string() + "/"] = "dir";
    }
  }
  return digest;
}

// The statics keep the first call's result, including a failure, for the whole process, whatever
// aRoot later calls pass.
fs::path PristineInstallation(const fs::path& aRoot) {
  static fs::path pristine;
  static bool tried = false;
  if (tried) return pristine;
  tried = true;
  // Whatever the programs under test start detached ends up a child of this
  // process, which waits for it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const fs::path dir = aRoot / "pristine";
  if (RunProgram({KY_CMAKE, "--install", KY_BUILD_DIR, "--prefix", dir.string(), "--strip"},
                 (aRoot / "install.log").string()) == 0)
    pristine = dir;
  return pristine;
}

// Repeats because waiting for one child may let its own children become ours; it stops when
// nothing but aKeep is left. Each waited child is put under one watchdog for this call.
void WaitForDescendants(pid_t aKeep) {
  Watchdog watchdog;
  for (;;) {
    std::vector<pid_t> left = Children();
    // aKeep is the bank, which runs for the bed's whole life and would never end.
    std::erase(left, aKeep);
    if (left.empty()) break;
    for (const pid_t p : left) {
      watchdog.Watch(p);
      int ignored = 0;
      ::waitpid(p, &ignored, 0);
    }
  }
}

int RunAndWaitAll(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv, const fs::path& aLog,
                  pid_t aKeep) {
  // Environment and stream changes happen only in the child, so the test process keeps its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("KY_HOME");
    for (const std::string& e : aEnv) {
      const std::size_t eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // O_CLOEXEC closes the opened descriptors at exec, while the dup2 copies on 0, 1 and 2 stay
    // open for the program.
    const int log = ::open(aLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    // Standard input is /dev/null, so a program that reads input gets end of file instead of
    // blocking.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    // Copied because execv needs writable char pointers.
    std::vector<std::string> args = aArgs;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // If execv returns, the child leaves with status 127 through _exit, skipping the parent's exit
    // handlers and stdio buffers.
    argv.push_back(nullptr);
    ::execv(args[0].c_str(), argv.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  // Kills the program once kRunLimit passes; its destructor stops the timer once everything has
  // ended.
  Watchdog watchdog;
  watchdog.Watch(pid);
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  // Then whatever it left running: the updater, the console.
  WaitForDescendants(aKeep);
  // A signal gives 128 plus its number: SIGKILL, 9, gives 137, what the kill tests expect.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each step stops the constructor on failure with FError set and FReady false. The pristine copy
// lives in aRoot's parent and is shared by every bed.
UpgradeBed::UpgradeBed(const fs::path& aRoot, const std::vector<std::string>& aRunArgs)
    : Root(aRoot), Inst(aRoot / "inst"), BankData(aRoot / "bank") {
  const fs::path pristine = PristineInstallation(aRoot.parent_path());
  if (pristine.empty()) {
    FError = "cmake --install failed: " + ReadBytes(aRoot.parent_path() / "install.log");
    return;
  }
  std::error_code ec;
  // copy_symlinks copies links as links instead of copying their targets.
  fs::copy(pristine, Inst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    FError = "cannot copy the installation: " + ec.message();
    return;
  }
  // The same port base is given to --init and to the running bank, so the installation is
  // configured against the ports the bank serves.
  const int base = FreePortBase();
  const int init = RunProgram({KY_BANKSIM, "--data", BankData.string(), "--home", Inst.string(), "--init",
                               "--port-base", std::to_string(base), "--seed-password", kPassword},
                              (aRoot / "init.log").string());
  if (init != 0) {
    FError = "KyBankSim --init: " + ReadBytes(aRoot / "init.log");
    return;
  }
  // Fixed options come before the caller's aRunArgs.
  std::vector<std::string> run = {"--seed-password", kPassword, "--verbose"};
  run.insert(run.end(), aRunArgs.begin(), aRunArgs.end());
  FBank = std::make_unique<BankProgram>(KY_BANKSIM, BankData.string(), base, run, (aRoot / "bank.log").string());
  if (!FBank->Ready) {
    FError = "KyBankSim did not start: " + ReadBytes(aRoot / "bank.log");
    return;
  }
  // The console stand-in: one record per start, its arguments a line each.
  const fs::path stub = Inst / "console-stub";
  const fs::path starts = aRoot / "console.starts";
  WriteBytes(stub, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo '--end--'; } >> '" +
                       starts.string() + "'\n");
  // Owner may read, write and run it, and the group may read and run it.
  fs::permissions(stub, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // Taken after init, so it records the configured installation before any upgrade.
  Configured = TreeDigest(Inst);
  FReady = true;
}

UpgradeBed::~UpgradeBed() { FBank.reset(); }

fs::path UpgradeBed::RuntimeDir() const { return Root.parent_path() / "run"; }

// -1 when there is no bank; no child has that pid, so waiting then keeps nothing back.
pid_t UpgradeBed::BankPid() const { return FBank ? FBank->Pid() : -1; }

std::string UpgradeBed::ConsoleCommand() const {
  return ky::JoinConsoleCommand((Inst / "console-stub").string(), "-x", kAutoLogin);
}

// Starts with one open, empty record; each "--end--" closes it and opens the next, and pop_back
// drops the last open record. For "-x\nA\n--end--\n" this gives [[-x, A]], an empty file gives
// none, and lines after the last "--end--" are dropped.
std::vector<std::vector<std::string>> UpgradeBed::ConsoleStarts() const {
  std::vector<std::vector<std::string>> starts(1);
  std::istringstream in(ReadBytes(Root / "console.starts"));
  for (std::string line; std::getline(in, line);) {
    if (line == "--end--")
      starts.emplace_back();
    else
      starts.back().push_back(line);
  }
  starts.pop_back();
  return starts;
}

int UpgradeBed::RunWizard(const std::vector<std::string>& aEnv) {
  // Offscreen Qt needs no display; aEnv comes after these, so its entries are set later and take
  // precedence.
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + RuntimeDir().string()};
  env.insert(env.end(), aEnv.begin(), aEnv.end());
  // Both programs append their output to the same programs.log.
  return RunAndWaitAll({(Inst / "KyClientUpdate").string(), ConsoleCommand(), ConsoleMapName(), "-H"}, env,
                       Root / "programs.log", BankPid());
}

int UpgradeBed::RunUpdater(const std::vector<std::string>& aEnv) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + RuntimeDir().string()};
  env.insert(env.end(), aEnv.begin(), aEnv.end());
  return RunAndWaitAll({(Inst / "KyAutoUpdate").string(), ConsoleCommand(), ConsoleMapName()}, env,
                       Root / "programs.log", BankPid());
}

// "" when today's log does not exist.
std::string UpgradeBed::UpdateLog() const { return ReadBytes(Inst / "Log" / ("Update" + Today() + ".log")); }

int UpgradeBed::LogCount(const std::string& aText) const {
  // The text is searched as GB18030 bytes, and each line counts once however often it holds the
  // text.
  const std::string needle = Gb18030(aText);
  std::istringstream in(UpdateLog());
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) ++count;
  return count;
}

} // namespace kytest
