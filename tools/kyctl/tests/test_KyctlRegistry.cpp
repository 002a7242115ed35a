// kyctl registry get|set against hives in a directory of the test's own
// (KY_REGISTRY_DIR).
#include "KyRegistry.h"
#include "KyRegistryTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using ky::test::Slurp;

// The key that holds machine-wide values; the user hive uses Environment.
const std::string kMachineKey = ky::kMachineEnvironmentKey;

// Kyctl runs the registry subcommand; Run, out, err and dir come from ky::test::RegistryDirTest.
class KyctlRegistry : public ky::test::RegistryDirTest {
protected:
  int Kyctl(const std::string& aArgs) { return Run(std::string(KY_KYCTL) + " registry " + aArgs); }
};

TEST_F(KyctlRegistry, SetAndGetEachHive) {
  // An empty machine hive has no PATH, so get fails with exit 1.
  EXPECT_EQ(1, Kyctl("get PATH"));
  EXPECT_EQ("注册表值不存在：" + kMachineKey + "\\PATH\n", err);

  const std::string value = "C:\\A; .\\Library=x;中文\nsecond line ";
  ASSERT_EQ(0, Kyctl("set PATH '" + value + "'")) << err;
  // Asking for "path" finds the value set as "PATH", so names match without regard to case.
  ASSERT_EQ(0, Kyctl("get path")) << err;
  EXPECT_EQ(value + "\n", out);
  // The machine value is not seen through the user hive.
  EXPECT_EQ(1, Kyctl("get PATH --user"));
  EXPECT_EQ("注册表值不存在：Environment\\PATH\n", err);

  // --user is accepted before set as well as after get's name.
  ASSERT_EQ(0, Kyctl("--user set PATH C:\\\\U")) << err;
  ASSERT_EQ(0, Kyctl("get PATH --user")) << err;
  EXPECT_EQ("C:\\U\n", out);
  // The machine hive file holds only the machine PATH; the user's value went to its own hive.
  EXPECT_EQ((ky::TRegistryHive{{kMachineKey, {{"PATH", value}}}}),
            ky::ParseRegistryHive(Slurp(dir / "machine.reg")));
  const std::string notices = Slurp(dir / "notices.log");
  // Each write leaves a line in notices.log with the hive and the escaped key.
  EXPECT_NE(std::string::npos, notices.find("\tmachine\t" + ky::EscapeRegistryText(kMachineKey, false))) << notices;
  EXPECT_NE(std::string::npos, notices.find("\tuser\tEnvironment\tEnvironment\n")) << notices;
}

TEST_F(KyctlRegistry, RefusalsLeaveTheHiveAlone) {
  ASSERT_EQ(0, Kyctl("set PATH C:\\\\A")) << err;
  ::chmod((dir / "machine.reg").c_str(), 0444);
  const std::string before = Slurp(dir / "machine.reg");
  EXPECT_EQ(1, Kyctl("set PATH C:\\\\B"));
  EXPECT_EQ("注册表项无法打开：" + kMachineKey + "（注册表文件不可写：" + (dir / "machine.reg").string() + "）\n", err);
  EXPECT_EQ(before, Slurp(dir / "machine.reg"));
  // Reading needs no write access.
  ASSERT_EQ(0, Kyctl("get PATH")) << err;
  EXPECT_EQ("C:\\A\n", out);

  // A missing, extra or unknown argument each gives exit 2 and the registry usage line.
  for (const char* args : {"", "get", "get PATH extra", "set PATH", "show PATH"}) {
    EXPECT_EQ(2, Kyctl(args)) << args;
    EXPECT_NE(std::string::npos, err.find("usage: kyctl registry")) << args;
  }
}

} // namespace
