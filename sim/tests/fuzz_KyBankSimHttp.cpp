// The public-address page over arbitrary request heads: every input gets an
// HTTP answer with a complete head, never a crash.
#include "KyBankSimServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string answer =
      kysim::HttpPageAnswer(std::string_view(reinterpret_cast<const char*>(aData), aSize), "127.0.0.1");
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.find("\r\n\r\n") == std::string::npos) std::abort();
  return 0;
}
