// What the tests of the registry and of its users share: hives in a fresh
// directory of the test's own (KY_REGISTRY_DIR, for this process and the
// programs it runs), and running a program with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ky::test {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RegistryDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ky_registry_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("KY_REGISTRY_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all); // a test may have taken the write bit away
    fs::remove_all(dir);
    ::unsetenv("KY_REGISTRY_DIR");
  }

  // Runs the shell command aCommand (standard input empty); its exit status,
  // standard output and error in out and err.
  int Run(const std::string& aCommand) {
    const fs::path outFile = dir.string() + ".out", errFile = dir.string() + ".err";
    const std::string cmd = aCommand + " < /dev/null > '" + outFile.string() + "' 2> '" + errFile.string() + "'";
    const int status = std::system(cmd.c_str());
    out = Slurp(outFile);
    err = Slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir;
  std::string out, err;
};

} // namespace ky::test
