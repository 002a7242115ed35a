// Writing a file so that readers see either the old file or the complete new
// one: the bytes go to a temporary file beside the target, which replaces the
// target by rename only once it is complete and on disk.
#pragma once

#include <cstddef>
#include <string>

namespace ky {

class AtomicFile {
public:
  // Creates the temporary file. Throws ky::Error with the reason.
  explicit AtomicFile(const std::string& aTarget);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* aData, std::size_t aSize);
  // Flushes, syncs and renames over the target (keeping an existing target's
  // permission bits). Throws ky::Error with the reason.
  void Commit();

private:
  std::string FTarget;
  std::string FTemp;
  int FFd = -1;
  bool FCommitted = false;
};

} // namespace ky
