// The favourites reader on whatever a favourites file may decrypt to (a
// damaged file, another installation's file, a hand-edited one): the text
// is accepted or refused with a reason, and what is accepted is written back
// as a text that reads as the same users and functions.
#include "KyFavoriteFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool Same(const ky::FavoriteUsers& a, const ky::FavoriteUsers& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].OrganCode != b[i].OrganCode || a[i].CorpCode != b[i].CorpCode || a[i].UserCode != b[i].UserCode ||
        a[i].Modules.size() != b[i].Modules.size())
      return false;
    for (std::size_t k = 0; k < a[i].Modules.size(); ++k)
      if (a[i].Modules[k].ModuleCode != b[i].Modules[k].ModuleCode ||
          a[i].Modules[k].ModuleName != b[i].Modules[k].ModuleName)
        return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  ky::FavoriteUsers users;
  std::string err;
  if (ky::ParseFavorites(text, users, err) != 0) {
    if (err.empty() || !users.empty()) std::abort();
    return 0;
  }
  ky::FavoriteUsers again;
  if (ky::ParseFavorites(ky::FavoritesXml(users), again, err) != 0) std::abort();
  if (!Same(users, again)) std::abort();
  // The list shown: trimmed codes, none that has no right.
  for (const ky::FavoriteUser& user : users)
    for (const ky::FavoriteModule& m :
         ky::UserFavorites(users, user.OrganCode, user.CorpCode, user.UserCode,
                           [](const std::string& aCode) { return !aCode.empty() && aCode[0] != '9'; }))
      if (m.ModuleCode.empty() || m.ModuleCode[0] == '9' || m.ModuleCode.front() == ' ' ||
          m.ModuleCode.back() == ' ')
        std::abort();
  return 0;
}
