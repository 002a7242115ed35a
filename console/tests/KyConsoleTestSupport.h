// What the console's GUI tests share: a bank of their own (the KyBankSim
// program on free loopback ports, with an installation it wrote), the
// installation loaded as the console loads it, and the application object
// with the hands that work modal dialogs (KyGuiTestSupport.h).
#pragma once

#include "KyBankProgram.h"
#include "KyGuiTestSupport.h"
#include "KyMessage.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kytest {

namespace fs = std::filesystem;

// A file's bytes ("" when it cannot be read).
inline std::string ReadText(const fs::path& aFile) {
  std::FILE* in = std::fopen(aFile.c_str(), "rb");
  if (!in) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  return text;
}

// A fresh directory of the test's own below the temporary directory, its
// name starting with aPrefix; empty when none could be made.
inline fs::path MakeTestRoot(const std::string& aPrefix) {
  std::string pattern = (fs::temp_directory_path() / (aPrefix + "_XXXXXX")).string();
  return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// A bank with an installation: KyBankSim --init writes Home, then serves
// Data on Base. The installation becomes the process's (KY_HOME) and is
// loaded as the console loads it.
struct BankInstallation {
  BankInstallation(const std::string& aProgram, const fs::path& aRoot, const std::vector<std::string>& aInitArgs = {},
                   const std::vector<std::string>& aRunArgs = {}, const std::string& aPassword = "Ky123456") {
    Password = aPassword;
    Root = aRoot;
    Data = (aRoot / "bank").string();
    Home = (aRoot / "home").string();
    Base = FreePortBase();
    std::vector<std::string> init = {aProgram, "--data", Data, "--home", Home, "--init", "--port-base",
                                     std::to_string(Base), "--seed-password", Password};
    init.insert(init.end(), aInitArgs.begin(), aInitArgs.end());
    InitStatus = RunProgram(init, (aRoot / "init.log").string());
    BankPath = aProgram;
    Start(aRunArgs);
    ::setenv("KY_HOME", Home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    LoadStatus = KySysInit(error);
    LoadError = error;
    ky::InstallMessageHooks();
  }
  ~BankInstallation() {
    Program.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
  }

  bool Ready() const { return InitStatus == 0 && Program && Program->Ready && LoadStatus == 0; }

  // (Re)starts the bank on its state with aRunArgs (e.g. "--param",
  // "190=12"); every request it answers is a line of Log.
  bool Start(const std::vector<std::string>& aRunArgs = {}) {
    Program.reset();
    std::vector<std::string> run = {"--seed-password", Password, "--verbose"};
    run.insert(run.end(), aRunArgs.begin(), aRunArgs.end());
    Program = std::make_unique<BankProgram>(BankPath, Data, Base, run, Log());
    return Program->Ready;
  }
  std::string Log() const { return (Root / "bank.log").string(); }
  // Whether the bank has answered trade aTrCode of aUser since the log was
  // last cleared.
  bool Answered(const std::string& aTrCode, const std::string& aUser) const {
    const std::string log = ReadText(Log());
    for (std::size_t at = 0; at < log.size();) {
      std::size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      if (line.find(" tr_code=" + aTrCode + " ") != std::string::npos &&
          line.find(" user=" + aUser + " ") != std::string::npos)
        return true;
      at = end + 1;
    }
    return false;
  }
  void ClearLog() const {
    if (std::FILE* f = std::fopen(Log().c_str(), "w")) std::fclose(f);
  }

  std::string Password = "Ky123456";
  std::string BankPath;
  fs::path Root;
  std::string Data, Home;
  int Base = 0;
  int InitStatus = -1;
  int LoadStatus = -1;
  std::string LoadError;
  std::unique_ptr<BankProgram> Program;
};

#ifdef KY_BANKSIM
// A suite whose tests share one bank with an installation (KyBankSim as the
// test target names it), below a root of its own that goes with the suite.
class BankSuite : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    StartBank();
    ASSERT_TRUE(bank->Ready()) << bank->LoadError;
  }
  static void TearDownTestSuite() { StopBank(); }

  // The bank written with aInitArgs and run with aRunArgs (see
  // BankInstallation); a bank that did not come up is replaced.
  static void StartBank(const std::vector<std::string>& aInitArgs = {}, const std::vector<std::string>& aRunArgs = {}) {
    App();
    if (root.empty()) root = MakeTestRoot("velabank");
    ASSERT_FALSE(root.empty());
    bank.reset();
    bank = std::make_unique<BankInstallation>(KY_BANKSIM, root, aInitArgs, aRunArgs);
  }
  // Releases what a secure session left, then the bank and the root.
  static void StopBank() {
    try {
      std::string message, detail;
      KySecurity()->Finalize(message, detail);
    } catch (const std::exception&) {
      // No channel this installation could make: nothing to release.
    }
    KySecurityFree();
    bank.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    root.clear();
  }

  static inline fs::path root;
  static inline std::unique_ptr<BankInstallation> bank;
};
#endif

} // namespace kytest
