/*
 * Reads and writes settings XML documents under the file cipher, turning cipher errors into a
 * false result instead of an exception.
 */
#include "KySettingsFile.h"

#include "KyEncryption.h"
#include "KyError.h"
#include "KyXMLDoc.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace ky {

bool LoadEncryptedDocument(TKyXMLDoc& aDoc, const std::string& aFileName) {
  std::string bytes;
  std::int64_t length = 0;
  try {
    KyDecryptStringFromFile(aFileName, bytes, length);
  } catch (const Error&) {
    return false;
  }
  // Only the first length bytes of the decrypted buffer are decoded.
  bytes.resize(static_cast<std::size_t>(length));
  aDoc.LoadFromString(DecodeXMLBytes(bytes));
  return true;
}

bool SaveEncryptedDocument(const TKyXMLDoc& aDoc, const std::string& aFileName) {
  try {
    EncryptBytesToFile(aDoc.SaveToBytes(), aFileName);
  } catch (const Error&) {
    return false;
  }
  std::error_code ec;
  // The error_code overload keeps a missing or undeletable plain copy from failing a save that
  // already succeeded.
  std::filesystem::remove(aFileName + ".NotEncrypt", ec);
  return true;
}

} // namespace ky
