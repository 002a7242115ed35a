#include "KyReleasePack.h"

#include "KyArchive.h"
#include "KyEncoding.h"
#include "KyEncryption.h"
#include "KyError.h"
#include "KyText.h"
#include "KyUpdateFiles.h"
#include "KyUpdateManifest.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ky {
namespace {

constexpr const char* kMsgPack = "发布版本出错！错误原因：%s";
constexpr const char* kManifestGz = "KyVersion.xml.gz";

// A file of the release: its place below the source directory.
struct TSourceFile {
  fs::path Source;
  std::vector<std::string> Dirs; // directories below the source, outermost first
  std::string Name;
};

// Whether the manifest can carry aText: it is saved as GB18030, which holds
// every character but no stray bytes. Checked before anything is written,
// so a bad name or option never leaves a release without its manifest.
bool IsText(const std::string& aText) {
  try {
    ToGB18030(aText);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// A name a client can take over as it stands: the upgrade programs refuse
// entries whose names hold a drive, a "\" or a control character, so such a
// file could never be installed and is refused here already.
bool IsPlainName(const std::string& aName) {
  if (aName.empty() || aName == "." || aName == "..") return false;
  return std::none_of(aName.begin(), aName.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == ':' || c == '\\' || c == '/';
  }) && IsText(aName);
}

void Collect(const fs::path& aDir, std::vector<std::string>& aDirs, std::vector<TSourceFile>& aFiles) {
  std::vector<fs::directory_entry> entries;
  for (const auto& entry : fs::directory_iterator(aDir)) entries.push_back(entry);
  // A stable order, so the same directory always gives the same manifest.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // The message must itself be text the log and the console can carry.
    std::string shown = entry.path().string();
    if (!IsText(shown))
      for (char& c : shown)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    if (!IsPlainName(name)) Raise(Format("文件名非法: %s", shown.c_str()));
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) Raise(Format("不能发布符号链接: %s", shown.c_str()));
    if (fs::is_directory(status)) {
      aDirs.push_back(name);
      Collect(entry.path(), aDirs, aFiles);
      aDirs.pop_back();
    } else if (fs::is_regular_file(status)) {
      if (aDirs.empty() && SameTextAZ(name, "KyVersion.xml"))
        Raise(Format("文件名与版本配置文件冲突: %s", shown.c_str()));
      aFiles.push_back({entry.path(), aDirs, name});
    } else {
      Raise(Format("不是普通文件: %s", shown.c_str()));
    }
  }
}

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The plain manifest lives only while it is packed: removed on every path.
class TTempManifest {
public:
  explicit TTempManifest(const fs::path& aDir) {
    std::string pattern = (aDir / ".KyVersion.xml.XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) Raise(Format("创建临时文件出错: %s", pattern.c_str()));
    ::close(fd);
    FPath = pattern;
  }
  ~TTempManifest() {
    std::error_code ec;
    fs::remove(FPath, ec);
  }
  TTempManifest(const TTempManifest&) = delete;
  TTempManifest& operator=(const TTempManifest&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

bool Inside(const fs::path& aPath, const fs::path& aDir) {
  auto [dirEnd, pathIt] = std::mismatch(aDir.begin(), aDir.end(), aPath.begin(), aPath.end());
  return dirEnd == aDir.end();
}

} // namespace

int PackRelease(const std::string& aSourceDir, const std::string& aOutDir, const TReleaseOptions& aOptions,
                TFileInfoList& aList, std::string& aErrMsg) {
  aList.clear();
  return ServiceCall(aErrMsg, kMsgPack, [&] {
    const std::string mainVersion = Trim(aOptions.MainVersion);
    if (mainVersion.empty()) Raise("版本号不能为空");
    const std::string releaseDate = aOptions.ReleaseDate.empty() ? NowText() : aOptions.ReleaseDate;
    const std::string fileVersion = aOptions.FileVersion.empty() ? mainVersion : aOptions.FileVersion;
    for (const std::string* text : {&mainVersion, &releaseDate, &fileVersion, &aOptions.UpdateNote})
      if (!IsText(*text)) Raise("版本信息含有无效字符");

    std::error_code ec;
    if (!fs::is_directory(aSourceDir, ec)) Raise(Format("发布目录不存在: %s", aSourceDir.c_str()));
    if (aOutDir.empty()) Raise("输出目录不能为空");
    const fs::path source = fs::weakly_canonical(aSourceDir);
    const fs::path out = fs::weakly_canonical(aOutDir);
    // Packing into the tree being packed would publish its own output.
    if (Inside(out, source)) Raise(Format("输出目录不能位于发布目录之内: %s", aOutDir.c_str()));

    // Every file is checked before anything is written.
    std::vector<TSourceFile> files;
    std::vector<std::string> dirs;
    Collect(source, dirs, files);

    if (!KyCreateDirectory(out.string())) Raise(Format("目录创建出错: %s", aOutDir.c_str()));
    // A manifest of an earlier release must not stand beside files being
    // replaced: clients would take the new files for the old versions.
    fs::remove(out / kManifestGz, ec);
    if (ec) Raise(Format("删除旧版本配置文件出错: %s", ec.message().c_str()));

    TKyXMLDoc doc("", "KyVersion");
    doc.AppendChildNode("", "MainVersion", mainVersion);
    doc.AppendChildNode("", "ReleaseDate", releaseDate);
    doc.AppendChildNode("", "MustUpdate", aOptions.MustUpdate ? "TRUE" : "FALSE");
    doc.AppendChildNode("", "UpdateNote", aOptions.UpdateNote);

    TFileInfoList list;
    for (const TSourceFile& file : files) {
      TFileInfo info;
      info.FileName = file.Name;
      info.FilePath = "\\";
      fs::path target = out;
      for (const std::string& dir : file.Dirs) {
        info.FilePath += dir + "\\";
        target /= dir;
      }
      info.FileSize = static_cast<long double>(fs::file_size(file.Source)) / 1024.0L;
      const std::string sizeText = FileSizeText(info.FileSize, false);
      info.FileVersion = fileVersion;
      info.IsExecute = IsScriptName(file.Name);
      info.IsCheck = true;
      std::string hashError;
      if (!KyHashFile(file.Source.string(), info.CheckCode, hashError)) Raise(hashError);
      info.ReleaseDate = releaseDate;

      if (!KyCreateDirectory(target.string())) Raise(Format("目录创建出错: %s", target.string().c_str()));
      KyCompressFile(file.Source.string(), (target / (file.Name + ".gz")).string());

      TKyXMLNode node = doc.AppendChildNode("", "FileInfo", "");
      node.append_attribute("FileName").set_value(info.FileName.c_str());
      node.append_attribute("FilePath").set_value(info.FilePath.c_str());
      node.append_attribute("FileSize").set_value(sizeText.c_str());
      node.append_attribute("FileVersion").set_value(info.FileVersion.c_str());
      node.append_attribute("IsExecute").set_value(info.IsExecute ? "1" : "0");
      node.append_attribute("IsCheck").set_value("1");
      node.append_attribute("CheckCode").set_value(info.CheckCode.c_str());
      node.append_attribute("ReleaseDate").set_value(info.ReleaseDate.c_str());
      list.push_back(std::move(info));
    }

    TTempManifest plain(out);
    doc.SaveToFile(plain.Path());
    std::string packError;
    if (PackServerManifest(plain.Path(), (out / kManifestGz).string(), packError) != 0) Raise(packError);
    aList = std::move(list);
    return 0;
  });
}

} // namespace ky
