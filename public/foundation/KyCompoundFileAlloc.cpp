/*
 * Manages the sectors of a compound file. At open it reads the header, DIFAT and FAT. It follows
 * and extends the sector chains of the directory, the MiniFAT, the mini stream and the streams,
 * hands out new regular sectors only at the end of the file, and hands out mini sectors through
 * the MiniFAT. Chains are kept as runs of consecutive sectors, and Extend reads a chain only as
 * far as a lookup needs. Changes are recorded as dirty FAT and MiniFAT sector indices, pending
 * releases and saved links. The Flush* steps write these back, with mCommitted describing the last
 * commit so that file state stays readable between writes.
 */
#include "KyCompoundFileAlloc.h"

#include "KyError.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace ky::cfb {

namespace {

// True when the 16 FAT entries at aFat (those of sectors aFirst..) each link
// to the next sector: four vector compares instead of sixteen link steps.
bool RunOf16(const uint32_t* aFat, uint32_t aFirst) {
  using V4 = uint32_t __attribute__((vector_size(16)));
  V4 a, b, c, d;
  std::memcpy(&a, aFat, 16);
  std::memcpy(&b, aFat + 4, 16);
  std::memcpy(&c, aFat + 8, 16);
  std::memcpy(&d, aFat + 12, 16);
  // next holds aFirst+1 to aFirst+4. XOR with each group of four is zero only where an entry
  // equals its expected successor, so the OR of all four is zero only when all 16 link straight
  // on. For example, with aFirst 10 the entries must be 11 through 26.
  const V4 next = V4{1, 2, 3, 4} + aFirst;
  const V4 x = (a ^ next) | (b ^ (next + 4)) | (c ^ (next + 8)) | (d ^ (next + 12));
  uint64_t half[2];
  std::memcpy(half, &x, 16);
  return (half[0] | half[1]) == 0;
}

} // namespace

// ---- chains ------------------------------------------------------------------

uint32_t Chain::At(size_t aPos) const {
  // upper_bound finds the first run that starts after aPos, and the run before it holds aPos. With
  // runs {pos 0, sector 5, len 3} and {pos 3, sector 20}, At(4) gives 20 + 1 = 21.
  auto it = std::upper_bound(runs.begin(), runs.end(), aPos, [](size_t p, const Run& r) { return p < r.pos; });
  --it;
  return it->sector + uint32_t(aPos - it->pos);
}

void Chain::Append(uint32_t aFirst, uint32_t aCount) {
  // A run that starts right after the last sector lengthens the last run instead of adding a new
  // one.
  if (!runs.empty() && Back() + 1 == aFirst) runs.back().len += aCount;
  else runs.push_back({length, aFirst, aCount});
  length += aCount;
}

// Runs of neighbouring sectors are taken without following each link one by
// one.
void Allocation::Extend(Chain& c, size_t aIndex, const char* aWhat) const {
  // A run is never taken past the entries the FAT holds or past the sectors the file has.
  const uint32_t limit = uint32_t(std::min<size_t>(mFat.size(), mFileSectors));
  const uint32_t* f = mFat.data();
  while (!c.done && c.length <= aIndex) {
    // The first step reads the chain's start, and each later step follows the FAT entry of the
    // last sector reached.
    const uint32_t s = c.length == 0 ? c.start : f[c.Back()];
    if (s == kEnd) { c.done = true; break; }
    CheckSector(s, aWhat);
    // e advances 16 at a time while whole groups link straight on, then one at a time. Take start
    // 100 with f[100..139] = 101..140 and f[140] = kEnd: e jumps to 116 and then 132, steps single
    // to 140, and Append(100, 41) follows.
    uint32_t e = s; // last sector of the run
    while (e + 16 < limit && RunOf16(f + e, e)) e += 16;
    while (e + 1 < limit && f[e] == e + 1) ++e;
    c.Append(s, e - s + 1);
    // A chain longer than the number of FAT entries must visit some sector twice, so it is a loop.
    if (c.length > mFat.size()) Corrupt(Format("%s的扇区链出现循环", aWhat));
  }
}

// ---- the file ----------------------------------------------------------------

Allocation::~Allocation() {
  if (mFd >= 0) ::close(mFd);
}

void Allocation::AttachFile(std::string aPath, int aFd, bool aWritable) {
  mPath = std::move(aPath);
  mFd = aFd;
  mWritable = aWritable;
}

void Allocation::AttachMemory(std::string aBytes) {
  mPath = "(内存)";
  mInMemory = true;
  mMemory = std::move(aBytes);
  mFileSize = mMemory.size();
}

void Allocation::Corrupt(const std::string& aDetail) const {
  Raise(Format("复合文件已损坏：%s，文件名：%s", aDetail.c_str(), mPath.c_str()));
}

void Allocation::IoError(const char* aWhat) const {
  Raise(Format("%s复合文件出错，文件名：%s，错误原因：%s", aWhat, mPath.c_str(), std::strerror(errno)));
}

void Allocation::ReadAt(uint64_t aOffset, void* aBuf, size_t aLen) const {
  // The offset is checked first, so the subtraction mFileSize - aOffset cannot wrap.
  if (aOffset > mFileSize || aLen > mFileSize - aOffset)
    Corrupt(Format("数据超出文件末尾（位置 %llu，长度 %zu，文件长度 %llu）", (unsigned long long)aOffset, aLen,
                   (unsigned long long)mFileSize));
  if (mInMemory) {
    std::memcpy(aBuf, mMemory.data() + aOffset, aLen);
    return;
  }
  auto* p = static_cast<uint8_t*>(aBuf);
  while (aLen > 0) {
    const ssize_t n = ::pread(mFd, p, aLen, off_t(aOffset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) IoError("读取");
    // A read of zero bytes means the file is now shorter than the size measured at load.
    if (n == 0) Corrupt("文件被截断");
    p += n; aOffset += uint64_t(n); aLen -= size_t(n);
  }
}

void Allocation::WriteAt(uint64_t aOffset, const void* aBuf, size_t aLen) {
  const auto* p = static_cast<const uint8_t*>(aBuf);
  while (aLen > 0) {
    const ssize_t n = ::pwrite(mFd, p, aLen, off_t(aOffset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is treated as a failure, because the loop would otherwise never
    // progress.
    if (n <= 0) IoError("写入");
    p += n; aOffset += uint64_t(n); aLen -= size_t(n);
  }
  // mFileSize grows with each write, so later ReadAt bound checks accept the data just written.
  mFileSize = std::max(mFileSize, aOffset);
}

void Allocation::CheckSector(uint32_t s, const char* aWhat) const {
  // s must be a regular sector number that lies inside the file and is covered by the FAT.
  if (s > kMaxReg || s >= mFileSectors || s >= mFat.size())
    Corrupt(Format("%s的扇区号 %u 超出范围（文件共 %u 个扇区）", aWhat, s, mFileSectors));
}

void Allocation::ReadSector(uint32_t s, std::vector<uint8_t>& aOut, const char* aWhat) const {
  CheckSector(s, aWhat);
  aOut.resize(mSs);
  ReadAt(SectorOffset(s), aOut.data(), mSs);
}

void Allocation::WriteSectors(const std::set<uint32_t>& aPositions, const std::function<uint32_t(uint32_t)>& aWhere,
                              const std::function<void(uint32_t, uint8_t*)>& aFill) {
  std::vector<uint8_t> buf;
  // Positions are visited in order, and those whose target sectors follow one another go into one
  // buffer and one write. Positions mapping to sectors 7, 8, 9 and 15 give a three-sector write at
  // 7 and a one-sector write at 15. Each sector starts out zeroed before aFill runs.
  for (auto it = aPositions.begin(); it != aPositions.end();) {
    const uint32_t s0 = aWhere(*it);
    buf.assign(mSs, 0);
    aFill(*it, buf.data());
    auto next = std::next(it);
    uint32_t n = 1;
    while (next != aPositions.end() && aWhere(*next) == s0 + n) {
      buf.resize(size_t(n + 1) * mSs);
      aFill(*next, buf.data() + size_t(n) * mSs);
      ++n;
      ++next;
    }
    WriteAt(SectorOffset(s0), buf.data(), buf.size());
    it = next;
  }
}

// ---- opening -----------------------------------------------------------------

void Allocation::Load() {
  // For a file in memory, AttachMemory has already set the size.
  if (!mInMemory) {
    struct stat st {};
    if (::fstat(mFd, &st) != 0) IoError("打开");
    mFileSize = uint64_t(st.st_size);
  }
  LoadHeader();
  LoadDifat();
  LoadFat();
  // Only the directory's start is recorded here; its chain is followed later, on demand.
  mDirChain.Reset(mDirStart);
  if (mDirStart == kEnd) Corrupt("没有目录");
}

void Allocation::LoadHeader() {
  // A file too short for the signature is not a compound file, while a file with the signature but
  // a short header is damaged.
  if (mFileSize < 8) Raise(Format("文件不是复合文件，文件名：%s", mPath.c_str()));
  uint8_t sig[8];
  ReadAt(0, sig, 8);
  if (std::memcmp(sig, kSignature, 8) != 0) Raise(Format("文件不是复合文件，文件名：%s", mPath.c_str()));
  if (mFileSize < 512) Corrupt("文件头不完整");
  ReadAt(0, mHeader, 512);
  mMajor = Get16(mHeader + 0x1A);
  const uint16_t sectorShift = Get16(mHeader + 0x1E);
  // Only version 3 with 512-byte sectors and version 4 with 4096-byte sectors are accepted.
  if (!((mMajor == 3 && sectorShift == 9) || (mMajor == 4 && sectorShift == 12)))
    Corrupt(Format("不支持的版本 %u 或扇区大小 2^%u", mMajor, sectorShift));
  if (Get16(mHeader + 0x1C) != 0xFFFE) Corrupt("字节序标记不正确");
  if (Get16(mHeader + 0x20) != 6) Corrupt("小扇区大小不是 64 字节");
  if (Get32(mHeader + 0x38) != kMiniCutoff) Corrupt("小流界限不是 4096 字节");
  mShift = sectorShift;
  mSs = 1u << mShift;
  mPerSector = mSs / 4;
  mEntriesPerSector = mSs / kEntrySize;
  if (mFileSize < mSs) Corrupt("文件头不完整");
  // The sectors after the header are counted, rounding up a partial last sector. For example, a
  // file of 1700 bytes with 512-byte sectors gives (1700 - 512 + 511) / 512 = 3.
  const uint64_t sectors = (mFileSize - mSs + mSs - 1) / mSs;
  if (sectors > kMaxReg) Corrupt("文件过大");
  mFileSectors = uint32_t(sectors);
  // New sectors are appended after the last sector present in the file.
  mNextSector = mFileSectors;

  mNumDirSectors = Get32(mHeader + 0x28);
  mNumFat = Get32(mHeader + 0x2C);
  mDirStart = Get32(mHeader + 0x30);
  mMiniFatStart = Get32(mHeader + 0x3C);
  mNumMiniFat = Get32(mHeader + 0x40);
  mDifatStart = Get32(mHeader + 0x44);
  mNumDifat = Get32(mHeader + 0x48);
  // No count can exceed the number of sectors the file has, and these checks also bound the sizes
  // of the vectors built from them.
  if (mNumFat > mFileSectors) Corrupt(Format("FAT 扇区数 %u 超过文件的扇区数 %u", mNumFat, mFileSectors));
  if (mNumDifat > mFileSectors) Corrupt(Format("DIFAT 扇区数 %u 超过文件的扇区数 %u", mNumDifat, mFileSectors));
  if (mNumMiniFat > mFileSectors) Corrupt(Format("MiniFAT 扇区数 %u 超过文件的扇区数 %u", mNumMiniFat, mFileSectors));
}

// The header's 109 FAT sector locations, then the DIFAT sector chain.
void Allocation::LoadDifat() {
  mDifat.reserve(mNumFat);
  // Only the first mNumFat header slots are taken, so unused slots are never read as FAT sector
  // locations.
  for (uint32_t i = 0; i < kHeaderDifat && mDifat.size() < mNumFat; ++i) mDifat.push_back(Get32(mHeader + 0x4C + 4 * i));
  std::vector<uint8_t> buf;
  uint32_t d = mDifatStart;
  std::unordered_set<uint32_t> seen;
  // The chain is followed exactly mNumDifat times. seen stops a loop, and the last 4 bytes of each
  // sector link to the next DIFAT sector.
  for (uint32_t k = 0; k < mNumDifat; ++k) {
    if (d > kMaxReg || d >= mFileSectors) Corrupt(Format("DIFAT 扇区号 %u 超出范围", d));
    if (!seen.insert(d).second) Corrupt("DIFAT 扇区链出现循环");
    mDifatSectors.push_back(d);
    buf.resize(mSs);
    ReadAt(SectorOffset(d), buf.data(), mSs);
    // Each DIFAT sector holds mPerSector - 1 locations, 127 with 512-byte sectors, because its
    // last slot is the link.
    for (uint32_t i = 0; i + 1 < mPerSector && mDifat.size() < mNumFat; ++i) mDifat.push_back(Get32(buf.data() + 4 * i));
    d = Get32(buf.data() + mSs - 4);
  }
  if (mDifat.size() < mNumFat) Corrupt("DIFAT 中的 FAT 扇区少于文件头所记");
}

// The FAT, read in as few pieces as its sectors' neighbourhood allows.
void Allocation::LoadFat() {
  mFat.resize(size_t(mNumFat) * mPerSector);
  for (uint32_t i = 0; i < mNumFat;) {
    if (mDifat[i] > kMaxReg || mDifat[i] >= mFileSectors) Corrupt(Format("FAT 扇区号 %u 超出范围", mDifat[i]));
    // Consecutive FAT sectors are read together, up to 256 per read. DIFAT entries 10, 11, 12 and
    // 40 give a read of three sectors and then a read of one.
    uint32_t n = 1;
    while (i + n < mNumFat && mDifat[i + n] == mDifat[i] + n && n < 256) ++n;
    // The FAT is read straight into uint32_t values, which works only because the file's
    // little-endian bytes match the host's byte order.
    static_assert(std::endian::native == std::endian::little);
    ReadAt(SectorOffset(mDifat[i]), mFat.data() + size_t(i) * mPerSector, size_t(n) * mSs);
    i += n;
  }
  // Each FAT sector must be marked as a FAT sector in its own FAT entry; locations beyond the
  // loaded FAT are not checked here.
  for (uint32_t i = 0; i < mNumFat; ++i)
    if (mDifat[i] < mFat.size() && mFat[mDifat[i]] != kFatSect)
      Corrupt(Format("FAT 扇区 %u 在 FAT 中没有标为 FAT 扇区", mDifat[i]));
}

void Allocation::SetMiniStream(uint32_t aStart, uint64_t aSize) {
  mMiniSize = aSize;
  // A mini stream of size zero gets no chain, whatever start the root records, and the MiniFAT
  // chain is used only when the header counts MiniFAT sectors.
  mMiniChain.Reset(aSize > 0 ? aStart : kEnd);
  mMiniFatChain.Reset(mNumMiniFat > 0 ? mMiniFatStart : kEnd);
}

void Allocation::CheckWritable() {
  // Appending starts at mFileSectors, so every FAT entry past the file's end must still be kFree;
  // their AND is compared with kFree.
  uint32_t all = kFree;
  for (size_t s = mFileSectors; s < mFat.size(); ++s) all &= mFat[s];
  if (all != kFree) Corrupt("FAT 引用了文件末尾之后的扇区（文件被截断？）");
  // These chains are walked in full here, so a writer learns of a damaged chain before it writes
  // anything.
  WalkAll(mDirChain, "目录");
  WalkAll(mMiniFatChain, "MiniFAT");
  WalkAll(mMiniChain, "小流容器");
  if (mMiniFatChain.size() < mNumMiniFat) Corrupt("MiniFAT 扇区链短于文件头所记");
  // Every mini sector in the container must have its own entry in the MiniFAT.
  if (mMiniSize / kMiniSize > uint64_t(mNumMiniFat) * mPerSector) Corrupt("小流容器大于 MiniFAT 能描述的范围");
  if (uint64_t(mMiniChain.size()) * mSs < mMiniSize) Corrupt("小流容器的扇区链短于其大小");
  // Only version 4 headers record the number of directory sectors, so the check applies only
  // there.
  if (mMajor == 4 && mNumDirSectors != mDirChain.size()) Corrupt("目录扇区数与文件头不符");
  for (uint32_t s : mDifatSectors)
    if (s < mFat.size() && mFat[s] != kDifSect) Corrupt(Format("DIFAT 扇区 %u 在 FAT 中没有标为 DIFAT 扇区", s));
}

void Allocation::ValidateChains() {
  WalkAll(mDirChain, "目录");
  if (mMiniSize > 0) {
    WalkAll(mMiniChain, "小流容器");
    if (uint64_t(mMiniChain.size()) * mSs < mMiniSize) Corrupt("小流容器的扇区链短于其大小");
  }
}

// ---- the directory chain -------------------------------------------------------

std::optional<uint32_t> Allocation::DirectorySector(uint32_t aPos) {
  // The directory chain is read only as far as aPos; nullopt past its end tells the caller there
  // is no such sector yet.
  Extend(mDirChain, aPos, "目录");
  if (aPos >= mDirChain.size()) return std::nullopt;
  return mDirChain.At(aPos);
}

uint32_t Allocation::DirectoryLength() {
  WalkAll(mDirChain, "目录");
  return uint32_t(mDirChain.size());
}

uint32_t Allocation::GrowDirectory() {
  const uint32_t count = Extent(mDirChain.size(), 128);
  GrowChain(mDirChain, count, "目录");
  // A version 3 header keeps the directory sector count at zero (see WriteHeader), so the count is
  // tracked only for version 4.
  if (mMajor == 4) {
    mNumDirSectors += count;
    mHeaderDirty = true;
  }
  return count;
}

// ---- regular sectors -------------------------------------------------------------

void Allocation::SetFat(uint32_t s, uint32_t v) {
  mFat[s] = v;
  // The FAT sector holding entry s becomes dirty: with 128 entries per sector, s = 300 marks FAT
  // sector 2.
  mDirtyFat.insert(s / mPerSector);
}

// This is the header's slots plus mPerSector - 1 per DIFAT sector: 109 + 127 = 236 with one DIFAT
// sector of 512 bytes.
uint32_t Allocation::DifatCapacity() const { return kHeaderDifat + mNumDifat * (mPerSector - 1); }

void Allocation::AddFatGroup() {
  // The FAT grows by its current size, clamped to between 1 and 128 sectors. The new FAT sectors
  // take the sectors at mNextSector, so g rises until the FAT also covers them: with 128 entries
  // and first = 300, g = 1 gives 256 entries, which is too few, and g = 2 gives 384.
  uint32_t g = std::clamp<uint32_t>(mNumFat, 1, 128);
  const uint32_t first = mNextSector;
  while (mFat.size() + size_t(g) * mPerSector < size_t(first) + g) ++g;
  mFat.resize(mFat.size() + size_t(g) * mPerSector, kFree);
  for (uint32_t k = 0; k < g; ++k) {
    if (mFat[first + k] != kFree) Corrupt("追加位置的扇区已被占用");
    SetFat(first + k, kFatSect);
    // The new FAT sectors are marked dirty by their own index, so they are written even where
    // every one of their entries is free.
    mDirtyFat.insert(mNumFat + k);
    mDifat.push_back(first + k);
  }
  // mDifat changed from the old FAT count onward, which is where DIFAT writing must start again.
  mDifatDirtyFrom = std::min(mDifatDirtyFrom, size_t(mNumFat));
  mNumFat += g;
  mNextSector += g;
  mFileSectors = std::max(mFileSectors, mNextSector);
  mHeaderDirty = true;
}

void Allocation::AddDifatSector() {
  const uint32_t s = mNextSector++;
  mFileSectors = std::max(mFileSectors, mNextSector);
  if (mFat[s] != kFree) Corrupt("追加位置的扇区已被占用");
  SetFat(s, kDifSect);
  if (mDifatSectors.empty()) mDifatStart = s;
  // Two sets of slots are now stale: those of the new DIFAT sector, and those of the previous
  // DIFAT sector, whose last slot must now link to the new one.
  mDifatDirtyFrom = std::min(mDifatDirtyFrom, size_t(kHeaderDifat + mNumDifat * (mPerSector - 1)));
  if (mNumDifat > 0)
    mDifatDirtyFrom = std::min(mDifatDirtyFrom, size_t(kHeaderDifat + (mNumDifat - 1) * (mPerSector - 1)));
  mDifatSectors.push_back(s);
  ++mNumDifat;
  mHeaderDirty = true;
}

uint32_t Allocation::AllocRun(uint32_t aCount) {
  for (;;) {
    // mDifat must fit in the header slots and DIFAT sectors. A DIFAT sector needs a FAT entry of
    // its own, so a FAT group comes first when the FAT has no room at mNextSector. Then the FAT
    // must cover the whole run. Each addition can trigger the other, hence the loop.
    if (mDifat.size() > DifatCapacity()) {
      if (mNextSector >= mFat.size()) AddFatGroup();
      else AddDifatSector();
      continue;
    }
    if (size_t(mNextSector) + aCount > mFat.size()) { AddFatGroup(); continue; }
    break;
  }
  // Sectors are only ever taken at the end of the file; freed sectors are not reused here.
  const uint32_t first = mNextSector;
  for (uint32_t k = 0; k < aCount; ++k)
    if (mFat[first + k] != kFree) Corrupt("追加位置的扇区已被占用");
  mNextSector += aCount;
  mFileSectors = std::max(mFileSectors, mNextSector);
  return first;
}

uint32_t Allocation::GrowChain(Chain& c, uint32_t aCount, const char* aWhat) {
  WalkAll(c, aWhat);
  const uint32_t first = AllocRun(aCount);
  for (uint32_t k = 0; k + 1 < aCount; ++k) SetFat(first + k, first + k + 1);
  SetFat(first + aCount - 1, kEnd);
  if (c.length == 0) {
    c.start = first;
  } else {
    // When the chain's old last sector belongs to the last commit, its old FAT entry is saved, so
    // that FlushLinks can first write the FAT with that entry unchanged.
    if (c.Back() < mCommitted.sectors) mLinks.push_back({c.Back(), mFat[c.Back()]});
    SetFat(c.Back(), first);
  }
  c.Append(first, aCount);
  // The new run ends with kEnd, so the chain is known to be complete.
  c.done = true;
  return first;
}

std::vector<uint32_t> Allocation::RegularChainOf(uint32_t aStart, uint64_t aCount) {
  Chain c;
  c.Reset(aStart);
  // The chain is read only as far as its aCount sectors, and a shorter chain means the stream's
  // size claims more than the chain holds.
  if (aCount > 0) Extend(c, size_t(aCount - 1), "流");
  if (c.size() < aCount) Corrupt("流的扇区链短于流的大小");
  std::vector<uint32_t> out;
  out.reserve(size_t(aCount));
  for (const auto& r : c.runs)
    for (uint32_t k = 0; k < r.len && out.size() < aCount; ++k) out.push_back(r.sector + k);
  return out;
}

// ---- MiniFAT and the mini stream -----------------------------------------------

std::vector<uint8_t>& Allocation::MiniFatSector(uint32_t aPos) {
  auto it = mMiniFatCache.find(aPos);
  if (it != mMiniFatCache.end()) return it->second;
  Extend(mMiniFatChain, aPos, "MiniFAT");
  // A position past the chain or past the header's MiniFAT count means the file is damaged.
  if (aPos >= mMiniFatChain.size() || aPos >= mNumMiniFat) Corrupt("小扇区号超出 MiniFAT 范围");
  auto& sec = mMiniFatCache[aPos];
  ReadSector(mMiniFatChain.At(aPos), sec, "MiniFAT");
  return sec;
}

uint32_t Allocation::MiniCapacity() const {
  return uint32_t(std::min<uint64_t>(mMiniSize / kMiniSize, uint64_t(mNumMiniFat) * mPerSector));
}

void Allocation::SetMiniFat(uint32_t m, uint32_t v) {
  // Entry m lies in MiniFAT sector m / mPerSector at slot m % mPerSector: m = 200 with 128 per
  // sector gives sector 1, slot 72.
  Put32(MiniFatSector(m / mPerSector).data() + 4 * (m % mPerSector), v);
  mDirtyMiniFat.insert(m / mPerSector);
}

uint64_t Allocation::MiniOffset(uint64_t aPos) {
  // A byte position in the mini stream maps to container sector aPos >> mShift plus the offset
  // inside it: position 1000 with 512-byte sectors gives sector 1, offset 488.
  const size_t idx = size_t(aPos >> mShift);
  Extend(mMiniChain, idx, "小流容器");
  if (idx >= mMiniChain.size()) Corrupt("小流容器的扇区链短于其大小");
  return SectorOffset(mMiniChain.At(idx)) + (aPos & (mSs - 1));
}

void Allocation::GrowMini() {
  const uint32_t count = Extent(mMiniChain.size(), 128);
  GrowChain(mMiniChain, count, "小流容器");
  // As the root entry's 32-bit size field holds it.
  mMiniSize = uint32_t(uint64_t(mMiniChain.size()) * mSs);
  // MiniFAT sectors are added until they can describe every mini sector of the grown container.
  // The new sectors are cached filled with 0xFF bytes and marked dirty, so they are written at the
  // next flush.
  while (uint64_t(mNumMiniFat) * mPerSector < mMiniSize / kMiniSize) {
    const uint32_t add = Extent(mMiniFatChain.size(), 16);
    const uint32_t pos0 = uint32_t(mMiniFatChain.size());
    GrowChain(mMiniFatChain, add, "MiniFAT");
    mMiniFatStart = mMiniFatChain.start;
    mNumMiniFat += add;
    mHeaderDirty = true;
    for (uint32_t k = 0; k < add; ++k) {
      mMiniFatCache[pos0 + k].assign(mSs, 0xFF);
      mDirtyMiniFat.insert(pos0 + k);
    }
  }
}

uint32_t Allocation::FirstFreeMini() {
  const uint32_t cap = MiniCapacity();
  // Right after the last streams met, usually the end of the used part.
  if (mMiniHint > 0)
    for (uint32_t m = mMiniHint; m < cap && m < mMiniHint + mPerSector; ++m)
      if (MiniFat(m) == kFree) return m;
  // Mini sectors fill from the front: the free tail is found by galloping
  // back from the end and bisecting, not by reading the whole MiniFAT.
  uint32_t lo = 0, hi = cap, step = 1; // [hi, cap) is free
  // The search gallops back from the end, probing hi - 1, hi - 2, hi - 4 and so on until it finds
  // a used entry, then bisects [lo, hi). With cap 100 and 0 to 36 used, the probes are 99, 97, 93,
  // 85, 69, 37 and 0, and the bisection returns 37. When entry cap - 1 is used, the result is cap.
  while (hi > 0) {
    const uint32_t probe = hi > step ? hi - step : 0;
    if (MiniFat(probe) != kFree) { lo = probe + 1; break; }
    hi = probe;
    step *= 2;
  }
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (MiniFat(mid) == kFree) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

std::vector<uint32_t> Allocation::AllocMini(uint32_t aCount) {
  WalkAll(mMiniChain, "小流容器");
  WalkAll(mMiniFatChain, "MiniFAT");
  // The search for a free mini sector runs once per object, and after that mNextMini carries on
  // from where the last allocation stopped.
  if (!mNextMini) mNextMini = FirstFreeMini();
  std::vector<uint32_t> out;
  uint32_t m = *mNextMini;
  while (out.size() < aCount) {
    // Past capacity the container grows, and the same m is tried again.
    if (m >= MiniCapacity()) { GrowMini(); continue; }
    if (MiniFat(m) == kFree) out.push_back(m);
    ++m;
  }
  // The sectors returned are not marked here, and moving mNextMini past them keeps a later call
  // from handing them out again before they are.
  mNextMini = m;
  return out;
}

std::vector<uint32_t> Allocation::MiniChainOf(uint32_t aStart, uint32_t aCount) {
  std::vector<uint32_t> out;
  uint32_t m = aStart;
  const uint32_t cap = MiniCapacity();
  for (uint32_t i = 0; i < aCount; ++i) {
    // Each step is bounds-checked, and aCount caps the loop, so a chain that cycles still ends.
    if (m >= cap) Corrupt(Format("小扇区号 %u 超出小流范围", m));
    out.push_back(m);
    m = MiniFat(m);
  }
  return out;
}

void Allocation::Release(uint32_t aStart, uint64_t aSize) {
  // Freed sectors are only queued until ApplyReleases, so AllocMini cannot hand out a mini sector
  // of the last commit before then.
  if (aSize == 0 || aStart == kEnd) return;
  if (aSize < kMiniCutoff) {
    // Sizes below the cutoff use mini sectors, rounded up, so 100 bytes take two 64-byte mini
    // sectors.
    for (uint32_t m : MiniChainOf(aStart, uint32_t((aSize + kMiniSize - 1) / kMiniSize))) mPendingMiniFree.push_back(m);
  } else {
    for (uint32_t s : RegularChainOf(aStart, (aSize + mSs - 1) / mSs)) mPendingFree.push_back(s);
  }
}

// ---- commit ------------------------------------------------------------------------

void Allocation::CoverAllocated() {
  const uint64_t want = SectorOffset(mNextSector);
  // The file is extended to cover every allocated sector, so that reads of sectors not yet written
  // stay within mFileSize.
  if (mFileSize < want) {
    if (::ftruncate(mFd, off_t(want)) != 0) IoError("扩展");
    mFileSize = want;
  }
  mFileSectors = std::max(mFileSectors, mNextSector);
}

void Allocation::FlushFat(const std::function<bool(uint32_t)>& aPick) {
  std::set<uint32_t> pick;
  for (uint32_t i : mDirtyFat) if (aPick(i)) pick.insert(i);
  // FAT sector i is written at the location mDifat[i] gives for it.
  WriteSectors(pick, [&](uint32_t i) { return mDifat[i]; },
               [&](uint32_t i, uint8_t* p) { std::memcpy(p, mFat.data() + size_t(i) * mPerSector, mSs); });
  for (uint32_t i : pick) mDirtyFat.erase(i);
}

void Allocation::FlushMiniFat(const std::function<bool(uint32_t)>& aPick) {
  std::set<uint32_t> pick;
  for (uint32_t i : mDirtyMiniFat) if (aPick(i)) pick.insert(i);
  WriteSectors(pick, [&](uint32_t i) { return mMiniFatChain.At(i); },
               [&](uint32_t i, uint8_t* p) { std::memcpy(p, mMiniFatCache[i].data(), mSs); });
  for (uint32_t i : pick) mDirtyMiniFat.erase(i);
}

void Allocation::FlushDifat(uint32_t aFrom, uint32_t aTo) {
  const uint32_t per = mPerSector - 1;
  std::vector<uint8_t> buf(mSs);
  for (uint32_t k = aFrom; k < aTo && k < mNumDifat; ++k) {
    const size_t first = kHeaderDifat + size_t(k) * per;
    // A DIFAT sector whose slots all lie before mDifatDirtyFrom is unchanged and skipped.
    if (first + per <= mDifatDirtyFrom) continue;
    for (uint32_t i = 0; i < per; ++i) Put32(buf.data() + 4 * i, first + i < mDifat.size() ? mDifat[first + i] : kFree);
    Put32(buf.data() + mSs - 4, k + 1 < mNumDifat ? mDifatSectors[k + 1] : kEnd);
    WriteAt(SectorOffset(mDifatSectors[k]), buf.data(), mSs);
  }
}

void Allocation::WriteHeader(bool aCommitted) {
  // With aCommitted, the header gives the new FAT and DIFAT but the directory count and MiniFAT of
  // the last commit, so it still describes that commit.
  Put32(mHeader + 0x28, mMajor == 4 ? (aCommitted ? mCommitted.numDirSectors : mNumDirSectors) : 0);
  Put32(mHeader + 0x2C, mNumFat);
  Put32(mHeader + 0x30, mDirChain.start);
  const uint32_t nMini = aCommitted ? mCommitted.numMiniFat : mNumMiniFat;
  const uint32_t mfStart = aCommitted ? mCommitted.miniFatStart : mMiniFatStart;
  Put32(mHeader + 0x3C, nMini ? mfStart : kEnd);
  Put32(mHeader + 0x40, nMini);
  Put32(mHeader + 0x44, mNumDifat ? mDifatStart : kEnd);
  Put32(mHeader + 0x48, mNumDifat);
  for (uint32_t i = 0; i < kHeaderDifat; ++i) Put32(mHeader + 0x4C + 4 * i, i < mDifat.size() ? mDifat[i] : kFree);
  WriteAt(0, mHeader, 512);
}

void Allocation::FlushGrowth(const Committed& aOld) {
  // New MiniFAT, FAT and DIFAT sectors go first, since the old header refers to none of them. Only
  // when the FAT or DIFAT grew are the old DIFAT sectors and the header rewritten, with the
  // committed directory and MiniFAT values.
  FlushMiniFat([&](uint32_t pos) { return pos >= aOld.numMiniFat; });
  FlushFat([&](uint32_t i) { return i >= aOld.numFat; });
  FlushDifat(aOld.numDifat, mNumDifat);
  if (mNumFat != aOld.numFat || mNumDifat != aOld.numDifat) {
    FlushDifat(0, aOld.numDifat);
    WriteHeader(true);
  }
  mDifatDirtyFrom = SIZE_MAX;
}

void Allocation::FlushLinks() {
  std::vector<uint32_t> linkValues;
  // The FAT is written first with each committed chain's old end restored, so the file still reads
  // as the last commit. A second pass then writes only the sectors holding those links, attaching
  // the new sectors.
  for (const Link& l : mLinks) {
    linkValues.push_back(mFat[l.sector]);
    mFat[l.sector] = l.before;
  }
  FlushFat([](uint32_t) { return true; });
  for (size_t i = 0; i < mLinks.size(); ++i) {
    mFat[mLinks[i].sector] = linkValues[i];
    mDirtyFat.insert(mLinks[i].sector / mPerSector);
  }
  FlushFat([](uint32_t) { return true; });
}

void Allocation::FlushMiniFatAndHeader() {
  FlushMiniFat([](uint32_t) { return true; });
  // The header with the current values is written only when something in it changed.
  if (mHeaderDirty) WriteHeader(false);
  mHeaderDirty = false;
}

void Allocation::ApplyReleases() {
  // The queued sectors are freed in the tables and written at once, so that the free space reaches
  // the file.
  for (uint32_t s : mPendingFree) SetFat(s, kFree);
  for (uint32_t m : mPendingMiniFree) SetMiniFat(m, kFree);
  mPendingFree.clear();
  mPendingMiniFree.clear();
  FlushFat([](uint32_t) { return true; });
  FlushMiniFat([](uint32_t) { return true; });
}

void Allocation::MarkCommitted() {
  // This snapshot of the loaded or committed state is what GrowChain compares against to tell
  // which chain ends belong to the last commit.
  mCommitted = {mNumFat, mNumDifat, mNumMiniFat, mMiniFatStart, mNumDirSectors, mDirChain.size(), mNextSector};
  mLinks.clear();
}

} // namespace ky::cfb
