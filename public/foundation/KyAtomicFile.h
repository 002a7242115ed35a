// Writing a file so that readers see either the old file or the complete new
// one: the bytes go to a temporary file beside the target, which replaces the
// target by rename only once it is complete and on disk.
//
// The target is the file a name leads to: a symbolic link (or a chain of
// them) is followed, and the file at its end is replaced while the link stays
// a link; a dangling link gets its file created. A target that exists and is
// not a regular file (a pipe, a terminal, a device) is never replaced by a
// file: each caller says whether it is written into directly or refused (see
// NonRegularTarget). A directory is always refused.
#pragma once

#include <cstddef>
#include <string>

namespace ky {

// What becomes of an existing target that is not a regular file.
enum class NonRegularTarget {
  // Refused with an error: for files that must be replaced whole or not at
  // all (settings, documents, tables).
  Refuse,
  // Opened and written into as it is, without a temporary file: for outputs
  // a user names (a pipe, /dev/stdout). What was written before a failure
  // has reached it; the failure is still reported.
  WriteThrough,
};

class AtomicFile {
public:
  // Resolves the target and creates the temporary file (or opens a target
  // that is written through). Throws ky::Error with the reason.
  AtomicFile(const std::string& aTarget, NonRegularTarget aNonRegular);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Throws ky::Error with the reason when the bytes cannot be written (a full
  // disk or device).
  void Write(const void* aData, std::size_t aSize);
  // Flushes, syncs and renames over the target (keeping an existing target's
  // permission bits); a target written through is only closed. Throws
  // ky::Error with the reason.
  void Commit();

private:
  std::string FTarget;   // the name as given, for messages
  std::string FResolved; // the file at the end of its links
  std::string FTemp;     // empty when written through
  int FFd = -1;
  bool FCommitted = false;
};

} // namespace ky
