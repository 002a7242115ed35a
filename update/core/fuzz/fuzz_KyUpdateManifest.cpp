// A version manifest comes from the upgrade server: any bytes are read as
// the manifest's XML, and every entry's name and path go through the plain
// name check and the three places under a fixed installation that holds
// links pointing out of it and into its Downloads/. A place that is accepted
// must lie inside the installation once links are followed (checked here by
// std::filesystem, not by the library's own walk), an installed file never
// in Downloads/ or Backup/, and an entry the plain check refuses is never
// given a place.
#include "KyUpdateManifest.h"
#include "KyUpdatePath.h"
#include "KyXMLDoc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Installation {
  fs::path root, real;
  Installation() {
    char name[] = "/tmp/ky_fuzz_update_XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    root = name;
    fs::create_directories(root / "Plugin");
    fs::create_directories(root / "Downloads" / "Plugin");
    fs::create_directories(root / "Backup");
    fs::create_directories(root / "Config");
    std::error_code ec;
    fs::create_directory_symlink("/tmp", root / "Out", ec);
    fs::create_directory_symlink("/", root / "Downloads" / "Root", ec);
    fs::create_directory_symlink(root / "Downloads", root / "Mirror", ec);
    fs::create_symlink("/etc/passwd", root / "Plugin" / "passwd.so", ec);
    real = fs::canonical(root);
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

bool Below(const fs::path& aPath, const fs::path& aDir) {
  const std::string p = aPath.string(), d = aDir.string() + "/";
  return p.size() > d.size() && p.compare(0, d.size(), d) == 0;
}

std::string Upper(std::string aText) {
  for (char& c : aText) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  return aText;
}

bool SameName(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

bool StartsWithArea(const fs::path& aPath, const fs::path& aReal, const char* aArea) {
  const fs::path rel = aPath.lexically_relative(aReal);
  return !rel.empty() && SameName(rel.begin()->string(), aArea);
}

void Check(const Installation& aInst, const TFileInfo& aInfo) {
  std::string reason;
  const bool plain = ky::IsPlainEntryPath(aInfo, reason);
  if (plain != reason.empty()) std::abort();
  if (plain)
    for (const fs::path& segment : fs::path(ky::EntryDirectory(aInfo)))
      if (segment == ".." || segment == "." || segment.empty() || segment.is_absolute()) std::abort();
  const ky::TUpdatePlaces places(aInst.root.string());
  std::string path, err;
  using Getter = bool (ky::TUpdatePlaces::*)(const TFileInfo&, std::string&, std::string&) const;
  const Getter getters[] = {&ky::TUpdatePlaces::Installed, &ky::TUpdatePlaces::Download, &ky::TUpdatePlaces::Backup};
  for (int k = 0; k < 3; ++k) {
    if (!(places.*getters[k])(aInfo, path, err)) {
      if (err != ky::IllegalPathMessage(aInfo) || !path.empty()) std::abort();
      continue;
    }
    if (!plain || !err.empty()) std::abort();
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec || !Below(resolved, aInst.real)) std::abort();
    if (k == 0 && (StartsWithArea(resolved, aInst.real, "Downloads") || StartsWithArea(resolved, aInst.real, "Backup") ||
                   SameName(resolved.lexically_relative(aInst.real).string(), "Config/KyVersion.xml")))
      std::abort();
    if (k == 1 && !Below(resolved, aInst.real / "Downloads")) std::abort();
    if (k == 2 && !Below(resolved, aInst.real / "Backup")) std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static const Installation inst;
  TKyXMLDoc doc;
  try {
    doc.LoadFromString(ky::DecodeXMLBytes(std::string_view(reinterpret_cast<const char*>(aData), aSize)));
  } catch (...) {
    return 0;
  }
  for (const TFileInfo& info : ky::ReadFileInfoList(doc)) Check(inst, info);
  return 0;
}
