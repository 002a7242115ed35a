// Reading the console's small encrypted XML files (favourites, quick menu):
// size-bounded, decrypted in memory, decoded from the declared encoding.
#pragma once

#include "KyText.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace ky {

// Neither file holds more than a few hundred functions: anything larger is
// not one of them and is refused before it is read.
constexpr std::uintmax_t kMaxEncryptedXmlFileSize = 4u * 1024u * 1024u;

// The plain XML text (UTF-8) of the encrypted file aFileName. aFound is
// false, with 0, when there is no file. -1 with the reason in aReason when
// it is no regular file, too large, cannot be read, decrypted or decoded.
int ReadEncryptedXmlFile(const std::string& aFileName, std::string& aText, bool& aFound, std::string& aReason);

// An element of that name, compared as the XML document compares names
// (a..z in any case).
inline bool IsElementNamed(pugi::xml_node aNode, const char* aName) {
  return aNode.type() == pugi::node_element && SameTextAZ(aNode.name(), aName);
}

} // namespace ky
