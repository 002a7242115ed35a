// The bank's RSA key pair: the client encrypts login passwords with the
// public half (the modulus in the installation's encrypted "PUBLICKEY.txt"),
// the bank opens the password blocks with the private half.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kysim {

class BankKeys {
public:
  // Loads "KyBankSimKey.pem" from aDataDir, or generates a 1024-bit key pair
  // there on first start (file mode 0600: nobody else may read it).
  // Throws std::runtime_error.
  explicit BankKeys(const std::string& aDataDir);
  ~BankKeys();
  BankKeys(const BankKeys&) = delete;
  BankKeys& operator=(const BankKeys&) = delete;

  // Upper-case hexadecimal modulus.
  std::string ModulusHex() const;

  // Writes the public key file in the installation's format: the file cipher
  // over the modulus text. Throws ky::Error.
  void WritePublicKeyFile(const std::string& aFileName) const;

  // Opens a password block (256 hex digits): RSA PKCS #1 v1.5 with the
  // private key, then the agreed 22-digit prefix, the two length digits and
  // the password. False with a reason for anything that does not open;
  // never throws for bad input. aTypedLength, when given, receives the
  // length digits: the bytes of the password as typed, before the blanks at
  // its ends were dropped.
  bool OpenPasswordBlock(const std::string& aHexBlock, std::string& aPassword, std::string& aReason,
                         std::size_t* aTypedLength = nullptr) const;

  const std::string& KeyFile() const { return FKeyFile; }

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  std::string FKeyFile;
};

} // namespace kysim

namespace kysim {

// Stored passwords: PBKDF2-HMAC-SHA256 over the transformed password with a
// per-user random salt. Hex texts; throw std::runtime_error on an OpenSSL
// failure.
std::string NewPasswordSalt();
std::string PasswordHash(const std::string& aSaltHex, const std::string& aPassword, int aIterations);
// Constant-time comparison of the hash of aPassword with aHashHex.
bool PasswordMatches(const std::string& aSaltHex, const std::string& aHashHex, const std::string& aPassword,
                     int aIterations);

} // namespace kysim
