// Structured-storage (compound) files: the container of the daily log files.
//
// A compound file holds named streams in a tree of storages below one root
// storage. This reader/writer keeps the standard layout (512-byte sectors,
// FAT, MiniFAT with 64-byte mini sectors for streams under 4096 bytes, DIFAT,
// directory entries whose siblings form a red-black tree), so that the files
// open in every other reader of the format.
//
// Logs add an entry per open to files holding tens of thousands of entries,
// so nothing here reads a whole file: opening reads the header and the FAT;
// directory entries and MiniFAT sectors are read when a lookup reaches them;
// a child is found by walking its storage's sibling tree. Writing appends:
// new sectors go at the end, and only the touched FAT, MiniFAT and directory
// sectors and the header are rewritten, at Commit. A process that dies at any
// point of a commit leaves the file as of the last commit, readable and
// writable (at most some unused space is left behind).
//
// Every failure, including a damaged file, throws ky::Error saying what is
// wrong. A file that fails to open read-write is never written to.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky {

class CompoundFile {
public:
  // Directory entry number; stable for the life of the file.
  using Id = uint32_t;
  static constexpr Id kRoot = 0;

  enum class Mode { ReadOnly, ReadWrite };

  struct Entry {
    Id id = 0;
    std::string name; // UTF-8
    bool storage = false;
    uint64_t size = 0; // streams only
  };

  // Creates a new, empty compound file and opens it read-write. Fails when
  // the file already exists; the file appears complete or not at all.
  static std::unique_ptr<CompoundFile> Create(const std::string& aPath);
  // Opens an existing file. Read-write opening takes an exclusive lock (a
  // second writer fails at once), read-only a shared one.
  static std::unique_ptr<CompoundFile> Open(const std::string& aPath, Mode aMode);
  // As Open, but waits up to aWait for another process's conflicting lock to
  // go; nullptr when it is still held then. Writers that take turns on one
  // file (the day's log) use it instead of failing at once.
  static std::unique_ptr<CompoundFile> OpenWaiting(const std::string& aPath, Mode aMode,
                                                   std::chrono::milliseconds aWait);
  // Read-only view of bytes in memory (inspection of foreign files, fuzzing).
  static std::unique_ptr<CompoundFile> OpenMemory(std::string aBytes);
  // True when the file starts with the compound file signature.
  static bool IsCompoundFile(const std::string& aPath);

  // Uncommitted changes are discarded: the file stays as of the last Commit.
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // Child of a storage by name (UTF-8, compared as the format does:
  // case-insensitively).
  std::optional<Id> Find(Id aStorage, std::string_view aName);
  // "A/B/C" below the root; "" is the root itself.
  std::optional<Id> FindPath(std::string_view aPath);
  // The storage at aPath; with aCreate, missing storages on the way are made.
  Id OpenStorage(std::string_view aPath, bool aCreate);

  Entry Stat(Id aId);
  // Children in the format's name order.
  std::vector<Entry> List(Id aStorage);

  std::string ReadStream(Id aStream);

  // New child of aStorage; fails when the name is taken.
  Id CreateStream(Id aStorage, std::string_view aName, std::string_view aBytes);
  Id CreateStorage(Id aStorage, std::string_view aName);
  // Replaces a stream's content.
  void WriteStream(Id aStream, std::string_view aBytes);

  // Makes the changes durable in the file: new data first, then FAT, header,
  // MiniFAT and directory in an order that keeps the last commit readable
  // after every single write. After a failed Commit the object refuses
  // further work; open the file again.
  void Commit();

  // Walks the whole file and throws on the first defect found: chains,
  // sizes, tree order and cycles; with aRedBlack also the colour rules of
  // every sibling tree (files of other writers often break those).
  void Validate(bool aRedBlack);

  // Longest name in UTF-16 code units.
  static constexpr size_t kMaxNameLength = 31;
  // Streams shorter than this live in the mini stream.
  static constexpr uint32_t kMiniCutoff = 4096;

  struct Impl;

private:
  explicit CompoundFile(std::unique_ptr<Impl> aImpl);
  std::unique_ptr<Impl> mImpl;
};

} // namespace ky
