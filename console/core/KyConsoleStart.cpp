#include "KyConsoleStart.h"

#include "KyCommandLine.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace ky {

namespace {

bool IsFile(const std::string& aFile) {
  std::error_code ec;
  return fs::is_regular_file(aFile, ec);
}

// Why aProgram cannot be started, or "" when it can be tried.
std::string ProgramProblem(const std::string& aProgram) {
  if (!IsFile(aProgram)) return Format("文件%s不存在！", aProgram.c_str());
  if (::access(aProgram.c_str(), X_OK) != 0)
    return Format("文件%s不能执行：%s", aProgram.c_str(), std::strerror(errno));
  return {};
}

} // namespace

std::string ConsoleApplicationTitle() {
  if (!gKySysConfig) return kDefaultProductName;
  TKySysConfig& config = *gKySysConfig;
  if (TrimView(config.GetRegProductName()).empty()) config.SetRegProductName(kDefaultProductName);
  return config.GetRegBankCnName() + config.GetRegProductName();
}

std::string ConsoleHelpFile() {
  const std::string dir = KyGetHelpPath();
  if (dir.empty()) return {};
  const std::string file = dir + (IsBankConsole() ? "BankConsole.chm" : "CorpConsole.chm");
  return IsFile(file) ? file : std::string();
}

std::string SetConsoleMapName() {
  const std::string bank = gKySysConfig ? gKySysConfig->GetRegBankEnName() : std::string();
  gAppMapName = bank + (IsBankConsole() ? ".Vela.BankConsole" : ".Vela.CorpConsole");
  return gAppMapName;
}

int CheckPendingUpgrade(bool& aPending, std::string& aErrMsg) {
  aPending = false;
  return ServiceCall(aErrMsg, "读取升级文件清单出错！错误原因：%s", [&] {
    const std::string manifest = gAppPath + "Downloads/KyVersion.xml";
    std::error_code ec;
    if (!fs::exists(manifest, ec)) return;
    TKyXMLDoc doc;
    doc.LoadFromFile(manifest);
    aPending = UpperAZ(doc.GetChildNodeText("", "DownloadFlag")) == "TRUE";
  });
}

bool IsMultiInstanceArg(const std::string& aArg1) { return UpperAZ(Trim(aArg1)) == "-M"; }

int SpawnDetached(const std::string& aProgram, const std::vector<std::string>& aArgs, std::string& aErrMsg) {
  return ServiceCall(aErrMsg, [&] {
    if (const std::string problem = ProgramProblem(aProgram); !problem.empty()) Raise(problem);
    std::vector<char*> argv;
    argv.reserve(aArgs.size() + 2);
    argv.push_back(const_cast<char*>(aProgram.c_str()));
    for (const std::string& arg : aArgs) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) Raise("启动程序出错！");
    struct AttrScope {
      posix_spawnattr_t& Attr;
      ~AttrScope() { posix_spawnattr_destroy(&Attr); }
    } scope{attr};
    // A session of its own: the program outlives this one and its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, aProgram.c_str(), nullptr, &attr, argv.data(), environ);
    if (rc != 0) Raise(Format("启动程序%s出错：%s", aProgram.c_str(), std::strerror(rc)));
    // Nobody waits for the program; this thread only collects its exit
    // status so that no zombie stays behind while the console runs on.
    try {
      std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::exception&) {
      // The program runs; without the thread it stays a zombie once it ends.
    }
  });
}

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
    if (!IsMultiInstanceArg(aArg1)) KyFreeAppMapFile();
    std::string error;
    if (SpawnDetached(aProgram, {aArg1}, error) != 0) Raise(error);
  });
}

} // namespace ky
