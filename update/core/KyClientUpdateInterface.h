// One file of a release as the upgrade programs carry it: an entry
// "FileInfo" of the version manifest, in memory.
#pragma once

#include <string>
#include <vector>

struct TFileInfo {
  std::string FileName;    // a plain file name, no directory
  std::string FilePath;    // its directory below the program directory, "\"-separated, "\" the directory itself
  long double FileSize = 0; // KB
  std::string FileVersion;
  bool IsExecute = false;  // run after the copies instead of being copied into place
  bool IsCheck = false;    // its check code is verified after download and before installation
  std::string CheckCode;   // SHA-1 of its bytes, 40 upper-case hexadecimal digits
  std::string ReleaseDate;
};

// The entries in manifest order.
using TFileInfoList = std::vector<TFileInfo>;
