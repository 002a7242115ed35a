/*
 * Reads one encrypted XML file inside ServiceCall. An absent file returns early with aFound false.
 * Any other file sets aFound and must pass the status, regular-file and size checks before it is
 * decrypted and decoded.
 */
#include "KyEncryptedXmlFile.h"

#include "KyEncryption.h"
#include "KyError.h"
#include "KyXMLDoc.h"

#include <filesystem>
#include <system_error>

namespace ky {

int ReadEncryptedXmlFile(const std::string& aFileName, std::string& aText, bool& aFound, std::string& aReason) {
  aText.clear();
  aFound = false;
  return ServiceCall(aReason, [&] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(aFileName, ec);
    if (status.type() == fs::file_type::not_found) return;
    // Set before the access checks so that a caller can tell an unreadable file from a missing
    // one.
    aFound = true;
    if (ec) Raise(Format("文件%s无法访问：%s", aFileName.c_str(), ec.message().c_str()));
    if (!fs::is_regular_file(status)) Raise(Format("%s不是普通文件", aFileName.c_str()));
    const std::uintmax_t size = fs::file_size(aFileName, ec);
    if (ec) Raise(Format("文件%s无法访问：%s", aFileName.c_str(), ec.message().c_str()));
    // Refused before decrypting, so an oversized file is never read into memory.
    if (size > kMaxEncryptedXmlFileSize)
      Raise(Format("文件%s大小为%ju字节，超过上限%ju字节", aFileName.c_str(), size, kMaxEncryptedXmlFileSize));
    std::string bytes;
    std::int64_t length = 0;
    KyDecryptStringFromFile(aFileName, bytes, length);
    // The file may have grown since it was measured.
    if (bytes.size() > kMaxEncryptedXmlFileSize)
      Raise(Format("文件%s大小超过上限%ju字节", aFileName.c_str(), kMaxEncryptedXmlFileSize));
    aText = DecodeXMLBytes(bytes);
  });
}

} // namespace ky
