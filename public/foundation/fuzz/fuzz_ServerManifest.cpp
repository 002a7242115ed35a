// The server's version manifest arrives from the upgrade server as gzip of
// the file cipher: any bytes must load or be refused with a message, never
// inflate beyond the manifest limit, and never leave the document half
// loaded. The same input is also taken as the manifest's plain bytes,
// wrapped as the release process wraps them, so the XML side is reached too.
#include "KyArchive.h"
#include "KyEncryption.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Read(std::string_view aGz) {
  TKyXMLDoc doc("<KyVersion><MainVersion>keep</MainVersion></KyVersion>");
  std::string err = "old";
  if (ky::ReadServerManifestBytes(aGz, doc, err) == 0) {
    if (!err.empty()) std::abort();
    ky::ManifestHead(doc);
  } else if (err.empty() || ky::ManifestHead(doc).MainVersion != "KEEP") {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static const int kSetUp = [] { return ::setenv("KY_SECRETS_FILE", "/nonexistent/KySecrets.conf", 1); }();
  (void)kSetUp;
  const std::string_view bytes(reinterpret_cast<const char*>(aData), aSize);
  Read(bytes);
  Read(ky::GzipBytes(ky::EncryptBytes(bytes)));
  return 0;
}
