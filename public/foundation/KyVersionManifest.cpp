#include "KyVersionManifest.h"

#include "KyArchive.h"
#include "KyEncryption.h"
#include "KyError.h"
#include "KyFileIO.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kMsgLocalDecrypt = "本地版本配置文件解密出错！错误原因：%s";
constexpr const char* kMsgLocalSave = "本地版本配置文件保存出错！错误原因：%s";
constexpr const char* kMsgLocalEncrypt = "本地版本配置文件加密出错！错误原因：%s";
constexpr const char* kMsgServerInflate = "远程版本配置文件解压缩出错！错误原因：%s";
constexpr const char* kMsgServerDecrypt = "远程版本配置文件解密出错！错误原因：%s";
constexpr const char* kMsgPack = "版本配置文件打包出错！错误原因：%s";

// The salt in front of the ciphertext.
constexpr std::size_t kSaltSize = 8;
// Room for gzip's header, trailer and stored-block overhead around the
// (incompressible) ciphertext of the largest manifest.
constexpr std::size_t kMaxServerFile = ky::kMaxManifestBytes + kSaltSize + 64 * 1024;

// The whole file, refused (without reading it) when it is larger than
// aLimit or not a regular file.
std::string ReadBounded(const std::string& aFile, std::size_t aLimit) {
  const int fd = ::open(aFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ky::Raise(ky::Format("无法打开文件%s: %s", aFile.c_str(), std::strerror(errno)));
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) ky::Raise(ky::Format("读文件%s出错: %s", aFile.c_str(), std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) ky::Raise(ky::Format("%s不是普通文件", aFile.c_str()));
  if (static_cast<std::uint64_t>(st.st_size) > aLimit)
    ky::Raise(ky::Format("文件%s超过%zu字节", aFile.c_str(), aLimit));
  // Read up to one byte past the limit: a file that grew meanwhile is
  // refused all the same.
  std::string bytes(aLimit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ky::Raise(ky::Format("读文件%s出错: %s", aFile.c_str(), std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > aLimit) ky::Raise(ky::Format("文件%s超过%zu字节", aFile.c_str(), aLimit));
  bytes.resize(got);
  return bytes;
}

// The UTF-8 text of manifest bytes, once they are known to form an XML
// document. Throws ky::Error.
std::string CheckedText(std::string_view aPlain) {
  std::string text = ky::DecodeXMLBytes(aPlain);
  TKyXMLDoc probe;
  probe.LoadFromString(text);
  return text;
}

// Loads decrypted manifest bytes into aDoc, which is touched only when they
// form a document.
void LoadChecked(TKyXMLDoc& aDoc, std::string_view aPlain) { aDoc.LoadFromString(CheckedText(aPlain)); }

} // namespace

namespace ky {

int ReadLocalManifest(const std::string& aFile, TKyXMLDoc& aDoc, std::string& aErrMsg) {
  return ServiceCall(aErrMsg, kMsgLocalDecrypt,
                     [&] { LoadChecked(aDoc, DecryptBytes(ReadBounded(aFile, kMaxManifestBytes + kSaltSize))); });
}

int ReadServerManifest(const std::string& aGzFile, TKyXMLDoc& aDoc, std::string& aErrMsg) {
  std::string gz;
  if (ServiceCall(aErrMsg, kMsgServerInflate, [&] { gz = ReadBounded(aGzFile, kMaxServerFile); }) != 0) return -1;
  return ReadServerManifestBytes(gz, aDoc, aErrMsg);
}

int ReadServerManifestBytes(std::string_view aGzBytes, TKyXMLDoc& aDoc, std::string& aErrMsg) {
  std::string cipher;
  if (ServiceCall(aErrMsg, kMsgServerInflate, [&] {
        if (aGzBytes.size() > kMaxServerFile) Raise(Format("文件超过%zu字节", kMaxServerFile));
        cipher = GunzipBytes(aGzBytes, kMaxManifestBytes + kSaltSize);
      }) != 0)
    return -1;
  return ServiceCall(aErrMsg, kMsgServerDecrypt, [&] { LoadChecked(aDoc, DecryptBytes(cipher)); });
}

int WriteLocalManifest(const std::string& aFile, const TKyXMLDoc& aDoc, std::string& aErrMsg) {
  std::string plain;
  if (ServiceCall(aErrMsg, kMsgLocalSave, [&] { plain = aDoc.SaveToBytes(); }) != 0) return -1;
  return ServiceCall(aErrMsg, kMsgLocalEncrypt, [&] {
    EncryptBytesToFile(plain, aFile);
    std::error_code ec;
    std::filesystem::remove(aFile + ".NotEncrypt", ec);
  });
}

int PackServerManifest(const std::string& aXmlFile, const std::string& aGzFile, std::string& aErrMsg) {
  return ServiceCall(aErrMsg, kMsgPack, [&] {
    const std::string plain = ReadBounded(aXmlFile, kMaxManifestBytes);
    CheckedText(plain);
    WriteWholeFile(aGzFile, GzipBytes(EncryptBytes(plain)), NonRegularTarget::WriteThrough);
  });
}

TVersionManifestHead ManifestHead(TKyXMLDoc& aDoc) {
  TVersionManifestHead head;
  head.MainVersion = UpperAZ(TrimView(aDoc.GetChildNodeText("", "MainVersion")));
  head.ReleaseDate = aDoc.GetChildNodeText("", "ReleaseDate");
  head.UpdateNote = aDoc.GetChildNodeText("", "UpdateNote");
  head.MustUpdate = UpperAZ(aDoc.GetChildNodeText("", "MustUpdate")) == "TRUE";
  return head;
}

} // namespace ky
