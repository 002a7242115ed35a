/*
 * Builds and publishes client upgrade releases. MakeRelease validates the version, note and date
 * into a Release. PublishRelease writes only the encrypted, compressed server manifest.
 * PublishDirectory empties the upgrade directory and packs a source tree into it, and
 * PublishManifestFile packs a given XML file. PublishedRelease reads the server manifest back, and
 * WriteLocalManifest writes the client's copy, which carries no update flag or note. Intermediate
 * encrypted files get unique names from WorkFile and are deleted by Removed however the scope
 * ends.
 */
#include "KyBankSimRelease.h"

#include "KyArchive.h"
#include "KyPubFunction.h"
#include "KyReleasePack.h"
#include "KyVersionManifest.h"
#include "KySettingsFile.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kysim {

namespace {

// The limit counts decoded characters, not bytes.
constexpr std::size_t kMaxVersionChars = 32;

// A name in aWorkDir no other publication of this or another process uses.
fs::path WorkFile(const std::string& aWorkDir, const char* aTag) {
  // The atomic serial together with the pid keeps names apart across threads and processes.
  static std::atomic<unsigned> serial{0};
  fs::create_directories(aWorkDir);
  return fs::path(aWorkDir) /
         (std::string(kManifestName) + "." + aTag + "." + std::to_string(::getpid()) + "." + std::to_string(++serial));
}

// Removes the file when the scope ends, whatever happened.
struct Removed {
  fs::path File;
  ~Removed() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and a file that is already gone
    // is no error.
    fs::remove(File, ec);
  }
};

void FillManifest(TKyXMLDoc& aDoc, const Release& aRelease, bool aServerCopy) {
  aDoc.AppendChildNode("", "MainVersion", aRelease.Version);
  aDoc.AppendChildNode("", "ReleaseDate", aRelease.ReleaseDate);
  // Only the server copy carries MustUpdate and UpdateNote; the local copy holds just the version
  // and the date.
  if (aServerCopy) {
    aDoc.AppendChildNode("", "MustUpdate", aRelease.MustUpdate ? "TRUE" : "FALSE");
    aDoc.AppendChildNode("", "UpdateNote", aRelease.Note);
  }
}

} // namespace

Release MakeRelease(const std::string& aVersion, const std::string& aDay, bool aMustUpdate, const std::string& aNote) {
  // The trimmed version is what gets stored, and a version that is blank once trimmed is refused.
  const std::string version = ky::Trim(aVersion);
  if (version.empty()) throw std::invalid_argument("the version must not be blank");
  const std::vector<char32_t> chars = ky::DecodeChars(version);
  if (chars.size() > kMaxVersionChars)
    throw std::invalid_argument("the version is longer than " + std::to_string(kMaxVersionChars) + " characters");
  for (const char32_t c : chars)
    if (c < 0x20 || c == 0x7F) throw std::invalid_argument("the version holds a control character");
  // The note may span lines, so CR, LF and tab are allowed; every other C0 control and DEL is
  // refused.
  for (const char32_t c : ky::DecodeChars(aNote))
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F)
      throw std::invalid_argument("the note holds a control character");

  Release r;
  r.Version = version;
  r.MustUpdate = aMustUpdate;
  r.Note = aNote;
  if (aDay.empty()) {
    // An empty day means now, in local time, with seconds.
    r.ReleaseDate = ky::LocalTimeText("%Y-%m-%d %H:%M:%S");
    return r;
  }
  using namespace std::chrono;
  // The shape is checked first, so std::stoi only ever sees digits. year_month_day::ok then
  // refuses a month of 13 or a day 31 in a 30-day month.
  const bool shaped = aDay.size() == 10 && aDay[4] == '-' && aDay[7] == '-' &&
                      aDay.substr(0, 4).find_first_not_of("0123456789") == std::string::npos &&
                      aDay.substr(5, 2).find_first_not_of("0123456789") == std::string::npos &&
                      aDay.substr(8, 2).find_first_not_of("0123456789") == std::string::npos;
  if (!shaped || !year_month_day{year{std::stoi(aDay.substr(0, 4))},
                                 month{static_cast<unsigned>(std::stoi(aDay.substr(5, 2)))},
                                 day{static_cast<unsigned>(std::stoi(aDay.substr(8, 2)))}}
                      .ok())
    throw std::invalid_argument("the release date is not a date of the form yyyy-MM-dd: " + aDay);
  r.ReleaseDate = aDay + " 00:00:00";
  return r;
}

void PublishRelease(const std::string& aUpgradeDir, const std::string& aWorkDir, const Release& aRelease) {
  fs::create_directories(aUpgradeDir);
  // The encrypted manifest exists only in the work directory and is removed once it has been
  // compressed.
  const Removed encrypted{WorkFile(aWorkDir, "publish")};
  TKyXMLDoc doc("", "KyVersion");
  FillManifest(doc, aRelease, true);
  if (!ky::SaveEncryptedDocument(doc, encrypted.File.string()))
    throw std::runtime_error("cannot encrypt the version manifest in " + aWorkDir);
  // The compressed file appears under its name only once complete.
  KyCompressFile(encrypted.File.string(), (fs::path(aUpgradeDir) / (std::string(kManifestName) + ".gz")).string());
}

void PublishDirectory(const std::string& aUpgradeDir, const std::string& aSourceDir, const Release& aRelease,
                      TFileInfoList* aFiles) {
  std::error_code ec;
  if (!fs::is_directory(aSourceDir, ec)) throw std::runtime_error("the release directory does not exist: " + aSourceDir);
  fs::create_directories(aUpgradeDir);
  // canonical resolves symlinks and "..", so the apart check compares real paths. Both paths exist
  // at this point, since one was created and the other checked.
  const fs::path upgrade = fs::canonical(aUpgradeDir);
  const fs::path source = fs::canonical(aSourceDir);
  // Clearing the upgrade directory must never take the release with it.
  const auto within = [](const fs::path& aInner, const fs::path& aOuter) {
    // With upgrade /u, source /u/r gives "r", which counts as within, while /r gives "../r", which
    // does not. Equal paths give ".", so using the same directory for both is also refused.
    const fs::path rel = aInner.lexically_relative(aOuter);
    return !rel.empty() && *rel.begin() != "..";
  };
  if (within(source, upgrade) || within(upgrade, source))
    throw std::runtime_error("the release directory and the upgrade directory must be apart: " + aSourceDir);

  // The manifest goes first, so no client takes the files being removed for
  // the release it lists.
  fs::remove(upgrade / (std::string(kManifestName) + ".gz"));
  // Everything left in the upgrade directory, subdirectories included, is deleted.
  for (const auto& entry : fs::directory_iterator(upgrade)) fs::remove_all(entry.path());

  ky::TReleaseOptions options;
  options.MainVersion = aRelease.Version;
  options.ReleaseDate = aRelease.ReleaseDate;
  options.MustUpdate = aRelease.MustUpdate;
  options.UpdateNote = aRelease.Note;
  TFileInfoList files;
  std::string error;
  // A nonzero result throws with PackRelease's text, so the file list is handed out only on
  // success.
  if (ky::PackRelease(source.string(), upgrade.string(), options, files, error) != 0)
    throw std::runtime_error(error);
  if (aFiles) *aFiles = std::move(files);
}

void PublishManifestFile(const std::string& aUpgradeDir, const std::string& aXmlFile) {
  fs::create_directories(aUpgradeDir);
  std::string error;
  if (ky::PackServerManifest(aXmlFile, (fs::path(aUpgradeDir) / (std::string(kManifestName) + ".gz")).string(),
                             error) != 0)
    throw std::runtime_error(error);
}

std::optional<Release> PublishedRelease(const std::string& aUpgradeDir, const std::string& aWorkDir) {
  const fs::path gz = fs::path(aUpgradeDir) / (std::string(kManifestName) + ".gz");
  std::error_code ec;
  // A missing or unreadable manifest yields nullopt rather than an error.
  if (!fs::is_regular_file(gz, ec)) return std::nullopt;
  const Removed encrypted{WorkFile(aWorkDir, "read")};
  KyDeCompressFile(gz.string(), encrypted.File.string());
  TKyXMLDoc doc;
  if (!ky::LoadEncryptedDocument(doc, encrypted.File.string()))
    throw std::runtime_error("cannot decrypt the version manifest " + gz.string());
  Release r;
  r.Version = doc.GetChildNodeText("", "MainVersion");
  r.ReleaseDate = doc.GetChildNodeText("", "ReleaseDate");
  // MustUpdate is true only for "TRUE" in any case once trimmed; anything else, absence included,
  // reads as false.
  r.MustUpdate = ky::SameTextAZ(ky::Trim(doc.GetChildNodeText("", "MustUpdate")), "TRUE");
  r.Note = doc.GetChildNodeText("", "UpdateNote");
  return r;
}

void WriteLocalManifest(const std::string& aFile, const Release& aRelease) {
  // The parent directory is created, and the file is written encrypted but not compressed.
  fs::create_directories(fs::path(aFile).parent_path());
  TKyXMLDoc doc("", "KyVersion");
  FillManifest(doc, aRelease, false);
  if (!ky::SaveEncryptedDocument(doc, aFile))
    throw std::runtime_error("cannot write the version manifest " + aFile);
}

} // namespace kysim
