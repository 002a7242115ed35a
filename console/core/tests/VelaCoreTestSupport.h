// Shared pieces of the console core's tests: a fresh program directory with
// the configuration objects of the library, and a stand-in program that
// writes down the arguments it was started with.
#pragma once

#include "KyCommTestSupport.h" // ReadFile, WriteFile, BankProcess

#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KyUserConfig.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velatest {

namespace fs = std::filesystem;
using kytest::ReadFile;
using kytest::WriteFile;

// KY_HOME and gAppPath at a directory of the test's own, with fresh
// configuration, parameter and user-settings objects and empty tables.
class HomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("vela_core_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("KY_HOME", home.c_str(), 1);
    KyShareUnitUnload();
    KyShareUnitLoad();
    gKySysConfig = new TKySysConfig();
    gKySysParam = new TKySysParam();
    gKyUserConfig = new TKyUserConfig();
  }
  void TearDown() override {
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    KyShareUnitLoad();
    fs::remove_all(home);
  }

  TKySysConfig& Config() { return *gKySysConfig; }

  fs::path home;
};

// Makes aHome the installation of the process (KY_HOME) and loads it as the
// console does. 0, or -1 with aError.
inline int LoadInstallation(const fs::path& aHome, std::string& aError) {
  ::setenv("KY_HOME", aHome.c_str(), 1);
  KyShareUnitUnload();
  KyShareUnitLoad();
  return KySysInit(aError);
}

// Forgets the installation: fresh library objects, no KY_HOME.
inline void UnloadInstallation() {
  KyShareUnitUnload();
  ::unsetenv("KY_HOME");
  KyShareUnitLoad();
}

// A loopback port nobody listens on.
inline int DeadPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Writes an executable script at aFile that records its arguments, each
// followed by a NUL byte, in aFile + ".args" (complete once it appears).
inline void WriteArgsRecorder(const fs::path& aFile) {
  WriteFile(aFile, "#!/bin/sh\nout=\"$0.args\"\n: > \"$out.tmp\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                   "mv \"$out.tmp\" \"$out\"\n");
  fs::permissions(aFile, fs::perms::owner_all);
}

// The arguments the recorder at aFile received; waits up to five seconds.
inline std::vector<std::string> RecordedArgs(const fs::path& aFile) {
  const fs::path args = aFile.string() + ".args";
  for (int i = 0; i < 500 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> out;
  const std::string text = ReadFile(args);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\0', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

} // namespace velatest
