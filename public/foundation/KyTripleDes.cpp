/*
 * Builds OpenSSL Triple DES contexts with padding off and runs data through them: key derivation
 * from a key text, a CBC object that treats a trailing partial block itself, and one-shot CFB-8.
 * OpenSSL errors become the system's error with OpenSSL's reason text.
 */
#include "KyTripleDes.h"

#include "KyError.h"

#include <climits>
#include <cstring>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace ky {

namespace {

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// The caller owns the returned context and frees it with EVP_CIPHER_CTX_free; until release() the
// unique_ptr frees it on any early exit. Without aWithIV no vector is passed, as ECB needs none.
EVP_CIPHER_CTX* NewCtx(const EVP_CIPHER* aCipher, const TripleDesKey& aKey, bool aEncrypt, bool aWithIV) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), aCipher, nullptr, aKey.Key.data(), aWithIV ? aKey.IV.data() : nullptr,
                                aEncrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    Raise(OpenSSLReason("Triple DES"));
  return ctx.release();
}

// Processes whole blocks (or any length for stream modes) through aCtx.
void Run(EVP_CIPHER_CTX* aCtx, const unsigned char* aIn, unsigned char* aOut, std::size_t aSize) {
  while (aSize > 0) {
    // EVP_CipherUpdate takes an int length, so large inputs go in chunks of INT_MAX/2 rounded down
    // to a multiple of 8; with padding off each output must be exactly as long as its input.
    int piece = aSize > static_cast<std::size_t>(INT_MAX / 2) ? ((INT_MAX / 2) & ~7) : static_cast<int>(aSize);
    int outLen = 0;
    if (EVP_CipherUpdate(aCtx, aOut, &outLen, aIn, piece) != 1 || outLen != piece)
      Raise(OpenSSLReason("Triple DES"));
    aIn += piece;
    aOut += piece;
    aSize -= static_cast<std::size_t>(piece);
  }
}

} // namespace

std::string OpenSSLReason(const char* aWhat) {
  // Only the earliest queued error is reported; the rest of the queue is cleared so it cannot
  // appear in a later message.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Format("%s failed", aWhat);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return Format("%s: %s", aWhat, text);
}

TripleDesKey DeriveTripleDesKey(std::string_view aKeyText) {
  TripleDesKey k;
  // 160 of the cipher's 192 key bits come from the digest; the rest stay zero.
  SHA1(reinterpret_cast<const unsigned char*>(aKeyText.data()), aKeyText.size(), k.Key.data());
  std::array<unsigned char, 8> ones;
  ones.fill(0xFF);
  CtxPtr ecb(NewCtx(EVP_des_ede3_ecb(), k, true, false));
  Run(ecb.get(), ones.data(), k.IV.data(), 8);
  return k;
}

TripleDesCbc::TripleDesCbc(const TripleDesKey& aKey, bool aEncrypt) : FChain(aKey.IV), FEncrypt(aEncrypt) {
  FCbc = NewCtx(EVP_des_ede3_cbc(), aKey, aEncrypt, true);
  try {
    // A destructor does not run for a partly built object, so the CBC context is freed here when
    // the second one fails.
    FEcb = NewCtx(EVP_des_ede3_ecb(), aKey, true, false);
  } catch (...) {
    EVP_CIPHER_CTX_free(FCbc);
    throw;
  }
}

TripleDesCbc::~TripleDesCbc() {
  EVP_CIPHER_CTX_free(FCbc);
  EVP_CIPHER_CTX_free(FEcb);
}

void TripleDesCbc::Update(const unsigned char* aIn, unsigned char* aOut, std::size_t aSize) {
  if (aSize == 0) return;
  if (FFinished) Raise("Triple DES: data after the final partial block");
  // Example: 20 bytes give full 16 and rest 4; the 16 go through CBC and the last 4 are XORed with
  // the encryption of the chain value.
  const std::size_t full = aSize & ~static_cast<std::size_t>(7);
  const std::size_t rest = aSize - full;
  if (full > 0) {
    // The chaining value is the last ciphertext block: the output when
    // encrypting, the input when decrypting (read before an in-place run).
    std::array<unsigned char, 8> lastIn;
    std::memcpy(lastIn.data(), aIn + full - 8, 8);
    Run(FCbc, aIn, aOut, full);
    if (FEncrypt)
      std::memcpy(FChain.data(), aOut + full - 8, 8);
    else
      FChain = lastIn;
  }
  if (rest > 0) {
    std::array<unsigned char, 8> mask;
    // FEcb encrypts in both directions, so the same mask undoes the XOR when decrypting; with full
    // 0 the chain is the IV or the previous call's last block.
    Run(FEcb, FChain.data(), mask.data(), 8);
    for (std::size_t i = 0; i < rest; ++i) aOut[full + i] = aIn[full + i] ^ mask[i];
    FFinished = true;
  }
}

void TripleDesCfb8(const TripleDesKey& aKey, bool aEncrypt, const unsigned char* aIn, unsigned char* aOut,
                   std::size_t aSize) {
  if (aSize == 0) return;
  CtxPtr ctx(NewCtx(EVP_des_ede3_cfb8(), aKey, aEncrypt, true));
  Run(ctx.get(), aIn, aOut, aSize);
}

} // namespace ky
