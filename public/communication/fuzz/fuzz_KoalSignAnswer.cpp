// The Koal signing server's answer as a hostile or broken server may send
// it: the channel reads the signature or the error code out of it.
#include "KyKoalInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string answer(reinterpret_cast<const char*>(aData), aSize);
  std::string signature, reason;
  int error = 0;
  const int rc = ky::ParseKoalSignAnswer(answer, signature, error, reason);
  if (rc == 1 && error == 0) __builtin_trap(); // a refusal always carries its code
  if (rc != 0 && !signature.empty()) __builtin_trap();
  return 0;
}
