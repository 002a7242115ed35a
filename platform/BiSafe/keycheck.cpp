// The BiSafe token library: lists the USB keys present. Soft tokens stand
// for the keys; the layout of the token directory is described in
// sslclient.h.
#include "sslclient.h"

#include "BiSafeText.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define KY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;

// The Koal token library is this one built with its own names: its keys
// live beside it (or under KY_KOAL_TOKENS) and carry its module prefix.
#ifndef KY_TOKENS_ENV
#define KY_TOKENS_ENV "KY_BISAFE_TOKENS"
#endif
#ifndef KY_MODULE_PREFIX
#define KY_MODULE_PREFIX "BiSafeSoftToken"
#endif

constexpr char kModulePrefix[] = KY_MODULE_PREFIX;

fs::path TokenDir() {
  if (const char* env = std::getenv(KY_TOKENS_ENV); env && *env) return env;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&TokenDir), &info) && info.dli_fname)
    return fs::path(info.dli_fname).parent_path() / "tokens";
  return "tokens";
}

// The keys present, in numeric order of their directory names (then by
// name, for names that are not numbers). False when the directory cannot be
// read; a missing directory means no key.
bool ListTokens(std::vector<fs::path>& aOut) {
  aOut.clear();
  const fs::path dir = TokenDir();
  std::error_code ec;
  if (!fs::exists(dir, ec)) return !ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    std::error_code e2;
    if (entry.is_directory(e2) && fs::is_regular_file(entry.path() / "token.p12", e2)) aOut.push_back(entry.path());
  }
  auto key = [](const fs::path& p) {
    const std::string name = p.filename().string();
    const bool digits = !name.empty() && name.size() < 10 &&
                        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    return std::make_pair(digits ? std::stol(name) : 1000000000L, name);
  };
  std::sort(aOut.begin(), aOut.end(), [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
  return true;
}

std::string ReadLine(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

} // namespace

KY_EXPORT int gettokennum(const char* /*aDriverPattern*/) {
  std::vector<fs::path> tokens;
  if (!ListTokens(tokens)) return -1;
  return static_cast<int>(tokens.size());
}

KY_EXPORT int showtoken(int aIndex, char* aLibraryFile, char* aTokenName, char* aModulePrefix) {
  if (!aLibraryFile || !aTokenName || !aModulePrefix) return SSLCLIENT_ERR_PARAM;
  aLibraryFile[0] = aTokenName[0] = aModulePrefix[0] = '\0';
  std::vector<fs::path> tokens;
  if (!ListTokens(tokens)) return SSLCLIENT_ERR_FILE;
  if (aIndex < 1 || aIndex > static_cast<int>(tokens.size())) return SSLCLIENT_ERR_NO_TOKEN;
  const fs::path& dir = tokens[static_cast<std::size_t>(aIndex - 1)];
  std::string name = ReadLine(dir / "name");
  if (name.empty()) name = dir.filename().string();
  if (!ky::BiSafeCopyOut(dir.string(), aLibraryFile, KEYCHECK_TEXT_SIZE) ||
      !ky::BiSafeCopyOut(ky::BiSafeToAnsi(name), aTokenName, KEYCHECK_TEXT_SIZE) ||
      !ky::BiSafeCopyOut(kModulePrefix, aModulePrefix, KEYCHECK_TEXT_SIZE)) {
    aLibraryFile[0] = aTokenName[0] = aModulePrefix[0] = '\0';
    return SSLCLIENT_ERR_BUFFER;
  }
  return 0;
}
