// The steps both upgrade programs take on a release's files (the wizard
// KyClientUpdate and the updater KyAutoUpdate). Each step reports every file
// through a callback, so each program keeps its own log lines and notices.
#pragma once

#include "KyClientUpdateInterface.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ky {

class TDownloadManifest;
class TUpdatePlaces;

// Why a release cannot be installed as it stands (CheckReleaseFiles).
enum class TReleaseFault {
  None,
  Places,      // a place is not plain or not inside the installation (ErrMsg)
  NoCheckCode, // an "IsExecute" entry without a "CheckCode" (Entry)
  Missing,     // an entry's download is not a regular file (Entry, Download)
  CheckCode,   // a download failed its check code (Entry, Download, Rc, Computed, ErrMsg as VerifyCheckCode)
};

struct TReleaseCheck {
  TReleaseFault Fault = TReleaseFault::None;
  TFileInfo Entry;
  std::string Download;
  int Rc = 0;
  std::string Computed;
  std::string ErrMsg;
};

// Checks a release before anything of it is installed: every place plain and
// inside the installation, no "IsExecute" entry without a check code and,
// with aDownloads, every download a regular file that, when it must be
// verified (MustVerify), is of its check code. aSkipDownload leaves an
// entry's download unchecked, given its installed place; aChecked hears of
// each download checked. True, or false with the first fault in aFault.
bool CheckReleaseFiles(const TUpdatePlaces& aPlaces, const std::vector<TFileInfo>& aList, bool aDownloads,
                       const std::function<bool(const TFileInfo& aInfo, const std::string& aInstalled)>& aSkipDownload,
                       const std::function<void(const TFileInfo& aInfo)>& aChecked, TReleaseCheck& aFault);

// What happened to one entry while its backup was put back.
enum class TRestoreEvent {
  Start,          // the entry is about to be restored (its backup may be missing)
  ReadOnlyFailed, // the installed file's write bit could not be set (aErrMsg)
  Restored,       // the backup is in place again
  RestoreFailed,  // the backup could not replace the installed file (aErrMsg)
};

// Puts back every backup of release aMainVersion under aRoot that its journal
// (TBackupJournal) lists, for the ordinary entries of aList ("IsExecute"
// entries are never backed up). aSkip leaves an entry out, given its
// installed place (empty when it has none); aOnFile hears of each entry by
// its row in aList. The installation is synced at the end. 0, or -1 with the
// reason when the journal could not be opened: no backup is then known to be
// this release's and none is used.
int RestoreBackups(const std::string& aRoot, const std::string& aMainVersion, const std::vector<TFileInfo>& aList,
                   const std::function<bool(const TFileInfo& aInfo, const std::string& aInstalled)>& aSkip,
                   const std::function<void(std::size_t aRow, const TFileInfo& aInfo, TRestoreEvent aEvent,
                                            const std::string& aErrMsg)>& aOnFile,
                   std::string& aErrMsg);

// The step at which installing one file failed (InstallReleaseFile).
enum class TInstallStep {
  Place,     // the entry has no place (ErrMsg)
  Missing,   // its download is not a regular file
  Directory, // the installed file's directory could not be made (Directory)
  ReadOnly,  // the installed file's write bit could not be set (ErrMsg)
  CheckCode, // the download failed its check code (Rc, Computed, ErrMsg as VerifyCheckCode)
  Replace,   // the download could not replace the installed file (ErrMsg)
};

struct TInstallFault {
  TInstallStep Step = TInstallStep::Place;
  std::string Download;
  std::string Installed;
  std::string Directory;
  int Rc = 0;
  std::string Computed;
  std::string ErrMsg;
};

// Puts one ordinary entry's download in place: present, its directory made,
// the installed file writable, verified when it must be (MustVerify), then
// ReplaceFile. True, or false with the failed step in aFault.
bool InstallReleaseFile(const TUpdatePlaces& aPlaces, const TFileInfo& aInfo, TInstallFault& aFault);

// What happened to one program or script while the release's were run.
enum class TRunEvent {
  Place,     // its download has no place (ErrMsg)
  CheckCode, // its download failed its check code (Rc, Computed, ErrMsg as VerifyCheckCode)
  Mark,      // it could not be marked as run in the download manifest (ErrMsg)
  Starting,  // it is about to start
  Ran,       // it ended within the time with status 0
  RunFailed, // RunReleaseFile failed (ErrMsg)
};

struct TRunReport {
  TRunEvent Event = TRunEvent::Starting;
  std::string Download;
  int Rc = 0;
  std::string Computed;
  std::string ErrMsg;
};

// Runs the "IsExecute" entries of aList from their downloads (RunReleaseFile
// with aTimeoutMs, in the download's directory), each once per release: one
// aManifest records as run is left out, and each is verified again and
// marked as run just before it starts. aOnFile hears of each entry. A fault
// before a start (Place, CheckCode, Mark) ends the run with false when
// aStopOnError, and otherwise leaves that entry out; true otherwise.
bool RunReleaseExecutables(TDownloadManifest& aManifest, const TUpdatePlaces& aPlaces,
                           const std::vector<TFileInfo>& aList, int aTimeoutMs, bool aStopOnError,
                           const std::function<void(const TFileInfo& aInfo, const TRunReport& aReport)>& aOnFile);

// Starts the console again from its command line aCommand (the programs'
// first argument: the program and up to two arguments, SplitConsoleCommand),
// detached. 0; -2 with the reason when aCommand is not a valid command line;
// -1 with the reason when it could not be started.
int StartConsoleCommand(const std::string& aCommand, std::string& aErrMsg);

} // namespace ky
