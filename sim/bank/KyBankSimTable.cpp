/*
 * Serializes Table values into the two "|" forms and packs named byte strings into a gzip'd tar.
 * Both forms run CheckShape first, so a row of the wrong width, or an item holding "|", CR or LF,
 * throws before any text is built. WriteTarGz writes to a temporary file and renames it into place
 * only after the archive closes.
 */
#include "KyBankSimTable.h"

#include "KyEncoding.h"

#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace kysim {

namespace {

void CheckItem(const std::string& aItem) {
  if (aItem.find_first_of("|\r\n") != std::string::npos)
    throw std::runtime_error("table item holds a separator or a line break: " + aItem);
}

void CheckShape(const Table& aTable) {
  for (const auto& n : aTable.Names) CheckItem(n);
  for (const auto& r : aTable.Rows) {
    if (r.size() != aTable.Names.size()) throw std::runtime_error("table row has the wrong number of items");
    for (const auto& v : r) CheckItem(v);
  }
}

} // namespace

// Writes the names, then every row flattened, each item followed by "|". Names {"a","b"} with one
// row {"1","2"} give "a|b|1|2|", and a table with no names or rows gives "".
std::string Table::TextForm() const {
  CheckShape(*this);
  std::string text;
  for (const auto& n : Names) (text += n) += '|';
  for (const auto& r : Rows)
    for (const auto& v : r) (text += v) += '|';
  return text;
}

// The same table gives "a|b|\r\n1|2|\r\n", which is then converted to GB18030 as a whole.
std::string Table::FileForm() const {
  CheckShape(*this);
  std::string text;
  for (const auto& n : Names) (text += n) += '|';
  text += "\r\n";
  for (const auto& r : Rows) {
    for (const auto& v : r) (text += v) += '|';
    text += "\r\n";
  }
  return ky::ToGB18030(text);
}

void WriteTarGz(const std::string& aFileName, const std::vector<std::pair<std::string, std::string>>& aMembers) {
  // The temporary file sits beside aFileName, so the final rename stays on one file system. The
  // process id and the address of aMembers keep concurrent writers apart.
  const std::string temp = aFileName + ".tmp" + std::to_string(::getpid()) + "_" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(&aMembers));
  struct Closer {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, Closer> a(archive_write_new());
  // Each failure frees the archive first, which closes the temporary file, then removes that file
  // and throws; aFileName is left as it was.
  auto fail = [&](const char* aWhat) {
    const std::string reason = std::string(aWhat) + ": " + (a && archive_error_string(a.get()) ? archive_error_string(a.get()) : "");
    a.reset();
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write " + aFileName + " (" + reason + ")");
  };
  if (!a || archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK || archive_write_set_format_ustar(a.get()) != ARCHIVE_OK)
    fail("set-up");
  if (archive_write_open_filename(a.get(), temp.c_str()) != ARCHIVE_OK) fail("open");
  const std::time_t now = std::time(nullptr);
  for (const auto& [name, bytes] : aMembers) {
    // Every member is a regular file with mode 0644 and the same modification time. An empty
    // member gets a header and no data.
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_mtime(e.get(), now, 0);
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) fail("header");
    if (!bytes.empty() && archive_write_data(a.get(), bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
      fail("data");
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) fail("close");
  a.reset();
  // Only a complete archive replaces aFileName; if the rename fails, the temporary file is
  // removed.
  if (std::rename(temp.c_str(), aFileName.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot rename " + temp + " to " + aFileName);
  }
}

} // namespace kysim
