// The repair tool edits whatever text the registry's PATH holds. Adding is
// done once and for all; removing takes out every directory entry and
// nothing else.
#include "KyRestorePath.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Entries with the empty ones dropped, so runs of ";" and separators at the ends do not change a
// comparison.
std::vector<std::string> NonEmptyEntries(std::string_view aValue) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= aValue.size(); ++i)
    if (i == aValue.size() || aValue[i] == ';') {
      if (i > start) entries.emplace_back(aValue.substr(start, i - start));
      start = i + 1;
    }
  return entries;
}

// Matches the directories with letter case ignored, as removing does.
bool IsDirectory(const std::string& aEntry) {
  for (const std::string_view dir : ky::kRestoreDirectories) {
    if (aEntry.size() != dir.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < dir.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(aEntry[i])) == std::toupper(static_cast<unsigned char>(dir[i]));
    if (same) return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string value(reinterpret_cast<const char*>(aData), aSize);
  // A fixed SystemRoot, so every run expands the same way.
  const char* root = "C:\\Windows";
  const std::string expanded = ky::ExpandSystemRoot(value, root);

  const std::string added = ky::RestorePathValue(value, ky::TRestoreMode::Add, root);
  // Adding twice must give what adding once gave, and each directory must then be an exact entry.
  if (ky::RestorePathValue(added, ky::TRestoreMode::Add, root) != added) std::abort();
  for (const std::string_view dir : ky::kRestoreDirectories) {
    bool present = false;
    for (const std::string& e : NonEmptyEntries(added)) present = present || e == dir;
    if (!present) std::abort();
  }

  // Removing keeps every other entry, in order.
  const std::string removed = ky::RestorePathValue(value, ky::TRestoreMode::Remove, root);
  // The expected result is the expanded input's other entries, since removing expands first.
  std::vector<std::string> kept;
  for (const std::string& e : NonEmptyEntries(expanded))
    if (!IsDirectory(e)) kept.push_back(e);
  if (NonEmptyEntries(removed) != kept) std::abort();
  // No ";;" may remain after the collapsing.
  if (removed.find(";;") != std::string::npos) std::abort();
  // Removing after adding leaves no directory, whatever its letter case.
  for (const std::string& e : NonEmptyEntries(ky::RestorePathValue(added, ky::TRestoreMode::Remove, root)))
    if (IsDirectory(e)) std::abort();

  // An invalid mode returns the input itself, not its expansion.
  if (ky::RestorePathValue(value, ky::TRestoreMode::Invalid, root) != value) std::abort();
  return 0;
}
