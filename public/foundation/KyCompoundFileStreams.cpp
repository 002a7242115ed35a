/*
 * Reads and writes stream content through the allocation and directory objects. Reads follow a
 * regular or mini chain, joining neighbouring sectors into single reads. New content always goes
 * to freshly allocated sectors, except one-mini-sector content that replaces one mini sector; that
 * content is held in memory and written in place during commit. Commit runs its steps in a fixed
 * order, and any exception during it marks the object failed, so later writes and commits refuse.
 */
#include "KyCompoundFileStreams.h"

#include "KyError.h"

#include <algorithm>

namespace ky::cfb {

// ---- reading ---------------------------------------------------------------------

std::string Streams::Read(Id aStream) {
  const uint8_t* e = mDir.Member(aStream);
  if (e[kType] != kTypeStream) Raise(Format("复合文件中的元素 %u 不是流", aStream));
  // The pending bytes have not reached the file yet, so the mini sector there still holds the
  // committed content.
  if (auto it = mPendingInPlace.find(aStream); it != mPendingInPlace.end()) return it->second;
  const uint64_t size = mDir.EntrySize(e);
  const uint32_t start = Get32(e + kStart);
  if (size == 0) return {};
  // Below the cutoff, start is a mini sector index in the mini stream and not a file sector.
  if (size < kMiniCutoff) return ReadMini(start, size_t(size));
  // The size is compared with the file's length before it sizes the output buffer.
  if (size > uint64_t(mAlloc.FileSectors()) * mAlloc.SectorSize())
    mAlloc.Corrupt(Format("流 %u 的大小 %llu 超过文件长度", aStream, (unsigned long long)size));
  return ReadRegular(start, size_t(size));
}

std::string Streams::ReadMini(uint32_t aStart, size_t aSize) {
  std::string out(aSize, '\0');
  // The count is rounded up: 100 bytes take 2 mini sectors, and the last one supplies 36 bytes.
  const auto minis = mAlloc.MiniChainOf(aStart, uint32_t((aSize + kMiniSize - 1) / kMiniSize));
  for (size_t i = 0; i < minis.size(); ++i) {
    const size_t len = std::min<size_t>(kMiniSize, aSize - i * kMiniSize);
    mAlloc.ReadAt(mAlloc.MiniOffset(uint64_t(minis[i]) * kMiniSize), out.data() + i * kMiniSize, len);
  }
  return out;
}

// Neighbouring sectors are read in one piece.
std::string Streams::ReadRegular(uint32_t aStart, size_t aSize) {
  const uint32_t ss = mAlloc.SectorSize();
  std::string out(aSize, '\0');
  const auto secs = mAlloc.RegularChainOf(aStart, (aSize + ss - 1) / ss);
  for (size_t i = 0; i < secs.size();) {
    size_t n = 1;
    while (i + n < secs.size() && secs[i + n] == secs[i] + n) ++n;
    // The final run is clipped to aSize, so the padding of the last sector is not copied.
    const size_t len = std::min<size_t>(n * ss, aSize - i * ss);
    mAlloc.ReadAt(mAlloc.SectorOffset(secs[i]), out.data() + i * ss, len);
    i += n;
  }
  return out;
}

// ---- writing ---------------------------------------------------------------------

void Streams::CheckWritable() const {
  if (!mAlloc.Writable()) Raise(Format("复合文件以只读方式打开，不能写入，文件名：%s", mAlloc.Path().c_str()));
  if (mFailed) Raise(Format("复合文件上次提交失败，需重新打开，文件名：%s", mAlloc.Path().c_str()));
}

uint32_t Streams::Store(std::string_view aBytes) {
  // Empty content gets the end marker as its start and no sectors.
  if (aBytes.empty()) return kEnd;
  if (aBytes.size() < kMiniCutoff) return StoreMini(aBytes);
  const uint32_t ss = mAlloc.SectorSize();
  const uint32_t count = uint32_t((aBytes.size() + ss - 1) / ss);
  // One contiguous run lets the FAT chain be linked sector by sector and the data go out in a
  // single WriteAt.
  const uint32_t first = mAlloc.AllocRun(count);
  for (uint32_t k = 0; k < count; ++k) mAlloc.SetFat(first + k, k + 1 < count ? first + k + 1 : kEnd);
  std::string padded(aBytes);
  padded.resize(size_t(count) * ss, '\0');
  mAlloc.WriteAt(mAlloc.SectorOffset(first), padded.data(), padded.size());
  return first;
}

uint32_t Streams::StoreMini(std::string_view aBytes) {
  const auto minis = mAlloc.AllocMini(uint32_t((aBytes.size() + kMiniSize - 1) / kMiniSize));
  // AllocMini may have grown the mini stream, so the root entry is updated before the new mini
  // sectors are written.
  SyncMiniStream();
  for (size_t i = 0; i < minis.size(); ++i) mAlloc.SetMiniFat(minis[i], i + 1 < minis.size() ? minis[i + 1] : kEnd);
  WriteMini(minis, aBytes);
  return minis[0];
}

void Streams::SyncMiniStream() {
  if (mDir.EntrySize(mDir.Entry(kRoot)) != mAlloc.MiniStreamSize())
    mDir.SetMiniStream(mAlloc.MiniStreamStart(), mAlloc.MiniStreamSize());
}

// Mini sectors that lie next to each other in the file go in one write.
void Streams::WriteMini(const std::vector<uint32_t>& aMinis, std::string_view aBytes) {
  for (size_t i = 0; i < aMinis.size();) {
    const uint64_t off = mAlloc.MiniOffset(uint64_t(aMinis[i]) * kMiniSize);
    size_t n = 1;
    while (i + n < aMinis.size() && mAlloc.MiniOffset(uint64_t(aMinis[i + n]) * kMiniSize) == off + n * kMiniSize) ++n;
    std::string piece(aBytes.substr(i * kMiniSize, n * kMiniSize));
    piece.resize(n * kMiniSize, '\0');
    mAlloc.WriteAt(off, piece.data(), piece.size());
    i += n;
  }
}

// Data first: the new sectors are not reachable until the entry is linked.
Id Streams::Create(Id aStorage, const std::u16string& aName, uint8_t aType, std::string_view aBytes) {
  CheckWritable();
  const Directory::Slot slot = mDir.Locate(aStorage, aName);
  // Locate runs first, so a name that is already taken throws before any sector is allocated; a
  // storage gets start 0 and no data.
  const uint32_t start = aType == kTypeStream ? Store(aBytes) : 0;
  return mDir.Link(slot, aName, aType, start, uint32_t(aBytes.size()));
}

// Content of one mini sector (the log's serial number) is rewritten where
// it lies: one small write either happens or not. Anything larger goes to
// new sectors, and the old ones are released after the entry points away.
void Streams::Write(Id aStream, std::string_view aBytes) {
  CheckWritable();
  if (aBytes.size() > 0xFFFFFFFFu) Raise("复合文件中的流不能超过 4GB");
  const uint8_t* e = mDir.Member(aStream);
  if (e[kType] != kTypeStream) Raise(Format("复合文件中的元素 %u 不是流", aStream));
  const uint64_t oldSize = mDir.EntrySize(e);
  const uint32_t oldStart = Get32(e + kStart);
  // Example: an 8-byte serial number replaced by 8 bytes qualifies, because the old and new
  // content are both non-empty and each fits one 64-byte mini sector.
  if (oldSize > 0 && oldSize <= kMiniSize && !aBytes.empty() && aBytes.size() <= kMiniSize) {
    mAlloc.MiniChainOf(oldStart, 1);
    mPendingInPlace[aStream] = std::string(aBytes);
    // The start stays the same; the size field changes only when the length changes.
    if (oldSize != aBytes.size()) mDir.SetField(aStream, kSize, uint32_t(aBytes.size()));
    return;
  }
  // Without this, the commit would write stale pending bytes at the start this entry now points
  // to.
  mPendingInPlace.erase(aStream);
  const uint32_t start = Store(aBytes);
  // The old chain is released only after the replacement has been stored.
  mAlloc.Release(oldStart, oldSize);
  uint8_t* w = mDir.MutableEntry(aStream);
  Put32(w + kStart, start);
  Put32(w + kSize, uint32_t(aBytes.size()));
  // The high half of the 64-bit size is cleared; larger content was refused above.
  Put32(w + kSize + 4, 0);
}

// ---- commit ----------------------------------------------------------------------

void Streams::Commit() {
  // Committing a read-only file does nothing instead of throwing.
  if (!mAlloc.Writable()) return;
  CheckWritable();
  try {
    CommitSteps();
  } catch (...) {
    // After any failed step, the object's view may differ from the file, so it refuses further
    // use.
    mFailed = true;
    throw;
  }
}

void Streams::CommitSteps() {
  SyncMiniStream();
  mAlloc.CoverAllocated();
  const Committed old = mAlloc.LastCommit();
  // Planning may allocate copy entries, which is why the directory's coverage is taken again just
  // after.
  const std::vector<Directory::Switch> switches = mDir.PlanSwitches();
  mAlloc.CoverAllocated(); // the copies may have grown the directory
  // Sectors that nothing committed reaches go first, so writing them cannot disturb the committed
  // file.
  mDir.FlushNew(old.dirLength);
  mAlloc.FlushGrowth(old);
  mAlloc.FlushLinks();
  mAlloc.FlushMiniFatAndHeader();
  // Each in-place rewrite is a single small write at the stream's unchanged mini sector, done
  // after the tables and before the directory.
  for (const auto& [id, bytes] : mPendingInPlace)
    WriteMini(mAlloc.MiniChainOf(Get32(mDir.Entry(id) + kStart), 1), bytes);
  mPendingInPlace.clear();
  // The directory comes after all data and tables, so every entry it makes visible already points
  // at written content.
  mDir.WriteDirectory(switches);
  // Replaced chains are freed only once no committed entry points to them.
  mAlloc.ApplyReleases();
  mAlloc.MarkCommitted();
}

} // namespace ky::cfb
