// The version manifest "KyVersion.xml": the release's main version, date and
// notes and one "FileInfo" entry per file. It is kept in three copies:
//
// - the server copy, "KyVersion.xml.gz" in the upgrade path of the upgrade
//   server: the manifest under the file cipher, then gzip-compressed;
// - the local copy, Config/KyVersion.xml of an installation: the manifest
//   under the file cipher;
// - the download copy, Downloads/KyVersion.xml: plain XML, written while the
//   files of a release are downloaded.
//
// This unit is the one place that reads and writes the manifest's stored
// forms. Nothing of it passes through a plain file on disk: the cipher and
// gzip work in memory, and every file is replaced whole or not at all.
#pragma once

#include "KyExport.h"

#include <cstddef>
#include <string>
#include <string_view>

class TKyXMLDoc;

// The head of a manifest, as the console's version check reads it.
struct TVersionManifestHead {
  std::string MainVersion; // trimmed and upper-cased
  std::string ReleaseDate;
  std::string UpdateNote;
  bool MustUpdate = false; // "MustUpdate", upper-cased, is "TRUE"
};

namespace ky {

// The largest manifest taken: both the server copy's gzip file and the XML it
// inflates to. A release of the system lists a few hundred files in a few
// tens of KiB; anything larger is refused, not inflated.
constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;

// Loads the local copy (file cipher) into aDoc. 0, or -1 with
// "本地版本配置文件解密出错！错误原因：%s" when the file is missing,
// cannot be read, or does not decrypt to an XML document; aDoc is then left
// as it was. (A missing local copy means an installation that has never
// been upgraded: callers that treat it as empty check for the file first.)
KY_EXPORT int ReadLocalManifest(const std::string& aFile, TKyXMLDoc& aDoc, std::string& aErrMsg);

// Loads the server copy (gzip of the file cipher) into aDoc. 0, or -1 with
// "远程版本配置文件解压缩出错！错误原因：%s" (missing, not gzip, damaged,
// larger than kMaxManifestBytes packed or unpacked) or
// "远程版本配置文件解密出错！错误原因：%s" (does not decrypt to an XML
// document); aDoc is then left as it was.
KY_EXPORT int ReadServerManifest(const std::string& aGzFile, TKyXMLDoc& aDoc, std::string& aErrMsg);

// The same for the bytes of a server copy already in memory.
int ReadServerManifestBytes(std::string_view aGzBytes, TKyXMLDoc& aDoc, std::string& aErrMsg);

// Writes aDoc as the local copy: encrypted in memory, then the file replaced
// whole (a failure leaves the previous copy as it was). A plain
// aFile + ".NotEncrypt" left by an interrupted older upgrade is removed.
// 0, or -1 with "本地版本配置文件保存出错！错误原因：%s" (no document) or
// "本地版本配置文件加密出错！错误原因：%s".
KY_EXPORT int WriteLocalManifest(const std::string& aFile, const TKyXMLDoc& aDoc, std::string& aErrMsg);

// Makes the server copy aGzFile from a plain manifest aXmlFile (the release
// process): the file's bytes, once they are known to form an XML document of
// at most kMaxManifestBytes, are encrypted and gzip-compressed in memory and
// written whole. 0, or -1 with "版本配置文件打包出错！错误原因：%s".
KY_EXPORT int PackServerManifest(const std::string& aXmlFile, const std::string& aGzFile, std::string& aErrMsg);

// The head fields of a loaded manifest; empty texts (and MustUpdate false)
// for those it lacks.
KY_EXPORT TVersionManifestHead ManifestHead(TKyXMLDoc& aDoc);

} // namespace ky
