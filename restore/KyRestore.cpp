// KyRestore: adds the system's library directories to the PATH kept in the
// registry ("-I" or nothing), or removes them ("-U"); "-M" as the second
// argument keeps the closing message back. Exit status 0 done, 1 failed,
// 2 an invalid mode (nothing written).
#include "KyRegistry.h"
#include "KyRestorePath.h"
#include "KyUpdateNotice.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr const char* kTitle = "系统修复";
constexpr const char* kPathName = "PATH";

// Edits PATH in the machine's environment, or the user's where the machine's
// cannot be opened. 0, or -1 with the message for the user.
int RestorePath(ky::TRestoreMode aMode, std::string& aError) {
  aError.clear();
  try {
    ky::TKyRegistry reg(ky::TRegistryRoot::LocalMachine);
    std::string key = ky::kMachineEnvironmentKey;
    if (!reg.OpenKey(key, true)) {
      reg.SetRootKey(ky::TRegistryRoot::CurrentUser);
      key = ky::kUserEnvironmentKey;
      if (!reg.OpenKey(key, true)) {
        aError = "取系统环境变量失败！";
        return -1;
      }
    }
    // The key stays locked from here to the write: another run in between
    // cannot have its change overwritten.
    if (!reg.ValueExists(kPathName)) reg.WriteString(kPathName, "");
    const std::string value = ky::RestorePathValue(reg.ReadString(kPathName), aMode, std::getenv("SYSTEMROOT"));
    reg.WriteString(kPathName, value);
    const ky::TRegistryRoot root = reg.RootKey();
    reg.CloseKey();
    ::setenv("PATH", value.c_str(), 1);
    ky::RegistryNotifySettingChange(root, key, "Environment");
    return 0;
  } catch (const std::exception& e) {
    aError = std::string("设置系统环境变量出错，错误原因: ") + e.what();
    return -1;
  }
}

// A box where someone can answer it, else a line on standard error.
void Tell(int aArgc, char** aArgv, const std::string& aText) {
  std::unique_ptr<QApplication> app;
  if (ky::UpdateHasDisplay()) app = std::make_unique<QApplication>(aArgc, aArgv);
  ky::UpdateNotice(aText, kTitle);
}

} // namespace

int main(int argc, char** argv) {
  const ky::TRestoreMode mode = ky::RestoreModeOf(argc > 1 ? argv[1] : "");
  const bool silent = argc > 2 && ky::RestoreIsSilent(argv[2]);
  std::string error;
  int exitCode = 0;
  if (mode == ky::TRestoreMode::Invalid) exitCode = 2;
  else if (RestorePath(mode, error) != 0) exitCode = 1;

  std::string message = error;
  if (message.empty() && !silent) {
    if (mode == ky::TRestoreMode::Add) message = "系统修复成功！";
    else if (mode == ky::TRestoreMode::Remove) message = "系统卸载成功！";
    else message = "参数无效！";
  }
  if (!message.empty()) Tell(argc, argv, message);
  return exitCode;
}
