// The encrypted XML settings files of the system (configuration, user
// settings, form settings, column schemes, favourites, version manifest):
// an XML document under the file cipher.
#pragma once

#include "KyExport.h"

#include <string>

class TKyXMLDoc;

namespace ky {

// Loads an encrypted XML file into aDoc. False when the file cannot be
// decrypted (aDoc untouched); throws ky::Error when the plaintext is not a
// document.
KY_EXPORT bool LoadEncryptedDocument(TKyXMLDoc& aDoc, const std::string& aFileName);

// Writes a settings document to its encrypted file: encrypted in memory and
// written through a temporary file, so the file on disk is always a complete
// old or new ciphertext and the plaintext never reaches the disk. False when
// the encryption or the write failed. An aFileName + ".NotEncrypt" plain copy
// left by older clients is deleted once the file is written, since it may
// hold secrets such as the proxy password.
KY_EXPORT bool SaveEncryptedDocument(const TKyXMLDoc& aDoc, const std::string& aFileName);

} // namespace ky
