#include "KyUpdatePath.h"

#include "KyText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace ky {

namespace {

bool HasForbiddenChar(std::string_view aText, std::string& aReason) {
  for (const char c : aText) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      aReason = "含控制字符";
      return true;
    }
    if (c == '/' || c == ':') {
      aReason = std::string("含字符\"") + c + "\"";
      return true;
    }
  }
  return false;
}

bool IsPlainSegment(std::string_view aSegment, std::string& aReason) {
  if (aSegment.empty()) {
    aReason = "含空的目录名";
    return false;
  }
  if (aSegment == "." || aSegment == "..") {
    aReason = "含目录\"" + std::string(aSegment) + "\"";
    return false;
  }
  return !HasForbiddenChar(aSegment, aReason);
}

// The directories of a plain path, in order ("\a\b\" -> a, b).
std::vector<std::string_view> Segments(std::string_view aPath) {
  std::string_view rest = TrimView(aPath);
  rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  std::vector<std::string_view> out;
  if (rest.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = rest.find('\\', start);
    out.push_back(rest.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return out;
}

std::string RealPath(const std::string& aPath) {
  char buf[PATH_MAX];
  if (!::realpath(aPath.c_str(), buf)) return {};
  return buf;
}

// aPath with its existing part resolved through symbolic links and the part
// that does not exist yet appended as written; "" when a link on the way
// leads nowhere (a file created through it could land anywhere).
std::string Resolve(const std::string& aPath) {
  std::string head = aPath;
  std::string tail;
  for (;;) {
    const std::string real = RealPath(head);
    if (!real.empty()) return tail.empty() ? real : real + "/" + tail;
    struct stat st {};
    if (::lstat(head.c_str(), &st) == 0) return {}; // there, but not resolvable: a dangling link or a loop
    // Only a part not there yet is taken as written; a name too long or a
    // place that cannot be looked at is no place.
    if (errno != ENOENT) return {};
    const std::size_t slash = head.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return {};
    tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + "/" + tail;
    head.erase(slash);
  }
}

bool Inside(const std::string& aPath, const std::string& aDir) {
  return aPath.size() > aDir.size() + 1 && aPath.compare(0, aDir.size(), aDir) == 0 && aPath[aDir.size()] == '/';
}

// The first directory of a relative "/"-separated path.
std::string_view FirstSegment(std::string_view aRelative) { return aRelative.substr(0, aRelative.find('/')); }

enum class Kind { Installed, Download, Backup };

} // namespace

std::string IllegalPathMessage(const TFileInfo& aInfo) { return "文件路径非法：" + aInfo.FilePath + aInfo.FileName; }

bool IsPlainEntryPath(const TFileInfo& aInfo, std::string& aReason) {
  aReason.clear();
  if (aInfo.FileName.empty()) {
    aReason = "文件名为空";
    return false;
  }
  if (aInfo.FileName.find('\\') != std::string::npos) {
    aReason = "文件名含目录";
    return false;
  }
  if (!IsPlainSegment(aInfo.FileName, aReason)) {
    aReason = "文件名" + aReason;
    return false;
  }
  const std::string_view path = TrimView(aInfo.FilePath);
  if (path.empty() || path.front() != '\\') {
    aReason = "文件路径须以\"\\\"开头";
    return false;
  }
  for (const std::string_view segment : Segments(path))
    if (!IsPlainSegment(segment, aReason)) {
      aReason = "文件路径" + aReason;
      return false;
    }
  return true;
}

std::string EntryDirectory(const TFileInfo& aInfo) {
  std::string out;
  for (const std::string_view segment : Segments(aInfo.FilePath)) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

TUpdatePlaces::TUpdatePlaces(std::string aRoot) : FRoot(std::move(aRoot)) {
  if (FRoot.empty() || FRoot.back() != '/') FRoot += '/';
}

namespace {

bool Place(const std::string& aRoot, Kind aKind, const TFileInfo& aInfo, std::string& aPath, std::string& aErrMsg) {
  aPath.clear();
  aErrMsg.clear();
  std::string reason;
  const auto refuse = [&] {
    aErrMsg = IllegalPathMessage(aInfo);
    return false;
  };
  if (!IsPlainEntryPath(aInfo, reason)) return refuse();
  const std::string dir = EntryDirectory(aInfo);
  const std::string relative = dir.empty() ? aInfo.FileName : dir + "/" + aInfo.FileName;
  const char* area = aKind == Kind::Download ? "Downloads" : aKind == Kind::Backup ? "Backup" : nullptr;
  const std::string place = aRoot + (area ? std::string(area) + "/" : std::string()) + relative;

  // The root itself may be reached through a link (an installation moved and
  // linked back): only what lies below it is held to it.
  const std::string realRoot = RealPath(aRoot);
  if (realRoot.empty()) return refuse();
  const std::string resolved = Resolve(place);
  if (!Inside(resolved, realRoot)) return refuse();
  if (area) {
    const std::string base = Resolve(aRoot + area);
    if (!Inside(base, realRoot) || !Inside(resolved, base)) return refuse();
  } else {
    // Installed files never land in the download or backup areas nor on a
    // manifest, whether named so or reached through a link; the names are
    // compared as a manifest made on Windows may spell them.
    const std::string_view below = std::string_view(resolved).substr(realRoot.size() + 1);
    const std::string_view first = FirstSegment(below);
    if (SameTextAZ(first, "Downloads") || SameTextAZ(first, "Backup")) return refuse();
    if (SameTextAZ(below, "Config/KyVersion.xml") || SameTextAZ(below, "Config/KyVersion.xml.NotEncrypt"))
      return refuse();
  }
  aPath = place;
  return true;
}

} // namespace

bool TUpdatePlaces::Installed(const TFileInfo& aInfo, std::string& aPath, std::string& aErrMsg) const {
  return Place(FRoot, Kind::Installed, aInfo, aPath, aErrMsg);
}

bool TUpdatePlaces::Download(const TFileInfo& aInfo, std::string& aPath, std::string& aErrMsg) const {
  return Place(FRoot, Kind::Download, aInfo, aPath, aErrMsg);
}

bool TUpdatePlaces::Backup(const TFileInfo& aInfo, std::string& aPath, std::string& aErrMsg) const {
  return Place(FRoot, Kind::Backup, aInfo, aPath, aErrMsg);
}

int TUpdatePlaces::CheckList(const TFileInfoList& aList, std::string& aErrMsg) const {
  aErrMsg.clear();
  std::string path;
  for (const TFileInfo& info : aList)
    if (!Installed(info, path, aErrMsg) || !Download(info, path, aErrMsg) || !Backup(info, path, aErrMsg)) return -1;
  return 0;
}

} // namespace ky
