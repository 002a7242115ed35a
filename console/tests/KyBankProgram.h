// The KyBankSim program run by the console's tests and gallery: started as a
// child process on its data, stopped when the object goes. Free of the test
// framework, so that the gallery can use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kytest {

// Whether aPort is free on loopback now.
inline bool PortFree(int aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(aPort));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// A port base whose service ports (base + 0, 10, ..., 50) are all free.
inline int FreePortBase() {
  std::mt19937 random(std::random_device{}());
  for (int tries = 0; tries < 200; ++tries) {
    const int base = 20000 + int(random() % 3000) * 10;
    bool free = true;
    for (int offset = 0; offset <= 50 && free; offset += 10) free = PortFree(base + offset);
    if (free) return base;
  }
  return 0;
}

// Runs aArgs, the program first, and waits: its exit status (-1 when it
// could not run).
inline int RunProgram(const std::vector<std::string>& aArgs, const std::string& aOutput = "/dev/null") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(aOutput.c_str(), "w", stdout);
    (void)out;
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    std::vector<std::string> args = aArgs;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(args[0].c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The KyBankSim program (aProgram) serving aData on aBase, started here and
// stopped (SIGTERM) when it goes. Ready once it has printed its ports. With
// aLog, its standard error (one line per request with --verbose) goes there.
class BankProgram {
public:
  BankProgram(const std::string& aProgram, const std::string& aData, int aBase,
              const std::vector<std::string>& aArgs = {}, const std::string& aLog = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      // A test that is killed takes its bank with it.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (!aLog.empty()) {
        std::FILE* log = std::freopen(aLog.c_str(), "a", stderr);
        (void)log;
      }
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<std::string> args = {aProgram, "--data", aData, "--port-base", std::to_string(aBase)};
      args.insert(args.end(), aArgs.begin(), aArgs.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(aProgram.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (FPid < 0) {
      ::close(out[0]);
      return;
    }
    std::FILE* lines = ::fdopen(out[0], "r");
    char line[512] = {};
    while (std::fgets(line, sizeof line, lines))
      if (std::strncmp(line, "KyBankSim trade=", 16) == 0) {
        Ready = true;
        break;
      }
    std::fclose(lines);
  }
  ~BankProgram() { Stop(); }
  BankProgram(const BankProgram&) = delete;
  BankProgram& operator=(const BankProgram&) = delete;

  void Stop() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
  }

  bool Ready = false;
  pid_t Pid() const { return FPid; }

private:
  pid_t FPid = -1;
};

} // namespace kytest
