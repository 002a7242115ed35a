// Encrypted strings arrive in settings files and screen data: any text must
// decrypt or fail cleanly, and whatever decrypts must survive a round trip.
#include "KyEncryption.h"
#include "KyError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static const int kSetUp = [] { return ::setenv("KY_SECRETS_FILE", "/nonexistent/KySecrets.conf", 1); }();
  (void)kSetUp;
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  std::string plain;
  try {
    KyDecryptString(text, plain);
  } catch (const ky::Error&) {
    return 0;
  }
  if (KyDecryptString(KyEncryptString(plain)) != plain) __builtin_trap();
  return 0;
}
