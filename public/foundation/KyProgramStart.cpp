#include "KyProgramStart.h"

#include "KyError.h"
#include "KyFileIO.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

extern char** environ;

namespace ky {

std::string ProgramProblem(const std::string& aProgram) {
  if (!FileExists(aProgram)) return Format("文件%s不存在！", aProgram.c_str());
  if (::access(aProgram.c_str(), X_OK) != 0)
    return Format("文件%s不能执行：%s", aProgram.c_str(), std::strerror(errno));
  return {};
}

std::string ApplicationTitle() {
  if (!gKySysConfig) return kDefaultProductName;
  TKySysConfig& config = *gKySysConfig;
  if (TrimView(config.GetRegProductName()).empty()) config.SetRegProductName(kDefaultProductName);
  return config.GetRegBankCnName() + config.GetRegProductName();
}

namespace {

std::string BankInstanceName(const char* aProgram) {
  return (gKySysConfig ? gKySysConfig->GetRegBankEnName() : std::string()) + "." + aProgram;
}

} // namespace

std::string UpgradeWizardInstanceName() { return BankInstanceName("KyClientUpdate"); }

std::string UpdaterInstanceName() { return BankInstanceName("KyAutoUpdate"); }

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

} // namespace ky
