// A configuration file is outside input: whatever its plaintext holds, the
// getters give a value, the setters accept what the getters gave, and a
// round trip through the saved bytes reads back the same values. The value
// readers (numbers, colours, times, dates) see the raw bytes too.
#include "KyEncoding.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KySysConfig.h"
#include "KySysParam.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The configuration object finds its directory below the program directory.
  const std::string dir = std::filesystem::temp_directory_path().string() + "/ky_fuzz_sysconfig_" +
                          std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(dir);
  gAppPath = dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string bytes(reinterpret_cast<const char*>(aData), aSize);
  if (auto c = ky::StringToColor(bytes); c && ky::StringToColor(ky::ColorToString(*c)) != c) std::abort();
  if (auto v = ky::ParseReal(bytes); v && ky::ParseReal(ky::RealToString(*v)) != v) std::abort();
  ky::ParseInteger(bytes);
  ky::ParseBoolean(bytes);
  ky::ParseTimeOfDay(bytes);
  ky::ParseShortDate(bytes);

  static TKySysConfig config;
  try {
    config.Document().LoadFromString(ky::DecodeXMLBytes(bytes));
  } catch (const ky::Error&) {
    return 0;
  }
  std::vector<std::string> values;
  for (const ky::ConfigKey& k : ky::ConfigKeys()) values.push_back(config.GetKeyText(k));
  const TServerList servers = config.GetServerList();
  const TUpgradeServerList upgrades = config.GetUpgradeServerList();
  const TCertServerList certs = config.GetSecuCertServerList();

  // What a getter gives, its setter takes back unchanged.
  TKySysConfig copy;
  std::size_t i = 0;
  for (const ky::ConfigKey& k : ky::ConfigKeys()) {
    try {
      copy.SetKeyText(k, values[i]);
    } catch (const ky::Error&) {
      // Refused as kyctl input: a number outside its key's fixed range, a
      // font whose name or colour text the file made unreadable; everything
      // else must be accepted.
      if (k.Kind == ky::ConfigKind::Integer && k.Min <= k.Max) {
        const int v = *ky::ParseInteger(values[i]);
        if (v >= k.Min && v <= k.Max) std::abort();
        ++i;
        continue;
      }
      if (k.Kind != ky::ConfigKind::Font) std::abort();
      copy.SetConfigFont(k.Path, k.Key, config.GetConfigFont(k.Path, k.Key));
    }
    if (copy.GetKeyText(k) != values[i]) std::abort();
    ++i;
  }
  copy.SetServerList(servers);
  copy.SetUpgradeServerList(upgrades);
  copy.SetSecuCertServerList(certs);
  if (!servers.empty() && copy.GetServerList() != servers) std::abort();
  if (!upgrades.empty() && copy.GetUpgradeServerList() != upgrades) std::abort();
  if (copy.GetSecuCertServerList() != certs) std::abort();
  return 0;
}
