// manifest, version: look at the version manifest of a release or of an
// installation (its local copy, its download copy, the files a server's
// release would fetch), and make the server's copy of a release's manifest.
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyUpdateManifest.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace kyctl {

namespace {


// The attributes of an entry as the file holds them, in manifest order.
constexpr const char* kEntryAttributes[] = {"FilePath", "FileName",  "FileVersion", "FileSize",
                                            "IsExecute", "IsCheck", "CheckCode",   "ReleaseDate"};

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

// A manifest's text on one field of a tab-separated line: a hand-edited or
// hostile manifest may hold tabs and line breaks.
std::string OneLine(std::string aText) {
  for (char& c : aText)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return aText;
}

// One tab-separated line per "FileInfo", each attribute's text as stored
// (absent ones empty), then the count.
void PrintEntries(TKyXMLDoc& aDoc) {
  int count = 0;
  if (const TKyXMLNode root = aDoc.RootNode())
    for (TKyXMLNode node = root.first_child(); node; node = node.next_sibling()) {
      if (!ky::IsFileInfoNode(node)) continue;
      std::string line;
      for (const char* name : kEntryAttributes) {
        if (!line.empty() || name != kEntryAttributes[0]) line += '\t';
        line += OneLine(node.attribute(name).value());
      }
      std::printf("%s\n", line.c_str());
      ++count;
    }
  std::printf("文件数: %d\n", count);
}

std::string LocalManifestFile() {
  UseInstallation();
  return gAppPath + "Config/KyVersion.xml";
}

// Loads the installation's local manifest into aDoc and prints its name; 0,
// or the exit code of the failure, told on standard error.
int LoadLocal(TKyXMLDoc& aDoc) {
  const std::string file = LocalManifestFile();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return Fail("本地版本配置文件" + file + "不存在，此安装尚未升级过或不是系统的安装目录！");
  std::string err;
  if (ky::ReadLocalManifest(file, aDoc, err) != 0) return Fail(err);
  std::printf("File = %s\n", file.c_str());
  return 0;
}

int ShowLocal() {
  TKyXMLDoc doc;
  if (const int rc = LoadLocal(doc); rc != 0) return rc;
  const TVersionManifestHead head = ky::ManifestHead(doc);
  std::printf("MainVersion = %s\nReleaseDate = %s\n\n", head.MainVersion.c_str(), head.ReleaseDate.c_str());
  PrintEntries(doc);
  return 0;
}

// The download copy is plain XML: shown as the console's start-up and the
// updater find it, pending flag and check codes included.
int ShowDownload() {
  UseInstallation();
  const std::string file = gAppPath + "Downloads/KyVersion.xml";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return Fail("下载版本配置文件" + file + "不存在，没有正在进行的升级！");
  TKyXMLDoc doc;
  try {
    doc.LoadFromFile(file);
  } catch (const ky::Error& e) {
    return Fail(e.what());
  }
  if (!doc.RootNode()) return Fail("下载版本配置文件" + file + "不是有效的XML文档！");
  std::printf("File = %s\n", file.c_str());
  std::printf("MainVersion = %s\n", OneLine(doc.GetChildNodeText("", "MainVersion")).c_str());
  std::printf("ReleaseDate = %s\n", OneLine(doc.GetChildNodeText("", "ReleaseDate")).c_str());
  std::printf("DownloadFlag = %s\n\n", OneLine(doc.GetChildNodeText("", "DownloadFlag")).c_str());
  PrintEntries(doc);
  return 0;
}

// The files the server's release would fetch onto this installation, as the
// upgrade wizard computes them.
int Needed(const std::string& aServerFile) {
  const std::string localFile = LocalManifestFile();
  TKyXMLDoc local("", "KyVersion"), server;
  std::string err;
  std::error_code ec;
  // An installation never upgraded has no local copy: every file is needed.
  if (std::filesystem::exists(localFile, ec) && ky::ReadLocalManifest(localFile, local, err) != 0) return Fail(err);
  if (ky::ReadServerManifest(aServerFile, server, err) != 0) return Fail(err);
  TFileInfoList list;
  std::string message;
  if (ky::GetUpdateList(local, server, list, message) != 0) {
    std::printf("%s\n", message.c_str());
    return 0;
  }
  for (const TFileInfo& info : list)
    std::printf("%s\t%s\t%s\t%s\t%s\n", OneLine(info.FilePath).c_str(), OneLine(info.FileName).c_str(),
                OneLine(info.FileVersion).c_str(), ky::FileSizeText(info.FileSize, false).c_str(),
                info.IsExecute ? "1" : "0");
  std::printf("需要更新文件数: %zu\n", list.size());
  return 0;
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
  if (aArgs.size() == 2 && aArgs[0] == "show" && aArgs[1] == "local") return ShowLocal();
  if (aArgs.size() == 2 && aArgs[0] == "show" && aArgs[1] == "download") return ShowDownload();
  if (aArgs.size() == 2 && aArgs[0] == "show") return Show(aArgs[1]);
  if (aArgs.size() == 2 && aArgs[0] == "needed") return Needed(aArgs[1]);
  if (aArgs.size() == 3 && aArgs[0] == "pack") {
    std::string err;
    return ky::PackServerManifest(aArgs[1], aArgs[2], err) == 0 ? 0 : Fail(err);
  }
  return Usage("manifest");
}

int RunVersion(const Args& aArgs) {
  if (!aArgs.empty()) return Usage("version");
  TKyXMLDoc doc;
  if (const int rc = LoadLocal(doc); rc != 0) return rc;
  PrintHead(ky::ManifestHead(doc));
  const TKySysConfig config;
  std::printf("ConfiguredVersion = %s\n", config.GetVersion().c_str());
  return 0;
}

} // namespace kyctl
