// The content of a compound file's streams: reading and writing stream data
// in regular sectors or, below the mini stream cutoff, in mini sectors;
// adding streams and storages; rewriting the one-mini-sector serial number
// in place; and the commit that puts all of it, with the tables and the
// directory, durably into the file.
#pragma once

#include "KyCompoundFileDirectory.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace ky::cfb {

class Streams {
public:
  Streams(Allocation& aAlloc, Directory& aDir) : mAlloc(aAlloc), mDir(aDir) {}

  std::string Read(Id aStream);
  // A new child of aStorage: a stream holding aBytes, or a storage.
  Id Create(Id aStorage, const std::u16string& aName, uint8_t aType, std::string_view aBytes);
  // Replaces a stream's content.
  void Write(Id aStream, std::string_view aBytes);

  // A process may die between any two writes. The order keeps the file as
  // of the last commit readable at every step: first everything new that
  // nothing reaches yet; then the header, when the FAT grew, so that it
  // covers the new sectors; then the links from committed chains to new
  // sectors, only after the new chains' own FAT entries; then MiniFAT and
  // the full header; then the directory, whose entries make the new streams
  // visible (new entries before the existing ones that link them in); last
  // the release of replaced chains.
  void Commit();

private:
  // Throws unless the file is open for writing and no commit broke off.
  void CheckWritable() const;
  std::string ReadMini(uint32_t aStart, size_t aSize);
  std::string ReadRegular(uint32_t aStart, size_t aSize);
  // Writes new data to fresh sectors and returns the chain start.
  uint32_t Store(std::string_view aBytes);
  uint32_t StoreMini(std::string_view aBytes);
  // The root entry follows the mini stream when that has grown.
  void SyncMiniStream();
  void WriteMini(const std::vector<uint32_t>& aMinis, std::string_view aBytes);
  void CommitSteps();

  Allocation& mAlloc;
  Directory& mDir;
  // Small streams rewritten where they lie: written at Commit, read from
  // here until then.
  std::unordered_map<Id, std::string> mPendingInPlace;
  bool mFailed = false; // a commit broke off: this object's view is no longer the file's
};

} // namespace ky::cfb
