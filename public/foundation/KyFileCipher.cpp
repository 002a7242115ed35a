// The file cipher: 8 salt bytes, then Triple DES CBC under SHA-1(salt + pass
// phrase) with the partial-final-block rule (see KyEncryption.h).
#include "KyEncryption.h"

#include "KyAtomicFile.h"
#include "KyError.h"
#include "KySecretSettings.h"
#include "KyTripleDes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <openssl/rand.h>
#include <vector>

namespace {

// Every encrypted output starts with this many salt bytes, and decryption reads them back first.
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kPiece = 64 * 1024; // a multiple of the block size

// Owns a read-only stdio stream for one file. The constructor raises when the open fails, so the
// destructor only runs with an open FILE. The "e" mode flag asks glibc to open it close-on-exec.
class InFile {
public:
  explicit InFile(const std::string& aName) : FName(aName) {
    FFile = std::fopen(aName.c_str(), "rbe");
    if (!FFile) ky::Raise(ky::Format("无法打开文件%s: %s", aName.c_str(), std::strerror(errno)));
  }
  ~InFile() { std::fclose(FFile); }
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  // Fills aBuf as far as the file goes; short only at the end of the file.
  std::size_t Read(unsigned char* aBuf, std::size_t aSize) {
    // A short count without the error flag means end of file. With the flag set, errno from the
    // failed read goes into the message.
    std::size_t n = std::fread(aBuf, 1, aSize, FFile);
    if (n < aSize && std::ferror(FFile))
      ky::Raise(ky::Format("读文件%s出错: %s", FName.c_str(), std::strerror(errno)));
    return n;
  }

private:
  std::string FName;
  FILE* FFile;
};

using Sink = std::function<void(const unsigned char*, std::size_t)>;
// Fills the buffer as far as the input goes; short only at its end.
using Source = std::function<std::size_t(unsigned char*, std::size_t)>;

std::string PassPhrase() { return ky::GetSecretSettings().CipherPassPhrase; }

Source FileSource(InFile& aIn) {
  // The source holds aIn by reference, so the InFile must outlive every call made through it.
  return [&aIn](unsigned char* p, std::size_t n) { return aIn.Read(p, n); };
}

Source BytesSource(std::string_view aBytes) {
  // pos lives in the mutable lambda and advances with each call, so once it reaches the end every
  // call returns 0. aBytes is a view, so the bytes must stay alive while the source is used.
  return [aBytes, pos = std::size_t{0}](unsigned char* p, std::size_t n) mutable {
    const std::size_t take = std::min(n, aBytes.size() - pos);
    std::memcpy(p, aBytes.data() + pos, take);
    pos += take;
    return take;
  };
}

// Pushes the source through aCbc in place, piece by piece, and hands each transformed piece to
// aSink. Because kPiece is a multiple of the block size, only the last, short piece can end inside
// a block. When the input length is an exact multiple of kPiece, a final pass of 0 bytes still
// goes through Update and the sink before the loop stops.
void Chain(ky::TripleDesCbc& aCbc, const Source& aSource, const Sink& aSink) {
  std::vector<unsigned char> buf(kPiece);
  for (;;) {
    std::size_t n = aSource(buf.data(), buf.size());
    aCbc.Update(buf.data(), buf.data(), n);
    aSink(buf.data(), n);
    if (n < buf.size()) break;
  }
}

void EncryptSource(const Source& aSource, const Sink& aSink) {
  unsigned char salt[kSaltSize];
  // A new random salt for each output gives each one its own key, even under the same pass phrase.
  if (RAND_bytes(salt, sizeof salt) != 1) ky::Raise(ky::OpenSSLReason("RAND_bytes"));
  std::string keyText(reinterpret_cast<const char*>(salt), sizeof salt);
  keyText += PassPhrase();
  ky::TripleDesCbc cbc(ky::DeriveTripleDesKey(keyText), true);
  // The salt goes out in clear ahead of the ciphertext, where DecryptSource reads it back.
  aSink(salt, sizeof salt);
  Chain(cbc, aSource, aSink);
}

void EncryptStream(const std::string& aSource, const Sink& aSink) {
  InFile in(aSource);
  EncryptSource(FileSource(in), aSink);
}

// Salt, then the chained ciphertext. False when aSource ends within the salt.
bool DecryptSource(const Source& aSource, const Sink& aSink) {
  unsigned char salt[kSaltSize];
  // Fewer than 8 bytes in all cannot hold a salt, so nothing reaches aSink and the caller chooses
  // how to report it.
  if (aSource(salt, sizeof salt) < sizeof salt) return false;
  std::string keyText(reinterpret_cast<const char*>(salt), sizeof salt);
  keyText += PassPhrase();
  ky::TripleDesCbc cbc(ky::DeriveTripleDesKey(keyText), false);
  Chain(cbc, aSource, aSink);
  return true;
}

void DecryptStream(const std::string& aSource, const Sink& aSink) {
  InFile in(aSource);
  if (!DecryptSource(FileSource(in), aSink))
    ky::Raise(ky::Format("文件%s不是有效的加密文件(长度不足%zu字节)", aSource.c_str(), kSaltSize));
}

std::string ToBytes(void (*aRun)(const Source&, const Sink&), std::string_view aInput) {
  std::string result;
  aRun(BytesSource(aInput), [&result](const unsigned char* p, std::size_t n) {
    result.append(reinterpret_cast<const char*>(p), n);
  });
  return result;
}

// The target of KyEncryptFile and KyDecryptFile is named by the caller (a
// support tool's output may well be a pipe): a pipe or a device is written
// into, not replaced.
void ToFile(void (*aRun)(const std::string&, const Sink&), const std::string& aSource, const std::string& aTarget) {
  ky::AtomicFile out(aTarget, ky::NonRegularTarget::WriteThrough);
  aRun(aSource, [&out](const unsigned char* p, std::size_t n) { out.Write(p, n); });
  // Commit is reached only when the whole run returned without raising.
  out.Commit();
}

void ToMemory(void (*aRun)(const std::string&, const Sink&), const std::string& aSource, std::string& aOut) {
  // The output is gathered locally and moved into aOut only after the run succeeds, so a failure
  // leaves aOut as the caller left it.
  std::string result;
  aRun(aSource, [&result](const unsigned char* p, std::size_t n) { result.append(reinterpret_cast<const char*>(p), n); });
  aOut = std::move(result);
}

template <typename F>
bool Guarded(const char* aMessage, F&& aWork) {
  // Any std::exception from the work, ky errors included, is raised again as a new error whose
  // text is aMessage with the original reason in place of %s. On success the result is true.
  try {
    aWork();
    return true;
  } catch (const std::exception& e) {
    ky::Raise(ky::Format(aMessage, e.what()));
  }
}

} // namespace

bool KyEncryptFile(const std::string& aSourceFile, const std::string& aTargetFile) {
  return Guarded("文件加密出错, 错误原因: %s", [&] { ToFile(EncryptStream, aSourceFile, aTargetFile); });
}

bool KyDecryptFile(const std::string& aSourceFile, const std::string& aTargetFile) {
  return Guarded("文件解密出错, 错误原因: %s", [&] { ToFile(DecryptStream, aSourceFile, aTargetFile); });
}

bool KyEncryptStringFromFile(const std::string& aFileName, std::string& aText, std::int64_t& aLength) {
  // The outputs are emptied first, so nothing from an earlier call remains in them if the work
  // raises.
  aText.clear();
  aLength = 0;
  return Guarded("文件内存加密出错, 错误原因: %s", [&] {
    ToMemory(EncryptStream, aFileName, aText);
    aLength = static_cast<std::int64_t>(aText.size());
  });
}

bool KyDecryptStringFromFile(const std::string& aFileName, std::string& aText, std::int64_t& aLength) {
  aText.clear();
  aLength = 0;
  return Guarded("文件内存解密出错, 错误原因: %s", [&] {
    ToMemory(DecryptStream, aFileName, aText);
    aLength = static_cast<std::int64_t>(aText.size());
  });
}

bool KyEncryptFileToMemory(const std::string& aFileName, std::string& aStream) {
  aStream.clear();
  return Guarded("文件内存加密出错, 错误原因: %s", [&] { ToMemory(EncryptStream, aFileName, aStream); });
}

bool KyDecryptFileToMemory(const std::string& aFileName, std::string& aStream) {
  aStream.clear();
  return Guarded("文件内存解密出错, 错误原因: %s", [&] { ToMemory(DecryptStream, aFileName, aStream); });
}

bool ky::EncryptBytesToFile(const std::string& aPlain, const std::string& aTarget) {
  return Guarded("文件加密出错, 错误原因: %s", [&] {
    ky::AtomicFile out(aTarget, ky::NonRegularTarget::Refuse);
    EncryptSource(BytesSource(aPlain), [&out](const unsigned char* p, std::size_t n) { out.Write(p, n); });
    out.Commit();
  });
}

std::string ky::EncryptBytes(std::string_view aPlain) {
  std::string out;
  Guarded("文件内存加密出错, 错误原因: %s", [&] { out = ToBytes(EncryptSource, aPlain); });
  return out;
}

std::string ky::DecryptBytes(std::string_view aCipher) {
  std::string out;
  Guarded("文件内存解密出错, 错误原因: %s", [&] {
    // The salt length is checked here because the lambda below drops DecryptSource's result. With
    // this check in place, DecryptSource always finds a full salt.
    if (aCipher.size() < kSaltSize) ky::Raise(ky::Format("数据不是有效的加密数据(长度不足%zu字节)", kSaltSize));
    out = ToBytes([](const Source& aSource, const Sink& aSink) { DecryptSource(aSource, aSink); }, aCipher);
  });
  return out;
}
