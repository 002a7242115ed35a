// The registry stand-in: the hive file's text, opening keys in the two hives,
// and writers that share a hive.
#include "KyRegistry.h"
#include "KyRegistryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ky::TKyRegistry;
using ky::TRegistryRoot;
using ky::test::Slurp;

// The machine hive's key name, shared with the registry code and escaped before being written by
// hand into a hive file.
const std::string kMachineKey = ky::kMachineEnvironmentKey;

// Replaces aFile's contents with aText byte for byte, for hive files the registry did not write.
void Spit(const fs::path& aFile, const std::string& aText) { std::ofstream(aFile, std::ios::binary) << aText; }

TEST(KyRegistryHive, AnyTextRoundTrips) {
  // Names and values probe the text form: an empty name, '=' and brackets in names, comment-like
  // text, edge spaces, line breaks, NUL bytes (an explicit length, since literals end at NUL),
  // Chinese text, a key without values and a key name with ']' and a newline.
  const ky::TRegistryHive hive{
      {kMachineKey,
       {{"PATH", "%SystemRoot%\\system32;C:\\A;.\\Library"},
        {"", "the default value"},
        {"a=b", "x=y;z"},
        {"[not a key]", "; not a comment"},
        {";name", "# neither"},
        {"#name", ""},
        {" spaced ", "  both ends  "},
        {"lines", "one\ntwo\r\nthree\tfour\\n"},
        {std::string("nul\0byte", 8), std::string("\0\x01\x7f", 3)},
        {"中文", "系统修复；路径"}}},
      {"Environment", {}},
      {"key]with]brackets\nand a newline", {{"v", "\\"}}},
  };
  const std::string text = ky::FormatRegistryHive(hive);
  // Formatting then parsing must give an equal hive; below, each backslash in PATH is expected
  // doubled and nothing else changed.
  EXPECT_EQ(hive, ky::ParseRegistryHive(text));
  // The system's paths stay readable in the file.
  EXPECT_NE(std::string::npos, text.find("PATH=%SystemRoot%\\\\system32;C:\\\\A;.\\\\Library\n")) << text;
}

TEST(KyRegistryHive, HandEditedFileReads) {
  // CRLF and LF endings, a whitespace-only line, ';' and '#' comments, one key in two letter cases
  // and a last line without newline; \x41\x4a is a hex escape, read back below.
  const ky::TRegistryHive hive = ky::ParseRegistryHive("; written by hand\r\n"
                                                      "\r\n"
                                                      "[Environment]\r\n"
                                                      "Path=C:\\\\A\r\n"
                                                      "   \r\n"
                                                      "# another comment\n"
                                                      "[ENVIRONMENT]\n"
                                                      "PATH=C:\\\\B\n"
                                                      "TEMP=\\x41\\x4a\n"
                                                      "[Empty]");
  ASSERT_EQ(2u, hive.size());
  // One key and one value whatever their letter case, spelt as first written;
  // the last value given wins.
  const auto& env = hive.at("environment");
  EXPECT_EQ("Environment", hive.find("ENVIRONMENT")->first);
  ASSERT_EQ(2u, env.size());
  // Path came before PATH, so the merged value keeps the first spelling while taking the later
  // value.
  EXPECT_EQ("Path", env.begin()->first);
  EXPECT_EQ("C:\\B", env.at("PATH"));
  EXPECT_EQ("AJ", env.at("temp"));
  EXPECT_TRUE(hive.at("EMPTY").empty());
}

// Each message names the text as given to ParseRegistryHive and the line counted from 1, blank
// lines included, as the third case shows.
TEST(KyRegistryHive, DamagedFileNamesItsLine) {
  struct Case {
    const char* Text;
    const char* Error;
  } const cases[] = {
      {"PATH=x\n", "hive 第1行：值不在任何注册表项下"},
      {"[k]\nPATH\n", "hive 第2行：缺少“=”"},
      {"[k]\n\nPATH=a\\qb\n", "hive 第3行：转义符错误"},
      {"[k]\nPATH=a\\x4\n", "hive 第2行：转义符错误"},
      {"[k]\nPATH=a\\\n", "hive 第2行：转义符错误"},
      {"[k\n", "hive 第1行：注册表项缺少“]”"},
      {"[\n", "hive 第1行：注册表项缺少“]”"},
  };
  for (const Case& c : cases) {
    try {
      ky::ParseRegistryHive(c.Text, "hive");
      ADD_FAILURE() << c.Text;
    } catch (const ky::TKyRegistryError& e) {
      EXPECT_EQ(std::string("注册表文件格式错误：") + c.Error, e.what()) << c.Text;
    }
  }
}

TEST(KyRegistryPlaces, HivesFollowTheEnvironment) {
  // A null from getenv becomes "", since a std::string cannot be built from a null pointer.
  const std::string saved[] = {std::getenv("KY_REGISTRY_DIR") ? std::getenv("KY_REGISTRY_DIR") : "",
                               std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "",
                               std::getenv("HOME") ? std::getenv("HOME") : ""};
  ::unsetenv("KY_REGISTRY_DIR");
  ::setenv("HOME", "/home/clerk", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  // With KY_REGISTRY_DIR unset, the user hive follows an absolute XDG_CONFIG_HOME and the machine
  // hive stays under /etc.
  EXPECT_EQ("/xdg/ky-registry/user.reg", ky::RegistryHiveFile(TRegistryRoot::CurrentUser));
  EXPECT_EQ("/etc/ky-registry/machine.reg", ky::RegistryHiveFile(TRegistryRoot::LocalMachine));
  ::setenv("XDG_CONFIG_HOME", "relative", 1); // not a base directory by the XDG rules
  // A relative XDG_CONFIG_HOME is passed over for $HOME/.config.
  EXPECT_EQ("/home/clerk/.config/ky-registry/user.reg", ky::RegistryHiveFile(TRegistryRoot::CurrentUser));
  ::setenv("KY_REGISTRY_DIR", "/tmp/reg", 1);
  EXPECT_EQ("/tmp/reg/user.reg", ky::RegistryHiveFile(TRegistryRoot::CurrentUser));
  EXPECT_EQ("/tmp/reg/machine.reg", ky::RegistryHiveFile(TRegistryRoot::LocalMachine));
  const char* names[] = {"KY_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
  // A variable unset or empty before the test ends up unset.
  for (int i = 0; i < 3; ++i)
    if (saved[i].empty()) ::unsetenv(names[i]);
    else ::setenv(names[i], saved[i].c_str(), 1);
}

using KyRegistryKeys = ky::test::RegistryDirTest;

TEST_F(KyRegistryKeys, OpenWriteAndReadBack) {
  TKyRegistry user(TRegistryRoot::CurrentUser);
  // A missing key is opened only when it may be created; then it exists on
  // disk at once.
  EXPECT_FALSE(user.OpenKey("Environment", false));
  EXPECT_EQ("注册表项不存在：Environment", user.LastError());
  ASSERT_TRUE(user.OpenKey("Environment", true)) << user.LastError();
  EXPECT_EQ((ky::TRegistryHive{{"Environment", {}}}), ky::ParseRegistryHive(Slurp(dir / "user.reg")));
  EXPECT_FALSE(user.ValueExists("PATH"));
  // A value never written reads as ""; ValueExists tells it from an empty one.
  EXPECT_EQ("", user.ReadString("PATH"));
  user.WriteString("Path", "C:\\A;中文");
  // Names match in any letter case, so this overwrites the value just written as Path.
  user.WriteString("PATH", "C:\\A;.\\Library");
  EXPECT_TRUE(user.ValueExists("path"));
  user.CloseKey();
  EXPECT_FALSE(user.ValueExists("PATH"));

  TKyRegistry reader(TRegistryRoot::CurrentUser);
  // A second object over the same hive finds the key in any case and reports its stored spelling.
  ASSERT_TRUE(reader.OpenKeyReadOnly("ENVIRONMENT"));
  EXPECT_EQ("Environment", reader.CurrentPath());
  EXPECT_EQ("C:\\A;.\\Library", reader.ReadString("PATH"));
  // A read-only key refuses writes by throwing, not by returning false.
  EXPECT_THROW(reader.WriteString("PATH", "x"), ky::TKyRegistryError);
  // On disk the value keeps its first spelling, with each backslash doubled.
  EXPECT_NE(std::string::npos, Slurp(dir / "user.reg").find("\nPath=C:\\\\A;.\\\\Library\n"));

  // The other hive is another file.
  TKyRegistry machine(TRegistryRoot::LocalMachine);
  EXPECT_FALSE(machine.OpenKeyReadOnly("Environment"));
  EXPECT_FALSE(fs::exists(dir / "machine.reg"));
  // No file is left beside the hives but their locks.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  // Writing leaves no temporary file; only the hive and its lock remain.
  EXPECT_EQ((std::set<std::string>{"user.reg", "user.reg.lock"}), names);
}

TEST_F(KyRegistryKeys, ReadOnlyHiveIsNotOpenedForWriting) {
  Spit(dir / "machine.reg", "[" + ky::EscapeRegistryText(kMachineKey, false) + "]\nPATH=C:\\\\A\n");
  ::chmod((dir / "machine.reg").c_str(), 0444);
  TKyRegistry machine(TRegistryRoot::LocalMachine);
  // A read-only file makes opening for writing fail at once, naming the file.
  EXPECT_FALSE(machine.OpenKey(kMachineKey, true));
  EXPECT_EQ("注册表文件不可写：" + (dir / "machine.reg").string(), machine.LastError());
  ASSERT_TRUE(machine.OpenKeyReadOnly(kMachineKey));
  EXPECT_EQ("C:\\A", machine.ReadString("PATH"));

  // A writable file keeps its mode bits when replaced.
  ::chmod((dir / "machine.reg").c_str(), 0640);
  ASSERT_TRUE(machine.OpenKey(kMachineKey, false)) << machine.LastError();
  machine.WriteString("PATH", "C:\\B");
  machine.CloseKey();
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir / "machine.reg").c_str(), &st));
  // Masking with 07777 keeps permission bits only.
  EXPECT_EQ(0640u, st.st_mode & 07777);

  // A directory without write permission: neither hive opens, nothing is
  // created.
  ::chmod(dir.c_str(), 0555);
  TKyRegistry user(TRegistryRoot::CurrentUser);
  EXPECT_FALSE(user.OpenKey("Environment", true));
  EXPECT_EQ("注册表目录不可写：" + dir.string(), user.LastError());
  // machine.reg is writable now, yet this open is refused too, because the directory is not.
  EXPECT_FALSE(machine.OpenKey(kMachineKey, true));
  EXPECT_FALSE(fs::exists(dir / "user.reg"));
}

TEST_F(KyRegistryKeys, DamagedHiveIsNeitherOpenedNorOverwritten) {
  const std::string damaged = "[Environment]\nPATH=C:\\\\A\nthis line is no value\n";
  Spit(dir / "user.reg", damaged);
  TKyRegistry user(TRegistryRoot::CurrentUser);
  try {
    // A damaged hive makes OpenKey throw rather than return false, naming the file and the failing
    // line.
    user.OpenKey("Environment", true);
    ADD_FAILURE() << "a damaged hive opened";
  } catch (const ky::TKyRegistryError& e) {
    EXPECT_EQ("注册表文件格式错误：" + (dir / "user.reg").string() + " 第3行：缺少“=”", e.what());
  }
  EXPECT_FALSE(user.HasOpenKey());
  EXPECT_EQ(damaged, Slurp(dir / "user.reg"));
  // The lock was let go: the file mended, the next writer gets in.
  Spit(dir / "user.reg", "[Environment]\nPATH=C:\\\\A\n");
  // This open would fail if the throwing open had kept the hive lock.
  ASSERT_TRUE(user.OpenKey("Environment", false));
  EXPECT_EQ("C:\\A", user.ReadString("PATH"));
}

TEST_F(KyRegistryKeys, WritersSharingAHiveLoseNoUpdate) {
  // Each writer reads PATH, appends an entry of its own and writes it back,
  // as the repair tool does; the hive lock makes each of those one step.
  constexpr int kRounds = 40;
  // Each round opens the key afresh, reads PATH and writes it back longer; the object ends with
  // the round.
  auto writer = [](const std::string& aTag) {
    for (int i = 0; i < kRounds; ++i) {
      TKyRegistry reg(TRegistryRoot::LocalMachine);
      // A writer that cannot open gives up, and its missing entries then fail the checks below.
      if (!reg.OpenKey(kMachineKey, true)) return;
      const std::string value = reg.ReadString("PATH");
      reg.WriteString("PATH", value + ";" + aTag + std::to_string(i));
    }
  };
  std::thread a(writer, "A"), b(writer, "B");
  a.join();
  b.join();
  TKyRegistry reg(TRegistryRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kMachineKey));
  // Every entry was written as ';' plus tag and number; the ';' added here closes the last, so
  // each search has ';' on both sides and A1 cannot match inside A10.
  const std::string path = reg.ReadString("PATH") + ";";
  for (const char* tag : {"A", "B"})
    for (int i = 0; i < kRounds; ++i)
      EXPECT_NE(std::string::npos, path.find(";" + std::string(tag) + std::to_string(i) + ";")) << tag << i;
}

TEST_F(KyRegistryKeys, SettingChangeIsRecorded) {
  ASSERT_TRUE(ky::RegistryNotifySettingChange(TRegistryRoot::LocalMachine, kMachineKey, "Environment"));
  ASSERT_TRUE(ky::RegistryNotifySettingChange(TRegistryRoot::CurrentUser, "Environment", "Environment"));
  const std::string log = Slurp(dir / "notices.log");
  // "yyyy-MM-dd HH:mm:ss<TAB>hive<TAB>key<TAB>area", one line each.
  const std::size_t first = log.find('\n');
  ASSERT_NE(std::string::npos, first);
  // The timestamp is the first 19 characters, so the first line's remainder starts at index 19
  // with a tab; the key is escaped as in the hive.
  EXPECT_EQ("\tmachine\t" + ky::EscapeRegistryText(kMachineKey, false) + "\tEnvironment", log.substr(19, first - 19));
  // The second line starts at first + 1 and its 19-character timestamp ends at first + 20; reading
  // to the end also checks the final newline.
  EXPECT_EQ("\tuser\tEnvironment\tEnvironment\n", log.substr(first + 20));
}

} // namespace
