// rules: the signing rules of an installation (Config/KySecurity.xml), which
// are kept under the file cipher, shown as plain XML for support.
#include "KyError.h"
#include "KySecurityInterface.h"
#include "KySettingsFile.h"
#include "KyXMLDoc.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace kyctl {

int RunRules(const Args& aArgs) {
  static const Command self{"rules", "show", RunRules};
  if (aArgs.size() != 1 || aArgs[0] != "show") return Usage(self);
  UseInstallation();
  const std::string file = ky::SecurityRulesFile();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    // No rules file is no error for the client: every message goes unsigned.
    std::fprintf(stderr, "%s\n", ky::Format("签名规则文件不存在，文件名: %s", file.c_str()).c_str());
    return 1;
  }
  TKyXMLDoc doc("", "KySecurity");
  bool loaded = false;
  try {
    loaded = ky::LoadEncryptedDocument(doc, file);
  } catch (const ky::Error&) {
    loaded = false;
  }
  if (!loaded) {
    std::fprintf(stderr, "系统配置文件解密出错！\n");
    return 1;
  }
  std::printf("%s\n", doc.GetXMLText().c_str());
  return 0;
}

} // namespace kyctl
