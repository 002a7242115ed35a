/*
 * Edits a PATH value as text: RestorePathValue expands %SYSTEMROOT% and then adds or removes the
 * kRestoreDirectories entries, splitting on ";" and rebuilding. Adding compares entries exactly
 * and removing ignores ASCII letter case, so an entry such as ".\library" does not stop
 * ".\Library" being added, and removing takes out both.
 */
#include "KyRestorePath.h"

#include <vector>

namespace ky {

namespace {

// ASCII only: other bytes, including those of multibyte characters, compare unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameText(std::string_view aLeft, std::string_view aRight) {
  if (aLeft.size() != aRight.size()) return false;
  for (std::size_t i = 0; i < aLeft.size(); ++i)
    if (Upper(aLeft[i]) != Upper(aRight[i])) return false;
  return true;
}

// Spaces and control characters at both ends, as the system trims.
std::string_view Trim(std::string_view aText) {
  while (!aText.empty() && static_cast<unsigned char>(aText.front()) <= ' ') aText.remove_prefix(1);
  while (!aText.empty() && static_cast<unsigned char>(aText.back()) <= ' ') aText.remove_suffix(1);
  return aText;
}

// The ";"-separated entries, empty ones included.
std::vector<std::string_view> Entries(std::string_view aValue) {
  // For "a;;b;" the entries are "a", "", "b" and a last empty one.
  std::vector<std::string_view> entries;
  for (;;) {
    const std::size_t semi = aValue.find(';');
    entries.push_back(aValue.substr(0, semi));
    if (semi == std::string_view::npos) return entries;
    aValue.remove_prefix(semi + 1);
  }
}

// Exact and untrimmed: neither " .\Library" nor ".\library" is a match.
bool HasEntry(std::string_view aValue, std::string_view aDirectory) {
  for (const std::string_view entry : Entries(aValue))
    if (entry == aDirectory) return true;
  return false;
}

bool IsRestoreDirectory(std::string_view aEntry) {
  for (const std::string_view dir : kRestoreDirectories)
    if (SameText(aEntry, dir)) return true;
  return false;
}

} // namespace

TRestoreMode RestoreModeOf(std::string_view aArgument) {
  const std::string_view mode = Trim(aArgument);
  // After trimming, " -u" is Remove and "" is Add; anything else, such as "-IU", is Invalid.
  if (mode.empty() || SameText(mode, "-I")) return TRestoreMode::Add;
  if (SameText(mode, "-U")) return TRestoreMode::Remove;
  return TRestoreMode::Invalid;
}

bool RestoreIsSilent(std::string_view aArgument) { return SameText(aArgument, "-M"); }

std::string ExpandSystemRoot(std::string_view aValue, const char* aSystemRoot) {
  constexpr std::string_view kReference = "%SYSTEMROOT%";
  if (!aSystemRoot || !*aSystemRoot) return std::string(aValue);
  std::string out;
  std::size_t i = 0;
  while (i < aValue.size()) {
    // Near the end the slice is shorter than the reference and cannot match, so the byte is
    // copied. With "C:\Windows", "%SystemRoot%\system32" becomes "C:\Windows\system32".
    if (SameText(aValue.substr(i, kReference.size()), kReference)) {
      out += aSystemRoot;
      i += kReference.size();
    } else {
      out += aValue[i++];
    }
  }
  return out;
}

std::string AddRestoreDirectories(std::string_view aValue) {
  std::string value(aValue);
  for (const std::string_view dir : kRestoreDirectories) {
    if (HasEntry(value, dir)) continue;
    // The trimmed value even when it already ends with ";": a blank kept in
    // front of the directory would make it another entry, and the next run
    // would add it again.
    std::string base(Trim(value));
    // "C:\A; " trims to "C:\A;", which needs no added ";", giving "C:\A;.\Library".
    if (!base.empty() && base.back() != ';') base += ';';
    value = base + std::string(dir);
  }
  return value;
}

std::string RemoveRestoreDirectories(std::string_view aValue) {
  std::string removed;
  bool first = true;
  for (const std::string_view entry : Entries(aValue)) {
    if (!first) removed += ';';
    first = false;
    // A removed entry leaves its separators: "A;.\Library;B" becomes "A;;B" here.
    if (!IsRestoreDirectory(entry)) removed += entry;
  }
  // ";;" replaced by ";" until none is left: every run of ";" becomes one.
  std::string value;
  for (const char c : removed)
    if (c != ';' || value.empty() || value.back() != ';') value += c;
  // A leading ";" survives: ".\Library;A" ends as ";A".
  if (!value.empty() && value.back() == ';') value.pop_back();
  return value;
}

std::string RestorePathValue(std::string_view aValue, TRestoreMode aMode, const char* aSystemRoot) {
  switch (aMode) {
  case TRestoreMode::Add:
    return AddRestoreDirectories(ExpandSystemRoot(aValue, aSystemRoot));
  case TRestoreMode::Remove:
    return RemoveRestoreDirectories(ExpandSystemRoot(aValue, aSystemRoot));
  case TRestoreMode::Invalid:
    break;
  }
  // An invalid mode returns the input unexpanded.
  return std::string(aValue);
}

} // namespace ky
