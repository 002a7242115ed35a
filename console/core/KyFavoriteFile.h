// The favourites file KyFavorite.xml of the configuration directory: each
// user's list of functions, for every user of this installation in one
// file, encrypted with the file cipher.
//
//   <KyFavorite>
//     <User OrganCode=".." CorpCode=".." UserCode="..">
//       <Module ModuleCode="586101" ModuleName="基金申购"/>
//     </User>
//   </KyFavorite>
//
// The plain XML only ever exists in memory: a change is encrypted there,
// written to a temporary file beside the favourites file and renamed over
// it, so a failed write leaves the previous file as it was. A file that
// cannot be decrypted or read is never overwritten.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ky {

struct FavoriteModule {
  std::string ModuleCode;
  std::string ModuleName;
};

struct FavoriteUser {
  std::string OrganCode;
  std::string CorpCode;
  std::string UserCode;
  std::vector<FavoriteModule> Modules;
};

using FavoriteUsers = std::vector<FavoriteUser>;

// Whether the logged-in user holds the right to a function number.
using HasTradeRight = std::function<bool(const std::string& aTradeCode)>;

// KyGetConfigPath() + "KyFavorite.xml".
std::string FavoriteFileName();

// The plain XML text of the favourites: 0, or -1 with the reason.
int ParseFavorites(const std::string& aXml, FavoriteUsers& aUsers, std::string& aErrMsg);
std::string FavoritesXml(const FavoriteUsers& aUsers);

// Reads and decrypts aFileName. A missing file is an empty list. 0, or -1
// with "收藏夹配置文件解密出错！" and the reason.
int ReadFavoriteFile(const std::string& aFileName, FavoriteUsers& aUsers, std::string& aErrMsg,
                     std::string& aErrDetail);
// Encrypts aUsers into aFileName, replacing it whole (temporary file and
// rename). 0, or -1 with "收藏夹配置文件加密出错！" and the reason.
int WriteFavoriteFile(const std::string& aFileName, const FavoriteUsers& aUsers, std::string& aErrMsg,
                      std::string& aErrDetail);

// The modules of the first user whose three codes are the ones given, in
// file order, those without a right (trimmed code) left out.
std::vector<FavoriteModule> UserFavorites(const FavoriteUsers& aUsers, const std::string& aOrganCode,
                                          const std::string& aCorpCode, const std::string& aUserCode,
                                          const HasTradeRight& aHasRight);

// Adds aModule to the user's list in aFileName (the user appended when
// missing; a listed code only takes the new name) and drops from that
// user's list every code without a right; other users stay as they were.
// 0, or -1 with "添加组件到收藏夹出错！" or the read/write message, and the
// reason.
int AddFavorite(const std::string& aFileName, const std::string& aOrganCode, const std::string& aCorpCode,
                const std::string& aUserCode, const FavoriteModule& aModule, const HasTradeRight& aHasRight,
                std::string& aErrMsg, std::string& aErrDetail);
// Removes the code from the user's list in aFileName (nothing to do when the
// file is missing). 0, or -1 as above with "从收藏夹移除组件出错！".
int RemoveFavorite(const std::string& aFileName, const std::string& aOrganCode, const std::string& aCorpCode,
                   const std::string& aUserCode, const std::string& aModuleCode, std::string& aErrMsg,
                   std::string& aErrDetail);

} // namespace ky
