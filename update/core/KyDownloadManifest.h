// The download manifest Downloads/KyVersion.xml: plain XML that lists the
// files of a release already downloaded and verified, with
// "DownloadFlag" "True" once all of them are. The wizard writes it while it
// downloads; the console's start-up and the updater read it; the wizard or
// the updater deletes it once the local manifest has been rewritten.
//
// Unlike the old form, each entry keeps "IsCheck" and "CheckCode", so the
// updater verifies what it installs as the wizard does. Every save replaces
// the file whole.
#pragma once

#include "KyClientUpdateInterface.h"

#include <memory>
#include <string>

class TKyXMLDoc;

namespace ky {

// The download manifest of the installation aRoot: <aRoot>/Downloads/KyVersion.xml.
std::string DownloadManifestFile(const std::string& aRoot);

class TDownloadManifest {
public:
  // aFile: <root>/Downloads/KyVersion.xml.
  explicit TDownloadManifest(std::string aFile);
  ~TDownloadManifest();

  // Loads the file; a missing one gives an empty document (root
  // "KyVersion"). When aMainVersion is not empty and the file belongs to
  // another "MainVersion", the recorded entries are dropped (a new
  // release starts afresh) and the file saved. 0, or -1 with the reason (an
  // unreadable or malformed file; the document is then empty).
  int Load(const std::string& aMainVersion, std::string& aErrMsg);

  // The release's head as recorded.
  std::string MainVersion() const;
  std::string ReleaseDate() const;
  // "DownloadFlag", upper-cased and trimmed, is "TRUE".
  bool DownloadComplete() const;

  // The recorded entry of aInfo's name and path (trimmed, letter case
  // ignored); false when there is none.
  bool Find(const TFileInfo& aInfo, TFileInfo& aRecorded) const;
  // Deletes that entry and saves. 0, or -1 with the reason.
  int Forget(const TFileInfo& aInfo, std::string& aErrMsg);
  // Sets "MainVersion" and "ReleaseDate" (created when missing), appends an
  // entry for aInfo ("FileName", "FilePath", "FileSize" in shortest form,
  // "FileVersion", "IsExecute", "IsCheck", "CheckCode", "ReleaseDate") and
  // saves. 0, or -1 with the reason.
  int Record(const std::string& aMainVersion, const std::string& aReleaseDate, const TFileInfo& aInfo,
             std::string& aErrMsg);
  // Sets "DownloadFlag" to "True" or "False" and saves.
  int SetDownloadFlag(bool aComplete, std::string& aErrMsg);
  // Marks an "IsExecute" entry as run ("Executed" "1") and saves, so a run
  // interrupted and repeated never starts a script twice.
  int MarkExecuted(const TFileInfo& aInfo, std::string& aErrMsg);
  bool Executed(const TFileInfo& aInfo) const;

  // Every recorded entry in order (the updater's pending list).
  TFileInfoList Entries() const;

  // Deletes the file. 0, or -1 with the reason (a missing file is no error).
  int Remove(std::string& aErrMsg);

private:
  int Save(std::string& aErrMsg);
  std::string FFile;
  std::unique_ptr<TKyXMLDoc> FDoc;
};

} // namespace ky
