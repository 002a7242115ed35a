// Triple DES with the key set-up of the maker's cipher package, on which the
// string and file formats rest: SHA-1 of the key text gives 20 bytes, padded
// with 4 zero bytes to the three DES keys of EDE; the initial vector is the
// encryption of eight 0xFF bytes. OpenSSL's des-ede3 ciphers live in the
// default provider of OpenSSL 3, so no legacy provider is needed.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace ky {

struct TripleDesKey {
  std::array<unsigned char, 24> Key{};
  std::array<unsigned char, 8> IV{};
};

// Key and vector from a key text (the pass phrase, or salt + pass phrase).
TripleDesKey DeriveTripleDesKey(std::string_view aKeyText);

// The reason text of OpenSSL's last error, for the system's messages.
std::string OpenSSLReason(const char* aWhat);

// Cipher-block chaining with the system's rule for a final partial block.
// Feed the data in pieces whose sizes are multiples of 8; only the last piece
// may be shorter. In and out may be the same buffer.
class TripleDesCbc {
public:
  TripleDesCbc(const TripleDesKey& aKey, bool aEncrypt);
  ~TripleDesCbc();
  TripleDesCbc(const TripleDesCbc&) = delete;
  TripleDesCbc& operator=(const TripleDesCbc&) = delete;

  void Update(const unsigned char* aIn, unsigned char* aOut, std::size_t aSize);

private:
  EVP_CIPHER_CTX* FCbc = nullptr;
  EVP_CIPHER_CTX* FEcb = nullptr;
  std::array<unsigned char, 8> FChain{};
  bool FEncrypt;
  bool FFinished = false;
};

// 8-bit cipher feedback (the string cipher); output as long as the input.
void TripleDesCfb8(const TripleDesKey& aKey, bool aEncrypt, const unsigned char* aIn, unsigned char* aOut,
                   std::size_t aSize);

} // namespace ky
