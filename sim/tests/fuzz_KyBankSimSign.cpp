// The bank's check of signed requests over arbitrary request texts: every
// input is accepted or refused with an exception, never a crash.
#include "KyBankSimCA.h"
#include "KyBankSimSign.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace {
std::string gCAFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kybanksim_signfuzz_XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  gCAFile = kysim::CreateTestCA(dir).CertFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  try {
    kysim::VerifySignedRequest(std::string(reinterpret_cast<const char*>(aData), aSize), gCAFile);
  } catch (const std::exception&) {
  }
  return 0;
}
