// What the upgrade programs do to files: verifying a download, backing up
// and replacing installed files, restoring them, and running a release's
// programs and scripts.
//
// A file is replaced by writing the new bytes beside it and renaming them
// over it, never by writing into it: a library a running program has mapped
// (libKyPublic.so under the wizard) keeps its old pages, and a process killed
// at any moment leaves either the old file or the new one. The new file
// keeps the permission bits of the one it replaces (a new file takes those
// of its download, with the owner's write bit).
//
// "Read-only" is a file without its owner's write bit.
#pragma once

#include "KyClientUpdateInterface.h"

#include <memory>
#include <string>
#include <unordered_set>

class TKyXMLDoc;

namespace ky {

bool IsReadOnlyFile(const std::string& aFile);
// Gives the owner the write bit. 0 (also for a missing file), or -1 with the
// reason.
int ClearReadOnly(const std::string& aFile, std::string& aErrMsg);

// The check code of aFile (KyHashFile): 0 with aCode, or -1 with the reason.
int FileCheckCode(const std::string& aFile, std::string& aCode, std::string& aErrMsg);

// Whether an entry must be verified before it is installed or run: "IsCheck",
// and every "IsExecute" entry (a program from the server is never run
// unchecked). An entry that must be verified but has no "CheckCode" fails.
bool MustVerify(const TFileInfo& aInfo);

// Verifies aFile against aInfo's "CheckCode" (exact, letter case counts).
// 0; -1 with aComputed empty and the reason in aErrMsg when the code could not
// be made; -2 with aComputed set when the codes differ.
int VerifyCheckCode(const TFileInfo& aInfo, const std::string& aFile, std::string& aComputed, std::string& aErrMsg);
// The log text of a failed VerifyCheckCode (its aRc, aComputed and aErrMsg).
std::string CheckCodeMessage(const TFileInfo& aInfo, int aRc, const std::string& aComputed, const std::string& aErrMsg);

// Copies aSource over aTarget by a temporary file beside aTarget and a
// rename (see above); the target's directory must exist. 0, or -1 with the
// reason (the temporary file is removed).
int ReplaceFile(const std::string& aSource, const std::string& aTarget, std::string& aErrMsg);

// Makes the files renamed into place by ReplaceFile durable (one sync of
// the file system that holds aDirectory), before the manifest that records
// them is written.
void SyncInstallation(const std::string& aDirectory);

// The backups of one release: <root>/Backup/ holds the old bytes of each
// file the release replaces, and the journal <root>/Backup/KyBackup.xml
// names the release ("MainVersion") and the entries backed up for it. A run
// repeated after an interruption never backs up again a file already in the
// journal (the installed file may already be the new one), and a restore
// uses only the backups the journal lists for this release.
class TBackupJournal {
public:
  explicit TBackupJournal(std::string aRoot);
  ~TBackupJournal();

  // Loads the journal for aMainVersion; one of another release (or none)
  // starts an empty journal for this one. 0, or -1 with the reason.
  int Open(const std::string& aMainVersion, std::string& aErrMsg);
  // Whether aInfo's backup for this release is recorded.
  bool Has(const TFileInfo& aInfo) const;
  // Records aInfo's backup (after its copy is complete) and saves. 0, or -1.
  int Add(const TFileInfo& aInfo, std::string& aErrMsg);

private:
  std::string FRoot;
  std::string FVersion;
  std::unique_ptr<TKyXMLDoc> FDoc;
  std::unordered_set<std::string> FKeys; // the entries backed up, by EntryKey
};

// Whether aName ends ".BAT" (letter case ignored): a shell script of a
// release, which is published as "IsExecute" and run by /bin/sh.
bool IsScriptName(const std::string& aName);

// Runs an "IsExecute" download aFile and waits for it to end (at most
// aTimeoutMs; a run still going then is left to itself and reported): a
// name ending ".BAT" (letter case ignored) is a shell script given to
// /bin/sh, anything else a program started directly (the owner's execute
// bit is set first); arguments as a list, never through a shell line; the
// working directory aWorkDir; standard input from /dev/null. 0 when it
// ended within the time with status 0, or -1 with the reason (not started,
// an exit status other than 0 as "... 退出码 N", killed by a signal, or still
// running at the time limit). A negative aTimeoutMs waits without limit.
int RunReleaseFile(const std::string& aFile, const std::string& aWorkDir, int aTimeoutMs, std::string& aErrMsg);

// A test hook: when the environment variable KY_TEST_UPDATE_KILL names
// aPoint ("file:K" after the K-th installed file, "rewrite" between the local
// manifest's rewrite and the deletion of the download manifest), the process
// kills itself with SIGKILL there. aCount is the number of files installed so
// far (ignored for "rewrite"). No effect without the variable.
void UpdateTestKillPoint(const char* aPoint, int aCount);

} // namespace ky
