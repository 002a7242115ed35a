// The page that reports the public address comes from a web server outside
// the bank: whatever it holds, the extraction gives "" or an IP address that
// stands in the page, and that address, reported again, reads back the same.
#include "KyPublicAddress.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string page(reinterpret_cast<const char*>(aData), aSize);
  const std::string address = ky::ExtractPublicAddress(page);
  if (address.empty()) return 0;
  in_addr a4{};
  in6_addr a6{};
  if (::inet_pton(AF_INET, address.c_str(), &a4) != 1 && ::inet_pton(AF_INET6, address.c_str(), &a6) != 1)
    std::abort();
  if (page.find(address) == std::string::npos) std::abort();
  if (ky::ExtractPublicAddress("<h2> " + address + " ,x</h2>") != address) std::abort();
  return 0;
}
