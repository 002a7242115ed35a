// The release process: turns a directory of files into what the upgrade
// server offers — each file gzip-compressed under its own name plus ".gz",
// and the version manifest, encrypted then gzip-compressed, as
// KyVersion.xml.gz. The system itself only downloads; KyBankSim and kyctl
// use this to publish releases.
#pragma once

#include "KyClientUpdateInterface.h"

#include <string>

namespace ky {

struct TReleaseOptions {
  std::string MainVersion;   // required
  std::string ReleaseDate;   // "yyyy-MM-dd HH:mm:ss"; now when empty
  std::string FileVersion;   // every file's "FileVersion"; MainVersion when empty
  bool MustUpdate = false;
  std::string UpdateNote;
};

// Packs every regular file below aSourceDir (symbolic links and other kinds
// of file are refused; names must be plain names) into aOutDir: for
// "Plugin/a.so" the file aOutDir/Plugin/a.so.gz and an entry "FileName"
// "a.so", "FilePath" "\Plugin\", "FileSize" in KB, "FileVersion",
// "IsCheck" "1", "CheckCode", "ReleaseDate", and "IsExecute" "1" for a
// name ending ".BAT" (letter case ignored). aOutDir/KyVersion.xml.gz
// appears last, once every file is in place. aList receives the entries in
// manifest order. 0, or -1 with "发布版本出错！错误原因：%s".
int PackRelease(const std::string& aSourceDir, const std::string& aOutDir, const TReleaseOptions& aOptions,
                TFileInfoList& aList, std::string& aErrMsg);

} // namespace ky
