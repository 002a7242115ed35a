// The releases the bank's upgrade service offers: the version manifest as
// the upgrade server keeps it (KyVersion.xml under the file cipher, then
// gzip, in the upgrade directory) and the local copy an installation keeps
// (Config/KyVersion.xml under the file cipher, not compressed).
//
// Manifest document, root "KyVersion":
//   MainVersion   the release's version text
//   ReleaseDate   "yyyy-MM-dd HH:mm:ss"
//   MustUpdate    "TRUE" or "FALSE" (server copy only)
//   UpdateNote    text shown with the offer (server copy only)
// A release published from a directory (PublishDirectory) also lists one
// "FileInfo" per file, each file served gzip-compressed beside the manifest
// under its own place ("Plugin/a.so" as /Upgrade/Plugin/a.so.gz).
#pragma once

#include "KyClientUpdateInterface.h"

#include <optional>
#include <string>

namespace kysim {

// The installations' upgrade path (UpgradeOption/Path): the remote directory
// the upgrade service serves from the bank's DATA/Upgrade.
inline constexpr char kUpgradePath[] = "/Upgrade";
// The directory below the bank's data directory, and its remote name.
inline constexpr char kUpgradeDirName[] = "Upgrade";
inline constexpr char kManifestName[] = "KyVersion.xml";

struct Release {
  std::string Version;
  std::string ReleaseDate; // "yyyy-MM-dd HH:mm:ss"
  bool MustUpdate = false;
  std::string Note;
};

// A release of aVersion dated aDay ("yyyy-MM-dd", at 00:00:00), or now when
// aDay is empty. Throws std::invalid_argument for a blank version, one with
// control characters or longer than 32 characters, and a day that is not a
// date.
Release MakeRelease(const std::string& aVersion, const std::string& aDay, bool aMustUpdate, const std::string& aNote);

// Writes <aUpgradeDir>/KyVersion.xml.gz for aRelease. The file is replaced
// whole (a client never fetches half a manifest); aWorkDir holds the
// encrypted intermediate, removed on every path. Throws std::runtime_error /
// ky::Error.
void PublishRelease(const std::string& aUpgradeDir, const std::string& aWorkDir, const Release& aRelease);

// Publishes the files below aSourceDir as aRelease: the previous release's
// files in aUpgradeDir are removed first, then every file is packed
// (ky::PackRelease), the manifest last, so a client never finds a manifest
// that lists files not yet in place. aSourceDir must not lie inside
// aUpgradeDir nor hold it. Throws std::runtime_error with the packer's
// message; aFiles, when given, receives the entries.
void PublishDirectory(const std::string& aUpgradeDir, const std::string& aSourceDir, const Release& aRelease,
                      TFileInfoList* aFiles = nullptr);

// Serves the plain XML manifest aXmlFile, as it is, as the upgrade
// directory's KyVersion.xml.gz (under the file cipher, gzip-compressed); the
// files already there stay. For tests that need a manifest no packer would
// write. Throws std::runtime_error.
void PublishManifestFile(const std::string& aUpgradeDir, const std::string& aXmlFile);

// The release <aUpgradeDir>/KyVersion.xml.gz offers; nothing when there is
// no manifest. Throws when the manifest cannot be read.
std::optional<Release> PublishedRelease(const std::string& aUpgradeDir, const std::string& aWorkDir);

// Writes an installation's local manifest aFile (MainVersion, ReleaseDate),
// encrypted. Throws std::runtime_error.
void WriteLocalManifest(const std::string& aFile, const Release& aRelease);

} // namespace kysim
