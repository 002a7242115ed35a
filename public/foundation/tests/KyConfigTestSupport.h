// Shared fixture of the configuration tests: a fresh program directory per
// test, no machine key file, and helpers to look at what reached the disk.
#pragma once

#include "KyEncryption.h"
#include "KyGlobalVariable.h"
#include "KySecretSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kytest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string Decrypt(const fs::path& p) {
  std::string text;
  std::int64_t len = 0;
  KyDecryptStringFromFile(p.string(), text, len);
  text.resize(static_cast<std::size_t>(len));
  return text;
}

inline int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + 1)) ++n;
  return n;
}

// Runs aWork in a child process whose files may not grow beyond aLimit bytes.
// With aDie the child is killed by SIGXFSZ at the first write past the limit
// (a crash in the middle of a save); otherwise the write fails with EFBIG.
// Returns the child's wait status.
template <typename F>
int RunWithFileSizeLimit(rlim_t aLimit, bool aDie, F&& aWork) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, aDie ? SIG_DFL : SIG_IGN);
    rlimit limit{aLimit, aLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(aWork());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

class ConfigDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ky_config_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("KY_SECRETS_FILE", (dir / "absent.conf").c_str(), 1);
    ::setenv("KY_HOME", dir.c_str(), 1);
    ky::ReloadSecretSettings();
    savedAppPath = gAppPath;
    gAppPath = dir.string() + "/";
    config = dir / "Config";
  }
  void TearDown() override {
    gAppPath = savedAppPath;
    ::unsetenv("KY_SECRETS_FILE");
    ::unsetenv("KY_HOME");
    ky::ReloadSecretSettings();
    fs::remove_all(dir);
  }

  // Every file below the program directory whose bytes hold aMarker.
  std::vector<std::string> FilesHolding(const std::string& aMarker) const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && ReadFile(e.path()).find(aMarker) != std::string::npos)
        found.push_back(e.path().filename().string());
    return found;
  }

  fs::path dir;
  fs::path config;
  std::string savedAppPath;
};

} // namespace kytest
