// The release's file list from the version manifests: which files a release
// needs, and rewriting the installation's local manifest once they are in
// place. Versions (main and file) are compared with ky::CompareVersions, so
// "10.0" is newer than "9.0".
#pragma once

#include "KyClientUpdateInterface.h"
#include "KyXMLDoc.h"

#include <string>
#include <string_view>

namespace ky {

// The "FileInfo" entries below the document element, in order: "FileName",
// "FilePath" (trimmed), "FileSize" (0 when missing or not a number),
// "FileVersion", "IsExecute" ("1"), "IsCheck" ("1"), "CheckCode" ("" when
// missing), "ReleaseDate".
TFileInfoList ReadFileInfoList(TKyXMLDoc& aDoc);

// One "FileInfo" element read as ReadFileInfoList reads it.
TFileInfo ReadFileInfo(TKyXMLNode aNode);

// Whether aNode is a "FileInfo" element (the name compared as the document
// compares names, a..z without regard to case).
bool IsFileInfoNode(TKyXMLNode aNode);

// What makes two entries the same file: "FileName" and "FilePath", both
// trimmed, a..z upper-cased.
std::string EntryKey(std::string_view aFileName, std::string_view aFilePath);
inline std::string EntryKey(const TFileInfo& aInfo) { return EntryKey(aInfo.FileName, aInfo.FilePath); }

// Sets the text of the root's child aName, appending it when missing.
void SetManifestText(TKyXMLDoc& aDoc, const std::string& aName, const std::string& aText);

// The message when a release needs nothing.
inline constexpr char kAlreadyLatest[] = "当前版本已经是最新版本，不需要更新！";

// The files the server's release needs against the local manifest (an
// empty document when the installation has none): nothing when the local
// "MainVersion" is newer; otherwise each server entry unless the local one
// of the same name and path (trimmed, letter case ignored) has a
// "FileVersion" not older. 0 with aList filled, or 1 with kAlreadyLatest in
// aMessage and aList empty.
int GetUpdateList(TKyXMLDoc& aLocal, TKyXMLDoc& aServer, TFileInfoList& aList, std::string& aMessage);

// Who rewrites the local manifest: the wizard writes each entry's
// "ReleaseDate" and sizes in shortest decimal form; the updater writes no
// per-file date and a new entry's size with two decimals ("0.00").
enum class TManifestWriter { Wizard, Updater };

// Rewrites the local manifest aLocalFile (Config/KyVersion.xml) after aFiles
// were installed: "MainVersion" and "ReleaseDate" set to the release's, each
// file's entry (same name and path, trimmed, letter case ignored) updated or
// appended ("FileSize", "FileVersion", "IsExecute", and "ReleaseDate" from
// the wizard); "IsCheck" and "CheckCode" are not written. The file is
// replaced whole. A missing local manifest starts empty. 0, or -1 with
// "本地版本配置文件解密出错！" (an unreadable local manifest),
// "本地版本配置文件保存出错！" or "本地版本配置文件加密出错！" and the
// reason in aErrDetail; the previous file then stays as it was.
int RewriteLocalManifest(const std::string& aLocalFile, const std::string& aMainVersion,
                         const std::string& aReleaseDate, const TFileInfoList& aFiles, TManifestWriter aWriter,
                         std::string& aErrMsg, std::string& aErrDetail);

// "FileSize" as written: shortest decimal form ("12.5", "3") or, with
// aTwoDecimals, "12.50".
std::string FileSizeText(long double aSize, bool aTwoDecimals);

} // namespace ky
