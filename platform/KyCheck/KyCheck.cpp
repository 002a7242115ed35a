// The DES library behind the system's DES string cipher. Single DES in ECB
// over whole 8-byte blocks, no padding of its own (the caller hands in buffers
// rounded up to 8 bytes, zero-filled). Single DES is not in OpenSSL 3's
// default provider; Triple DES EDE with the same key three times is the same
// transformation (E_K(D_K(E_K(x))) = E_K(x)) and is, so the library works on a
// stock OpenSSL 3 without the legacy provider or deprecated DES_* calls.
//
// The system asks for "_DES@20", a stdcall-decorated Windows name. ELF linkers
// take "name@tag" for a versioned symbol and refuse an '@' inside an export, so
// the entry is exported under the undecorated name; the loader falls back to it.
#include <cstring>
#include <openssl/evp.h>

extern "C" __attribute__((visibility("default"))) int KyDes(int aDirection, const char* aKey, const unsigned char* aIn,
                                                            unsigned char* aOut, int aLength) __asm__("_DES");

// aDirection: 0 encrypt, 1 decrypt. aKey: 8 characters. Returns the number of
// bytes written to aOut (aLength), or -1.
int KyDes(int aDirection, const char* aKey, const unsigned char* aIn, unsigned char* aOut, int aLength) {
  if ((aDirection != 0 && aDirection != 1) || !aKey || aLength < 0 || aLength % 8 != 0) return -1;
  if (aLength == 0) return 0;
  if (!aIn || !aOut || std::strlen(aKey) != 8) return -1;
  unsigned char key[24];
  for (int i = 0; i < 3; ++i) std::memcpy(key + 8 * i, aKey, 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int outLen = 0;
  bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key, nullptr, aDirection == 0 ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, aOut, &outLen, aIn, aLength) == 1 &&
            outLen == aLength;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? outLen : -1;
}
