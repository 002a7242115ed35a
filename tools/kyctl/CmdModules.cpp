// modules: the module catalogue of a directory as the console would build
// it from the packages' metadata, read without loading any package.
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef KY_KYCTL_MODULES
#include "KyModuleLoader.h"
#endif

namespace kyctl {

int RunModules(const Args& aArgs) {
  static const Command self{"modules", "[DIR]", RunModules};
  if (aArgs.size() > 1) return Usage(self);
#ifdef KY_KYCTL_MODULES
  std::vector<std::string> dirs;
  if (aArgs.empty()) {
    UseInstallation();
    // Not KyGetPluginPath(): looking must not create the directory.
    dirs = {gAppPath, gAppPath + "Plugin/"};
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(aArgs[0], ec)) {
      std::fprintf(stderr, "%s\n", ky::Format("目录%s不存在", aArgs[0].c_str()).c_str());
      return 1;
    }
    dirs = {aArgs[0]};
  }
  for (const ky::ModulePackageFile& file : ky::ScanModulePackageFiles(dirs)) {
    if (!file.SkipReason.empty()) {
      std::printf("%s: skipped (%s)\n", file.FileName.c_str(), file.SkipReason.c_str());
      continue;
    }
    std::printf("%s:", file.FileName.c_str());
    for (const std::string& code : file.ModuleCodes) std::printf(" %s", code.c_str());
    std::printf("\n");
  }
  return 0;
#else
  std::fprintf(stderr, "this kyctl was built without the module catalogue (a build without Qt)\n");
  return 1;
#endif
}

} // namespace kyctl
