// release: publishes a directory as the upgrade server offers it (each file
// gzip-compressed, the manifest encrypted and compressed last), for the bank's
// release staff and the tests' servers.
#include "KyReleasePack.h"
#include "KyUpdateManifest.h"
#include "KyctlCommands.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kyctl {

namespace {


int ReleaseUsage() { return Usage("release"); }

// Shape first (yyyy-MM-dd with digits in every other place), so the stoi calls below cannot throw.
// Then year_month_day::ok() rejects days that do not exist, such as February 30, and checks leap
// years.
bool IsDay(const std::string& aDay) {
  if (aDay.size() != 10 || aDay[4] != '-' || aDay[7] != '-') return false;
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (aDay[i] < '0' || aDay[i] > '9') return false;
  using namespace std::chrono;
  return year_month_day{year{std::stoi(aDay.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(aDay.substr(5, 2)))},
                        day{static_cast<unsigned>(std::stoi(aDay.substr(8, 2)))}}
      .ok();
}

} // namespace

int RunRelease(const Args& aArgs) {
  std::vector<std::string> places;
  ky::TReleaseOptions options;
  bool versionGiven = false;
  // A value option that comes last has no value. It then falls to the "--" branch and gives usage,
  // e.g. a trailing "--note".
  for (std::size_t i = 0; i < aArgs.size(); ++i) {
    const std::string& arg = aArgs[i];
    const bool hasValue = i + 1 < aArgs.size();
    if (arg == "--version" && hasValue) {
      options.MainVersion = aArgs[++i];
      versionGiven = true;
    } else if (arg == "--date" && hasValue) {
      if (!IsDay(aArgs[i + 1])) {
        std::fprintf(stderr, "发布日期%s不是有效的日期（yyyy-MM-dd）！\n", aArgs[i + 1].c_str());
        return ReleaseUsage();
      }
      // Only a day is taken, so the time is fixed at midnight.
      options.ReleaseDate = aArgs[++i] + " 00:00:00";
    } else if (arg == "--note" && hasValue) {
      options.UpdateNote = aArgs[++i];
    } else if (arg == "--must-update") {
      options.MustUpdate = true;
    } else if (arg.starts_with("--")) {
      return ReleaseUsage();
    } else {
      places.push_back(arg);
    }
  }
  // Exactly two places and a --version are required. The manifest is then reported under the
  // second place.
  if (places.size() != 2 || !versionGiven) return ReleaseUsage();

  TFileInfoList list;
  std::string err;
  // On failure nothing is listed, only the error on standard error.
  if (ky::PackRelease(places[0], places[1], options, list, err) != 0) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  // One tab-separated line per file the release holds, check code last.
  for (const TFileInfo& info : list)
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", info.FilePath.c_str(), info.FileName.c_str(), info.FileVersion.c_str(),
                ky::FileSizeText(info.FileSize, false).c_str(), info.IsExecute ? "1" : "0", info.CheckCode.c_str());
  std::printf("版本配置文件: %s\n", (std::filesystem::path(places[1]) / "KyVersion.xml.gz").string().c_str());
  return 0;
}

} // namespace kyctl
