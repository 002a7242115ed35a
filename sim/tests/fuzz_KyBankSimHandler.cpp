// The bank's handler over arbitrary request texts: whatever arrives on the
// trade port must give an answer, never a crash.
#include "KyBankSim.h"

#include "KyXMLDoc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
std::unique_ptr<kysim::Bank> gBank;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kybanksim_fuzz_XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  kysim::BankOptions o;
  o.DataDir = dir;
  o.PasswordIterations = 1;
  o.FileThreshold = 256;
  gBank = std::make_unique<kysim::Bank>(o);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string answer = gBank->Handle(std::string(reinterpret_cast<const char*>(aData), aSize));
  TKyXMLDoc doc(answer); // every answer is a well-formed envelope
  if (doc.GetChildNodeText("head", "succ_flag").empty()) std::abort();
  return 0;
}
