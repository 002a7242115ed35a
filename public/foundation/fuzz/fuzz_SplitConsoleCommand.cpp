// The updaters read the console's command line that another program wrote:
// whatever the text, Split either refuses it or gives three parts that join
// and split back unchanged; and any three parts (cut from the input) survive
// Join and Split.
#include "KyCommandLine.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void CheckRoundTrip(const std::string& aProgram, const std::string& aArg1, const std::string& aArg2) {
  std::string p, a1, a2;
  if (!ky::SplitConsoleCommand(ky::JoinConsoleCommand(aProgram, aArg1, aArg2), p, a1, a2)) std::abort();
  if (p != aProgram || a1 != aArg1 || a2 != aArg2) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string text(reinterpret_cast<const char*>(aData), aSize);
  std::string program, arg1, arg2;
  if (ky::SplitConsoleCommand(text, program, arg1, arg2)) {
    CheckRoundTrip(program, arg1, arg2);
  } else if (!program.empty() || !arg1.empty() || !arg2.empty()) {
    std::abort();
  }
  const std::size_t third = aSize / 3;
  CheckRoundTrip(text.substr(0, third), text.substr(third, third), text.substr(2 * third));
  return 0;
}
