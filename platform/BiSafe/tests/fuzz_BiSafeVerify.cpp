// Signature verification of the BiSafe library reads what the server sends:
// the input is offered as an attached signature, and as a detached one over
// a fixed source.
#include "KyBankSimCA.h"
#include "sslclient.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

bool Setup() {
  char tmpl[] = "/tmp/fuzz_BiSafeVerify.XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir) std::abort();
  const kysim::CAFiles ca = kysim::CreateTestCA(dir);
  if (sslclient_initialize(0) != 0 || sslclient_importCACert(ca.CertFile.c_str()) != 0) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static const bool ready = Setup();
  (void)ready;
  if (aSize > 1 << 20) return 0;
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  const int len = static_cast<int>(text.size());
  // Exactly the size the channel allocates (possibly none), so that a write
  // beyond it shows.
  const std::unique_ptr<char[]> source(new char[static_cast<std::size_t>(SSLCLIENT_ATTACH_SRC_SIZE(len))]);
  char cert[SSLCLIENT_CERT_SIZE], field[SSLCLIENT_FIELD_SIZE];
  sslclient_attachverify(text.data(), len, source.get(), cert, field);
  sslclient_detachverify("source", 6, text.data(), len, cert, field);
  return 0;
}
