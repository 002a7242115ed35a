/*
 * Keeps each user's options in one encrypted XML file in the Config directory, with a User element
 * per organ, corporation and user. LoadFromFile copies the matching element into FSettings, a
 * separate document rooted at that element; the getters read its child texts with defaults and the
 * setters change only this copy. SaveToFile reads the file again, finds or appends the user's
 * element, writes the identity attributes and the five settings taken from the getters, and
 * encrypts the file again.
 */
#include "KyUserConfig.h"

#include "KyError.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "KyUserConfig.xml";
constexpr const char* kRootName = "KyUserConfig";
constexpr const char* kUserNode = "User";

constexpr const char* kMsgDecrypt = "用户配置文件解密出错！";
constexpr const char* kMsgEncrypt = "用户配置文件加密出错！";
constexpr const char* kMsgLoad = "取用户选项配置信息出错, 详细信息: %s";
constexpr const char* kMsgSave = "保存用户配置信息出错, 详细信息: %s";

constexpr int kDefaultSkinScheme = ssBlue;
constexpr int kDefaultAutoLockInterval = 5;

// An empty organ or corporation code matches any element; the user code must always be equal byte
// for byte.
bool Matches(TKyXMLNode aUser, const std::string& aOrganCode, const std::string& aCorpCode,
             const std::string& aUserCode) {
  if (!aOrganCode.empty() && aUser.attribute("OrganCode").value() != aOrganCode) return false;
  if (!aCorpCode.empty() && aUser.attribute("CorpCode").value() != aCorpCode) return false;
  return aUser.attribute("UserCode").value() == aUserCode;
}

// Only direct children of the root are searched, with element names compared after folding a..z;
// the first match wins, and no match gives a null node.
TKyXMLNode FindUser(TKyXMLDoc& aDoc, const std::string& aOrganCode, const std::string& aCorpCode,
                    const std::string& aUserCode) {
  for (TKyXMLNode c = aDoc.RootNode().first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && ky::SameTextAZ(c.name(), kUserNode) &&
        Matches(c, aOrganCode, aCorpCode, aUserCode))
      return c;
  return {};
}

// A User root with no children, so every getter returns its default.
std::unique_ptr<TKyXMLDoc> EmptySettings() { return std::make_unique<TKyXMLDoc>("", kUserNode); }

void SetAttribute(TKyXMLNode aNode, const char* aName, const std::string& aValue) {
  pugi::xml_attribute a = aNode.attribute(aName);
  if (!a) a = aNode.append_attribute(aName);
  a.set_value(aValue.c_str());
}

} // namespace

TKyUserConfig::TKyUserConfig(TKySysConfig* aConfig)
    : FConfig(aConfig), FFileName(KyGetConfigPath() + kFileName), FSettings(EmptySettings()) {}

TKyUserConfig::~TKyUserConfig() = default;

int TKyUserConfig::LoadFromFile(const std::string& aOrganCode, const std::string& aCorpCode,
                                const std::string& aUserCode, std::string& aErrorMessage) {
  aErrorMessage.clear();
  // Reset first, so any failure or a user not found leaves the defaults rather than a previous
  // user's settings.
  FSettings = EmptySettings();
  try {
    std::error_code ec;
    // A missing file is not an error: 0 with the defaults.
    if (!fs::exists(FFileName, ec)) return 0;
    TKyXMLDoc doc("", kRootName);
    if (!ky::LoadEncryptedDocument(doc, FFileName)) {
      aErrorMessage = kMsgDecrypt;
      return -1;
    }
    const TKyXMLNode user = FindUser(doc, aOrganCode, aCorpCode, aUserCode);
    if (!user) return 0;
    struct Writer : pugi::xml_writer {
      std::string Text;
      void write(const void* aData, size_t aSize) override { Text.append(static_cast<const char*>(aData), aSize); }
    } writer;
    // The element is serialized and parsed as its own document, so FSettings does not depend on
    // doc, which is destroyed on return.
    user.print(writer, "", pugi::format_raw);
    auto settings = std::make_unique<TKyXMLDoc>(writer.Text, kUserNode);
    FSettings = std::move(settings);
  } catch (const std::exception& e) {
    aErrorMessage = ky::Format(kMsgLoad, e.what());
    FSettings = EmptySettings();
    return -1;
  }
  return 0;
}

int TKyUserConfig::SaveToFile(const std::string& aOrganCode, const std::string& aCorpCode,
                              const std::string& aUserCode, std::string& aErrorMessage) {
  return ky::ServiceCall(aErrorMessage, kMsgSave, [&] {
    TKyXMLDoc doc("", kRootName);
    std::error_code ec;
    // A file that exists but cannot be decrypted is left untouched and nothing is saved; only a
    // missing file starts a new document.
    if (fs::exists(FFileName, ec) && !ky::LoadEncryptedDocument(doc, FFileName)) {
      aErrorMessage = kMsgDecrypt;
      return -1;
    }
    TKyXMLNode user = FindUser(doc, aOrganCode, aCorpCode, aUserCode);
    if (!user) user = doc.AppendChildNode("", kUserNode, "", 0, true);
    if (!user) ky::Raise("XML文档根节点无效！");
    // The four attributes are rewritten on every save; UserName comes from the loaded settings.
    SetAttribute(user, "OrganCode", aOrganCode);
    SetAttribute(user, "CorpCode", aCorpCode);
    SetAttribute(user, "UserCode", aUserCode);
    SetAttribute(user, "UserName", GetUserName());
    // Update-or-append below this user's element only.
    doc.SetCurrentNode(user);
    // Values come through the getters, so a setting never loaded or set is written with its
    // default.
    const std::pair<const char*, std::string> settings[] = {
        {"ShowToolBar", GetShowToolBar() ? "1" : "0"},
        {"ShowStatusBar", GetShowStatusBar() ? "1" : "0"},
        {"SkinScheme", std::to_string(GetSkinScheme())},
        {"AutoLock", GetAutoLock() ? "1" : "0"},
        {"AutoLockIntervalTime", std::to_string(GetAutoLockIntervalTime())},
    };
    for (const auto& [name, text] : settings) {
      // An update result of 0 counts as done; otherwise the child of user with that name gets its
      // text replaced, and only when there is none is a new child appended.
      if (doc.ChildNodeIsExists(name) && doc.UpdateChildNodeText(name, text) == 0) continue;
      if (TKyXMLNode old = doc.GetChildNodeByName(user, name)) {
        old.remove_children();
        old.append_child(pugi::node_pcdata).set_value(text.c_str());
        continue;
      }
      doc.AppendChildNode(name, text);
    }
    if (!ky::SaveEncryptedDocument(doc, FFileName)) {
      aErrorMessage = kMsgEncrypt;
      return -1;
    }
    return 0;
  });
}

// When ParseBoolean yields no value, aDefault is returned.
bool TKyUserConfig::GetFlag(const char* aName, bool aDefault) const {
  return ky::ParseBoolean(FSettings->GetChildNodeText("", aName)).value_or(aDefault);
}

int TKyUserConfig::GetNumber(const char* aName, int aDefault) const {
  return ky::ParseInteger(FSettings->GetChildNodeText("", aName)).value_or(aDefault);
}

// The same update, replace or append order as in SaveToFile, applied to the root of FSettings; the
// file changes only when SaveToFile runs.
void TKyUserConfig::SetSetting(const char* aName, const std::string& aText) {
  if (FSettings->ChildNodeIsExists("", aName) && FSettings->UpdateChildNodeText("", aName, aText) == 0) return;
  if (TKyXMLNode old = FSettings->GetChildNode("", aName)) {
    old.remove_children();
    old.append_child(pugi::node_pcdata).set_value(aText.c_str());
    return;
  }
  FSettings->AppendChildNode("", aName, aText);
}

std::string TKyUserConfig::GetUserName() const { return FSettings->RootNode().attribute("UserName").value(); }

void TKyUserConfig::SetUserName(const std::string& aValue) { SetAttribute(FSettings->RootNode(), "UserName", aValue); }

bool TKyUserConfig::GetShowToolBar() const { return GetFlag("ShowToolBar", true); }
void TKyUserConfig::SetShowToolBar(bool aValue) { SetSetting("ShowToolBar", aValue ? "1" : "0"); }
bool TKyUserConfig::GetShowStatusBar() const { return GetFlag("ShowStatusBar", true); }
void TKyUserConfig::SetShowStatusBar(bool aValue) { SetSetting("ShowStatusBar", aValue ? "1" : "0"); }

// The default comes from the configuration given to the constructor, else from gKySysConfig at the
// time of the call, else ssBlue.
int TKyUserConfig::GetSkinScheme() const {
  const TKySysConfig* config = FConfig ? FConfig : gKySysConfig;
  return GetNumber("SkinScheme", config ? config->GetSkinScheme() : kDefaultSkinScheme);
}
void TKyUserConfig::SetSkinScheme(int aValue) { SetSetting("SkinScheme", std::to_string(aValue)); }

bool TKyUserConfig::GetAutoLock() const { return GetFlag("AutoLock", true); }
void TKyUserConfig::SetAutoLock(bool aValue) { SetSetting("AutoLock", aValue ? "1" : "0"); }
int TKyUserConfig::GetAutoLockIntervalTime() const {
  return GetNumber("AutoLockIntervalTime", kDefaultAutoLockInterval);
}
void TKyUserConfig::SetAutoLockIntervalTime(int aValue) {
  SetSetting("AutoLockIntervalTime", std::to_string(aValue));
}
