// config: read and change the encrypted configuration of an installation
// without a plain copy ever reaching the disk.
#include "KyError.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace kyctl {

namespace {

// Reads and changes the installation's encrypted configuration through TKySysConfig. RunConfig
// first points paths at the installation, then hands the arguments to Show or Set. Show loads the
// file and prints one "Path/Key = value" line per named key followed by the three server lists, or
// only the single key or list asked for. Set looks up a named key before loading, replaces its
// text and saves the whole file back. Server lists can be shown here but never set, and every
// usage error prints the same kUsage text.
constexpr const char* kUsage = "show [KEY] [--show-secrets] | set KEY VALUE|-";
constexpr const char* kSecretMask = "******";

// Only this one key is masked, and the name match is exact and case-sensitive.
bool IsSecret(const ky::ConfigKey& aKey) { return std::string_view(aKey.Name) == "SecuProxyPassword"; }

void PrintLine(const std::string& aName, const std::string& aValue) {
  std::printf("%s = %s\n", aName.c_str(), aValue.c_str());
}

void PrintKey(const TKySysConfig& aConfig, const ky::ConfigKey& aKey, bool aShowSecrets) {
  std::string value = aConfig.GetKeyText(aKey);
  // An empty secret is printed as empty, so an unset password stays visible as unset; any other
  // value becomes the mask unless --show-secrets was given.
  if (IsSecret(aKey) && !aShowSecrets && !value.empty()) value = kSecretMask;
  PrintLine(std::string(aKey.Path) + "/" + aKey.Key, value);
}

// The three server lists, by accessor name or element path.
enum class ListKind { None, Server, Upgrade, Cert };

// Each list is found by either its accessor name or its element path, after trimming and a
// ky::SameTextAZ comparison.
ListKind FindList(const std::string& aKey) {
  const std::string_view k = ky::TrimView(aKey);
  if (ky::SameTextAZ(k, "ServerList") || ky::SameTextAZ(k, "SysOption/ServerList")) return ListKind::Server;
  if (ky::SameTextAZ(k, "UpgradeServerList") || ky::SameTextAZ(k, "UpgradeOption/ServerList"))
    return ListKind::Upgrade;
  if (ky::SameTextAZ(k, "SecuCertServerList") || ky::SameTextAZ(k, "SecuOption/ServerList")) return ListKind::Cert;
  return ListKind::None;
}

void PrintList(const TKySysConfig& aConfig, ListKind aKind) {
  int i = 0;
  // Each call of the lambda increments i, so entries are numbered from 0 in list order, e.g.
  // SysOption/ServerList/ServerInfo[0] then [1]; every PrintList call starts again at 0.
  auto name = [&i](const char* aPath) { return ky::Format("%s/ServerInfo[%d]", aPath, i++); };
  switch (aKind) {
  case ListKind::Server:
    for (const TServerInfo& s : aConfig.GetServerList())
      PrintLine(name("SysOption/ServerList"), ky::Format("Name=%s Host=%s TradePort=%d FilePort=%d",
                                                         s.ServerName.c_str(), s.Host.c_str(), s.TradePort,
                                                         s.FilePort));
    break;
  case ListKind::Upgrade:
    for (const TUpgradeServerInfo& s : aConfig.GetUpgradeServerList())
      PrintLine(name("UpgradeOption/ServerList"),
                ky::Format("Name=%s Host=%s Port=%d SecuEnabled=%d Path=%s", s.ServerName.c_str(), s.Host.c_str(),
                           s.Port, s.SecuEnabled ? 1 : 0, s.Path.c_str()));
    break;
  case ListKind::Cert:
    for (const TCertServerInfo& s : aConfig.GetSecuCertServerList())
      PrintLine(name("SecuOption/ServerList"),
                ky::Format("Name=%s Host=%s Port=%d", s.ServerName.c_str(), s.Host.c_str(), s.Port));
    break;
  case ListKind::None:
    break;
  }
}

int Load(TKySysConfig& aConfig) {
  std::string error;
  if (aConfig.LoadFromFile(error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Show(const Args& aArgs) {
  bool showSecrets = false;
  std::string key;
  // Scanning starts at 1 because aArgs[0] is "show"; the flag may come before or after the key,
  // and a second key is a usage error.
  for (std::size_t i = 1; i < aArgs.size(); ++i) {
    if (aArgs[i] == "--show-secrets") {
      showSecrets = true;
    } else if (key.empty()) {
      key = aArgs[i];
    } else {
      return Usage({"config", kUsage, nullptr});
    }
  }
  TKySysConfig config;
  if (int rc = Load(config)) return rc;
  if (key.empty()) {
    for (const ky::ConfigKey& k : ky::ConfigKeys()) PrintKey(config, k, showSecrets);
    PrintList(config, ListKind::Server);
    PrintList(config, ListKind::Upgrade);
    PrintList(config, ListKind::Cert);
    return 0;
  }
  // Named keys are tried before list names, so a key whose name matches a list name is printed as
  // the key.
  if (const ky::ConfigKey* k = ky::FindConfigKey(key)) {
    PrintKey(config, *k, showSecrets);
    return 0;
  }
  if (ListKind list = FindList(key); list != ListKind::None) {
    PrintList(config, list);
    return 0;
  }
  std::fprintf(stderr, "未知的配置项：%s\n", key.c_str());
  return 1;
}

int Set(const Args& aArgs) {
  if (aArgs.size() != 3) return Usage({"config", kUsage, nullptr});
  // The key is checked before the file is loaded, so an unknown key fails without reading
  // anything; a list name gets its own refusal message.
  const ky::ConfigKey* key = ky::FindConfigKey(aArgs[1]);
  if (!key) {
    std::fprintf(stderr, FindList(aArgs[1]) != ListKind::None ? "服务器列表不能用此命令修改：%s\n"
                                                              : "未知的配置项：%s\n",
                 aArgs[1].c_str());
    return 1;
  }
  TKySysConfig config;
  if (int rc = Load(config)) return rc;
  // "-" reads the value from standard input, so that a password need not
  // appear in the process list or the shell history.
  std::string value = aArgs[2];
  // Only the first line of stdin is taken, and the carriage return that CRLF input leaves at its
  // end is dropped.
  if (value == "-") {
    value.clear();
    std::getline(std::cin, value);
    if (!value.empty() && value.back() == '\r') value.pop_back();
  }
  config.SetKeyText(*key, value);
  std::string error;
  if (config.SaveToFile(error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

} // namespace

int RunConfig(const Args& aArgs) {
  if (aArgs.empty()) return Usage({"config", kUsage, nullptr});
  UseInstallation(); // before anything reads a path
  if (aArgs[0] == "show") return Show(aArgs);
  if (aArgs[0] == "set") return Set(aArgs);
  return Usage({"config", kUsage, nullptr});
}

} // namespace kyctl
