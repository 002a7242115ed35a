// registry: reads and sets a value of the environment keys in the registry
// stand-in (KY_REGISTRY_DIR), the keys the PATH repair tool edits: the
// machine's, or the user's with --user.
#include "KyRegistry.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <string>

namespace kyctl {

int RunRegistry(const Args& aArgs) {
  bool user = false;
  Args rest;
  for (const std::string& a : aArgs) {
    if (a == "--user") user = true;
    else rest.push_back(a);
  }
  const bool get = rest.size() == 2 && rest[0] == "get";
  const bool set = rest.size() == 3 && rest[0] == "set";
  if (!get && !set) return Usage("registry");

  const ky::TRegistryRoot root = user ? ky::TRegistryRoot::CurrentUser : ky::TRegistryRoot::LocalMachine;
  const std::string key = user ? ky::kUserEnvironmentKey : ky::kMachineEnvironmentKey;
  const std::string& name = rest[1];
  ky::TKyRegistry reg(root);
  if (get) {
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) {
      std::fprintf(stderr, "注册表值不存在：%s\\%s\n", key.c_str(), name.c_str());
      return 1;
    }
    const std::string value = reg.ReadString(name);
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (!reg.OpenKey(key, true)) {
    std::fprintf(stderr, "注册表项无法打开：%s（%s）\n", key.c_str(), reg.LastError().c_str());
    return 1;
  }
  reg.WriteString(name, rest[2]);
  reg.CloseKey();
  // As a change made with the system's own tools: running programs hear of it.
  ky::RegistryNotifySettingChange(root, key, "Environment");
  return 0;
}

} // namespace kyctl
