// KyUserEncrypt: the password pre-encryption plug-in the console loads from
// Plugin/ for every login attempt and asks for its export "UserPassEncrypt".
// The arguments are the C form of the console's three: the user code in, the
// password in and out (replaced by its transformed form), an error text out.
#include "KyUserEncryptRule.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void PutText(char* aBuffer, int aSize, const std::string& aText) {
  if (!aBuffer || aSize <= 0) return;
  const std::size_t n = std::min(aText.size(), static_cast<std::size_t>(aSize - 1));
  std::memcpy(aBuffer, aText.data(), n);
  aBuffer[n] = '\0';
}

} // namespace

// Returns 0, or a negative value with the reason in aErrorText. The password
// buffer is left untouched on failure.
extern "C" __attribute__((visibility("default"))) int UserPassEncrypt(const char* aUserCode, char* aPassword,
                                                                     int aPasswordSize, char* aErrorText,
                                                                     int aErrorSize) {
  PutText(aErrorText, aErrorSize, "");
  if (!aUserCode || !aPassword || aPasswordSize <= 0) {
    PutText(aErrorText, aErrorSize, "参数不能为空");
    return -1;
  }
  const std::size_t passLen = ::strnlen(aPassword, static_cast<std::size_t>(aPasswordSize));
  if (passLen == static_cast<std::size_t>(aPasswordSize)) {
    PutText(aErrorText, aErrorSize, "密码缓冲区没有结束符");
    return -2;
  }
  std::string result;
  std::string reason;
  if (!ky::UserPassTransform(aUserCode, std::string_view(aPassword, passLen), result, reason)) {
    PutText(aErrorText, aErrorSize, reason);
    return -3;
  }
  if (result.size() + 1 > static_cast<std::size_t>(aPasswordSize)) {
    PutText(aErrorText, aErrorSize, "密码缓冲区太小");
    return -4;
  }
  std::memcpy(aPassword, result.c_str(), result.size() + 1);
  return 0;
}
