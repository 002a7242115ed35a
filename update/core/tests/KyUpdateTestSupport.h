// Shared fixture of the update library's tests: a fresh program directory
// per test (KY_HOME, gAppPath, no machine key file) and small helpers for
// entries and files.
#pragma once

#include "KyClientUpdateInterface.h"
#include "KyConfigTestSupport.h"

#include <filesystem>
#include <string>

namespace kytest {

inline TFileInfo Entry(const std::string& aName, const std::string& aPath = "\\", const std::string& aVersion = "1.0") {
  TFileInfo info;
  info.FileName = aName;
  info.FilePath = aPath;
  info.FileVersion = aVersion;
  return info;
}

class UpdateDirTest : public ConfigDirTest {
protected:
  // aRelative below the program directory, created with its directories.
  std::string Put(const std::string& aRelative, const std::string& aBytes) {
    const fs::path p = dir / aRelative;
    fs::create_directories(p.parent_path());
    WriteFile(p, aBytes);
    return p.string();
  }
  std::string Path(const std::string& aRelative) const { return (dir / aRelative).string(); }
  std::string Root() const { return dir.string() + "/"; }
};

} // namespace kytest
