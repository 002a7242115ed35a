// The end of a user's session on this console and the task plug-in.
//
// Four commands end a session: re-login, switching user and closing the
// system from the lock dialog, the forced sign-off after a long inactivity,
// and closing the main window. Each is a sequence of the steps below, with
// its own rule on what a failed step stops; the callers hold those rules.
//
// Restarting and ending the program go through hooks, so that tests can run
// a whole sequence inside one test program and see what it asked for.
#pragma once

#include <functional>
#include <string>

namespace ky {

// The task plug-in "KyTaskManage.so" of the program directory, called only
// when system parameter 255 is not 0 and the file exists. It is loaded once
// and never unloaded. Failures are shown ("加载任务组件出错！" with "组件名称:
// %s", "取任务组件函数入口地址出错！" with "函数名: %s", "调用任务组件出错！").
enum class TaskPluginAction { Start = 0, Stop = 2 };
// 0 when the call was made or skipped, -1 after a failure was shown.
int CallTaskPlugin(TaskPluginAction aAction);

// Sends the sign-off "190002"; on success "用户签退成功" is logged and the
// task plug-in is stopped. 0, or -1 with the two texts of the failure
// (nothing shown).
int SignOffSession(std::string& aErrMsg, std::string& aErrDetail);

// With the secure channel enabled: on a USB-key certificate (type 1) and
// when aRemindToken, the reminder box "您的移动USBKey还插在电脑上，为安全起见
// 请及时移除USBKey！" ("安全提示", warning) while a token is present; then the
// channel's Finalize and KySecurityFree. 0 (also when the channel is not
// enabled), or -1 with Finalize's two texts (nothing shown, nothing freed).
int ReleaseSecureChannel(bool aRemindToken, std::string& aErrMsg, std::string& aErrDetail);

// Deletes the expired log files of the log directory (errors ignored).
void DeleteSessionLogs();

// Starts the console again with command-line argument 1 (the single-instance
// guard released first unless it is "-M") and ends the application. A start
// that fails is shown; the application ends all the same.
void RestartApplication();
// Ends the application's message loop (start-up's final step follows).
void TerminateApplication();

// The hooks behind RestartApplication and TerminateApplication; an empty
// function restores the default. Tests record the calls instead.
void SetRestartHook(std::function<void()> aHook);
void SetTerminateHook(std::function<void()> aHook);

// Whether any module page is open in the page host.
bool AnyModulePageOpen();

} // namespace ky
