// The password pre-encryption rule shared by the plug-in KyUserEncrypt.so
// (which the console runs on the typed password before it is RSA-encrypted
// for the server) and by the bank's side that must reproduce it when it
// stores a password. Both include this one header so they cannot drift apart.
//
// Rule: upper-case hexadecimal SHA-256 of (trimmed user code + password),
// both taken as GB18030 bytes. 64 characters, which fits the password block.
// Self-contained (OpenSSL libcrypto and glibc's iconv only) because the
// plug-in is loaded into the console by file name and links nothing of the
// system.
#pragma once

#include <openssl/evp.h>

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace ky {

// Characters <= 0x20 at both ends go, as the console trims the user code.
inline std::string_view UserEncryptTrim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// UTF-8 -> GB18030 bytes; false when the text does not convert.
inline bool UserEncryptToGB18030(std::string_view aUtf8, std::string& aBytes) {
  aBytes.clear();
  iconv_t cd = ::iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string out(aUtf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(aUtf8.data());
  std::size_t inLeft = aUtf8.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const bool ok = ::iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  ::iconv_close(cd);
  if (!ok) return false;
  out.resize(out.size() - outLeft);
  aBytes = std::move(out);
  return true;
}

// The transformed password (64 upper-case hex digits) in aResult; false with
// a reason when the texts cannot be converted or hashed.
inline bool UserPassTransform(std::string_view aUserCode, std::string_view aPassword, std::string& aResult,
                              std::string& aReason) {
  aResult.clear();
  aReason.clear();
  std::string user;
  std::string pass;
  if (!UserEncryptToGB18030(UserEncryptTrim(aUserCode), user) || !UserEncryptToGB18030(aPassword, pass)) {
    aReason = "用户代码或密码含有无法转换的字符";
    return false;
  }
  const std::string data = user + pass;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  if (EVP_Digest(data.data(), data.size(), md, &mdLen, EVP_sha256(), nullptr) != 1 || mdLen != 32) {
    aReason = "计算密码摘要出错";
    return false;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  aResult.reserve(64);
  for (unsigned int i = 0; i < mdLen; ++i) {
    aResult += kHex[md[i] >> 4];
    aResult += kHex[md[i] & 0x0F];
  }
  return true;
}

} // namespace ky
