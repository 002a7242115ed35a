// Comparing version texts (the main version of a release, a file's version in
// the version manifest, the configured version of the client). The texts
// come from the upgrade server and from installations of any age, so the
// comparison takes any text: "1.0.9" is older than "1.0.10", "1.0" older than
// "1.0.1", and "V2.0" the same as "v2.0".
#pragma once

#include "KyExport.h"

#include <string_view>

namespace ky {

// <0, 0 or >0 as aLeft is older than, the same as, or newer than aRight.
// Blanks (and control characters) at both ends are ignored. Each text is cut
// into pieces, a run of digits or a run of anything else; the pieces are
// compared in order, and a text that runs out of pieces first is the older.
// Two runs of digits compare as whole numbers of any length (leading zeros do
// not count); two other runs compare as text with a..z upper-cased, byte by
// byte; a run of digits is older than any other run at the same place.
KY_EXPORT int CompareVersions(std::string_view aLeft, std::string_view aRight);

} // namespace ky
