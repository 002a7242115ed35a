// Where the files of a release go. An entry's "FileName" and "FilePath" come
// from the upgrade server and are never trusted: a name is a plain name and
// each directory of the path a plain name (no "..", ".", drive, control
// character, "/" or ":" inside a segment), and every place built from them —
// the installed file, its download and its backup — must lie inside the
// installation once symbolic links are followed. The manifests, Downloads/
// and Backup/ are never targets.
//
// Places (the system's "\" turned into "/"):
//   installed  <root>/<path>/<name>
//   download   <root>/Downloads/<path>/<name>
//   backup     <root>/Backup/<path>/<name>
#pragma once

#include "KyClientUpdateInterface.h"

#include <string>

namespace ky {

// The message of a refused entry: "文件路径非法：" + FilePath + FileName as
// the manifest gives them.
std::string IllegalPathMessage(const TFileInfo& aInfo);

// Whether the entry's name and path are plain names as above (no file
// system access). aReason names the fault for the log.
bool IsPlainEntryPath(const TFileInfo& aInfo, std::string& aReason);

// The entry's directory as a relative "/"-separated path ("\Plugin\" ->
// "Plugin", "\" -> ""), for an entry IsPlainEntryPath accepts.
std::string EntryDirectory(const TFileInfo& aInfo);

class TUpdatePlaces {
public:
  // aRoot: the installation (gAppPath), with or without a trailing "/".
  explicit TUpdatePlaces(std::string aRoot);

  const std::string& Root() const { return FRoot; } // with a trailing "/"

  // The three places of an entry, each checked: a plain entry, the place
  // (its existing part resolved through symbolic links) inside the root,
  // the installed file not inside Downloads/ or Backup/ and not one of the
  // manifests (Config/KyVersion.xml, Config/KyVersion.xml.NotEncrypt,
  // Downloads/KyVersion.xml). False with IllegalPathMessage in aErrMsg.
  bool Installed(const TFileInfo& aInfo, std::string& aPath, std::string& aErrMsg) const;
  bool Download(const TFileInfo& aInfo, std::string& aPath, std::string& aErrMsg) const;
  bool Backup(const TFileInfo& aInfo, std::string& aPath, std::string& aErrMsg) const;

  // Checks every entry's three places; the first refused entry gives -1
  // with its message. 0 when all pass.
  int CheckList(const TFileInfoList& aList, std::string& aErrMsg) const;

private:
  std::string FRoot;
};

} // namespace ky
