// The PATH editing of the repair tool, on the value's text alone: adding the
// system's library directories, removing them, expanding the SystemRoot
// reference. The value keeps the system's format: ";"-separated entries,
// directories written with "\".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ky {

enum class TRestoreMode { Add, Remove, Invalid };

// Relative to the current directory of whatever process later searches the
// PATH; in this order.
inline constexpr std::array<std::string_view, 3> kRestoreDirectories{".\\Library", ".\\Security\\BiSafe",
                                                                     ".\\Security\\Koal"};

// Argument 1, trimmed and upper-cased: "-I" or empty adds, "-U" removes.
TRestoreMode RestoreModeOf(std::string_view aArgument);
// Argument 2 "-M", any letter case: no closing message.
bool RestoreIsSilent(std::string_view aArgument);

// Every "%SYSTEMROOT%" (any letter case) replaced by aSystemRoot; with no
// SystemRoot (null or empty) the text stays as it is.
std::string ExpandSystemRoot(std::string_view aValue, const char* aSystemRoot);

// Each directory not yet an entry (exactly, letter case counted) is appended
// as the last entry of the trimmed value.
std::string AddRestoreDirectories(std::string_view aValue);
// Every entry equal to a directory (letter case ignored) is taken out; then
// ";;" becomes ";" until none is left, and one trailing ";" goes.
std::string RemoveRestoreDirectories(std::string_view aValue);

// The whole edit of one run: SystemRoot expanded, then added or removed; an
// invalid mode leaves the value as it is.
std::string RestorePathValue(std::string_view aValue, TRestoreMode aMode, const char* aSystemRoot);

} // namespace ky
