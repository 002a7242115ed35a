// The repair tool's PATH editing, on the value's text.
#include "KyRestorePath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ky::TRestoreMode;

constexpr const char* kAll = ".\\Library;.\\Security\\BiSafe;.\\Security\\Koal";
const std::string kAdded = std::string(";") + kAll;

struct Case {
  TRestoreMode Mode;
  std::string Value;
  const char* SystemRoot;
  std::string Expected;
};

TEST(KyRestorePath, EditsWholeEntries) {
  const Case cases[] = {
      // Adding: each missing directory becomes the last entry.
      {TRestoreMode::Add, "C:\\A", nullptr, "C:\\A" + kAdded},
      {TRestoreMode::Add, "", nullptr, kAll},
      {TRestoreMode::Add, " \t", nullptr, kAll},
      {TRestoreMode::Add, "C:\\A;", nullptr, "C:\\A" + kAdded},
      {TRestoreMode::Add, "  C:\\A; ", nullptr, "C:\\A" + kAdded},
      {TRestoreMode::Add, std::string("C:\\A") + kAdded, nullptr, std::string("C:\\A") + kAdded},
      {TRestoreMode::Add, ".\\Security\\Koal;C:\\A", nullptr,
       ".\\Security\\Koal;C:\\A;.\\Library;.\\Security\\BiSafe"},
      // Only a whole entry counts as present, and only in the same letter case.
      {TRestoreMode::Add, "D:\\x\\.\\LibraryOld;.\\Library2", nullptr, "D:\\x\\.\\LibraryOld;.\\Library2" + kAdded},
      {TRestoreMode::Add, ".\\library", nullptr, ".\\library" + kAdded},
      // Removing: entries equal to a directory in any letter case go, the
      // separators collapse, one trailing ";" goes.
      {TRestoreMode::Remove, "C:\\A;.\\Library;C:\\B", nullptr, "C:\\A;C:\\B"},
      {TRestoreMode::Remove, "C:\\A;.\\library;.\\SECURITY\\bisafe;.\\Security\\Koal", nullptr, "C:\\A"},
      {TRestoreMode::Remove, kAll, nullptr, ""},
      {TRestoreMode::Remove, "D:\\x\\.\\LibraryOld;.\\Library2;.\\Library;C:\\.\\Library", nullptr,
       "D:\\x\\.\\LibraryOld;.\\Library2;C:\\.\\Library"},
      {TRestoreMode::Remove, "C:\\A;;C:\\B;;;", nullptr, "C:\\A;C:\\B"},
      {TRestoreMode::Remove, ".\\Library;C:\\A", nullptr, ";C:\\A"},
      {TRestoreMode::Remove, "C:\\A", nullptr, "C:\\A"},
      // The SystemRoot reference is expanded in both modes, any letter case;
      // with no SystemRoot it stays as written.
      {TRestoreMode::Add, "%SystemRoot%\\system32;%SYSTEMROOT%", "C:\\Windows",
       "C:\\Windows\\system32;C:\\Windows" + kAdded},
      {TRestoreMode::Remove, "%systemroot%\\system32;.\\Library", "C:\\Windows", "C:\\Windows\\system32"},
      {TRestoreMode::Add, "%SystemRoot%\\system32", nullptr, "%SystemRoot%\\system32" + kAdded},
      {TRestoreMode::Add, "%SystemRoot%\\system32", "", "%SystemRoot%\\system32" + kAdded},
      {TRestoreMode::Add, "%SystemRoot%SystemRoot%", "%SystemRoot%", "%SystemRoot%SystemRoot%" + kAdded},
      // An invalid mode changes nothing.
      {TRestoreMode::Invalid, "%SystemRoot%;.\\Library;;", "C:\\Windows", "%SystemRoot%;.\\Library;;"},
  };
  for (const Case& c : cases) {
    const std::string result = ky::RestorePathValue(c.Value, c.Mode, c.SystemRoot);
    EXPECT_EQ(c.Expected, result) << "mode " << static_cast<int>(c.Mode) << " value [" << c.Value << "]";
    if (c.Mode != TRestoreMode::Add) continue;
    // A second run adds nothing, and removing takes back what was added.
    EXPECT_EQ(result, ky::AddRestoreDirectories(result)) << c.Value;
    EXPECT_EQ(std::string::npos, ky::RemoveRestoreDirectories(result).find("Security")) << c.Value;
  }
}

TEST(KyRestorePath, Arguments) {
  const std::pair<const char*, TRestoreMode> modes[] = {
      {"", TRestoreMode::Add},          {"-I", TRestoreMode::Add},       {" -i\t", TRestoreMode::Add},
      {"-U", TRestoreMode::Remove},     {"-u ", TRestoreMode::Remove},   {"-M", TRestoreMode::Invalid},
      {"I", TRestoreMode::Invalid},     {"-IU", TRestoreMode::Invalid},  {"--I", TRestoreMode::Invalid},
  };
  for (const auto& [argument, mode] : modes) EXPECT_EQ(mode, ky::RestoreModeOf(argument)) << argument;
  EXPECT_TRUE(ky::RestoreIsSilent("-M"));
  EXPECT_TRUE(ky::RestoreIsSilent("-m"));
  EXPECT_FALSE(ky::RestoreIsSilent(""));
  EXPECT_FALSE(ky::RestoreIsSilent("-U"));
}

} // namespace
