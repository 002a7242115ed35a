// The KyBankSim program run by the console's tests and gallery: started as a
// child process on its data, stopped when the object goes. Free of the test
// framework, so that the gallery can use it too.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kytest {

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

private:
  pid_t FPid = -1;
};

} // namespace kytest
