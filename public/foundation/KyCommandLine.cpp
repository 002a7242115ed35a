/*
 * Turns three strings into one quoted command and back. JoinConsoleCommand wraps each part with
 * AppendQuoted, which escapes only double quotes and backslashes, so SplitConsoleCommand, reading
 * with SkipBlanks and ReadQuoted, returns exactly the three strings that were joined. Splitting is
 * strict: the parts are built in a local array, and the outputs are filled only once the whole
 * text, trailing blanks included, has been consumed.
 */
#include "KyCommandLine.h"

#include <array>
#include <optional>

namespace {

void AppendQuoted(std::string& aOut, const std::string& aPart) {
  aOut += '"';
  for (char c : aPart) {
    if (c == '"' || c == '\\') aOut += '\\';
    aOut += c;
  }
  aOut += '"';
}

void SkipBlanks(const std::string& aText, std::size_t& aPos) {
  while (aPos < aText.size() && aText[aPos] == ' ') ++aPos;
}

// The quoted part starting at aPos (which must be a double quote); aPos ends
// after its closing quote. Nothing for a malformed part.
std::optional<std::string> ReadQuoted(const std::string& aText, std::size_t& aPos) {
  if (aPos >= aText.size() || aText[aPos] != '"') return std::nullopt;
  std::string part;
  for (++aPos; aPos < aText.size(); ++aPos) {
    char c = aText[aPos];
    if (c == '"') {
      ++aPos;
      return part;
    }
    if (c == '\\') {
      // A backslash as the last byte leaves nothing to escape, so the part is malformed.
      if (++aPos >= aText.size()) return std::nullopt;
      c = aText[aPos];
      if (c != '"' && c != '\\') return std::nullopt;
    }
    part += c;
  }
  return std::nullopt; // no closing quote
}

} // namespace

namespace ky {

std::string JoinConsoleCommand(const std::string& aProgram, const std::string& aArg1, const std::string& aArg2) {
  std::string out;
  // The eight extra bytes cover six quotes and two blanks; each escape can still make the string
  // grow.
  out.reserve(aProgram.size() + aArg1.size() + aArg2.size() + 8);
  AppendQuoted(out, aProgram);
  out += ' ';
  AppendQuoted(out, aArg1);
  out += ' ';
  AppendQuoted(out, aArg2);
  return out;
}

bool SplitConsoleCommand(const std::string& aCommand, std::string& aProgram, std::string& aArg1,
                         std::string& aArg2) {
  aProgram.clear();
  aArg1.clear();
  aArg2.clear();
  std::array<std::string, 3> parts;
  std::size_t pos = 0;
  SkipBlanks(aCommand, pos);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Each part after the first follows at least one blank.
    if (i > 0) {
      const std::size_t before = pos;
      SkipBlanks(aCommand, pos);
      // Without this check, "a""b" would split into two parts with nothing between them.
      if (pos == before) return false;
    }
    std::optional<std::string> part = ReadQuoted(aCommand, pos);
    if (!part) return false;
    parts[i] = std::move(*part);
  }
  SkipBlanks(aCommand, pos);
  // Any text left after the third part, such as a fourth part, makes the whole command invalid.
  if (pos != aCommand.size()) return false;
  aProgram = std::move(parts[0]);
  aArg1 = std::move(parts[1]);
  aArg2 = std::move(parts[2]);
  return true;
}

} // namespace ky
