// The user's reference data arrive from the server as a gzip-compressed tar
// and are unpacked the way the login does it: KyUnGZipFile, then KyUnTarFile
// of the resulting .tar into the same directory. Input that does not start
// like gzip goes straight to KyUnTarFile, which reaches the tar reader with
// far more of the mutated bytes. Whatever the bytes, nothing may appear
// outside that directory.
#include "KyArchive.h"
#include "KyError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The work directory sits a few levels below a private root, so that a
// member climbing out with ".." lands somewhere this target looks.
const fs::path& Root() {
  static const fs::path root = [] {
    char tmpl[] = "/tmp/ky-fuzz-archive-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    fs::create_directories(fs::path(tmpl) / "a/b/c");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Root(), ec);
    });
    return fs::path(tmpl);
  }();
  return root;
}

std::set<std::string> Tree(const fs::path& aRoot, const fs::path& aSkip) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(aRoot); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(it->path().lexically_relative(aRoot).string());
    if (it->path() == aSkip) it.disable_recursion_pending();
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const fs::path& root = Root();
  const fs::path work = root / "a/b/c/w";
  const fs::path dir = work / "out";
  fs::create_directories(dir);
  const bool gzip = aSize >= 2 && aData[0] == 0x1F && aData[1] == 0x8B;
  const fs::path archive = gzip ? work / "U001.tar.gz" : dir / "U001.tar";
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(aData), static_cast<std::streamsize>(aSize));
  }
  static const std::set<std::string> expectedGzip = {"a", "a/b", "a/b/c", "a/b/c/w", "a/b/c/w/U001.tar.gz", "a/b/c/w/out"};
  static const std::set<std::string> expectedTar = {"a", "a/b", "a/b/c", "a/b/c/w", "a/b/c/w/out"};
  const std::set<std::string>& expected = gzip ? expectedGzip : expectedTar;

  try {
    if (gzip) KyUnGZipFile(archive.string(), dir.string());
    KyUnTarFile((dir / "U001.tar").string(), dir.string());
  } catch (const ky::Error&) {
  }
  if (Tree(root, dir) != expected) {
    for (const std::string& name : Tree(root, dir))
      if (!expected.count(name)) std::fprintf(stderr, "outside the directory: %s\n", name.c_str());
    std::fprintf(stderr, "extraction wrote outside its directory\n");
    std::abort();
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
