/*
 * Reads and writes registry hive files: a hive parses into nested case-insensitive maps (keys,
 * then named values), and formats back to text with escapes that Unescape reverses.
 * TKyRegistry::OpenKey takes an exclusive flock on "<hive>.lock", loads the whole hive into FHive
 * and holds the lock until CloseKey. WriteString changes FHive and Save rewrites the whole file
 * through a temporary file and rename. OpenKeyReadOnly loads the hive without the lock and refuses
 * writes.
 */
#include "KyRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ky {

namespace {

namespace fs = std::filesystem;

// ASCII-only lowering: bytes from 0x80 up (UTF-8 sequences) pass unchanged, so case-insensitive
// comparison touches only A to Z.
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

std::string Errno() { return std::strerror(errno); }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only called after IsHex accepted c; for example 'B' lowers to 'b', giving 'b' - 'a' + 10 = 11.
int HexValue(char c) { return c <= '9' ? c - '0' : Lower(static_cast<unsigned char>(c)) - 'a' + 10; }

// Reverses EscapeRegistryText for one field; aSource and aLine only feed the error message. For
// "a\x41b", the digits '4' and '1' give 0x41 ('A'), and i += 2 plus the two increments below move
// past the whole escape.
std::string Unescape(std::string_view aText, const std::string& aSource, std::size_t aLine) {
  std::string out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A trailing lone backslash reads next as '\0', which matches no case and throws.
    const char next = i + 1 < aText.size() ? aText[i + 1] : '\0';
    if (next == '\\') out += '\\';
    else if (next == 'n') out += '\n';
    else if (next == 'r') out += '\r';
    else if (next == 't') out += '\t';
    else if (next == 'x' && i + 3 < aText.size() && IsHex(aText[i + 2]) && IsHex(aText[i + 3])) {
      out += static_cast<char>(HexValue(aText[i + 2]) * 16 + HexValue(aText[i + 3]));
      i += 2;
    } else {
      throw TKyRegistryError("注册表文件格式错误：" + aSource + " 第" + std::to_string(aLine) + "行：转义符错误");
    }
    // Consumes the escape letter; the loop's own increment then moves past it.
    ++i;
  }
  return out;
}

// Only space and tab count as blank; a line holding other control bytes goes on to be parsed.
bool IsBlank(std::string_view aLine) { return aLine.find_first_not_of(" \t") == std::string_view::npos; }

// A directory counts as writable with its owner write bit and this user's
// access: the superuser, whom access() never refuses, still meets a hive
// marked read-only.
bool Writable(const std::string& aPath, bool aDirectory) {
  struct stat st {};
  if (::stat(aPath.c_str(), &st) != 0) return false;
  // A plain file where a directory is expected, or the reverse, also counts as not writable.
  if (aDirectory != S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
  return ::access(aPath.c_str(), aDirectory ? (W_OK | X_OK) : W_OK) == 0;
}

// A missing hive file reads as empty text and so parses to an empty hive; any other open or read
// failure throws.
std::string ReadHiveText(const std::string& aFile) {
  const int fd = ::open(aFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    throw TKyRegistryError("读注册表文件失败：" + aFile + "：" + Errno());
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string reason = Errno();
      ::close(fd);
      throw TKyRegistryError("读注册表文件失败：" + aFile + "：" + reason);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Repeats after partial writes; a write of zero bytes returns false instead of looping again.
bool WriteAll(int aFd, std::string_view aText) {
  while (!aText.empty()) {
    const ssize_t n = ::write(aFd, aText.data(), aText.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    aText.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces aFile by aText: a reader sees the old file or the new one, and a
// crash leaves one of them whole.
void ReplaceFile(const std::string& aFile, const std::string& aText) {
  const fs::path file(aFile);
  // The temporary file sits in the hive's own directory so the rename stays within one filesystem;
  // mkstemp replaces the XXXXXX.
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw TKyRegistryError("写注册表文件失败：" + aFile + "：" + Errno());
  struct stat st {};
  // Keeps the existing file's permission bits; a new hive gets exactly 0644, since fchmod ignores
  // the umask.
  const mode_t mode = ::stat(aFile.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // fsync before the rename, so the new contents are on disk before the name points at them.
  if (!WriteAll(fd, aText) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    const std::string reason = Errno();
    ::close(fd);
    ::unlink(temp.c_str());
    throw TKyRegistryError("写注册表文件失败：" + aFile + "：" + reason);
  }
  ::close(fd);
  if (::rename(temp.c_str(), aFile.c_str()) != 0) {
    const std::string reason = Errno();
    ::unlink(temp.c_str());
    throw TKyRegistryError("写注册表文件失败：" + aFile + "：" + reason);
  }
  // Syncing the directory makes the rename itself durable; failing to open it is ignored.
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

} // namespace

// Compares bytes lowered to ASCII lower case, and a shorter common prefix sorts first: "ABC" and
// "abc" are equal, so a map keeps whichever spelling arrived first.
bool TRegistryNameLess::operator()(std::string_view aLeft, std::string_view aRight) const {
  const std::size_t n = std::min(aLeft.size(), aRight.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char l = Lower(static_cast<unsigned char>(aLeft[i]));
    const unsigned char r = Lower(static_cast<unsigned char>(aRight[i]));
    if (l != r) return l < r;
  }
  return aLeft.size() < aRight.size();
}

// Names escape '=' because the parser splits a line at its first '='. A leading '[', ';' or '#' in
// a name would read as a key line or a comment. For example, the name "=x" becomes "\x3Dx" and the
// value "a<TAB>b" becomes "a\tb".
std::string EscapeRegistryText(std::string_view aText, bool aName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(aText[i]);
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F || (aName && (c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#'))))) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// current points into the hive map; std::map nodes keep their addresses across later insertions,
// so it stays valid as new keys are added.
TRegistryHive ParseRegistryHive(std::string_view aText, const std::string& aSource) {
  TRegistryHive hive;
  TRegistryValues* current = nullptr;
  std::size_t lineNo = 0;
  while (!aText.empty()) {
    ++lineNo;
    const std::size_t end = aText.find('\n');
    std::string_view line = aText.substr(0, end);
    // A final line without a newline is consumed whole.
    aText.remove_prefix(end == std::string_view::npos ? aText.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first byte is tested, so an indented ';' line is not a comment and must contain
    // '='.
    if (IsBlank(line) || line.front() == ';' || line.front() == '#') continue;
    const auto fail = [&](const char* aWhat) {
      return TKyRegistryError("注册表文件格式错误：" + aSource + " 第" + std::to_string(lineNo) + "行：" + aWhat);
    };
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') throw fail("注册表项缺少“]”");
      // operator[] merges a repeated key into the existing entry; "[]" gives an empty key path.
      current = &hive[Unescape(line.substr(1, line.size() - 2), aSource, lineNo)];
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) throw fail("缺少“=”");
    if (!current) throw fail("值不在任何注册表项下");
    (*current)[Unescape(line.substr(0, eq), aSource, lineNo)] = Unescape(line.substr(eq + 1), aSource, lineNo);
  }
  return hive;
}

std::string FormatRegistryHive(const TRegistryHive& aHive) {
  // The heading line starts with ';', so the parser skips it on the way back.
  std::string text = "; registry hive (KyRegistry)\n";
  for (const auto& [key, values] : aHive) {
    text += "\n[" + EscapeRegistryText(key, false) + "]\n";
    for (const auto& [name, value] : values)
      text += EscapeRegistryText(name, true) + "=" + EscapeRegistryText(value, false) + "\n";
  }
  return text;
}

// KY_REGISTRY_DIR overrides both roots. XDG_CONFIG_HOME counts only when absolute. Without HOME
// the password entry's directory is used; if neither is found the result is
// "/.config/ky-registry".
std::string RegistryHiveDirectory(TRegistryRoot aRoot) {
  const char* dir = std::getenv("KY_REGISTRY_DIR");
  if (dir && *dir) return dir;
  if (aRoot == TRegistryRoot::LocalMachine) return "/etc/ky-registry";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/ky-registry";
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : "";
  if (base.empty())
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) base = pw->pw_dir;
  return base + "/.config/ky-registry";
}

std::string RegistryHiveFile(TRegistryRoot aRoot) {
  return (fs::path(RegistryHiveDirectory(aRoot)) /
          (aRoot == TRegistryRoot::LocalMachine ? "machine.reg" : "user.reg"))
      .string();
}

const char* RegistryRootName(TRegistryRoot aRoot) {
  return aRoot == TRegistryRoot::LocalMachine ? "machine" : "user";
}

// Key and area are escaped, so a tab or newline in them cannot break the line's fields.
bool RegistryNotifySettingChange(TRegistryRoot aRoot, const std::string& aKey, const std::string& aArea) {
  const std::string file = (fs::path(RegistryHiveDirectory(aRoot)) / "notices.log").string();
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  const std::string line = std::string(stamp) + "\t" + RegistryRootName(aRoot) + "\t" +
                           EscapeRegistryText(aKey, false) + "\t" + EscapeRegistryText(aArea, false) + "\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One write of an O_APPEND file: lines of two programs never interleave.
  const bool ok = WriteAll(fd, line);
  ::close(fd);
  return ok;
}

TKyRegistry::TKyRegistry(TRegistryRoot aRoot) : FRoot(aRoot) {}

TKyRegistry::~TKyRegistry() { CloseKey(); }

void TKyRegistry::SetRootKey(TRegistryRoot aRoot) {
  CloseKey();
  FRoot = aRoot;
}

// CloseKey first drops any earlier lock. A failure to create the directory is left for Writable to
// report.
bool TKyRegistry::OpenKey(const std::string& aKey, bool aCanCreate) {
  CloseKey();
  FLastError.clear();
  const std::string dir = RegistryHiveDirectory(FRoot), file = RegistryHiveFile(FRoot);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!Writable(dir, true)) {
    FLastError = "注册表目录不可写：" + dir;
    return false;
  }
  // A missing file is allowed here; Save creates it.
  if (fs::exists(file, ec) && !Writable(file, false)) {
    FLastError = "注册表文件不可写：" + file;
    return false;
  }
  // The lock lives on a separate file because the hive is replaced by rename, and a lock on the
  // old hive's inode would not bind later writers.
  const int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    FLastError = "注册表文件无法锁定：" + file + "：" + Errno();
    return false;
  }
  // Blocks until every other writer has closed its key; EINTR retries.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    FLastError = "注册表文件无法锁定：" + file + "：" + Errno();
    ::close(fd);
    return false;
  }
  // Set before the try block so that CloseKey in the catch releases the lock.
  FLockFd = fd;
  try {
    FHive = ParseRegistryHive(ReadHiveText(file), file);
    auto it = FHive.find(aKey);
    if (it == FHive.end()) {
      if (!aCanCreate) {
        FLastError = "注册表项不存在：" + aKey;
        CloseKey();
        return false;
      }
      // A created key is saved at once, so it exists on disk when OpenKey returns true.
      it = FHive.try_emplace(aKey).first;
      Save();
    }
    // FKey takes the stored spelling: opening "environment" when "Environment" exists leaves
    // CurrentPath() as "Environment".
    FKey = it->first;
  } catch (...) {
    CloseKey();
    throw;
  }
  FOpen = true;
  FWritable = true;
  return true;
}

// No directory checks and no lock. A damaged file throws with nothing to undo, since CloseKey
// already ran, and a missing hive parses empty, so the result is false.
bool TKyRegistry::OpenKeyReadOnly(const std::string& aKey) {
  CloseKey();
  FLastError.clear();
  const std::string file = RegistryHiveFile(FRoot);
  FHive = ParseRegistryHive(ReadHiveText(file), file);
  const auto it = FHive.find(aKey);
  if (it == FHive.end()) {
    FLastError = "注册表项不存在：" + aKey;
    FHive.clear();
    return false;
  }
  FKey = it->first;
  FOpen = true;
  FWritable = false;
  return true;
}

// Also works with no key open, which lets the destructor, SetRootKey and both Open methods call it
// unconditionally.
void TKyRegistry::CloseKey() {
  if (FLockFd >= 0) {
    ::flock(FLockFd, LOCK_UN);
    ::close(FLockFd);
    FLockFd = -1;
  }
  FOpen = false;
  FWritable = false;
  FKey.clear();
  FHive.clear();
}

bool TKyRegistry::ValueExists(const std::string& aName) const {
  if (!FOpen) return false;
  const auto key = FHive.find(FKey);
  return key != FHive.end() && key->second.count(aName) != 0;
}

std::string TKyRegistry::ReadString(const std::string& aName) const {
  if (!FOpen) return {};
  const auto key = FHive.find(FKey);
  if (key == FHive.end()) return {};
  const auto value = key->second.find(aName);
  return value == key->second.end() ? std::string() : value->second;
}

void TKyRegistry::WriteString(const std::string& aName, const std::string& aValue) {
  if (!FOpen) throw TKyRegistryError("没有打开的注册表项");
  if (!FWritable) throw TKyRegistryError("注册表项以只读方式打开，不能写入：" + FKey);
  TRegistryValues& values = FHive[FKey];
  const auto it = values.find(aName);
  const bool existed = it != values.end();
  // Copied before the assignment so a failed Save can put the old value back.
  const std::string before = existed ? it->second : std::string();
  values[aName] = aValue;
  try {
    Save();
  } catch (...) {
    // What is in memory stays what is on disk.
    if (existed) values[aName] = before;
    else values.erase(aName);
    throw;
  }
}

// Writes every key of the hive, not only FKey, from the copy loaded under the lock.
void TKyRegistry::Save() { ReplaceFile(RegistryHiveFile(FRoot), FormatRegistryHive(FHive)); }

} // namespace ky
