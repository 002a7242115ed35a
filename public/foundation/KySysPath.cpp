/*
 * Resolves the program directory once into gAppPath and builds each local data directory below it,
 * creating it on first request. The remote paths and the serial number read gKySysConfig at call
 * time, so before it exists they give "/" alone and today's date.
 */
#include "KySysPath.h"

#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"


#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ky {

std::string ProgramDirectory() {
  std::string dir;
  // An empty KY_HOME counts as unset. When absolute() fails the text is used unchanged; otherwise
  // it is normalized, e.g. "/opt/ky/./" becomes "/opt/ky/" and gets no second slash below.
  if (const char* home = std::getenv("KY_HOME"); home && *home) {
    std::error_code ec;
    const fs::path p = fs::absolute(home, ec);
    dir = ec ? std::string(home) : p.lexically_normal().string();
  } else {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read the working directory is used; if that fails too, dir
    // stays empty and becomes "/" below.
    dir = ec ? fs::current_path(ec).string() : exe.parent_path().string();
  }
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

const std::string& AppPath() {
  if (gAppPath.empty()) gAppPath = ProgramDirectory();
  return gAppPath;
}

std::string EnsureAppSubDir(const char* aSubDir) {
  const std::string dir = AppPath() + aSubDir + "/";
  std::error_code ec;
  // Both filesystem calls report through ec instead of throwing; the second is_directory decides,
  // so a plain file with that name also gives "".
  if (fs::is_directory(dir, ec)) return dir;
  fs::create_directories(dir, ec);
  return fs::is_directory(dir, ec) ? dir : std::string();
}

} // namespace ky

std::string KyGetLibraryPath() { return ky::EnsureAppSubDir("Library"); }
std::string KyGetConfigPath() { return ky::EnsureAppSubDir("Config"); }
std::string KyGetDataPath() { return ky::EnsureAppSubDir("Data"); }
std::string KyGetHelpPath() { return ky::EnsureAppSubDir("Help"); }
std::string KyGetLogPath() { return ky::EnsureAppSubDir("Log"); }
std::string KyGetResPath() { return ky::EnsureAppSubDir("Resources"); }
std::string KyGetTempPath() { return ky::EnsureAppSubDir("Temp"); }
std::string KyGetTemplatePath() { return ky::EnsureAppSubDir("Template"); }
std::string KyGetSecurityPath() { return ky::EnsureAppSubDir("Security"); }
std::string KyGetReportPath() { return ky::EnsureAppSubDir("Report"); }
std::string KyGetPluginPath() { return ky::EnsureAppSubDir("Plugin"); }

std::string KyGetRemotePath() { return (gKySysConfig ? gKySysConfig->GetCorpCode() : std::string()) + "/"; }

std::string KyGetRemoteUpgradePath() {
  return (gKySysConfig ? gKySysConfig->GetUpgradePath() : std::string()) + "/";
}

std::string KyGetSerialNoByNow() {
  // One reading of the clock for both halves, so the date and the time agree
  // at midnight (before login the date is today's).
  const std::string now = ky::LocalTimeText("%Y%m%d%H%M%S%f");
  // The 17 characters are 8 date digits, 6 time digits and 3 millisecond digits; only the first 8
  // are replaced by the accounting date once gKySysConfig exists.
  const std::string date = gKySysConfig ? gKySysConfig->GetAccDateText() : now.substr(0, 8);
  return date + now.substr(8);
}
