// manifest, version: look at the version manifest of a release or of an
// installation, and make the server's copy of a release's manifest.
#include "KyGlobalVariable.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace kyctl {

namespace {

constexpr const char* kManifestUsage = "show FILE(.xml local copy | .gz server copy) | pack IN.xml OUT.gz";

void PrintHead(const TVersionManifestHead& aHead) {
  std::printf("MainVersion = %s\n", aHead.MainVersion.c_str());
  std::printf("ReleaseDate = %s\n", aHead.ReleaseDate.c_str());
  std::printf("MustUpdate = %s\n", aHead.MustUpdate ? "true" : "false");
  std::printf("UpdateNote = %s\n", aHead.UpdateNote.c_str());
}

int Fail(const std::string& aMessage) {
  std::fprintf(stderr, "%s\n", aMessage.c_str());
  return 1;
}

int Show(const std::string& aFile) {
  // The server keeps its copy gzip-compressed, under the name ending ".gz".
  const std::string_view name = aFile;
  const bool server = name.size() >= 3 && ky::SameTextAZ(name.substr(name.size() - 3), ".gz");
  TKyXMLDoc doc;
  std::string err;
  if ((server ? ky::ReadServerManifest(aFile, doc, err) : ky::ReadLocalManifest(aFile, doc, err)) != 0)
    return Fail(err);
  PrintHead(ky::ManifestHead(doc));
  std::printf("\n%s\n", doc.GetXMLText().c_str());
  return 0;
}

} // namespace

int RunManifest(const Args& aArgs) {
  if (aArgs.size() == 2 && aArgs[0] == "show") return Show(aArgs[1]);
  if (aArgs.size() == 3 && aArgs[0] == "pack") {
    std::string err;
    return ky::PackServerManifest(aArgs[1], aArgs[2], err) == 0 ? 0 : Fail(err);
  }
  return Usage({"manifest", kManifestUsage, nullptr});
}

int RunVersion(const Args& aArgs) {
  if (!aArgs.empty()) return Usage({"version", "", nullptr});
  UseInstallation();
  const std::string file = gAppPath + "Config/KyVersion.xml";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return Fail("本地版本配置文件" + file + "不存在，此安装尚未升级过或不是系统的安装目录！");
  TKyXMLDoc doc;
  std::string err;
  if (ky::ReadLocalManifest(file, doc, err) != 0) return Fail(err);
  std::printf("File = %s\n", file.c_str());
  PrintHead(ky::ManifestHead(doc));
  const TKySysConfig config;
  std::printf("ConfiguredVersion = %s\n", config.GetVersion().c_str());
  return 0;
}

} // namespace kyctl
