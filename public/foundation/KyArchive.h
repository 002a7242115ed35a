// Files and archives: directories, single gzip files (screen data, manifests,
// upgrade files) and the gzip-compressed tar the server sends with the user's
// reference tables. Every function returns true or throws ky::Error with the
// system's message; a file being written appears under its final name only
// when it is complete.
#pragma once

#include "KyExport.h"

#include <cstddef>
#include <string>
#include <string_view>

// True when Dir exists or could be created with all missing parents.
KY_EXPORT bool KyCreateDirectory(const std::string& Dir);

// gzip-compresses Source into the file Target.
// Throws "压缩文件出错, 错误原因: %s".
KY_EXPORT bool KyCompressFile(const std::string& Source, const std::string& Target);

// Decompresses the gzip file Source into Target. When Target is an existing
// directory the file goes into it under Source's name without ".gz".
// Throws "解压缩文件出错, 错误原因: %s".
KY_EXPORT bool KyDeCompressFile(const std::string& Source, const std::string& Target);

// Extracts a gzip archive into Dir, overwriting, under the archive's name
// without ".gz" (".tgz" becomes ".tar"); an archive without such a suffix
// uses the name stored in the archive, else its own name plus ".out".
// Throws "%s不是一个有效的GZIP文件！" / "解压缩GZIP文件出错, 错误原因: %s".
KY_EXPORT bool KyUnGZipFile(const std::string& Archive, const std::string& Dir);

// Extracts every member of a tar archive into Dir, overwriting. The archive
// comes from the server, so members are confined to Dir: an absolute name, a
// ".." step, a link leading out of Dir, a path through a symbolic link and
// special files (devices, fifos) are refused, and nothing outside Dir is
// touched. Throws "%s不是一个有效的TAR文件！" / "解压缩Tar文件出错, 错误原因: %s".
KY_EXPORT bool KyUnTarFile(const std::string& Archive, const std::string& Dir);

namespace ky {

// gzip in memory, for small files whose bytes are wrapped again before they
// reach the disk (the server's version manifest). GzipBytes writes one gzip
// member. GunzipBytes reads one or more members, and never produces more than
// aLimit bytes: a stream that would inflate beyond that is refused as soon as
// it passes the limit, so a small hostile file cannot fill the memory. Throw
// ky::Error with the reason (not gzip, damaged, incomplete, too large).
std::string GzipBytes(std::string_view aBytes);
std::string GunzipBytes(std::string_view aGzip, std::size_t aLimit);

} // namespace ky
