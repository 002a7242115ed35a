// The module catalogue's reader on whatever a ".so" file beside the console
// holds: a damaged package, another program's library, any bytes. The file
// is read, never loaded; it is a package with its function numbers or
// skipped with a reason, never both.
#include "KyModuleLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// One file of this process, rewritten for every input; the catalogue only
// looks at names ending in ".so".
const std::string& InputFile() {
  static const std::string name = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "ky_fuzz_catalogue_XXXXXX.so").string();
    const int fd = ::mkstemps(pattern.data(), 3);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { std::remove(InputFile().c_str()); });
    return pattern;
  }();
  return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string& name = InputFile();
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (aSize > 0 && std::fwrite(aData, 1, aSize, f) != aSize) std::abort();
  std::fclose(f);

  const ky::ModulePackageFile file = ky::ReadModulePackageFile(name);
  if (file.FileName != name) std::abort();
  if (!file.SkipReason.empty() && !file.ModuleCodes.empty()) std::abort();
  for (const std::string& code : file.ModuleCodes)
    if (code.empty() || code.front() == ' ' || code.back() == ' ' || code.find('|') != std::string::npos)
      std::abort();
  return 0;
}
