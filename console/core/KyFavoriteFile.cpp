/*
 * Keeps the encrypted favourites file. ReadFavoriteFile decrypts it and ParseFavorites turns the
 * XML into a list of users. WriteFavoriteFile builds the document with BuildDocument and encrypts
 * it over the file. AddFavorite and RemoveFavorite run inside Change: ReadForChange reads the
 * whole list, one user's entry is edited in memory, and the whole list is written again, so every
 * other user goes back as it was read. A read failure ends the change before anything is written.
 * UserFavorites only filters a list already read.
 */
#include "KyFavoriteFile.h"

#include "KyEncryption.h"
#include "KyEncryptedXmlFile.h"
#include "KyError.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <algorithm>
#include <exception>

namespace ky {

namespace {

constexpr const char* kRootName = "KyFavorite";
constexpr const char* kMsgDecrypt = "收藏夹配置文件解密出错！";
constexpr const char* kMsgEncrypt = "收藏夹配置文件加密出错！";
constexpr const char* kMsgAdd = "添加组件到收藏夹出错！";
constexpr const char* kMsgRemove = "从收藏夹移除组件出错！";

// The three codes are compared exactly and untrimmed, so stored codes that differ only by spaces
// make a different user, and AddFavorite would append a second entry for it.
bool SameUser(const FavoriteUser& aUser, const std::string& aOrganCode, const std::string& aCorpCode,
              const std::string& aUserCode) {
  return aUser.OrganCode == aOrganCode && aUser.CorpCode == aCorpCode && aUser.UserCode == aUserCode;
}

// The document the favourites are written as: declaration, root, one "User"
// per user with its "Module" elements.
void BuildDocument(TKyXMLDoc& aDoc, const FavoriteUsers& aUsers) {
  // The current node is set again before every append: the root for each User, and that user's own
  // node for each of its Modules.
  const TKyXMLNode root = aDoc.RootNode();
  for (const FavoriteUser& user : aUsers) {
    aDoc.SetCurrentNode(root);
    TKyXMLNode node = aDoc.AppendChildNode("User", "");
    node.append_attribute("OrganCode").set_value(user.OrganCode.c_str());
    node.append_attribute("CorpCode").set_value(user.CorpCode.c_str());
    node.append_attribute("UserCode").set_value(user.UserCode.c_str());
    for (const FavoriteModule& module : user.Modules) {
      aDoc.SetCurrentNode(node);
      TKyXMLNode child = aDoc.AppendChildNode("Module", "");
      child.append_attribute("ModuleCode").set_value(module.ModuleCode.c_str());
      child.append_attribute("ModuleName").set_value(module.ModuleName.c_str());
    }
  }
}

// Reads the file for a change. A file that cannot be read stops the change:
// writing over it would throw away every user's list.
struct ReadFailed : std::exception {};

// Throws only after ReadFavoriteFile has filled aErrMsg and aErrDetail. The exception carries
// nothing, and Change returns -1 leaving those texts in place.
FavoriteUsers ReadForChange(const std::string& aFileName, std::string& aErrMsg, std::string& aErrDetail) {
  FavoriteUsers users;
  if (ReadFavoriteFile(aFileName, users, aErrMsg, aErrDetail) != 0) throw ReadFailed();
  return users;
}

// Runs a change of the file: the read and write failures keep their own
// message, anything else gets aMessage.
template <class Body>
int Change(std::string& aErrMsg, std::string& aErrDetail, const char* aMessage, Body&& aBody) noexcept {
  // Cleared first so a success returns with both empty. ReadFailed keeps what the read wrote, and
  // aBody's own result passes through unchanged, including WriteFavoriteFile's -1 with its
  // message.
  aErrMsg.clear();
  aErrDetail.clear();
  try {
    return aBody();
  } catch (const ReadFailed&) {
    return -1;
  } catch (const std::exception& e) {
    aErrMsg = aMessage;
    // Copying what() may itself throw. It is swallowed so the noexcept function still returns -1
    // with the message set, instead of terminating.
    try {
      aErrDetail = e.what();
    } catch (...) {
    }
    return -1;
  }
}

} // namespace

std::string FavoriteFileName() { return KyGetConfigPath() + "KyFavorite.xml"; }

int ParseFavorites(const std::string& aXml, FavoriteUsers& aUsers, std::string& aErrMsg) {
  // Cleared before parsing, and the result is built in a local list that is moved in only at the
  // end, so any failure leaves aUsers empty rather than half filled.
  aUsers.clear();
  return ServiceCall(aErrMsg, [&] {
    // Blank text would give the document an empty root of its own making.
    if (TrimView(aXml).empty()) Raise("文件内容为空");
    TKyXMLDoc doc("", kRootName);
    doc.LoadFromString(aXml);
    const TKyXMLNode root = doc.RootNode();
    // A document with any other root element is refused rather than read as a list without users.
    if (!SameTextAZ(root.name(), kRootName))
      Raise(Format("文档元素是%s，不是%s", root.name(), kRootName));
    FavoriteUsers users;
    for (const TKyXMLNode node : root.children()) {
      if (!IsElementNamed(node, "User")) continue;
      FavoriteUser user{node.attribute("OrganCode").value(), node.attribute("CorpCode").value(),
                        node.attribute("UserCode").value(), {}};
      for (const TKyXMLNode child : node.children())
        if (IsElementNamed(child, "Module"))
          user.Modules.push_back({child.attribute("ModuleCode").value(), child.attribute("ModuleName").value()});
      users.push_back(std::move(user));
    }
    aUsers = std::move(users);
  });
}

std::string FavoritesXml(const FavoriteUsers& aUsers) {
  TKyXMLDoc doc("", kRootName);
  BuildDocument(doc, aUsers);
  return doc.GetXMLText();
}

int ReadFavoriteFile(const std::string& aFileName, FavoriteUsers& aUsers, std::string& aErrMsg,
                     std::string& aErrDetail) {
  aUsers.clear();
  aErrMsg.clear();
  aErrDetail.clear();
  std::string text;
  bool found = false;
  // A missing file leaves found false and returns 0 with an empty list. Decryption and parse
  // failures both get the decrypt message; the parse reason lands in aErrDetail, passed here as
  // ParseFavorites' message.
  if (ReadEncryptedXmlFile(aFileName, text, found, aErrDetail) != 0 ||
      (found && ParseFavorites(text, aUsers, aErrDetail) != 0)) {
    aErrMsg = kMsgDecrypt;
    return -1;
  }
  return 0;
}

int WriteFavoriteFile(const std::string& aFileName, const FavoriteUsers& aUsers, std::string& aErrMsg,
                      std::string& aErrDetail) {
  return ServiceCall(aErrMsg, aErrDetail, kMsgEncrypt, [&] {
    TKyXMLDoc doc("", kRootName);
    BuildDocument(doc, aUsers);
    // Encrypted in memory and renamed over the old file once complete: the
    // plain text never reaches the disk and a failed write leaves the old
    // file whole.
    EncryptBytesToFile(doc.SaveToBytes(), aFileName);
  });
}

std::vector<FavoriteModule> UserFavorites(const FavoriteUsers& aUsers, const std::string& aOrganCode,
                                          const std::string& aCorpCode, const std::string& aUserCode,
                                          const HasTradeRight& aHasRight) {
  std::vector<FavoriteModule> modules;
  const auto user = std::find_if(aUsers.begin(), aUsers.end(), [&](const FavoriteUser& u) {
    return SameUser(u, aOrganCode, aCorpCode, aUserCode);
  });
  if (user == aUsers.end()) return modules;
  for (const FavoriteModule& module : user->Modules) {
    const std::string code = Trim(module.ModuleCode);
    // Codes come back trimmed, so " 586101" is returned as "586101", and only when aHasRight
    // grants them; an empty aHasRight returns nothing.
    if (aHasRight && aHasRight(code)) modules.push_back({code, module.ModuleName});
  }
  return modules;
}

int AddFavorite(const std::string& aFileName, const std::string& aOrganCode, const std::string& aCorpCode,
                const std::string& aUserCode, const FavoriteModule& aModule, const HasTradeRight& aHasRight,
                std::string& aErrMsg, std::string& aErrDetail) {
  return Change(aErrMsg, aErrDetail, kMsgAdd, [&] {
    const std::string code = Trim(aModule.ModuleCode);
    // A blank code is refused before the file is read, so nothing is written.
    if (code.empty()) Raise("组件编号为空");
    FavoriteUsers users = ReadForChange(aFileName, aErrMsg, aErrDetail);
    auto user = std::find_if(users.begin(), users.end(), [&](const FavoriteUser& u) {
      return SameUser(u, aOrganCode, aCorpCode, aUserCode);
    });
    // A user not yet in the file is appended at the end with an empty list.
    if (user == users.end()) user = users.insert(users.end(), {aOrganCode, aCorpCode, aUserCode, {}});
    auto& modules = user->Modules;
    // Matching is by trimmed code. An entry stored as " 586101" takes the new name and keeps its
    // stored code, so no duplicate is added.
    const auto listed = std::find_if(modules.begin(), modules.end(),
                                     [&](const FavoriteModule& m) { return Trim(m.ModuleCode) == code; });
    if (listed != modules.end())
      listed->ModuleName = aModule.ModuleName;
    else
      modules.push_back({code, aModule.ModuleName});
    // Prunes only this user's list, including the entry just added when aHasRight refuses it. With
    // an empty aHasRight, the user's list is written back empty.
    std::erase_if(modules,
                  [&](const FavoriteModule& m) { return !aHasRight || !aHasRight(Trim(m.ModuleCode)); });
    return WriteFavoriteFile(aFileName, users, aErrMsg, aErrDetail);
  });
}

int RemoveFavorite(const std::string& aFileName, const std::string& aOrganCode, const std::string& aCorpCode,
                   const std::string& aUserCode, const std::string& aModuleCode, std::string& aErrMsg,
                   std::string& aErrDetail) {
  return Change(aErrMsg, aErrDetail, kMsgRemove, [&] {
    // A missing file reads as no users: nothing to remove.
    FavoriteUsers users = ReadForChange(aFileName, aErrMsg, aErrDetail);
    const auto user = std::find_if(users.begin(), users.end(), [&](const FavoriteUser& u) {
      return SameUser(u, aOrganCode, aCorpCode, aUserCode);
    });
    // An unknown user or an absent code returns 0 without rewriting the file.
    if (user == users.end()) return 0;
    const std::string code = Trim(aModuleCode);
    // Every entry of the code goes: a second one left behind would keep the
    // function in the list.
    if (std::erase_if(user->Modules, [&](const FavoriteModule& m) { return Trim(m.ModuleCode) == code; }) == 0)
      return 0;
    return WriteFavoriteFile(aFileName, users, aErrMsg, aErrDetail);
  });
}

} // namespace ky
