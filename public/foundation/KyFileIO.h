// Whole-file reads and writes shared by the units that load and save files.
#pragma once

#include "KyExport.h"
#include "KyAtomicFile.h"

#include <string>
#include <string_view>

namespace ky {

// True when aFileName names a regular file (or a link to one).
KY_EXPORT bool FileExists(const std::string& aFileName);

// The whole file's bytes. Throws ky::Error naming the file and the reason.
std::string ReadWholeFile(const std::string& aFileName);

// Replaces the file with aBytes through a temporary file and a rename, so a
// failure never leaves a half-written file; a symbolic link is followed and
// stays a link. aNonRegular says whether a pipe or a device found under the
// name is refused or written into (see AtomicFile). Throws ky::Error with the
// reason.
KY_EXPORT void WriteWholeFile(const std::string& aFileName, std::string_view aBytes, NonRegularTarget aNonRegular);

} // namespace ky
