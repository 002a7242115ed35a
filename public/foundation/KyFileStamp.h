// Which file a path names, as it is now: its device and inode, its size and
// its modification time. Something read from a file is read again only when
// the stamp changes (the file replaced, rewritten or moved elsewhere).
// Header-only: the vendor library stand-ins and the bank's simulator use it
// too, without linking the foundation library for it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ky {

struct FileStamp {
  std::uint64_t Dev = 0;
  std::uint64_t Ino = 0;
  std::int64_t Size = 0;
  std::int64_t MtimeSec = 0;
  std::int64_t MtimeNsec = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of aPath; nothing when it cannot be read (missing, no access).
inline std::optional<FileStamp> StampOf(const std::string& aPath) {
  struct stat st {};
  if (::stat(aPath.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

} // namespace ky
