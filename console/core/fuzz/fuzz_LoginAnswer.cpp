// The login answer reader on whatever a hostile server sends as the answer
// of trade 190001: the document is read field by field, the accounting date
// and the last login time of any length and any bytes. A time shown from
// well-formed UTF-8 stays well-formed.
#include "KyDateText.h"
#include "KyLoginAnswer.h"
#include "KyXMLDoc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

bool WellFormedUtf8(const std::string& aText) {
  std::size_t i = 0;
  while (i < aText.size()) {
    const unsigned char c = static_cast<unsigned char>(aText[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > aText.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(aText[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  TKyXMLDoc doc;
  try {
    doc.LoadFromString(text);
  } catch (const std::exception&) {
    // A rejected text leaves a document without a root, read all the same.
  }
  const ky::LoginAnswer answer = ky::ReadLoginAnswer(doc);
  if (!answer.AccDate.ok()) std::abort();

  const std::string shown = ky::FormatLastLoginTime(text);
  if (WellFormedUtf8(text) && !WellFormedUtf8(shown)) std::abort();
  if (const auto date = ky::ParseCompactDate(text); date && !date->ok()) std::abort();
  return 0;
}
