#include "KyConsoleSession.h"

#include "KyConsoleProgram.h"
#include "KyConsoleStart.h"
#include "KyError.h"
#include "KyExpiredLogs.h"
#include "KyLoginData.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyQtText.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KyText.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>

#include <filesystem>

namespace ky {

namespace {

std::function<void()>& RestartHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& TerminateHook() {
  static std::function<void()> hook;
  return hook;
}

constexpr char kTaskPluginFile[] = "KyTaskManage.so";

using TaskEntry = void (*)();

} // namespace

int CallTaskPlugin(TaskPluginAction aAction) {
  if (!gKySysParam || gKySysParam->GetTaskPluginEnabled() == 0) return 0;
  const std::string file = gAppPath + kTaskPluginFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return 0;
  // Loaded once: a QLibrary of the same file shares the mapping, and none of
  // them unloads it, so the plug-in keeps what it started between the calls.
  QLibrary package(Q(file));
  if (!package.load()) {
    KyMessageError("加载任务组件出错！", Format("组件名称: %s", file.c_str()));
    return -1;
  }
  const char* entryName = aAction == TaskPluginAction::Start ? "LanuchTask" : "StopTask";
  const auto entry = reinterpret_cast<TaskEntry>(package.resolve(entryName));
  if (!entry) {
    KyMessageError("取任务组件函数入口地址出错！", Format("函数名: %s", entryName));
    return -1;
  }
  try {
    entry();
  } catch (const std::exception& e) {
    KyMessageError("调用任务组件出错！", e.what());
    return -1;
  } catch (...) {
    KyMessageError("调用任务组件出错！", "未知错误");
    return -1;
  }
  return 0;
}

int SignOffSession(std::string& aErrMsg, std::string& aErrDetail) {
  if (UserSignOff(aErrMsg, aErrDetail) != 0) return -1;
  CallTaskPlugin(TaskPluginAction::Stop);
  return 0;
}

int ReleaseSecureChannel(bool aRemindToken, std::string& aErrMsg, std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, "释放安全通道出错！", [&] {
    if (!gKySysConfig || !gKySysConfig->GetSecuEnabled()) return 0;
    TKySecurity* security = KySecurity();
    if (aRemindToken && gKySysConfig->GetSecuCertType() == 1) {
      TTokenInfoList tokens;
      std::string message, detail;
      // A key that cannot be listed is no key to remind of.
      if (security->GetTokenInfo(tokens, message, detail) >= 0 && !tokens.empty())
        QMessageBox::warning(nullptr, QStringLiteral("安全提示"),
                             QStringLiteral("您的移动USBKey还插在电脑上，为安全起见请及时移除USBKey！"));
    }
    if (security->Finalize(aErrMsg, aErrDetail) < 0) return -1;
    KySecurityFree();
    return 0;
  });
}

void DeleteSessionLogs() {
  try {
    DeleteExpiredLogs();
  } catch (const std::exception&) {
    // The clean-up never stands in the way of leaving.
  }
}

void RestartApplication() {
  if (const auto& hook = RestartHook()) {
    hook();
    return;
  }
  ConsoleCommand command = CurrentConsoleCommand();
  if (command.Program.empty()) command.Program = S(QCoreApplication::applicationFilePath());
  std::string message, detail;
  if (RestartConsole(command.Program, command.Arg1, message, detail) != 0) KyMessageError(message, detail);
  TerminateApplication();
}

void TerminateApplication() {
  if (const auto& hook = TerminateHook()) {
    hook();
    return;
  }
  // exit, not quit: quit asks every window to close first, and the main
  // window would ask its closing question again. exit leaves every running
  // loop, a modal dialog's too.
  QCoreApplication::exit(0);
}

void SetRestartHook(std::function<void()> aHook) { RestartHook() = std::move(aHook); }

void SetTerminateHook(std::function<void()> aHook) { TerminateHook() = std::move(aHook); }

bool AnyModulePageOpen() {
  const ModuleHost* host = ModuleHost::Current();
  return host && host->PageCount() > 0;
}

} // namespace ky
