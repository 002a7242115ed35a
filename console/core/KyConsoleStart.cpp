/*
 * Implements the console's start-up helpers: the help file, the single-instance name, the
 * pending-upgrade test, and detached starts of the updater and of the console itself. Each start
 * runs inside ServiceCall, so a raised reason comes back as -1 with a message and a detail.
 */
#include "KyConsoleStart.h"

#include "KyCommandLine.h"
#include "KyProgramStart.h"
#include "KyError.h"
#include "KyFileIO.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace ky {

std::string ConsoleHelpFile() {
  const std::string dir = KyGetHelpPath();
  // An empty help path gives "" without probing for a file.
  if (dir.empty()) return {};
  const std::string file = dir + (IsBankConsole() ? "BankConsole.chm" : "CorpConsole.chm");
  return FileExists(file) ? file : std::string();
}

std::string SetConsoleMapName() {
  // Without a configuration the name is only the suffix.
  const std::string bank = gKySysConfig ? gKySysConfig->GetRegBankEnName() : std::string();
  gAppMapName = bank + (IsBankConsole() ? ".Vela.BankConsole" : ".Vela.CorpConsole");
  return gAppMapName;
}

int CheckPendingUpgrade(bool& aPending, std::string& aErrMsg) {
  aPending = false;
  return ServiceCall(aErrMsg, "读取升级文件清单出错！错误原因：%s", [&] {
    const std::string manifest = gAppPath + "Downloads/KyVersion.xml";
    std::error_code ec;
    // No manifest means no pending upgrade: the call returns 0 with aPending false.
    if (!fs::exists(manifest, ec)) return;
    TKyXMLDoc doc;
    doc.LoadFromFile(manifest);
    aPending = UpperAZ(doc.GetChildNodeText("", "DownloadFlag")) == "TRUE";
  });
}

bool IsMultiInstanceArg(const std::string& aArg1) { return UpperAZ(Trim(aArg1)) == "-M"; }

int StartAutoUpdate(const std::string& aProgram, const std::string& aArg1, const std::string& aArg2,
                    std::string& aErrMsg, std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "启动自动更新程序出错！", [&] {
    std::string error;
    if (SpawnDetached(gAppPath + "KyAutoUpdate", {JoinConsoleCommand(aProgram, aArg1, aArg2), gAppMapName}, error) != 0)
      Raise(error);
  });
}

int RestartConsole(const std::string& aProgram, const std::string& aArg1, std::string& aErrMsg,
                   std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "重新启动系统出错！", [&] {
    if (const std::string problem = ProgramProblem(aProgram); !problem.empty()) Raise(problem);
    // Released before the spawn so the new instance can take the guard; with "-M" the current
    // guard is kept.
    if (!IsMultiInstanceArg(aArg1)) KyFreeAppMapFile();
    std::string error;
    if (SpawnDetached(aProgram, {aArg1}, error) != 0) Raise(error);
  });
}

} // namespace ky
