// The registry stand-in: two hives of keys holding named string values, each
// a text file.
//
// Where the hives live: with KY_REGISTRY_DIR set, both files ("machine.reg",
// "user.reg") in that directory; otherwise the user hive in
// $XDG_CONFIG_HOME/ky-registry (~/.config/ky-registry) and the machine hive in
// /etc/ky-registry. Beside each hive: its lock file ("<hive>.lock") and the
// record of setting-change notices ("notices.log").
//
// A writer opens a key and holds the hive's lock (flock) until it closes the
// key, so what it reads after opening and writes back is one step to every
// other writer; each write replaces the hive file whole (temporary file,
// then rename), so a reader never sees half a file and needs no lock.
//
// The machine hive can be opened for writing only where its file and
// directory are writable (an owner write bit, and access for this user), as
// the machine's keys are only for those allowed to change the machine; the
// user hive and its directory are created when missing.
//
// The file: "[key path]" lines open a key, "name=value" lines below give its
// values; key paths, names and values are escaped so that any bytes
// round-trip (see FormatRegistryHive). Key paths and value names are compared
// without regard to ASCII letter case, as the system's registry does, and
// keep the spelling they were first written with.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ky {

enum class TRegistryRoot { LocalMachine, CurrentUser };

// The environment's keys: the machine's and the user's.
inline constexpr const char* kMachineEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr const char* kUserEnvironmentKey = "Environment";

// Every failure of the registry stand-in (damaged hive file, a write that
// could not be made), with a message for the user.
class TKyRegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TRegistryNameLess {
  bool operator()(std::string_view aLeft, std::string_view aRight) const;
  using is_transparent = void;
};

// A key's values by name, and a hive's keys by path.
using TRegistryValues = std::map<std::string, std::string, TRegistryNameLess>;
using TRegistryHive = std::map<std::string, TRegistryValues, TRegistryNameLess>;

// The hive file's text. Blank lines and lines starting with ";" or "#" are
// ignored; a line "\r\n"-terminated reads as "\n"-terminated. A value line
// outside any key, a line that is neither, or a bad escape throws
// TKyRegistryError naming aSource and the line. A key given twice is one key;
// a value given twice keeps the last.
TRegistryHive ParseRegistryHive(std::string_view aText, const std::string& aSource = "");

// Escapes: "\\" for a backslash, "\n" "\r" "\t", "\xHH" for the other control
// bytes; in names also "=" and a leading "[", ";", "#". Other bytes (UTF-8
// text included) are written as they are.
std::string FormatRegistryHive(const TRegistryHive& aHive);

// The escaping of FormatRegistryHive, for the notices record.
std::string EscapeRegistryText(std::string_view aText, bool aName);

// The file of a hive, and the directory holding it.
std::string RegistryHiveFile(TRegistryRoot aRoot);
std::string RegistryHiveDirectory(TRegistryRoot aRoot);
// "machine" / "user".
const char* RegistryRootName(TRegistryRoot aRoot);

// The broadcast of a setting change to every program: a line "time<TAB>hive
// <TAB>key<TAB>area" appended to notices.log beside the hive. false when it
// could not be recorded (a broadcast that reaches nobody is no error).
bool RegistryNotifySettingChange(TRegistryRoot aRoot, const std::string& aKey, const std::string& aArea);

// One open key at a time, in the manner of the system's registry object.
class TKyRegistry {
public:
  explicit TKyRegistry(TRegistryRoot aRoot = TRegistryRoot::CurrentUser);
  ~TKyRegistry();
  TKyRegistry(const TKyRegistry&) = delete;
  TKyRegistry& operator=(const TKyRegistry&) = delete;

  TRegistryRoot RootKey() const { return FRoot; }
  // Closes any open key first.
  void SetRootKey(TRegistryRoot aRoot);

  // Opens aKey for reading and writing and locks the hive until CloseKey.
  // false (LastError says why) when the hive cannot be written, or aKey is
  // missing and aCanCreate is false; a created key is written at once.
  // Throws TKyRegistryError for a damaged hive file or a failed write.
  bool OpenKey(const std::string& aKey, bool aCanCreate);
  // Opens aKey for reading only, without the lock; false when the key (or
  // the hive) does not exist.
  bool OpenKeyReadOnly(const std::string& aKey);
  void CloseKey();

  bool HasOpenKey() const { return FOpen; }
  const std::string& CurrentPath() const { return FKey; }
  const std::string& LastError() const { return FLastError; }

  bool ValueExists(const std::string& aName) const;
  // "" when the value does not exist.
  std::string ReadString(const std::string& aName) const;
  // Replaces the hive file with the value set; throws TKyRegistryError when
  // the key is open read-only or the file cannot be written.
  void WriteString(const std::string& aName, const std::string& aValue);

private:
  void Save();

  TRegistryRoot FRoot;
  bool FOpen = false;
  bool FWritable = false;
  int FLockFd = -1;
  std::string FKey;
  std::string FLastError;
  TRegistryHive FHive;
};

} // namespace ky
