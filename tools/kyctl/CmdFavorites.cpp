// favorites: every user's favourites in an installation's encrypted
// Config/KyFavorite.xml, for support, without a plain copy on disk.
#include "KyFavoriteFile.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <string>

namespace kyctl {

int RunFavorites(const Args& aArgs) {
  static const Command self{"favorites", "[USER]", RunFavorites};
  if (aArgs.size() > 1) return Usage(self);
  UseInstallation();
  // Not KyGetConfigPath(): looking must not create the directory.
  const std::string file = gAppPath + "Config/KyFavorite.xml";
  ky::FavoriteUsers users;
  std::string msg, detail;
  if (ky::ReadFavoriteFile(file, users, msg, detail) != 0) {
    std::fprintf(stderr, "%s\n%s\n", msg.c_str(), detail.c_str());
    return 1;
  }
  bool shown = false;
  for (const ky::FavoriteUser& user : users) {
    if (!aArgs.empty() && user.UserCode != aArgs[0]) continue;
    shown = true;
    std::printf("OrganCode=%s CorpCode=%s UserCode=%s\n", user.OrganCode.c_str(), user.CorpCode.c_str(),
                user.UserCode.c_str());
    for (const ky::FavoriteModule& m : user.Modules)
      std::printf("  %s\t%s\n", m.ModuleCode.c_str(), m.ModuleName.c_str());
  }
  if (!aArgs.empty() && !shown) {
    std::fprintf(stderr, "%s\n", ky::Format("收藏夹中没有用户【%s】", aArgs[0].c_str()).c_str());
    return 1;
  }
  return 0;
}

} // namespace kyctl
