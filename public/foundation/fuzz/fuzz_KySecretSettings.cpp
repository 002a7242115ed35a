// The machine's key settings file is outside input: any text must give
// settings or ky::Error, never a crash.
#include "KyError.h"
#include "KySecretSettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  try {
    ky::SecretSettings s = ky::ParseSecretSettings(std::string_view(reinterpret_cast<const char*>(aData), aSize), "f");
    if (s.DesKey.size() != 8 || s.ScramblerKey.size() != 16 || s.PasswordBlockPrefix.size() != 22) __builtin_trap();
  } catch (const ky::Error&) {
  }
  return 0;
}
