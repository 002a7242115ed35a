// The column settings file's reader on any bytes: as a grid's markup, and as
// the decrypted settings document. What is read and written back must read
// again as the same schemes.
#include "KyEncryption.h"
#include "KyError.h"
#include "KyGridColumnsSetFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Field-by-field equality of two GridSchemes, with schemes and columns compared in order.
bool Same(const ky::GridSchemes& a, const ky::GridSchemes& b) {
  if (a.DefaultScheme != b.DefaultScheme || a.Schemes.size() != b.Schemes.size()) return false;
  for (size_t s = 0; s < a.Schemes.size(); ++s) {
    const auto& x = a.Schemes[s];
    const auto& y = b.Schemes[s];
    if (x.Name != y.Name || x.Columns.size() != y.Columns.size()) return false;
    for (size_t c = 0; c < x.Columns.size(); ++c) {
      const TGridColumnInfo& p = x.Columns[c];
      const TGridColumnInfo& q = y.Columns[c];
      if (p.ColumnName != q.ColumnName || p.FieldName != q.FieldName || p.Order != q.Order || p.Width != q.Width ||
          p.Visible != q.Visible || p.TitleAlign != q.TitleAlign || p.DataAlign != q.DataAlign)
        return false;
    }
  }
  return true;
}

// One file per process, named by its pid and reused for every input.
const std::string& FileName() {
  static const std::string name =
      (std::filesystem::temp_directory_path() / ("fuzz_GridColumnsSet_" + std::to_string(::getpid()) + ".xml"))
          .string();
  return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string bytes(reinterpret_cast<const char*>(aData), aSize);
  // Any bytes as grid markup; only ky::Error may escape the reader.
  try {
    (void)ky::ParseGridSchemes(bytes);
  } catch (const ky::Error&) {
  }
  try {
    // The same bytes stored as the decrypted settings document, so the file reader sees arbitrary
    // content behind a valid cipher.
    ky::EncryptBytesToFile(bytes, FileName());
    const std::string xml = ky::ReadGridSchemesXML(FileName(), "KyFormOne", "grdList");
    const ky::GridSchemes read = ky::ParseGridSchemes(xml);
    // What was read is written back; reading it again must parse to the same schemes, or abort
    // marks the input.
    ky::WriteGridSchemes(FileName(), "KyFormOne", "grdList", read);
    if (!Same(read, ky::ParseGridSchemes(ky::ReadGridSchemesXML(FileName(), "KyFormOne", "grdList")))) std::abort();
  } catch (const ky::Error&) {
  }
  return 0;
}
