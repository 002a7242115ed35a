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

} // namespace ky
