// The certificate service over arbitrary request texts: whatever arrives on
// its port must give an answer, never a crash.
#include "KyBankSim.h"
#include "KyBankSimCA.h"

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
  char dir[] = "/tmp/kybanksim_certfuzz_XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  const kysim::CAFiles ca = kysim::CreateTestCA(std::string(dir) + "/ca");
  kysim::BankOptions o;
  o.DataDir = dir;
  o.PasswordIterations = 1;
  o.SignatureCAFile = ca.CertFile;
  o.CAKeyFile = ca.KeyFile;
  gBank = std::make_unique<kysim::Bank>(o);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string answer = gBank->HandleCertService(std::string(reinterpret_cast<const char*>(aData), aSize));
  TKyXMLDoc doc(answer); // every answer is a well-formed envelope
  if (doc.GetChildNodeText("head", "succ_flag").empty()) std::abort();
  return 0;
}
