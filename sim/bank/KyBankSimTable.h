// Tables the bank sends: the "|" text form carried inline in an answer
// ("name1|name2|v11|v12|...|", every item followed by the separator) and the
// "|" file form (names on line 1, one record per line, GB18030, CR LF), and
// the gzip'd tar of a user's reference tables.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kysim {

struct Table {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows; // each as long as Names

  int FieldCount() const { return static_cast<int>(Names.size()); }
  int RecordCount() const { return static_cast<int>(Rows.size()); }

  // UTF-8 text form. Throws std::runtime_error when an item holds the
  // separator or a line break (the forms have no quoting).
  std::string TextForm() const;
  // GB18030 bytes of the file form. Same check.
  std::string FileForm() const;
};

// Writes a gzip-compressed tar holding one member per (name, bytes), through
// a temporary file renamed over aFileName only once complete.
// Throws std::runtime_error.
void WriteTarGz(const std::string& aFileName, const std::vector<std::pair<std::string, std::string>>& aMembers);

} // namespace kysim
