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
// No "FileInfo" entries yet: the bank offers no files.
#pragma once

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

// The release <aUpgradeDir>/KyVersion.xml.gz offers; nothing when there is
// no manifest. Throws when the manifest cannot be read.
std::optional<Release> PublishedRelease(const std::string& aUpgradeDir, const std::string& aWorkDir);

// Writes an installation's local manifest aFile (MainVersion, ReleaseDate),
// encrypted. Throws std::runtime_error.
void WriteLocalManifest(const std::string& aFile, const Release& aRelease);

} // namespace kysim
