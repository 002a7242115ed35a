// String cipher, password block, file fingerprint, the DES library wrapper and
// the file scrambler. The file cipher lives in KyFileCipher.cpp.
#include "KyEncryption.h"

#include "KySysPath.h"

#include "KyAtomicFile.h"
#include "KyEncoding.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KySecretSettings.h"
#include "KyText.h"
#include "KyTripleDes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Two upper-case digits per byte, high nibble first, so 0x3F gives "3F".
std::string ToHex(const unsigned char* aData, std::size_t aSize) {
  std::string hex;
  hex.reserve(aSize * 2);
  for (std::size_t i = 0; i < aSize; ++i) {
    hex += kHexDigits[aData[i] >> 4];
    hex += kHexDigits[aData[i] & 0x0F];
  }
  return hex;
}

// Upper-case digits only, as the system's hex reader.
bool FromHex(std::string_view aHex, std::string& aBytes) {
  // An odd digit count can't form whole bytes. Lower-case digits map to -1 and fail as well.
  if (aHex.size() % 2 != 0) return false;
  aBytes.clear();
  aBytes.reserve(aHex.size() / 2);
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < aHex.size(); i += 2) {
    int hi = value(aHex[i]), lo = value(aHex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    aBytes += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Example: "Ma" (4D 61) packs to v = 0x4D6100. Its six-bit groups 19, 22 and 4 give "TWE", and one
// "=" pads the missing third byte.
std::string Base64Encode(const unsigned char* aData, std::size_t aSize) {
  std::string out;
  out.reserve((aSize + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= aSize; i += 3) {
    unsigned v = unsigned(aData[i]) << 16 | unsigned(aData[i + 1]) << 8 | aData[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (aSize - i == 1) {
    unsigned v = unsigned(aData[i]) << 16;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (aSize - i == 2) {
    unsigned v = unsigned(aData[i]) << 16 | unsigned(aData[i + 1]) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Strict: whole quads, standard alphabet, "=" only as final padding.
std::string Base64Decode(std::string_view aText) {
  if (aText.size() % 4 != 0) ky::Raise("密文不是有效的Base64文本");
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(aText.size() / 4 * 3);
  // Only the final quad may carry padding. An "=" in any earlier quad maps to -1 and raises.
  for (std::size_t i = 0; i < aText.size(); i += 4) {
    const bool last = i + 4 == aText.size();
    int pad = 0;
    if (last && aText[i + 3] == '=') pad = aText[i + 2] == '=' ? 2 : 1;
    unsigned v = 0;
    for (int j = 0; j < 4; ++j) {
      // Padded positions contribute zero bits, so the bytes they would have filled are dropped
      // below.
      int d = j >= 4 - pad ? 0 : value(aText[i + j]);
      if (d < 0) ky::Raise("密文不是有效的Base64文本");
      v = v << 6 | unsigned(d);
    }
    // Pad 2 yields one byte, pad 1 yields two bytes, and no padding yields three.
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

// The key is derived anew from the configured pass phrase on each call. Eight-bit feedback keeps
// the output exactly as long as the input, and the same routine decrypts when aEncrypt is false.
std::string StringCipher(const std::string& aInput, bool aEncrypt) {
  const ky::TripleDesKey key = ky::DeriveTripleDesKey(ky::GetSecretSettings().CipherPassPhrase);
  std::string out(aInput.size(), '\0');
  ky::TripleDesCfb8(key, aEncrypt, reinterpret_cast<const unsigned char*>(aInput.data()),
                    reinterpret_cast<unsigned char*>(out.data()), aInput.size());
  return out;
}

} // namespace

// --- string cipher ---------------------------------------------------------

bool KyEncryptString(const std::string& aPlainText, std::string& aCipherText) {
  // The output is cleared first. This form never returns false: it either succeeds or rethrows
  // with the prefixed message.
  aCipherText.clear();
  try {
    // Order: UTF-8 to GB18030, then Triple DES, then Base64.
    const std::string cipher = StringCipher(ky::ToGB18030(aPlainText), true);
    aCipherText = Base64Encode(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size());
    return true;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("字符加密出错, 错误原因: %s", e.what()));
  }
}

std::string KyEncryptString(const std::string& aPlainText) {
  std::string result;
  try {
    // Any exception is swallowed, so the caller cannot tell a failure from an empty result.
    KyEncryptString(aPlainText, result);
  } catch (const std::exception&) {
    result.clear();
  }
  return result;
}

bool KyDecryptString(const std::string& aCipherText, std::string& aPlainText) {
  aPlainText.clear();
  try {
    // The exact reverse: Base64, decipher, then GB18030 to UTF-8. Deciphered bytes that are not
    // valid GB18030 raise in that last step.
    aPlainText = ky::FromGB18030(StringCipher(Base64Decode(aCipherText), false));
    return true;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("字符解密出错, 错误原因: %s", e.what()));
  }
}

std::string KyDecryptString(const std::string& aCipherText) {
  std::string result;
  try {
    KyDecryptString(aCipherText, result);
  } catch (const std::exception&) {
    result.clear();
  }
  return result;
}

// --- program directory -------------------------------------------------------


// --- password block ----------------------------------------------------------

namespace {

// One deleter type with an overload per OpenSSL type lets a single Owned template own each of
// them.
struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, PkeyDeleter>;

// RSA PKCS #1 v1.5 encryption of aBlock under (aModulusHex, 65537).
std::string RsaEncrypt(const std::string& aModulusHex, const std::string& aBlock) {
  BIGNUM* raw = nullptr;
  // BN_hex2bn returns the number of hex digits it consumed. Requiring the whole length rejects
  // trailing non-hex characters.
  if (aModulusHex.empty() || BN_hex2bn(&raw, aModulusHex.c_str()) != static_cast<int>(aModulusHex.size()))
    ky::Raise("公钥不是有效的十六进制文本");
  Owned<BIGNUM> n(raw);
  Owned<BIGNUM> e(BN_new());
  Owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  if (!e || !bld || BN_set_word(e.get(), RSA_F4) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    ky::Raise(ky::OpenSSLReason("RSA"));
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  // Assembles a public-only key from n and e through the fromdata interface.
  Owned<EVP_PKEY_CTX> fromData(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* rawKey = nullptr;
  if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
      EVP_PKEY_fromdata(fromData.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    ky::Raise(ky::OpenSSLReason("RSA"));
  Owned<EVP_PKEY> key(rawKey);
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  std::size_t outLen = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(aBlock.data());
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, aBlock.size()) != 1)
    ky::Raise(ky::OpenSSLReason("RSA"));
  std::string out(outLen, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, in, aBlock.size()) != 1)
    ky::Raise(ky::OpenSSLReason("RSA"));
  out.resize(outLen);
  return out;
}

} // namespace

// Unlike the string cipher, this form never throws: failures become false, with the message in
// aReason when it is given.
bool KyRSAEncryptString(const std::string& aPassword, std::string& aHexText, std::string* aReason) {
  aHexText.clear();
  if (aReason) aReason->clear();
  try {
    const std::string keyFile = ky::AppPath() + "PUBLICKEY.txt";
    struct stat st {};
    // Checked first so a missing file gives its own message rather than an error from the file
    // cipher.
    if (::stat(keyFile.c_str(), &st) != 0) ky::Raise(ky::Format("文件%s不存在！", keyFile.c_str()));
    std::string plain;
    std::int64_t length = 0;
    // The key file is itself encrypted with the file cipher. The length it reports is not used.
    KyDecryptStringFromFile(keyFile, plain, length);
    const std::string modulus = ky::Trim(plain);
    // The length is that of the password as typed, the password goes in
    // trimmed: both sides of the agreement count it this way.
    const std::string password = ky::ToGB18030(aPassword);
    std::string block = ky::GetPasswordBlockPrefix();
    // The length is two digits: 8 bytes gives "08" and 12 gives "12". A typed " abc" counts as
    // "04", but only "abc" follows it.
    if (password.size() < 10) block += '0';
    block += std::to_string(password.size());
    block += ky::ToGB18030(ky::Trim(aPassword));
    const std::string cipher = RsaEncrypt(modulus, block);
    // An RSA ciphertext is as long as the modulus, so only a 1024-bit key yields the required 128
    // bytes (256 hex digits).
    if (cipher.size() != 128) ky::Raise(ky::Format("公钥长度不正确(密文%zu字节)", cipher.size()));
    aHexText = ToHex(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size());
    return true;
  } catch (const std::exception& e) {
    if (aReason) *aReason = e.what();
    return false;
  }
}

// --- file fingerprint ----------------------------------------------------------

bool KyHashFile(const std::string& aFileName, std::string& aHexDigest, std::string& aErrorMsg) {
  aHexDigest.clear();
  // ServiceCall clears aErrorMsg, turns any exception into the formatted message and gives -1, so
  // the result is true only when the body completes.
  const int rc = ky::ServiceCall(aErrorMsg, "文件哈希出错, 错误原因: %s", [&] {
    // The "e" mode flag is the glibc extension that opens the file close-on-exec.
    FILE* f = std::fopen(aFileName.c_str(), "rbe");
    if (!f) ky::Raise(ky::Format("无法打开文件%s: %s", aFileName.c_str(), std::strerror(errno)));
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, std::fclose);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) != 1) ky::Raise(ky::OpenSSLReason("SHA-1"));
    std::vector<unsigned char> buf(16 * 1024);
    for (;;) {
      std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
      // A short read ends the loop; ferror tells a read error apart from end of file.
      if (n < buf.size() && std::ferror(f))
        ky::Raise(ky::Format("读文件%s出错: %s", aFileName.c_str(), std::strerror(errno)));
      if (n > 0 && EVP_DigestUpdate(md.get(), buf.data(), n) != 1) ky::Raise(ky::OpenSSLReason("SHA-1"));
      if (n < buf.size()) break;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md.get(), digest, &len) != 1) ky::Raise(ky::OpenSSLReason("SHA-1"));
    // SHA-1 gives 20 bytes, hence 40 hex digits.
    aHexDigest = ToHex(digest, len);
  });
  return rc == 0;
}

// --- DES string cipher -----------------------------------------------------------

TKyDesEncrypt::TKyDesEncrypt() : FLibraryFile(ky::AppPath() + "KyCheck.so") {
  struct stat st {};
  if (::stat(FLibraryFile.c_str(), &st) != 0) ky::Raise(ky::Format("文件%s不存在！", FLibraryFile.c_str()));
  // RTLD_NOW resolves all of the library's symbols at load time, so an unresolved dependency fails
  // here rather than at the first call.
  FHandle = ::dlopen(FLibraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) ky::Raise(ky::Format("加载文件%s出错！", FLibraryFile.c_str()));
  // "_DES@20" is a decorated Windows name that an ELF library cannot export
  // as such; the part before the '@' is the name it exports instead.
  void* entry = ::dlsym(FHandle, "_DES@20");
  if (!entry) entry = ::dlsym(FHandle, "_DES");
  FDes = reinterpret_cast<TDesFunc>(entry);
  // The handle is closed by hand because a constructor that throws never reaches the destructor.
  if (!FDes) {
    ::dlclose(FHandle);
    ky::Raise(ky::Format("取函数入口地址出错，函数名：%s", "_DES@20"));
  }
}

TKyDesEncrypt::~TKyDesEncrypt() {
  if (FHandle) ::dlclose(FHandle);
}

// Callers pass 0 to encrypt and 1 to decrypt. The input is zero-padded to whole 8-byte blocks (13
// bytes gives 16), and the output buffer has 8 spare bytes. The library's return value counts the
// result bytes and must lie between 0 and the padded length.
std::string TKyDesEncrypt::Run(int aDirection, const std::string& aInput) {
  if (aInput.size() > MaxInputLength)
    ky::Raise(ky::Format("输入字符长度超过最大值%s", std::to_string(MaxInputLength).c_str()));
  // The key is handed to the library as a NUL-terminated C string.
  const std::string key = ky::GetSecretSettings().DesKey;
  const std::size_t rounded = (aInput.size() + 7) / 8 * 8;
  std::vector<unsigned char> in(rounded, 0), out(rounded + 8, 0);
  if (!aInput.empty()) std::memcpy(in.data(), aInput.data(), aInput.size());
  const int n = FDes(aDirection, key.c_str(), in.data(), out.data(), static_cast<int>(rounded));
  if (n < 0 || static_cast<std::size_t>(n) > rounded) ky::Raise(ky::Format("DES函数返回值%d不正确", n));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

std::string TKyDesEncrypt::EncryptString(const std::string& aText) {
  try {
    // UTF-8 to GB18030, then the library cipher, then upper-case hex.
    const std::string out = Run(0, ky::ToGB18030(aText));
    return ToHex(reinterpret_cast<const unsigned char*>(out.data()), out.size());
  } catch (const std::exception& e) {
    ky::Raise(std::string("字符串加密处理出错：") + e.what());
  }
}

std::string TKyDesEncrypt::DecryptString(const std::string& aHexText) {
  try {
    std::string bytes;
    if (!FromHex(aHexText, bytes)) ky::Raise("密文不是有效的十六进制文本");
    std::string out = Run(1, bytes);
    // Cuts at the first zero byte, which removes the zero padding Run added when encrypting. Any
    // text after an embedded zero byte is dropped as well.
    out.resize(std::strlen(out.c_str()));
    return ky::FromGB18030(out);
  } catch (const std::exception& e) {
    ky::Raise(std::string("字符串加密处理出错：") + e.what());
  }
}

bool KyDesEncryptString(const std::string& aText, std::string& aResult) {
  aResult.clear();
  try {
    // Each call loads and unloads the library through a fresh TKyDesEncrypt.
    TKyDesEncrypt des;
    aResult = des.EncryptString(aText);
    return true;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("字符加密出错, 错误原因: %s", e.what()));
  }
}

bool KyDesDecryptString(const std::string& aText, std::string& aResult) {
  aResult.clear();
  try {
    // The same per-call load as above. Errors are rewrapped with the decryption prefix.
    TKyDesEncrypt des;
    aResult = des.DecryptString(aText);
    return true;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("字符解密出错, 错误原因: %s", e.what()));
  }
}

// --- file scrambler ----------------------------------------------------------------

namespace {

// The tail of fewer than 8 bytes is masked with its length plus this constant.
constexpr unsigned kTailMaskBase = 0xA5;

// Swaps the two 16-bit halves of the word.
inline std::uint32_t Rot16(std::uint32_t x) { return x << 16 | x >> 16; }

// Byte order is fixed as little-endian, so the result does not depend on the host.
inline std::uint32_t LoadLE(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void StoreLE(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

std::vector<unsigned char> ReadWholeFile(const std::string& aName) {
  std::ifstream in(aName, std::ios::binary);
  if (!in) ky::Raise(std::strerror(errno));
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) ky::Raise(std::strerror(errno));
  return data;
}

bool FileExists(const std::string& aName) {
  struct stat st {};
  return ::stat(aName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void ky::ScrambleBuffer(unsigned char* aData, std::size_t aSize) {
  if (aData == nullptr && aSize != 0) ky::Raise("缓冲区为空");
  // Sixteen bytes of the configured key are read as four little-endian words, named A, D, C and B
  // in key order.
  const std::string key = GetSecretSettings().ScramblerKey;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const std::uint32_t A = LoadLE(k), D = LoadLE(k + 4), C = LoadLE(k + 8), B = LoadLE(k + 12);
  std::size_t i = 0;
  // Each whole 8-byte block is transformed in place as two little-endian words, left then right.
  for (; i + 8 <= aSize; i += 8) {
    const std::uint32_t L = LoadLE(aData + i), R = LoadLE(aData + i + 4);
    std::uint32_t t = R;
    std::uint32_t e = L ^ (A + t);
    std::uint32_t u = Rot16(e);
    t ^= D + e;
    t = Rot16(t) ^ (C + u);
    u ^= B + t;
    t = Rot16(t);
    u = Rot16(u) ^ (B + t);
    const std::uint32_t f = Rot16(u);
    t ^= C + u;
    const std::uint32_t g = Rot16(t) ^ (D + f);
    StoreLE(aData + i, f ^ (A + g));
    StoreLE(aData + i + 4, g);
  }
  const std::size_t rest = aSize - i;
  // Example: 13 bytes leave a 5-byte tail, masked with 5 + 0xA5 = 0xAA. Repeating the XOR with the
  // same mask restores the tail. An empty buffer is left untouched.
  const auto mask = static_cast<unsigned char>((rest + kTailMaskBase) & 0xFF);
  for (; i < aSize; ++i) aData[i] ^= mask;
}

int TKyEncryptFile::Transform(const char* aFailure) {
  FErrorText.clear();
  // FileExists demands a regular file, so a directory counts as missing. This message is not
  // wrapped in aFailure.
  if (!FileExists(FFileName)) {
    FErrorText = ky::Format("文件\"%s\"不存在", FFileName.c_str());
    return -1;
  }
  // The whole file is read, scrambled in memory and written through AtomicFile. The target is
  // replaced only at Commit, and a target that is not a regular file is refused.
  return ky::ServiceCall(FErrorText, aFailure, [&] {
    std::vector<unsigned char> data = ReadWholeFile(FFileName);
    ky::ScrambleBuffer(data.data(), data.size());
    ky::AtomicFile out(FFileName, ky::NonRegularTarget::Refuse);
    out.Write(data.data(), data.size());
    out.Commit();
  });
}

int TKyEncryptFile::TransformToMemory(void* aBuffer, std::int64_t aBufferSize, const char* aFailure,
                                      const char* aTooSmall) {
  FErrorText.clear();
  // Reset on entry, so any failure leaves a data size of 0.
  FDataSize = 0;
  if (aBuffer == nullptr && aBufferSize != 0) {
    FErrorText = ky::Format(aFailure, "缓冲区为空");
    return -1;
  }
  if (!FileExists(FFileName)) {
    FErrorText = ky::Format("文件\"%s\"不存在", FFileName.c_str());
    return -1;
  }
  return ky::ServiceCall(FErrorText, aFailure, [&] {
    std::vector<unsigned char> data = ReadWholeFile(FFileName);
    // The body returns -1 without throwing, so this message stands in place of the aFailure form.
    // For example, a 100-byte buffer and a 150-byte file report "100" and "150".
    if (aBufferSize < 0 || static_cast<std::uint64_t>(aBufferSize) < data.size()) {
      FErrorText = ky::Format(aTooSmall, std::to_string(aBufferSize).c_str(), std::to_string(data.size()).c_str());
      return -1;
    }
    ky::ScrambleBuffer(data.data(), data.size());
    // Skipped for an empty file, so a null buffer with size 0 succeeds with a data size of 0.
    if (!data.empty()) std::memcpy(aBuffer, data.data(), data.size());
    FDataSize = static_cast<std::int64_t>(data.size());
    return 0;
  });
}

int TKyEncryptFile::Encrypt() { return Transform("文件加密出错，错误原因：%s"); }

// Decrypt is the same call as Encrypt, differing only in its failure message.
int TKyEncryptFile::Decrypt() { return Transform("文件解密出错，错误原因：%s"); }

int TKyEncryptFile::EncryptMemory(void* aBuffer, std::int64_t aBufferSize) {
  return TransformToMemory(aBuffer, aBufferSize, "文件内存加密出错，错误原因：%s",
                           "文件内存加密缓冲区太小，缓冲区大小：%s，文件大小：%s");
}

int TKyEncryptFile::DecryptMemory(void* aBuffer, std::int64_t aBufferSize) {
  return TransformToMemory(aBuffer, aBufferSize, "文件内存解密出错，错误原因：%s",
                           "文件内存解密缓冲区太小，缓冲区大小：%s，文件大小：%s");
}
