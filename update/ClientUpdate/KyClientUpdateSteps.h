// The upgrade wizard's work without its window: the process-wide state of a
// run, the network check, the release's file list, the four steps
// (download, backup, install, version information), the restore of the
// backups and the hand-over at the end. The window follows the steps through
// IClientUpdateView; every step message goes to the update log.
//
// Safety of an installation: a release whose places are not plain names
// inside the installation, or whose programs carry no check code, is refused
// before anything is fetched; before the first file is replaced every entry's
// download must be present and verified, so a tampered or missing file
// leaves the installation untouched; files are replaced beside-and-rename;
// a re-run never backs up again a file already replaced for this release;
// programs of the release run once, verified again just before they start.
#pragma once

#include "KyClientUpdateInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ky {

// The run's outcome.
enum TUpdateResult { urAlreadyLast = 0, urFailed = 1, urUpdated = 2 };

// The pictures of a file-list row.
enum TFileState { fsDone = 0, fsError = 1, fsWorking = 2, fsWaiting = 3 };

// What the steps show while they run. Every call may be ignored.
class IClientUpdateView {
public:
  virtual ~IClientUpdateView() = default;
  virtual void SetCurrState(int /*aStep*/) {}
  virtual void FileState(int /*aRow*/, TFileState /*aState*/) {}
  virtual void Status(const std::string& /*aText*/) {}
  virtual void Progress(std::int64_t /*aDone*/, std::int64_t /*aTotal*/) {}
  // An error logged during the run (the error memo).
  virtual void Error(const std::string& /*aText*/) {}
  // Lets the window process its pending messages.
  virtual void Pump() {}
};

// The wizard's state for one process.
struct TClientUpdateState {
  // Command line.
  std::string ConsoleCommand; // argument 1: the console's command line (JoinConsoleCommand form)
  std::string ConsoleMapName; // argument 2: the console's single-instance name
  bool Hidden = false;        // argument 3 "-H"

  int Result = urAlreadyLast;
  bool Stop = false;             // a confirmed cancel, or the console found running
  bool DownloadComplete = false; // every needed file downloaded and verified
  bool HandedOver = false;       // the finish has started its programs
  std::string LocalVersion, LocalReleaseDate;
  std::string ServerVersion, ServerReleaseDate;
  TFileInfoList UpdateList;
  std::vector<std::string> Errors; // every error logged in this run
};

extern TClientUpdateState gClientUpdate;

// The window that follows the steps (nullptr: none).
void SetClientUpdateView(IClientUpdateView* aView);

// The argument list as the console passes it (argv[1..]).
void SetClientUpdateArgs(const std::vector<std::string>& aArgs);

// A step message to the update log.
void UpdateStep(const std::string& aMessage);
// An error: logged, the result set to failed, kept for the error memo.
void UpdateError(const std::string& aMessage);


// The network check of the upgrade servers. True when "NetworkCheckFlag" is
// set, no server is usable, or one handed out its manifest (it stays the
// current upgrade server). Otherwise false with the report in aReport.
bool CheckUpgradeNetwork(std::string& aReport);
inline constexpr char kNetworkCheckFailed[] = "检测网络通讯环境失败，请检查网络连接是否正常！";

// Next on the ready page: the two manifests and the release's file list.
// 0 with gClientUpdate.UpdateList filled; 1 with a message for the complete
// page (already up to date with the result 0, or an error already logged).
int PrepareUpdateList(std::string& aMessage);

// The four steps; each true when it succeeded.
bool StepDownload();
bool StepBackup();
bool StepInstall();
bool StepVersion();
// Puts back every file this release backed up (except the updater).
void RestoreBackups();

// The end of the wizard: the console started again unless the run failed;
// a failed run after a complete download (the flag still "True") handed to
// KyAutoUpdate. Once per process.
void FinishClientUpdate();


} // namespace ky
