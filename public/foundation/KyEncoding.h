// Conversion between the program's UTF-8 and the system's ANSI text, which is
// GB18030 (a superset of GB2312 and GBK) at every boundary: the wire, XML
// files, table files, log files and exports.
#pragma once

#include "KyExport.h"

#include <string>
#include <string_view>

namespace ky {

// GB18030 bytes to UTF-8. Throws ky::Error on bytes that are not GB18030.
std::string FromGB18030(std::string_view aBytes);
// UTF-8 to GB18030 bytes. Throws ky::Error on text that is not valid UTF-8.
KY_EXPORT std::string ToGB18030(std::string_view aUtf8);

// Any iconv encoding name to UTF-8 and back. "gb2312" and "gbk" (any case)
// are read and written as GB18030, of which they are subsets.
std::string DecodeText(std::string_view aBytes, std::string_view aEncoding);
std::string EncodeText(std::string_view aUtf8, std::string_view aEncoding);

// True when aBytes is well-formed UTF-8.
bool IsValidUtf8(std::string_view aBytes);

// The encoding name that stands for GB18030 when a document declares it.
bool IsChineseEncoding(std::string_view aEncoding);

} // namespace ky
