// The ciphers of the system and the formats they write. Configuration and
// settings files, the public key file and the version manifest are shared with
// the Windows installations of the same bank, so every byte of these formats
// is fixed:
//
// - string cipher: Triple DES, 8-bit cipher feedback, Base64 text. The key is
//   SHA-1 of the pass phrase (20 digest bytes + 4 zero bytes = K1 K2 K3, EDE);
//   the initial vector is the Triple DES encryption of eight 0xFF bytes. The
//   plaintext is the GB18030 form of the (UTF-8) text, as the Windows side
//   encrypts its ANSI text.
// - file cipher: 8 random salt bytes, then Triple DES in cipher-block chaining
//   of the plaintext under SHA-1(salt + pass phrase), same vector rule. The
//   ciphertext is as long as the plaintext: a final partial block of k bytes is
//   XORed with the first k bytes of the encryption of the last chaining value.
//   There is no integrity check: a wrong key or a damaged file decrypts to
//   garbage, which the XML load of the caller then rejects.
//
// The Boolean functions return true or throw ky::Error with the system's
// message; the one-argument string forms return "" on any failure.
#pragma once

#include "KyExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// --- string cipher ---------------------------------------------------------
KY_EXPORT bool KyEncryptString(const std::string& aPlainText, std::string& aCipherText);
KY_EXPORT std::string KyEncryptString(const std::string& aPlainText);
KY_EXPORT bool KyDecryptString(const std::string& aCipherText, std::string& aPlainText);
KY_EXPORT std::string KyDecryptString(const std::string& aCipherText);

// --- file cipher -----------------------------------------------------------
// The target is replaced only once it is complete (temporary file + rename),
// so a failure leaves the old target as it was. Source and target may be the
// same file. A symbolic link is followed (the file it leads to is replaced,
// the link stays); a pipe or a device as target is written into directly,
// and a write it refuses (a full device) raises like any other failure.
KY_EXPORT bool KyEncryptFile(const std::string& aSourceFile, const std::string& aTargetFile);
KY_EXPORT bool KyDecryptFile(const std::string& aSourceFile, const std::string& aTargetFile);

// Plain file -> salt + ciphertext bytes, and their length.
KY_EXPORT bool KyEncryptStringFromFile(const std::string& aFileName, std::string& aText, std::int64_t& aLength);
// Encrypted file -> plaintext bytes (still GB18030 text), and their length.
KY_EXPORT bool KyDecryptStringFromFile(const std::string& aFileName, std::string& aText, std::int64_t& aLength);
// The same with a memory stream (a byte string) as target, cleared first.
KY_EXPORT bool KyEncryptFileToMemory(const std::string& aFileName, std::string& aStream);
KY_EXPORT bool KyDecryptFileToMemory(const std::string& aFileName, std::string& aStream);

// --- password block for the server ----------------------------------------
// RSA (PKCS #1 v1.5, exponent 65537) under the 1024-bit modulus held in the
// program directory's encrypted "PUBLICKEY.txt"; the block is the agreed
// 22-digit prefix, the password's length as two digits and the trimmed
// password. Gives 256 upper-case hex digits. False when the key file is
// missing or the result is not 128 bytes; aReason, when given, says why.
KY_EXPORT bool KyRSAEncryptString(const std::string& aPassword, std::string& aHexText, std::string* aReason = nullptr);

// --- file fingerprint ------------------------------------------------------
// SHA-1 of the file as 40 upper-case hex digits; false with the message in
// aErrorMsg on failure (never throws).
KY_EXPORT bool KyHashFile(const std::string& aFileName, std::string& aHexDigest, std::string& aErrorMsg);

// --- DES string cipher through the outside library ------------------------
// Loads "KyCheck.so" from the program directory and calls its "_DES@20".
class KY_EXPORT TKyDesEncrypt {
public:
  TKyDesEncrypt(); // throws when the library or its entry point is missing
  ~TKyDesEncrypt();
  TKyDesEncrypt(const TKyDesEncrypt&) = delete;
  TKyDesEncrypt& operator=(const TKyDesEncrypt&) = delete;

  // Text (UTF-8, encrypted as GB18030) -> upper-case hex.
  std::string EncryptString(const std::string& aText);
  // Upper-case hex -> text up to the first zero byte.
  std::string DecryptString(const std::string& aHexText);

  const std::string& GetLibraryFile() const { return FLibraryFile; }

  static constexpr std::size_t MaxInputLength = 40960;

private:
  std::string Run(int aDirection, const std::string& aInput);

  using TDesFunc = int (*)(int, const char*, const unsigned char*, unsigned char*, int);
  std::string FLibraryFile;
  void* FHandle = nullptr;
  TDesFunc FDes = nullptr;
};

KY_EXPORT bool KyDesEncryptString(const std::string& aText, std::string& aResult);
KY_EXPORT bool KyDesDecryptString(const std::string& aText, std::string& aResult);

// --- file scrambler ----------------------------------------------------------
// A 64-bit block transformation of the library's own that is its own inverse:
// Encrypt and Decrypt are the same operation. Results 0 / -1 with the reason
// in GetErrorText().
class KY_EXPORT TKyEncryptFile {
public:
  const std::string& GetFileName() const { return FFileName; }
  void SetFileName(const std::string& aFileName) { FFileName = aFileName; }
  const std::string& GetErrorText() const { return FErrorText; }
  // Bytes the last memory call placed in the caller's buffer.
  std::int64_t GetDataSize() const { return FDataSize; }

  // Transform the file in place (replaced whole, never left half-written).
  int Encrypt();
  int Decrypt();
  // Read the file into the caller's buffer, transformed. No buffer (nullptr)
  // with a non-zero size is refused ("缓冲区为空").
  int EncryptMemory(void* aBuffer, std::int64_t aBufferSize);
  int DecryptMemory(void* aBuffer, std::int64_t aBufferSize);

private:
  int Transform(const char* aFailure);
  int TransformToMemory(void* aBuffer, std::int64_t aBufferSize, const char* aFailure, const char* aTooSmall);

  std::string FFileName;
  std::string FErrorText;
  std::int64_t FDataSize = 0;
};

namespace ky {

// Plaintext held in memory -> encrypted file, in the format of KyEncryptFile.
// The plaintext never reaches the disk, and the target is replaced only once
// complete (temporary file + rename): settings files that hold secrets are
// saved this way. A target that is not a regular file (a pipe, a device) is
// refused. Raises "文件加密出错, 错误原因: %s".
KY_EXPORT bool EncryptBytesToFile(const std::string& aPlain, const std::string& aTarget);

// The file cipher from memory to memory: plaintext -> salt + ciphertext, and
// back. For files whose bytes are wrapped again before or after the cipher
// (the server's version manifest is gzip-compressed ciphertext), so no
// intermediate file is needed. Raise "文件内存加密出错, 错误原因: %s" /
// "文件内存解密出错, 错误原因: %s"; fewer than 8 bytes are no ciphertext.
std::string EncryptBytes(std::string_view aPlain);
std::string DecryptBytes(std::string_view aCipher);

// The scrambler on a buffer in place, with the configured key. Raises
// "缓冲区为空" for no buffer with a non-zero size.
void ScrambleBuffer(unsigned char* aData, std::size_t aSize);

} // namespace ky
