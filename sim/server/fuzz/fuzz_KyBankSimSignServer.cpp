// A request to the Koal signing server as any client may send it: the
// server finds the message id and the counted data, and answers with a
// signature or an error code, never anything else.
#include "KyBankSimCA.h"
#include "KyBankSimSignServer.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

struct Identity {
  std::string Cert, Key;
  Identity() {
    const auto dir = std::filesystem::temp_directory_path() / ("fuzz_signserver_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const kysim::CAFiles ca = kysim::CreateTestCA((dir / "ca").string());
    Cert = (dir / "sign.pem").string();
    Key = (dir / "sign.key").string();
    kysim::IssueSignIdentity(ca, {"B001", "C001", "U01", ""}, Cert, Key);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static const Identity identity;
  const std::string request(reinterpret_cast<const char*>(aData), aSize);
  const std::string answer = kysim::SignServerAnswer(request, identity.Cert, identity.Key);
  if (answer.find("<signed_data>") == std::string::npos && answer.find("<error_no>") == std::string::npos)
    __builtin_trap();
  return 0;
}
