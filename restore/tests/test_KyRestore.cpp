// KyRestore run as a process against hives in a directory of the test's own
// (KY_REGISTRY_DIR), without a display: its messages come on standard error.
#include "KyRegistry.h"
#include "KyRegistryTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using ky::test::Slurp;

const std::string kMachineKey = ky::kMachineEnvironmentKey;
const std::string kAll = ".\\Library;.\\Security\\BiSafe;.\\Security\\Koal";

class KyRestore : public ky::test::RegistryDirTest {
protected:
  // The program without a display and, unless given, without SystemRoot.
  int Restore(const std::string& aArgs, const std::string& aSystemRoot = "") {
    return Run("env -u DISPLAY -u WAYLAND_DISPLAY -u SYSTEMROOT " +
               (aSystemRoot.empty() ? "" : "SYSTEMROOT='" + aSystemRoot + "' ") + KY_RESTORE + " " + aArgs);
  }

  void WriteHive(const char* aFile, const ky::TRegistryHive& aHive) {
    std::ofstream(dir / aFile, std::ios::binary) << ky::FormatRegistryHive(aHive);
  }
  ky::TRegistryHive ReadHive(const char* aFile) { return ky::ParseRegistryHive(Slurp(dir / aFile)); }
  std::string MachinePath() { return ReadHive("machine.reg")[kMachineKey]["PATH"]; }
  std::string Notices() { return Slurp(dir / "notices.log"); }

};

TEST_F(KyRestore, AddsOnceThenRemovesSilently) {
  WriteHive("machine.reg", {{kMachineKey, {{"Path", "%SystemRoot%\\system32;C:\\A"}, {"TEMP", "C:\\T"}}}});
  ASSERT_EQ(0, Restore("", "C:\\Windows")) << err;
  EXPECT_EQ("系统修复: 系统修复成功！\n", err);
  const std::string added = "C:\\Windows\\system32;C:\\A;" + kAll;
  EXPECT_EQ(added, MachinePath());

  ASSERT_EQ(0, Restore("-I", "C:\\Windows")) << err;
  EXPECT_EQ(added, MachinePath());
  // The rest of the hive as it was, the value under its first spelling.
  EXPECT_EQ((ky::TRegistryHive{{kMachineKey, {{"Path", added}, {"TEMP", "C:\\T"}}}}), ReadHive("machine.reg"));

  ASSERT_EQ(0, Restore(" -u -m")) << err;
  EXPECT_EQ("", err);
  EXPECT_EQ("C:\\Windows\\system32;C:\\A", MachinePath());
  EXPECT_FALSE(fs::exists(dir / "user.reg"));

  // Each run told every program of the change to the machine's environment.
  const std::string notices = Notices();
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = notices.find("\tmachine\t" + ky::EscapeRegistryText(kMachineKey, false) +
                                              "\tEnvironment\n",
                                              at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(3u, lines) << notices;
}

TEST_F(KyRestore, UserEnvironmentWhenTheMachineIsReadOnly) {
  WriteHive("machine.reg", {{kMachineKey, {{"PATH", "C:\\M"}}}});
  ::chmod((dir / "machine.reg").c_str(), 0444);
  const std::string machine = Slurp(dir / "machine.reg");
  ASSERT_EQ(0, Restore("-i", "C:\\Windows")) << err;
  EXPECT_EQ("系统修复: 系统修复成功！\n", err);
  // The user's key and value did not exist: both are made.
  EXPECT_EQ((ky::TRegistryHive{{"Environment", {{"PATH", kAll}}}}), ReadHive("user.reg"));
  EXPECT_EQ(machine, Slurp(dir / "machine.reg"));
  EXPECT_NE(std::string::npos, Notices().find("\tuser\tEnvironment\tEnvironment\n")) << Notices();

  ASSERT_EQ(0, Restore("-U")) << err;
  EXPECT_EQ("系统修复: 系统卸载成功！\n", err);
  EXPECT_EQ((ky::TRegistryHive{{"Environment", {{"PATH", ""}}}}), ReadHive("user.reg"));
}

TEST_F(KyRestore, FailuresAreToldEvenWhenSilent) {
  // Neither hive can be written.
  ::chmod(dir.c_str(), 0555);
  EXPECT_EQ(1, Restore("-I -M"));
  EXPECT_EQ("系统修复: 取系统环境变量失败！\n", err);
  EXPECT_TRUE(fs::is_empty(dir));

  // A damaged hive is reported, and left as it was.
  ::chmod(dir.c_str(), 0755);
  const std::string damaged = "[" + ky::EscapeRegistryText(kMachineKey, false) + "]\nPATH=C:\\q\n";
  std::ofstream(dir / "machine.reg", std::ios::binary) << damaged;
  EXPECT_EQ(1, Restore("-U -M"));
  EXPECT_EQ("系统修复: 设置系统环境变量出错，错误原因: 注册表文件格式错误：" + (dir / "machine.reg").string() +
                " 第2行：转义符错误\n",
            err);
  EXPECT_EQ(damaged, Slurp(dir / "machine.reg"));
  EXPECT_FALSE(fs::exists(dir / "notices.log"));
}

TEST_F(KyRestore, InvalidModeWritesNothing) {
  EXPECT_EQ(2, Restore("-X", "C:\\Windows"));
  EXPECT_EQ("系统修复: 参数无效！\n", err);
  EXPECT_TRUE(fs::is_empty(dir));

  WriteHive("machine.reg", {{kMachineKey, {{"PATH", "%SystemRoot%;.\\Library;;"}}}});
  const std::string before = Slurp(dir / "machine.reg");
  EXPECT_EQ(2, Restore("-IU -M", "C:\\Windows"));
  EXPECT_EQ("", err);
  EXPECT_EQ(before, Slurp(dir / "machine.reg"));
  EXPECT_FALSE(fs::exists(dir / "notices.log"));
}

} // namespace
