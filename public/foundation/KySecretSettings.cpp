/*
 * Loads the secret key settings from a file once per process and hands out copies of them.
 * GetSecretSettings reads the file on first use under a mutex and caches the outcome, either the
 * parsed settings or the error text. A cached error is raised again on every call until
 * ReloadSecretSettings clears the cache. A missing file yields the built-in defaults, and keys
 * that the file omits keep their default values.
 */
#include "KySecretSettings.h"

#include "KyError.h"
#include "KyText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace ky {

namespace {

constexpr const char* kDefaultPath = "/etc/ky/KySecrets.conf";

std::string SettingsError(const std::string& aSource, const std::string& aReason) {
  return Format("读取安全配置文件%s出错, 错误原因: %s", aSource.c_str(), aReason.c_str());
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Cached outcome of reading the file: either the settings or the error text.
struct Loaded {
  std::optional<SecretSettings> Settings;
  std::string Error;
};

std::mutex gLock;
std::unique_ptr<Loaded> gLoaded;

// Only a path that does not exist (ENOENT or ENOTDIR) falls back to the defaults. A file that
// exists but cannot be inspected, opened or read, or that is not a regular file, becomes an error
// text.
Loaded LoadFromDisk() {
  Loaded result;
  const std::string path = SecretSettingsPath();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      result.Settings = DefaultSecretSettings();
      return result;
    }
    result.Error = SettingsError(path, std::strerror(errno));
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.Error = SettingsError(path, "不是一个普通文件");
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.Error = SettingsError(path, std::strerror(errno));
    return result;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    result.Error = SettingsError(path, "读文件失败");
    return result;
  }
  try {
    result.Settings = ParseSecretSettings(text.str(), path);
  } catch (const Error& e) {
    result.Error = e.what();
  }
  return result;
}

} // namespace

SecretSettings DefaultSecretSettings() {
  SecretSettings s;
  s.CipherPassPhrase = "8E12B5B51B28B2AC347AA3CC4F420A5BEFD3A78684DDA01C50B388839FF1";
  s.DesKey = "PLOWGRIT";
  s.ScramblerKey = "BRISKLAMPVOTEJUG";
  s.PasswordBlockPrefix = "3141592653589793238462";
  return s;
}

// Every line that is neither blank nor starts with # must read key = value, with both sides
// trimmed. An unknown key, a repeated key or a value of the wrong length (counted in bytes) stops
// the parse with a message naming the line number.
SecretSettings ParseSecretSettings(std::string_view aText, const std::string& aSource) {
  SecretSettings s = DefaultSecretSettings();
  bool seen[4] = {false, false, false, false};
  int lineNo = 0;
  std::size_t pos = 0;
  // Using <= lets a last line without a trailing newline be read. Text that ends in a newline adds
  // one empty line, which is skipped.
  while (pos <= aText.size()) {
    std::size_t end = aText.find('\n', pos);
    if (end == std::string_view::npos) end = aText.size();
    std::string_view line = TrimView(aText.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      Raise(SettingsError(aSource, Format("第%d行格式不正确", lineNo)));
    std::string key(TrimView(line.substr(0, eq)));
    std::string value(TrimView(line.substr(eq + 1)));
    int index;
    std::string* target;
    bool valid;
    if (key == "CipherPassPhrase") {
      index = 0, target = &s.CipherPassPhrase, valid = !value.empty();
    } else if (key == "DesKey") {
      index = 1, target = &s.DesKey, valid = value.size() == 8;
    } else if (key == "ScramblerKey") {
      index = 2, target = &s.ScramblerKey, valid = value.size() == 16;
    } else if (key == "PasswordBlockPrefix") {
      index = 3, target = &s.PasswordBlockPrefix, valid = value.size() == 22 && AllDigits(value);
    } else {
      Raise(SettingsError(aSource, Format("第%d行的配置项%s不存在", lineNo, key.c_str())));
    }
    if (seen[index]) Raise(SettingsError(aSource, Format("第%d行的配置项%s重复", lineNo, key.c_str())));
    // The value itself is key material: the message names the key, never the value.
    if (!valid) Raise(SettingsError(aSource, Format("第%d行的配置项%s取值不正确", lineNo, key.c_str())));
    seen[index] = true;
    *target = std::move(value);
  }
  return s;
}

// A non-empty KY_SECRETS_FILE overrides the default path. It is read at each load, so a change
// takes effect after ReloadSecretSettings.
std::string SecretSettingsPath() {
  const char* env = std::getenv("KY_SECRETS_FILE");
  if (env && *env) return env;
  return kDefaultPath;
}

SecretSettings GetSecretSettings() {
  std::lock_guard<std::mutex> guard(gLock);
  if (!gLoaded) gLoaded = std::make_unique<Loaded>(LoadFromDisk());
  if (!gLoaded->Settings) Raise(gLoaded->Error);
  return *gLoaded->Settings;
}

void ReloadSecretSettings() {
  std::lock_guard<std::mutex> guard(gLock);
  gLoaded.reset();
}

std::string GetPasswordBlockPrefix() { return GetSecretSettings().PasswordBlockPrefix; }

} // namespace ky
