// The sectors of an open compound file and their allocation tables: reading
// and writing sectors, the header, the FAT with the DIFAT that lists its
// sectors, the MiniFAT with the mini stream it describes, the chains of the
// directory, MiniFAT and mini stream, and where new sectors and mini sectors
// go. Changes to the tables stay in memory until the flush steps write them,
// in the order the commit chooses.
#pragma once

#include "KyCompoundFileFormat.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ky::cfb {

// A chain as runs of neighbouring sectors: the chains that grow with the
// log are laid out in long runs, so this stays small and quick to walk.
struct Chain {
  struct Run { uint32_t pos, sector, len; };
  uint32_t start = kEnd;
  std::vector<Run> runs;
  uint32_t length = 0;
  bool done = false;
  void Reset(uint32_t aStart) { start = aStart; runs.clear(); length = 0; done = aStart == kEnd; }
  size_t size() const { return length; }
  uint32_t Back() const { return runs.back().sector + runs.back().len - 1; }
  uint32_t At(size_t aPos) const;
  void Append(uint32_t aFirst, uint32_t aCount);
};

// Leaves new elements uninitialised: the FAT is read straight over them.
template <class T> struct UninitAllocator : std::allocator<T> {
  template <class U> struct rebind { using other = UninitAllocator<U>; };
  UninitAllocator() = default;
  template <class U> UninitAllocator(const UninitAllocator<U>&) {}
  template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
  template <class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
};

// What the file held at the last commit: what lies beyond it is reached
// by nothing committed and may be written in any order.
struct Committed {
  uint32_t numFat = 0, numDifat = 0, numMiniFat = 0, miniFatStart = kEnd, numDirSectors = 0;
  size_t dirLength = 0;
  uint32_t sectors = 0;
};

class Allocation {
public:
  Allocation() = default;
  ~Allocation();
  Allocation(const Allocation&) = delete;
  Allocation& operator=(const Allocation&) = delete;

  // ---- the file --------------------------------------------------------
  // Takes over aFd (closed with this object).
  void AttachFile(std::string aPath, int aFd, bool aWritable);
  void AttachMemory(std::string aBytes);
  int Fd() const { return mFd; }
  const std::string& Path() const { return mPath; }
  bool Writable() const { return mWritable; }
  [[noreturn]] void Corrupt(const std::string& aDetail) const;
  [[noreturn]] void IoError(const char* aWhat) const;
  void ReadAt(uint64_t aOffset, void* aBuf, size_t aLen) const;
  void WriteAt(uint64_t aOffset, const void* aBuf, size_t aLen);
  uint64_t SectorOffset(uint32_t s) const { return (uint64_t(s) + 1) << mShift; }
  void ReadSector(uint32_t s, std::vector<uint8_t>& aOut, const char* aWhat) const;
  // Writes the sectors of aPositions, each at the sector aWhere gives and
  // filled by aFill; neighbouring sectors go in one write.
  void WriteSectors(const std::set<uint32_t>& aPositions, const std::function<uint32_t(uint32_t)>& aWhere,
                    const std::function<void(uint32_t, uint8_t*)>& aFill);

  uint32_t SectorSize() const { return mSs; }
  uint32_t EntriesPerSector() const { return mEntriesPerSector; }
  uint16_t Major() const { return mMajor; }
  uint32_t FileSectors() const { return mFileSectors; }
  // More directory entries than the FAT can describe: a bound for walks.
  uint64_t MaxEntries() const { return uint64_t(mFat.size() + 1) * mEntriesPerSector; }

  // ---- opening ---------------------------------------------------------
  // Reads the header, the DIFAT and the FAT.
  void Load();
  // The mini stream as the root entry describes it.
  void SetMiniStream(uint32_t aStart, uint64_t aSize);
  // Checks done before the first write, so that a damaged file is reported
  // and left alone rather than made worse.
  void CheckWritable();
  // The directory and mini stream chains in full (whole-file validation).
  void ValidateChains();

  // ---- the directory chain ---------------------------------------------
  // Sector of directory sector aPos, following the chain as far as needed;
  // none when the directory is shorter.
  std::optional<uint32_t> DirectorySector(uint32_t aPos);
  uint32_t DirectorySectorAt(uint32_t aPos) const { return mDirChain.At(aPos); }
  // Directory sectors in all.
  uint32_t DirectoryLength();
  // Adds sectors to the directory; returns how many.
  uint32_t GrowDirectory();

  // ---- regular sectors -------------------------------------------------
  // A run of aCount neighbouring free sectors at the end of the file.
  uint32_t AllocRun(uint32_t aCount);
  void SetFat(uint32_t s, uint32_t v);
  // The first aCount sectors of the chain from aStart.
  std::vector<uint32_t> RegularChainOf(uint32_t aStart, uint64_t aCount);

  // ---- the mini stream -------------------------------------------------
  uint32_t MiniStreamStart() const { return mMiniChain.start; }
  uint64_t MiniStreamSize() const { return mMiniSize; }
  // A stream met in the directory uses mini sectors up to aEnd: new ones
  // usually go right after the last of these.
  void NoteMiniEnd(uint32_t aEnd) { mMiniHint = std::max(mMiniHint, aEnd); }
  // aCount free mini sectors, the mini stream grown when needed (the root
  // entry then has to follow MiniStreamStart and MiniStreamSize).
  std::vector<uint32_t> AllocMini(uint32_t aCount);
  void SetMiniFat(uint32_t m, uint32_t v);
  // The first aCount mini sectors of the chain from aStart.
  std::vector<uint32_t> MiniChainOf(uint32_t aStart, uint32_t aCount);
  // File offset of a byte of the mini stream.
  uint64_t MiniOffset(uint64_t aPos);

  // The chain of a stream of aSize bytes is freed at the end of the commit,
  // once no entry points at it any more.
  void Release(uint32_t aStart, uint64_t aSize);

  // ---- commit ------------------------------------------------------------
  // The file grows to cover every sector handed out.
  void CoverAllocated();
  const Committed& LastCommit() const { return mCommitted; }
  // The FAT, DIFAT and MiniFAT sectors added since aOld; the header, when
  // the FAT grew, with the rest of it as aOld left it.
  void FlushGrowth(const Committed& aOld);
  // Committed chain ends that now lead to new sectors: written only after
  // the FAT entries of the sectors they lead to.
  void FlushLinks();
  // The MiniFAT and the header.
  void FlushMiniFatAndHeader();
  // Frees what Release named and writes the tables.
  void ApplyReleases();
  void MarkCommitted();

private:
  void CheckSector(uint32_t s, const char* aWhat) const;
  void LoadHeader();
  void LoadDifat();
  void LoadFat();
  // Follows a chain until it holds more than aIndex sectors or ends.
  void Extend(Chain& c, size_t aIndex, const char* aWhat) const;
  void WalkAll(Chain& c, const char* aWhat) const { Extend(c, SIZE_MAX - 8192, aWhat); }
  uint32_t DifatCapacity() const;
  void AddFatGroup();
  void AddDifatSector();
  // Appends aCount sectors to a chain; returns the first new one.
  uint32_t GrowChain(Chain& c, uint32_t aCount, const char* aWhat);
  std::vector<uint8_t>& MiniFatSector(uint32_t aPos);
  uint32_t MiniFat(uint32_t m) { return Get32(MiniFatSector(m / mPerSector).data() + 4 * (m % mPerSector)); }
  uint32_t MiniCapacity() const;
  void GrowMini();
  uint32_t FirstFreeMini();
  // Writes the dirty sectors that aPick selects and forgets them.
  void FlushFat(const std::function<bool(uint32_t)>& aPick);
  void FlushMiniFat(const std::function<bool(uint32_t)>& aPick);
  void FlushDifat(uint32_t aFrom, uint32_t aTo);
  // aCommitted: the MiniFAT and directory fields as the last commit left
  // them, for the header that only widens the FAT.
  void WriteHeader(bool aCommitted);

  std::string mPath;
  int mFd = -1;
  bool mWritable = false;
  bool mInMemory = false;
  std::string mMemory;
  uint64_t mFileSize = 0;

  uint32_t mShift = 9, mSs = 512, mPerSector = 128, mEntriesPerSector = 4;
  uint16_t mMajor = 3;
  uint8_t mHeader[512] = {};
  uint32_t mNumFat = 0, mDirStart = kEnd, mMiniFatStart = kEnd, mNumMiniFat = 0, mDifatStart = kEnd, mNumDifat = 0;
  uint32_t mNumDirSectors = 0; // version 4 only
  uint32_t mFileSectors = 0;   // sectors present in the file
  uint32_t mNextSector = 0;    // where appending starts

  std::vector<uint32_t> mDifat;        // FAT sector locations
  std::vector<uint32_t> mDifatSectors; // DIFAT sector locations
  std::vector<uint32_t, UninitAllocator<uint32_t>> mFat;
  std::set<uint32_t> mDirtyFat;
  size_t mDifatDirtyFrom = SIZE_MAX;
  bool mHeaderDirty = false;

  Chain mDirChain, mMiniFatChain, mMiniChain;
  uint64_t mMiniSize = 0; // the root entry's size: the mini stream's
  std::unordered_map<uint32_t, std::vector<uint8_t>> mMiniFatCache;
  std::set<uint32_t> mDirtyMiniFat;
  std::optional<uint32_t> mNextMini;
  uint32_t mMiniHint = 0;
  std::vector<uint32_t> mPendingFree, mPendingMiniFree;

  Committed mCommitted;
  struct Link { uint32_t sector, before; };
  std::vector<Link> mLinks; // committed chain ends pointed at new sectors
};

} // namespace ky::cfb
