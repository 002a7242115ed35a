// Agreements come from the bank's file service: any bytes read as plain
// GB18030 or RTF either give well-formed UTF-8 paragraphs or ky::Error,
// never a crash, a hang or text that is not UTF-8.
#include "KyAgreementText.h"
#include "KyEncoding.h"
#include "KyError.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string_view bytes(reinterpret_cast<const char*>(aData), aSize);
  try {
    const ky::AgreementText text = ky::ReadAgreementText(bytes);
    if (text.Paragraphs.empty()) std::abort();
    for (const ky::AgreementParagraph& p : text.Paragraphs)
      for (const ky::AgreementRun& r : p.Runs)
        if (r.Text.empty() || !ky::IsValidUtf8(r.Text)) std::abort();
  } catch (const ky::Error&) {
  }
  return 0;
}
