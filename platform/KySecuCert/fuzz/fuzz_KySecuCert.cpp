// The certificate plug-in reads subjects that come from certificates the
// bank issued, and from whatever a USB key holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int GetUserInfoByDN(const char*, char*, int, char*, int, char*, int, char*, int);
extern "C" int GetCertOUByDN(const char*, char*, int, char*, int);

namespace {

void CheckTerminated(const char* aBuffer, int aSize) {
  if (::strnlen(aBuffer, static_cast<std::size_t>(aSize)) >= static_cast<std::size_t>(aSize)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string dn(reinterpret_cast<const char*>(aData), aSize); // up to the first zero byte
  for (const int size : {4, 64, 1024}) {
    char corp[1024], user[1024], bank[1024], error[1024], ou[1024];
    const int rc = GetUserInfoByDN(dn.c_str(), corp, size, user, size, bank, size, error, size);
    CheckTerminated(corp, size);
    CheckTerminated(user, size);
    CheckTerminated(bank, size);
    CheckTerminated(error, size);
    if (rc == 0 && (corp[0] == '\0' || user[0] == '\0')) std::abort();
    if (rc != 0 && (corp[0] != '\0' || user[0] != '\0' || bank[0] != '\0')) std::abort();
    const int rcOu = GetCertOUByDN(dn.c_str(), ou, size, error, size);
    CheckTerminated(ou, size);
    if (rcOu == 0 && rc == 0 && std::strcmp(ou, corp) != 0) std::abort();
  }
  return 0;
}
