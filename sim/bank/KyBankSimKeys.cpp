/*
 * Keeps the bank's 1024-bit RSA private key in a PEM file in the data directory, loading it if
 * present or generating and writing it on first start. ModulusHex and WritePublicKeyFile hand out
 * the public half. OpenPasswordBlock decrypts a client's hex password block and checks its prefix
 * and length digits. The second half derives salted PBKDF2-HMAC-SHA256 password hashes as
 * upper-case hex and compares them in constant time. OpenSSL failures are turned into text by
 * OpenSSLError, which also empties the error queue.
 */
#include "KyBankSimKeys.h"

#include "KyEncryption.h"
#include "KySecretSettings.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace kysim {

namespace {

// 1024 bits give a 128-byte block, which arrives as 256 hex digits.
constexpr int kKeyBits = 1024; // the client requires a 128-byte block
constexpr std::size_t kBlockBytes = kKeyBits / 8;

std::string OpenSSLError(const char* aWhat) {
  // Only the first queued error is reported, and the queue is cleared so that a later failure does
  // not pick up stale errors.
  const unsigned long e = ERR_get_error();
  char buf[256] = {};
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return std::string(aWhat) + ": " + (e ? buf : "unknown OpenSSL error");
}

// One deleter with an overload per type serves each unique_ptr over OpenSSL objects and FILE.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(FILE* p) const { std::fclose(p); }
};

// A result of -1 marks a non-hex character so that the caller can refuse the block.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

} // namespace

struct BankKeys::Impl {
  std::unique_ptr<EVP_PKEY, Free> Key;
};

BankKeys::BankKeys(const std::string& aDataDir) : FImpl(std::make_unique<Impl>()) {
  FKeyFile = (std::filesystem::path(aDataDir) / "KyBankSimKey.pem").string();
  // The "e" flag (glibc) opens the file close-on-exec, so child processes do not inherit it.
  if (std::FILE* f = std::fopen(FKeyFile.c_str(), "rbe")) {
    std::unique_ptr<FILE, Free> closer(f);
    // No password callback is given, so the PEM must be unencrypted, as it is written further
    // down.
    FImpl->Key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    if (!FImpl->Key) throw std::runtime_error(OpenSSLError(("cannot read " + FKeyFile).c_str()));
    // A key of any other size could not open the 128-byte blocks the client sends.
    if (EVP_PKEY_get_bits(FImpl->Key.get()) != kKeyBits)
      throw std::runtime_error(FKeyFile + " does not hold a 1024-bit RSA key");
    return;
  }
  // Only a missing file leads to generating a key. Any other open failure throws rather than
  // replacing an existing key.
  if (errno != ENOENT) throw std::runtime_error("cannot open " + FKeyFile + ": " + std::strerror(errno));

  std::unique_ptr<EVP_PKEY_CTX, Free> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) != 1 || EVP_PKEY_generate(ctx.get(), &raw) != 1)
    throw std::runtime_error(OpenSSLError("RSA key generation"));
  FImpl->Key.reset(raw);

  // Written under a temporary name with mode 0600 from the start, then
  // renamed, so the private key is never readable by others nor half there.
  const std::string temp = FKeyFile + ".tmp" + std::to_string(::getpid());
  // Mode 0600 is applied at creation; the umask can only narrow it. The pid in the name keeps two
  // starting processes from sharing a temporary file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + temp + ": " + std::strerror(errno));
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + temp);
  }
  const bool written = PEM_write_PrivateKey(f, FImpl->Key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fsync before the rename makes sure the file that appears under the final name is already on
  // disk.
  const bool flushed = std::fflush(f) == 0 && ::fsync(fd) == 0;
  std::fclose(f);
  // rename replaces the target atomically, and on any failure the temporary file is removed.
  if (!written || !flushed || ::rename(temp.c_str(), FKeyFile.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + FKeyFile);
  }
}

BankKeys::~BankKeys() = default;

std::string BankKeys::ModulusHex() const {
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(FImpl->Key.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1)
    throw std::runtime_error(OpenSSLError("RSA modulus"));
  // EVP_PKEY_get_bn_param allocates a BIGNUM that the caller must free.
  std::unique_ptr<BIGNUM, Free> owned(n);
  // BN_bn2hex writes upper-case digits, which is 256 of them for a 1024-bit modulus.
  char* hex = BN_bn2hex(n);
  if (!hex) throw std::runtime_error(OpenSSLError("RSA modulus"));
  std::string text(hex);
  OPENSSL_free(hex);
  return text;
}

void BankKeys::WritePublicKeyFile(const std::string& aFileName) const {
  ky::EncryptBytesToFile(ModulusHex(), aFileName);
}

bool BankKeys::OpenPasswordBlock(const std::string& aHexBlock, std::string& aPassword, std::string& aReason,
                                 std::size_t* aTypedLength) const {
  // Both outputs are cleared first, so a false return never leaves an earlier password behind.
  aPassword.clear();
  aReason.clear();
  if (aHexBlock.size() != 2 * kBlockBytes) {
    aReason = "密码密文长度不正确";
    return false;
  }
  std::vector<unsigned char> block(kBlockBytes);
  for (std::size_t i = 0; i < kBlockBytes; ++i) {
    const int hi = HexValue(aHexBlock[2 * i]);
    const int lo = HexValue(aHexBlock[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      aReason = "密码密文不是有效的十六进制文本";
      return false;
    }
    // For example, "A3" gives 10*16+3 = 163. Upper- and lower-case digits are both accepted.
    block[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  std::unique_ptr<EVP_PKEY_CTX, Free> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, FImpl->Key.get(), nullptr));
  std::vector<unsigned char> plain(kBlockBytes);
  std::size_t plainLen = plain.size();
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), plain.data(), &plainLen, block.data(), block.size()) != 1) {
    // Wrong padding, the wrong key and a context failure all give the same reason. The queue is
    // cleared so that no later OpenSSLError reports these errors.
    ERR_clear_error();
    aReason = "密码密文无法解密";
    return false;
  }
  const std::string text(reinterpret_cast<const char*>(plain.data()), plainLen);
  std::string prefix;
  try {
    // The prefix lookup may throw; catching it keeps the promise that this method never throws.
    prefix = ky::GetPasswordBlockPrefix();
  } catch (const std::exception& e) {
    aReason = e.what();
    return false;
  }
  // The text must hold the prefix plus two digits, so a 22-character prefix needs at least 24
  // bytes.
  if (text.size() < prefix.size() + 2 || text.compare(0, prefix.size(), prefix) != 0) {
    aReason = "密码密文格式不正确";
    return false;
  }
  const char d1 = text[prefix.size()];
  const char d2 = text[prefix.size() + 1];
  if (d1 < '0' || d1 > '9' || d2 < '0' || d2 > '9') {
    aReason = "密码密文格式不正确";
    return false;
  }
  // The digits count the password as typed, the block carries it trimmed:
  // blanks at its ends can make the carried text shorter, never longer.
  const std::size_t length = static_cast<std::size_t>((d1 - '0') * 10 + (d2 - '0'));
  std::string password = text.substr(prefix.size() + 2);
  if (password.empty() || password.size() > length) {
    aReason = "密码密文格式不正确";
    return false;
  }
  aPassword = std::move(password);
  if (aTypedLength) *aTypedLength = length;
  return true;
}

} // namespace kysim

namespace kysim {

namespace {

std::string ToHex(const unsigned char* aData, std::size_t aSize) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(aSize * 2);
  for (std::size_t i = 0; i < aSize; ++i) {
    // Each byte becomes two upper-case digits, high nibble first: 0x3C gives "3C".
    s += kHex[aData[i] >> 4];
    s += kHex[aData[i] & 0x0F];
  }
  return s;
}

} // namespace

std::string NewPasswordSalt() {
  unsigned char salt[16];
  // 16 random bytes become 32 hex digits. PasswordHash later uses these hex characters, not the
  // raw bytes, as the salt.
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error(OpenSSLError("RAND_bytes"));
  return ToHex(salt, sizeof salt);
}

std::string PasswordHash(const std::string& aSaltHex, const std::string& aPassword, int aIterations) {
  unsigned char out[32];
  // The iteration count must equal the one used when the stored hash was made. A count below 1
  // throws before OpenSSL is called. The 32-byte output comes back as 64 upper-case digits.
  if (aIterations < 1 ||
      PKCS5_PBKDF2_HMAC(aPassword.data(), static_cast<int>(aPassword.size()),
                        reinterpret_cast<const unsigned char*>(aSaltHex.data()), static_cast<int>(aSaltHex.size()),
                        aIterations, EVP_sha256(), sizeof out, out) != 1)
    throw std::runtime_error(OpenSSLError("PBKDF2"));
  return ToHex(out, sizeof out);
}

bool PasswordMatches(const std::string& aSaltHex, const std::string& aHashHex, const std::string& aPassword,
                     int aIterations) {
  const std::string h = PasswordHash(aSaltHex, aPassword, aIterations);
  // Length is compared first, then CRYPTO_memcmp takes the same time wherever the bytes differ.
  // aHashHex must be upper-case, as PasswordHash writes it, or it never matches.
  return h.size() == aHashHex.size() && CRYPTO_memcmp(h.data(), aHashHex.data(), h.size()) == 0;
}

} // namespace kysim
