#include "KyCompoundFile.h"

#include "KyError.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/file.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace ky {

namespace {

constexpr uint32_t kMaxReg = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kMiniSize = 64;

enum : uint8_t { kTypeEmpty = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };
enum : uint8_t { kRed = 0, kBlack = 1 };

// Directory entry field offsets.
enum : uint32_t {
  kNameLen = 0x40, kType = 0x42, kColor = 0x43, kLeft = 0x44, kRight = 0x48, kChild = 0x4C,
  kStart = 0x74, kSize = 0x78
};

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// The format orders names by length first, then by upper-cased UTF-16 code
// units. Windows upper-cases with its own table; this covers the letters a
// name in practice holds (Latin, Greek, Cyrillic).
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t n = 0;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else Raise("复合文件的元素名称不是有效的 UTF-8 文本");
    if (i + n > s.size()) Raise("复合文件的元素名称不是有效的 UTF-8 文本");
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) Raise("复合文件的元素名称不是有效的 UTF-8 文本");
      cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      Raise("复合文件的元素名称不是有效的 UTF-8 文本");
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | cp >> 6));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | cp >> 12));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | cp >> 18));
      out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string CheckedName(std::string_view aName) {
  std::u16string name = Utf8ToUtf16(aName);
  if (name.empty() || name.size() > CompoundFile::kMaxNameLength)
    Raise(Format("复合文件的元素名称长度必须在 1 到 %zu 个字符之间：%.*s", CompoundFile::kMaxNameLength,
                 int(aName.size()), aName.data()));
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
      Raise(Format("复合文件的元素名称不能含有 / \\ : ! 字符：%.*s", int(aName.size()), aName.data()));
  return name;
}

// True when the 16 FAT entries at aFat (those of sectors aFirst..) each link
// to the next sector: four vector compares instead of sixteen link steps.
bool RunOf16(const uint32_t* aFat, uint32_t aFirst) {
  using V4 = uint32_t __attribute__((vector_size(16)));
  V4 a, b, c, d;
  std::memcpy(&a, aFat, 16);
  std::memcpy(&b, aFat + 4, 16);
  std::memcpy(&c, aFat + 8, 16);
  std::memcpy(&d, aFat + 12, 16);
  const V4 next = V4{1, 2, 3, 4} + aFirst;
  const V4 x = (a ^ next) | (b ^ (next + 4)) | (c ^ (next + 8)) | (d ^ (next + 12));
  uint64_t half[2];
  std::memcpy(half, &x, 16);
  return (half[0] | half[1]) == 0;
}

// Growth step of the chains that grow with every entry (directory, MiniFAT,
// mini stream): a quarter of the present length keeps each chain in few long
// runs of neighbouring sectors, which a chain walk passes quickly.
uint32_t Extent(size_t aLength, uint32_t aMax) {
  return std::clamp<uint32_t>(uint32_t(aLength / 4), 1, aMax);
}

// Leaves new elements uninitialised: the FAT is read straight over them.
template <class T> struct UninitAllocator : std::allocator<T> {
  template <class U> struct rebind { using other = UninitAllocator<U>; };
  UninitAllocator() = default;
  template <class U> UninitAllocator(const UninitAllocator<U>&) {}
  template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
  template <class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
};

} // namespace

struct CompoundFile::Impl {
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
    const Run& RunAt(size_t aPos) const {
      auto it = std::upper_bound(runs.begin(), runs.end(), aPos, [](size_t p, const Run& r) { return p < r.pos; });
      return *--it;
    }
    uint32_t At(size_t aPos) const {
      const Run& r = RunAt(aPos);
      return r.sector + uint32_t(aPos - r.pos);
    }
    void Append(uint32_t aFirst, uint32_t aCount) {
      if (!runs.empty() && Back() + 1 == aFirst) runs.back().len += aCount;
      else runs.push_back({length, aFirst, aCount});
      length += aCount;
    }
  };

  std::string path;
  int fd = -1;
  bool writable = false;
  bool inMemory = false;
  std::string memory;
  uint64_t fileSize = 0;

  uint32_t shift = 9, ss = 512, perSector = 128, entriesPerSector = 4;
  uint16_t major = 3;
  uint8_t header[512] = {};
  uint32_t numFat = 0, dirStart = kEnd, miniFatStart = kEnd, numMiniFat = 0, difatStart = kEnd, numDifat = 0;
  uint32_t numDirSectors = 0; // version 4 only
  uint32_t fileSectors = 0;   // sectors present in the file
  uint32_t nextSector = 0;    // where appending starts

  std::vector<uint32_t> difat;        // FAT sector locations
  std::vector<uint32_t> difatSectors; // DIFAT sector locations
  std::vector<uint32_t, UninitAllocator<uint32_t>> fat;
  std::set<uint32_t> dirtyFat;
  size_t difatDirtyFrom = SIZE_MAX;
  bool headerDirty = false;

  Chain dirChain, miniFatChain, miniChain;
  std::unordered_map<uint32_t, std::vector<uint8_t>> dirCache, miniFatCache;
  std::set<uint32_t> dirtyDir, dirtyDirOld, dirtyMiniFat;
  // Directory sectors as committed, kept from their first change on.
  std::unordered_map<uint32_t, std::vector<uint8_t>> dirBefore;
  // Per storage, the entries of its tree whose links changed.
  std::map<Id, std::set<Id>> relinked;
  std::unordered_set<Id> newIds;
  std::optional<uint32_t> nextMini;
  std::optional<Id> nextDirSlot;
  // Where the last entries and mini sectors were put, as far as the entries
  // met so far tell: new ones usually go right after them.
  Id maxSeenId = 0;
  uint32_t miniHint = 0;
  uint32_t lastDirPos = UINT32_MAX;
  std::vector<uint8_t>* lastDirSector = nullptr;
  std::vector<uint32_t> pendingFree, pendingMiniFree;
  // Small streams rewritten where they lie: written at Commit, read from
  // here until then.
  std::unordered_map<Id, std::string> pendingInPlace;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  [[noreturn]] void Corrupt(const std::string& aDetail) const {
    Raise(Format("复合文件已损坏：%s，文件名：%s", aDetail.c_str(), path.c_str()));
  }
  [[noreturn]] void IoError(const char* aWhat) const {
    Raise(Format("%s复合文件出错，文件名：%s，错误原因：%s", aWhat, path.c_str(), std::strerror(errno)));
  }

  // ---- raw access -------------------------------------------------------
  void ReadAt(uint64_t aOffset, void* aBuf, size_t aLen) const {
    if (aOffset > fileSize || aLen > fileSize - aOffset)
      Corrupt(Format("数据超出文件末尾（位置 %llu，长度 %zu，文件长度 %llu）",
                     (unsigned long long)aOffset, aLen, (unsigned long long)fileSize));
    if (inMemory) {
      std::memcpy(aBuf, memory.data() + aOffset, aLen);
      return;
    }
    auto* p = static_cast<uint8_t*>(aBuf);
    while (aLen > 0) {
      const ssize_t n = ::pread(fd, p, aLen, off_t(aOffset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) IoError("读取");
      if (n == 0) Corrupt("文件被截断");
      p += n; aOffset += uint64_t(n); aLen -= size_t(n);
    }
  }
  void WriteAt(uint64_t aOffset, const void* aBuf, size_t aLen) {
    const auto* p = static_cast<const uint8_t*>(aBuf);
    while (aLen > 0) {
      const ssize_t n = ::pwrite(fd, p, aLen, off_t(aOffset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) IoError("写入");
      p += n; aOffset += uint64_t(n); aLen -= size_t(n);
    }
    fileSize = std::max(fileSize, aOffset);
  }
  uint64_t SectorOffset(uint32_t s) const { return (uint64_t(s) + 1) << shift; }

  void CheckSector(uint32_t s, const char* aWhat) const {
    if (s > kMaxReg || s >= fileSectors || s >= fat.size())
      Corrupt(Format("%s的扇区号 %u 超出范围（文件共 %u 个扇区）", aWhat, s, fileSectors));
  }
  void ReadSector(uint32_t s, std::vector<uint8_t>& aOut, const char* aWhat) const {
    CheckSector(s, aWhat);
    aOut.resize(ss);
    ReadAt(SectorOffset(s), aOut.data(), ss);
  }

  // ---- opening ----------------------------------------------------------
  void Load() {
    if (fileSize < 8) Raise(Format("文件不是复合文件，文件名：%s", path.c_str()));
    uint8_t sig[8];
    ReadAt(0, sig, 8);
    if (std::memcmp(sig, kSignature, 8) != 0) Raise(Format("文件不是复合文件，文件名：%s", path.c_str()));
    if (fileSize < 512) Corrupt("文件头不完整");
    ReadAt(0, header, 512);
    major = Get16(header + 0x1A);
    const uint16_t sectorShift = Get16(header + 0x1E);
    if (!((major == 3 && sectorShift == 9) || (major == 4 && sectorShift == 12)))
      Corrupt(Format("不支持的版本 %u 或扇区大小 2^%u", major, sectorShift));
    if (Get16(header + 0x1C) != 0xFFFE) Corrupt("字节序标记不正确");
    if (Get16(header + 0x20) != 6) Corrupt("小扇区大小不是 64 字节");
    if (Get32(header + 0x38) != kMiniCutoff) Corrupt("小流界限不是 4096 字节");
    shift = sectorShift;
    ss = 1u << shift;
    perSector = ss / 4;
    entriesPerSector = ss / kEntrySize;
    if (fileSize < ss) Corrupt("文件头不完整");
    const uint64_t sectors = (fileSize - ss + ss - 1) / ss;
    if (sectors > kMaxReg) Corrupt("文件过大");
    fileSectors = uint32_t(sectors);
    nextSector = fileSectors;

    numDirSectors = Get32(header + 0x28);
    numFat = Get32(header + 0x2C);
    dirStart = Get32(header + 0x30);
    miniFatStart = Get32(header + 0x3C);
    numMiniFat = Get32(header + 0x40);
    difatStart = Get32(header + 0x44);
    numDifat = Get32(header + 0x48);
    if (numFat > fileSectors) Corrupt(Format("FAT 扇区数 %u 超过文件的扇区数 %u", numFat, fileSectors));
    if (numDifat > fileSectors) Corrupt(Format("DIFAT 扇区数 %u 超过文件的扇区数 %u", numDifat, fileSectors));
    if (numMiniFat > fileSectors) Corrupt(Format("MiniFAT 扇区数 %u 超过文件的扇区数 %u", numMiniFat, fileSectors));

    // DIFAT: the header's 109 entries, then the DIFAT sector chain.
    difat.reserve(numFat);
    for (uint32_t i = 0; i < kHeaderDifat && difat.size() < numFat; ++i) difat.push_back(Get32(header + 0x4C + 4 * i));
    std::vector<uint8_t> buf;
    uint32_t d = difatStart;
    std::unordered_set<uint32_t> seen;
    for (uint32_t k = 0; k < numDifat; ++k) {
      if (d > kMaxReg || d >= fileSectors) Corrupt(Format("DIFAT 扇区号 %u 超出范围", d));
      if (!seen.insert(d).second) Corrupt("DIFAT 扇区链出现循环");
      difatSectors.push_back(d);
      buf.resize(ss);
      ReadAt(SectorOffset(d), buf.data(), ss);
      for (uint32_t i = 0; i + 1 < perSector && difat.size() < numFat; ++i) difat.push_back(Get32(buf.data() + 4 * i));
      d = Get32(buf.data() + ss - 4);
    }
    if (difat.size() < numFat) Corrupt("DIFAT 中的 FAT 扇区少于文件头所记");

    // FAT, read in as few pieces as its sectors' neighbourhood allows.
    fat.resize(size_t(numFat) * perSector);
    for (uint32_t i = 0; i < numFat;) {
      if (difat[i] > kMaxReg || difat[i] >= fileSectors) Corrupt(Format("FAT 扇区号 %u 超出范围", difat[i]));
      uint32_t n = 1;
      while (i + n < numFat && difat[i + n] == difat[i] + n && n < 256) ++n;
      static_assert(std::endian::native == std::endian::little);
      ReadAt(SectorOffset(difat[i]), fat.data() + size_t(i) * perSector, size_t(n) * ss);
      i += n;
    }
    for (uint32_t i = 0; i < numFat; ++i)
      if (difat[i] < fat.size() && fat[difat[i]] != kFatSect) Corrupt(Format("FAT 扇区 %u 在 FAT 中没有标为 FAT 扇区", difat[i]));

    dirChain.Reset(dirStart);
    if (dirStart == kEnd) Corrupt("没有目录");
    const uint8_t* root = Entry(kRoot);
    if (root[kType] != kTypeRoot) Corrupt("第一个目录项不是根存储");
    CheckEntryName(kRoot, root);
    miniChain.Reset(RootSize() > 0 ? Get32(root + kStart) : kEnd);
    miniFatChain.Reset(numMiniFat > 0 ? miniFatStart : kEnd);
  }

  // Checks done before the first write, so that a damaged file is reported
  // and left alone rather than made worse.
  void CheckWritable() {
    uint32_t all = kFree;
    for (size_t s = fileSectors; s < fat.size(); ++s) all &= fat[s];
    if (all != kFree) Corrupt("FAT 引用了文件末尾之后的扇区（文件被截断？）");
    WalkAll(dirChain, "目录");
    WalkAll(miniFatChain, "MiniFAT");
    WalkAll(miniChain, "小流容器");
    if (miniFatChain.size() < numMiniFat) Corrupt("MiniFAT 扇区链短于文件头所记");
    if (RootSize() / kMiniSize > uint64_t(numMiniFat) * perSector) Corrupt("小流容器大于 MiniFAT 能描述的范围");
    if (uint64_t(miniChain.size()) * ss < RootSize()) Corrupt("小流容器的扇区链短于其大小");
    if (major == 4 && numDirSectors != dirChain.size()) Corrupt("目录扇区数与文件头不符");
    for (uint32_t s : difatSectors)
      if (s < fat.size() && fat[s] != kDifSect) Corrupt(Format("DIFAT 扇区 %u 在 FAT 中没有标为 DIFAT 扇区", s));
  }

  // ---- chains -----------------------------------------------------------
  // Follows a chain until it holds more than aIndex sectors or ends. Runs of
  // neighbouring sectors are taken without following each link one by one.
  void Extend(Chain& c, size_t aIndex, const char* aWhat) const {
    const uint32_t limit = uint32_t(std::min<size_t>(fat.size(), fileSectors));
    const uint32_t* f = fat.data();
    while (!c.done && c.length <= aIndex) {
      const uint32_t s = c.length == 0 ? c.start : f[c.Back()];
      if (s == kEnd) { c.done = true; break; }
      CheckSector(s, aWhat);
      uint32_t e = s; // last sector of the run
      while (e + 16 < limit && RunOf16(f + e, e)) e += 16;
      while (e + 1 < limit && f[e] == e + 1) ++e;
      c.Append(s, e - s + 1);
      if (c.length > fat.size()) Corrupt(Format("%s的扇区链出现循环", aWhat));
    }
  }
  void WalkAll(Chain& c, const char* aWhat) const { Extend(c, SIZE_MAX - 8192, aWhat); }

  // ---- directory --------------------------------------------------------
  std::vector<uint8_t>& DirSector(uint32_t aPos) {
    if (aPos == lastDirPos) return *lastDirSector;
    auto it = dirCache.find(aPos);
    if (it != dirCache.end()) {
      lastDirPos = aPos;
      lastDirSector = &it->second;
      return it->second;
    }
    Extend(dirChain, aPos, "目录");
    if (aPos >= dirChain.size()) Corrupt(Format("目录项编号 %u 超出目录范围", aPos * entriesPerSector));
    ReadSector(dirChain.At(aPos), dirCache[aPos], "目录");
    auto& sec = dirCache[aPos];
    lastDirPos = aPos;
    lastDirSector = &sec;
    return sec;
  }
  const uint8_t* Entry(Id aId) { return DirSector(aId / entriesPerSector).data() + (aId % entriesPerSector) * kEntrySize; }
  uint8_t* MutableEntry(Id aId) {
    const uint32_t pos = aId / entriesPerSector;
    auto& sec = DirSector(pos);
    if (!newIds.count(aId)) {
      dirtyDirOld.insert(pos);
      if (!dirBefore.count(pos)) dirBefore[pos] = sec;
    }
    dirtyDir.insert(pos);
    return sec.data() + (aId % entriesPerSector) * kEntrySize;
  }
  uint32_t Field(Id aId, uint32_t aOff) { return Get32(Entry(aId) + aOff); }
  void SetField(Id aId, uint32_t aOff, uint32_t aValue) { Put32(MutableEntry(aId) + aOff, aValue); }
  uint8_t Color(Id aId) { return Entry(aId)[kColor]; }
  void SetColor(Id aId, uint8_t aColor) {
    if (Color(aId) != aColor) MutableEntry(aId)[kColor] = aColor;
  }
  uint64_t EntrySize(const uint8_t* e) const {
    // Version 3 writers may leave garbage in the high half.
    return major == 3 ? Get32(e + kSize) : (uint64_t(Get32(e + kSize + 4)) << 32 | Get32(e + kSize));
  }
  uint64_t RootSize() { return EntrySize(Entry(kRoot)); }

  void CheckEntryName(Id aId, const uint8_t* e) const {
    const uint16_t len = Get16(e + kNameLen);
    if (len < 2 || len > 64 || len % 2 != 0) Corrupt(Format("目录项 %u 的名称长度 %u 不正确", aId, len));
  }
  std::u16string EntryName(Id aId) {
    const uint8_t* e = Entry(aId);
    CheckEntryName(aId, e);
    std::u16string name;
    const uint16_t units = Get16(e + kNameLen) / 2 - 1;
    for (uint16_t i = 0; i < units; ++i) {
      const char16_t c = char16_t(Get16(e + 2 * i));
      if (c == 0) break;
      name.push_back(c);
    }
    return name;
  }
  // An entry reached through a storage's tree must be a stream or storage.
  const uint8_t* Member(Id aId) {
    if (aId > kMaxReg) Corrupt(Format("目录项编号 %u 不正确", aId));
    const uint8_t* e = Entry(aId);
    if (e[kType] != kTypeStorage && e[kType] != kTypeStream)
      Corrupt(Format("目录树引用了不是流或存储的目录项 %u", aId));
    CheckEntryName(aId, e);
    maxSeenId = std::max(maxSeenId, aId);
    if (e[kType] == kTypeStream) {
      const uint64_t size = EntrySize(e);
      if (size > 0 && size < kMiniCutoff && Get32(e + kStart) <= kMaxReg)
        miniHint = std::max<uint32_t>(miniHint, Get32(e + kStart) + uint32_t((size + kMiniSize - 1) / kMiniSize));
    }
    return e;
  }
  // Compares a name (already upper-cased) with an entry's name in place.
  int CompareToEntry(std::u16string_view aUpper, Id aId) {
    const uint8_t* e = Entry(aId);
    CheckEntryName(aId, e);
    size_t len = Get16(e + kNameLen) / 2 - 1;
    for (size_t i = 0; i < len; ++i)
      if (Get16(e + 2 * i) == 0) { len = i; break; }
    if (aUpper.size() != len) return aUpper.size() < len ? -1 : 1;
    for (size_t i = 0; i < len; ++i) {
      const char16_t c = UpperUnit(char16_t(Get16(e + 2 * i)));
      if (c != aUpper[i]) return aUpper[i] < c ? -1 : 1;
    }
    return 0;
  }
  static std::u16string Upper(std::u16string aName) {
    for (auto& c : aName) c = UpperUnit(c);
    return aName;
  }
  uint64_t MaxEntries() const { return uint64_t(fat.size() + 1) * entriesPerSector; }

  void RequireStorage(Id aId) {
    const uint8_t* e = aId == kRoot ? Entry(kRoot) : Member(aId);
    if (e[kType] != kTypeStorage && e[kType] != kTypeRoot) Raise(Format("复合文件中的元素 %u 不是存储", aId));
  }

  std::optional<Id> Find(Id aStorage, const std::u16string& aName) {
    RequireStorage(aStorage);
    const std::u16string upper = Upper(aName);
    Id cur = Field(aStorage, kChild);
    for (uint64_t steps = 0; cur != kNoStream; ++steps) {
      if (steps > MaxEntries()) Corrupt("目录树出现循环");
      Member(cur);
      const int c = CompareToEntry(upper, cur);
      if (c == 0) return cur;
      cur = Field(cur, c < 0 ? kLeft : kRight);
    }
    return std::nullopt;
  }

  // Ordered children, with cycle and repeat detection.
  std::vector<Id> Children(Id aStorage, std::unordered_set<Id>* aSeen) {
    RequireStorage(aStorage);
    std::vector<Id> out, stack;
    std::unordered_set<Id> local;
    std::unordered_set<Id>& seen = aSeen ? *aSeen : local;
    Id cur = Field(aStorage, kChild);
    while (cur != kNoStream || !stack.empty()) {
      while (cur != kNoStream) {
        Member(cur);
        if (!seen.insert(cur).second) Corrupt(Format("目录树出现循环（目录项 %u 被引用两次）", cur));
        stack.push_back(cur);
        cur = Field(cur, kLeft);
      }
      cur = stack.back();
      stack.pop_back();
      out.push_back(cur);
      cur = Field(cur, kRight);
    }
    return out;
  }

  // ---- allocation -------------------------------------------------------
  void SetFat(uint32_t s, uint32_t v) {
    fat[s] = v;
    dirtyFat.insert(s / perSector);
  }
  uint32_t DifatCapacity() const { return kHeaderDifat + numDifat * (perSector - 1); }

  void AddFatGroup() {
    uint32_t g = std::clamp<uint32_t>(numFat, 1, 128);
    const uint32_t first = nextSector;
    while (fat.size() + size_t(g) * perSector < size_t(first) + g) ++g;
    fat.resize(fat.size() + size_t(g) * perSector, kFree);
    for (uint32_t k = 0; k < g; ++k) {
      if (fat[first + k] != kFree) Corrupt("追加位置的扇区已被占用");
      SetFat(first + k, kFatSect);
      dirtyFat.insert(numFat + k);
      difat.push_back(first + k);
    }
    difatDirtyFrom = std::min(difatDirtyFrom, size_t(numFat));
    numFat += g;
    nextSector += g;
    fileSectors = std::max(fileSectors, nextSector);
    headerDirty = true;
  }

  // A run of aCount neighbouring free sectors at the end of the file.
  uint32_t AllocRun(uint32_t aCount) {
    for (;;) {
      if (difat.size() > DifatCapacity()) {
        if (nextSector >= fat.size()) { AddFatGroup(); continue; }
        const uint32_t s = nextSector++;
        fileSectors = std::max(fileSectors, nextSector);
        if (fat[s] != kFree) Corrupt("追加位置的扇区已被占用");
        SetFat(s, kDifSect);
        if (difatSectors.empty()) difatStart = s;
        difatDirtyFrom = std::min(difatDirtyFrom, size_t(kHeaderDifat + numDifat * (perSector - 1)));
        if (numDifat > 0) difatDirtyFrom = std::min(difatDirtyFrom, size_t(kHeaderDifat + (numDifat - 1) * (perSector - 1)));
        difatSectors.push_back(s);
        ++numDifat;
        headerDirty = true;
        continue;
      }
      if (size_t(nextSector) + aCount > fat.size()) { AddFatGroup(); continue; }
      break;
    }
    const uint32_t first = nextSector;
    for (uint32_t k = 0; k < aCount; ++k)
      if (fat[first + k] != kFree) Corrupt("追加位置的扇区已被占用");
    nextSector += aCount;
    fileSectors = std::max(fileSectors, nextSector);
    return first;
  }

  // Appends aCount sectors to a chain; returns the first new one.
  uint32_t GrowChain(Chain& c, uint32_t aCount, const char* aWhat) {
    WalkAll(c, aWhat);
    const uint32_t first = AllocRun(aCount);
    for (uint32_t k = 0; k + 1 < aCount; ++k) SetFat(first + k, first + k + 1);
    SetFat(first + aCount - 1, kEnd);
    if (c.length == 0) {
      c.start = first;
    } else {
      if (c.Back() < committed.sectors) links.push_back({c.Back(), fat[c.Back()]});
      SetFat(c.Back(), first);
    }
    c.Append(first, aCount);
    c.done = true;
    return first;
  }

  Id AllocEntry() {
    WalkAll(dirChain, "目录");
    const uint32_t total = uint32_t(dirChain.size()) * entriesPerSector;
    // Any unused entry will do; look where the last ones went first.
    auto freeFrom = [&](Id aFrom) -> std::optional<Id> {
      for (Id i = aFrom; i < total && i < aFrom + 2 * entriesPerSector; ++i)
        if (Entry(i)[kType] == kTypeEmpty) return i;
      return std::nullopt;
    };
    std::optional<Id> found;
    if (nextDirSlot) found = freeFrom(*nextDirSlot);
    if (!found && maxSeenId > 0) found = freeFrom(maxSeenId + 1);
    if (!found) {
      // Entries fill the directory from the front, so the free tail is found
      // by galloping back from the end and bisecting, not by reading it all.
      auto used = [&](uint32_t pos) {
        for (uint32_t i = 0; i < entriesPerSector; ++i)
          if (Entry(pos * entriesPerSector + i)[kType] != kTypeEmpty) return true;
        return false;
      };
      const uint32_t n = uint32_t(dirChain.size());
      uint32_t hi = n, step = 1, lo = n - 1;
      while (lo > 0 && !used(lo)) {
        hi = lo;
        lo = lo > step ? lo - step : 0;
        step *= 2;
      }
      while (hi - lo > 1) { // used(lo), !used(hi) or hi == n
        const uint32_t mid = lo + (hi - lo) / 2;
        (used(mid) ? lo : hi) = mid;
      }
      Id slot = lo * entriesPerSector + entriesPerSector;
      for (Id i = lo * entriesPerSector + entriesPerSector; i-- > lo * entriesPerSector;) {
        if (Entry(i)[kType] != kTypeEmpty) break;
        slot = i;
      }
      found = freeFrom(slot);
    }
    Id id = found ? *found : total;
    if (id >= total) {
      const uint32_t count = Extent(dirChain.size(), 128);
      const uint32_t pos0 = uint32_t(dirChain.size());
      GrowChain(dirChain, count, "目录");
      if (major == 4) { numDirSectors += count; headerDirty = true; }
      for (uint32_t k = 0; k < count; ++k) {
        auto& sec = dirCache[pos0 + k];
        sec.assign(ss, 0);
        for (uint32_t i = 0; i < entriesPerSector; ++i) {
          Put32(sec.data() + i * kEntrySize + kLeft, kNoStream);
          Put32(sec.data() + i * kEntrySize + kRight, kNoStream);
          Put32(sec.data() + i * kEntrySize + kChild, kNoStream);
        }
        dirtyDir.insert(pos0 + k);
      }
      id = total;
    }
    nextDirSlot = id + 1;
    newIds.insert(id);
    return id;
  }

  // ---- MiniFAT and the mini stream ---------------------------------------
  std::vector<uint8_t>& MiniFatSector(uint32_t aPos) {
    auto it = miniFatCache.find(aPos);
    if (it != miniFatCache.end()) return it->second;
    Extend(miniFatChain, aPos, "MiniFAT");
    if (aPos >= miniFatChain.size() || aPos >= numMiniFat) Corrupt("小扇区号超出 MiniFAT 范围");
    auto& sec = miniFatCache[aPos];
    ReadSector(miniFatChain.At(aPos), sec, "MiniFAT");
    return sec;
  }
  uint32_t MiniCapacity() { return uint32_t(std::min<uint64_t>(RootSize() / kMiniSize, uint64_t(numMiniFat) * perSector)); }
  uint32_t MiniFat(uint32_t m) { return Get32(MiniFatSector(m / perSector).data() + 4 * (m % perSector)); }
  void SetMiniFat(uint32_t m, uint32_t v) {
    Put32(MiniFatSector(m / perSector).data() + 4 * (m % perSector), v);
    dirtyMiniFat.insert(m / perSector);
  }
  // File offset of a byte of the mini stream.
  uint64_t MiniOffset(uint64_t aPos) {
    const size_t idx = size_t(aPos >> shift);
    Extend(miniChain, idx, "小流容器");
    if (idx >= miniChain.size()) Corrupt("小流容器的扇区链短于其大小");
    return SectorOffset(miniChain.At(idx)) + (aPos & (ss - 1));
  }

  void GrowMini() {
    const uint32_t count = Extent(miniChain.size(), 128);
    GrowChain(miniChain, count, "小流容器");
    uint8_t* root = MutableEntry(kRoot);
    Put32(root + kStart, miniChain.start);
    Put32(root + kSize, uint32_t(uint64_t(miniChain.size()) * ss));
    Put32(root + kSize + 4, 0);
    while (uint64_t(numMiniFat) * perSector < RootSize() / kMiniSize) {
      const uint32_t add = Extent(miniFatChain.size(), 16);
      const uint32_t pos0 = uint32_t(miniFatChain.size());
      GrowChain(miniFatChain, add, "MiniFAT");
      miniFatStart = miniFatChain.start;
      numMiniFat += add;
      headerDirty = true;
      for (uint32_t k = 0; k < add; ++k) {
        miniFatCache[pos0 + k].assign(ss, 0xFF);
        dirtyMiniFat.insert(pos0 + k);
      }
    }
  }

  std::vector<uint32_t> AllocMini(uint32_t aCount) {
    WalkAll(miniChain, "小流容器");
    WalkAll(miniFatChain, "MiniFAT");
    if (!nextMini && miniHint > 0) {
      // Right after the last streams met, usually the end of the used part.
      const uint32_t cap = MiniCapacity();
      for (uint32_t m = miniHint; m < cap && m < miniHint + perSector; ++m)
        if (MiniFat(m) == kFree) { nextMini = m; break; }
    }
    if (!nextMini) {
      // Mini sectors fill from the front: find the free tail as for entries.
      const uint32_t cap = MiniCapacity();
      uint32_t lo = 0, hi = cap, step = 1; // [hi, cap) is free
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
      nextMini = lo;
    }
    std::vector<uint32_t> out;
    uint32_t m = *nextMini;
    while (out.size() < aCount) {
      if (m >= MiniCapacity()) { GrowMini(); continue; }
      if (MiniFat(m) == kFree) out.push_back(m);
      ++m;
    }
    nextMini = m;
    return out;
  }

  // Mini sectors of a stream, aCount of them.
  std::vector<uint32_t> MiniChainOf(uint32_t aStart, uint32_t aCount) {
    std::vector<uint32_t> out;
    uint32_t m = aStart;
    const uint32_t cap = MiniCapacity();
    for (uint32_t i = 0; i < aCount; ++i) {
      if (m >= cap) Corrupt(Format("小扇区号 %u 超出小流范围", m));
      out.push_back(m);
      m = MiniFat(m);
    }
    return out;
  }
  std::vector<uint32_t> RegularChainOf(uint32_t aStart, uint64_t aCount) {
    Chain c;
    c.Reset(aStart);
    if (aCount > 0) Extend(c, size_t(aCount - 1), "流");
    if (c.size() < aCount) Corrupt("流的扇区链短于流的大小");
    std::vector<uint32_t> out;
    out.reserve(size_t(aCount));
    for (const auto& r : c.runs)
      for (uint32_t k = 0; k < r.len && out.size() < aCount; ++k) out.push_back(r.sector + k);
    return out;
  }

  // ---- stream data --------------------------------------------------------
  std::string ReadData(Id aId) {
    const uint8_t* e = Member(aId);
    if (e[kType] != kTypeStream) Raise(Format("复合文件中的元素 %u 不是流", aId));
    if (auto it = pendingInPlace.find(aId); it != pendingInPlace.end()) return it->second;
    const uint64_t size = EntrySize(e);
    const uint32_t start = Get32(e + kStart);
    std::string out;
    if (size == 0) return out;
    if (size < kMiniCutoff) {
      out.resize(size_t(size));
      const auto minis = MiniChainOf(start, uint32_t((size + kMiniSize - 1) / kMiniSize));
      for (size_t i = 0; i < minis.size(); ++i) {
        const size_t len = std::min<size_t>(kMiniSize, size_t(size) - i * kMiniSize);
        ReadAt(MiniOffset(uint64_t(minis[i]) * kMiniSize), out.data() + i * kMiniSize, len);
      }
      return out;
    }
    if (size > uint64_t(fileSectors) * ss) Corrupt(Format("流 %u 的大小 %llu 超过文件长度", aId, (unsigned long long)size));
    out.resize(size_t(size));
    const auto secs = RegularChainOf(start, (size + ss - 1) / ss);
    for (size_t i = 0; i < secs.size();) {
      size_t n = 1;
      while (i + n < secs.size() && secs[i + n] == secs[i] + n) ++n;
      const size_t len = std::min<size_t>(n * ss, size_t(size) - i * ss);
      ReadAt(SectorOffset(secs[i]), out.data() + i * ss, len);
      i += n;
    }
    return out;
  }

  // Writes new data to fresh sectors and returns the chain start.
  uint32_t StoreData(std::string_view aBytes) {
    if (aBytes.empty()) return kEnd;
    if (aBytes.size() < kMiniCutoff) {
      const auto minis = AllocMini(uint32_t((aBytes.size() + kMiniSize - 1) / kMiniSize));
      for (size_t i = 0; i < minis.size(); ++i) SetMiniFat(minis[i], i + 1 < minis.size() ? minis[i + 1] : kEnd);
      WriteMini(minis, aBytes);
      return minis[0];
    }
    const uint32_t count = uint32_t((aBytes.size() + ss - 1) / ss);
    const uint32_t first = AllocRun(count);
    for (uint32_t k = 0; k < count; ++k) SetFat(first + k, k + 1 < count ? first + k + 1 : kEnd);
    std::string padded(aBytes);
    padded.resize(size_t(count) * ss, '\0');
    WriteAt(SectorOffset(first), padded.data(), padded.size());
    return first;
  }
  void WriteMini(const std::vector<uint32_t>& aMinis, std::string_view aBytes) {
    for (size_t i = 0; i < aMinis.size();) {
      const uint64_t off = MiniOffset(uint64_t(aMinis[i]) * kMiniSize);
      size_t n = 1;
      while (i + n < aMinis.size() && MiniOffset(uint64_t(aMinis[i + n]) * kMiniSize) == off + n * kMiniSize) ++n;
      std::string piece(aBytes.substr(i * kMiniSize, n * kMiniSize));
      piece.resize(n * kMiniSize, '\0');
      WriteAt(off, piece.data(), piece.size());
      i += n;
    }
  }

  void ReleaseChain(uint32_t aStart, uint64_t aSize) {
    if (aSize == 0 || aStart == kEnd) return;
    if (aSize < kMiniCutoff) {
      for (uint32_t m : MiniChainOf(aStart, uint32_t((aSize + kMiniSize - 1) / kMiniSize))) pendingMiniFree.push_back(m);
    } else {
      for (uint32_t s : RegularChainOf(aStart, (aSize + ss - 1) / ss)) pendingFree.push_back(s);
    }
  }

  // ---- tree insertion -----------------------------------------------------
  Id Insert(Id aStorage, const std::u16string& aName, uint8_t aType, std::string_view aBytes) {
    if (!writable) Raise(Format("复合文件以只读方式打开，不能写入，文件名：%s", path.c_str()));
    CheckUsable();
    RequireStorage(aStorage);
    const std::u16string upper = Upper(aName);
    std::vector<Id> pathIds;
    std::vector<bool> wentRight;
    Id cur = Field(aStorage, kChild);
    for (uint64_t steps = 0; cur != kNoStream; ++steps) {
      if (steps > MaxEntries()) Corrupt("目录树出现循环");
      Member(cur);
      const int c = CompareToEntry(upper, cur);
      if (c == 0) Raise(Format("复合文件中已有同名的元素：%s", Utf16ToUtf8(aName).c_str()));
      pathIds.push_back(cur);
      wentRight.push_back(c > 0);
      cur = Field(cur, c > 0 ? kRight : kLeft);
    }

    // Data first: the new sectors are not reachable until the entry is linked.
    const uint32_t start = aType == kTypeStream ? StoreData(aBytes) : 0;
    const Id id = AllocEntry();
    uint8_t* e = MutableEntry(id);
    std::memset(e, 0, kEntrySize);
    for (size_t i = 0; i < aName.size(); ++i) Put16(e + 2 * i, aName[i]);
    Put16(e + kNameLen, uint16_t((aName.size() + 1) * 2));
    e[kType] = aType;
    e[kColor] = kRed;
    Put32(e + kLeft, kNoStream);
    Put32(e + kRight, kNoStream);
    Put32(e + kChild, kNoStream);
    Put32(e + kStart, start);
    Put32(e + kSize, uint32_t(aBytes.size()));

    auto& changed = relinked[aStorage];
    auto setLink = [&](Id aId, uint32_t aOff, Id aValue) {
      SetField(aId, aOff, aValue);
      changed.insert(aId);
    };
    auto link = [&](int aIndex, Id aChild) { // aIndex: position in pathIds of the parent, -1 = storage
      if (aIndex < 0) setLink(aStorage, kChild, aChild);
      else setLink(pathIds[size_t(aIndex)], wentRight[size_t(aIndex)] ? kRight : kLeft, aChild);
    };
    link(int(pathIds.size()) - 1, id);

    // Red-black fix-up along the recorded path.
    Id x = id;
    int i = int(pathIds.size()) - 1; // index of x's parent
    for (;;) {
      if (i < 0) { SetColor(x, kBlack); break; }
      Id p = pathIds[size_t(i)];
      if (Color(p) == kBlack) break;
      if (i == 0) { SetColor(p, kBlack); break; }
      const Id g = pathIds[size_t(i - 1)];
      const bool pIsRight = wentRight[size_t(i - 1)];
      const Id u = Field(g, pIsRight ? kLeft : kRight);
      if (u != kNoStream && (Member(u), Color(u) == kRed)) {
        SetColor(p, kBlack);
        SetColor(u, kBlack);
        SetColor(g, kRed);
        x = g;
        i -= 2;
        continue;
      }
      const bool xIsRight = wentRight[size_t(i)];
      const uint32_t in = pIsRight ? kLeft : kRight, out = pIsRight ? kRight : kLeft;
      if (xIsRight != pIsRight) { // inner grandchild: rotate it above its parent
        setLink(p, in, Field(x, out));
        setLink(x, out, p);
        setLink(g, out, x);
        std::swap(x, p);
      }
      setLink(g, out, Field(p, in));
      setLink(p, in, g);
      SetColor(p, kBlack);
      SetColor(g, kRed);
      link(i - 2, p);
      break;
    }
    return id;
  }

  // ---- commit -------------------------------------------------------------
  void WriteSectors(const std::set<uint32_t>& aPositions, const std::function<uint32_t(uint32_t)>& aWhere,
                    const std::function<void(uint32_t, uint8_t*)>& aFill) {
    std::vector<uint8_t> buf;
    for (auto it = aPositions.begin(); it != aPositions.end();) {
      const uint32_t s0 = aWhere(*it);
      buf.assign(ss, 0);
      aFill(*it, buf.data());
      auto next = std::next(it);
      uint32_t n = 1;
      while (next != aPositions.end() && aWhere(*next) == s0 + n) {
        buf.resize(size_t(n + 1) * ss);
        aFill(*next, buf.data() + size_t(n) * ss);
        ++n;
        ++next;
      }
      WriteAt(SectorOffset(s0), buf.data(), buf.size());
      it = next;
    }
  }
  // Writes the dirty sectors that aPick selects and forgets them.
  void FlushFat(const std::function<bool(uint32_t)>& aPick) {
    std::set<uint32_t> pick;
    for (uint32_t i : dirtyFat) if (aPick(i)) pick.insert(i);
    WriteSectors(pick, [&](uint32_t i) { return difat[i]; },
                 [&](uint32_t i, uint8_t* p) { std::memcpy(p, fat.data() + size_t(i) * perSector, ss); });
    for (uint32_t i : pick) dirtyFat.erase(i);
  }
  void FlushMiniFat(const std::function<bool(uint32_t)>& aPick) {
    std::set<uint32_t> pick;
    for (uint32_t i : dirtyMiniFat) if (aPick(i)) pick.insert(i);
    WriteSectors(pick, [&](uint32_t i) { return miniFatChain.At(i); },
                 [&](uint32_t i, uint8_t* p) { std::memcpy(p, miniFatCache[i].data(), ss); });
    for (uint32_t i : pick) dirtyMiniFat.erase(i);
  }
  void FlushDir(const std::function<bool(uint32_t)>& aPick) {
    std::set<uint32_t> pick;
    for (uint32_t i : dirtyDir) if (aPick(i)) pick.insert(i);
    WriteSectors(pick, [&](uint32_t i) { return dirChain.At(i); },
                 [&](uint32_t i, uint8_t* p) { std::memcpy(p, dirCache[i].data(), ss); });
    for (uint32_t i : pick) dirtyDir.erase(i);
  }
  void FlushDifat(uint32_t aFrom, uint32_t aTo) {
    const uint32_t per = perSector - 1;
    std::vector<uint8_t> buf(ss);
    for (uint32_t k = aFrom; k < aTo && k < numDifat; ++k) {
      const size_t first = kHeaderDifat + size_t(k) * per;
      if (first + per <= difatDirtyFrom) continue;
      for (uint32_t i = 0; i < per; ++i) Put32(buf.data() + 4 * i, first + i < difat.size() ? difat[first + i] : kFree);
      Put32(buf.data() + ss - 4, k + 1 < numDifat ? difatSectors[k + 1] : kEnd);
      WriteAt(SectorOffset(difatSectors[k]), buf.data(), ss);
    }
  }
  // aCommitted: the MiniFAT and directory fields as the last commit left
  // them, for the header that only widens the FAT.
  void WriteHeader(bool aCommitted) {
    Put32(header + 0x28, major == 4 ? (aCommitted ? committed.numDirSectors : numDirSectors) : 0);
    Put32(header + 0x2C, numFat);
    Put32(header + 0x30, dirChain.start);
    const uint32_t nMini = aCommitted ? committed.numMiniFat : numMiniFat;
    const uint32_t mfStart = aCommitted ? committed.miniFatStart : miniFatStart;
    Put32(header + 0x3C, nMini ? mfStart : kEnd);
    Put32(header + 0x40, nMini);
    Put32(header + 0x44, numDifat ? difatStart : kEnd);
    Put32(header + 0x48, numDifat);
    for (uint32_t i = 0; i < kHeaderDifat; ++i) Put32(header + 0x4C + 4 * i, i < difat.size() ? difat[i] : kFree);
    WriteAt(0, header, 512);
  }

  // What the file held at the last commit: what lies beyond it is reached
  // by nothing committed and may be written in any order.
  struct Committed {
    uint32_t numFat = 0, numDifat = 0, numMiniFat = 0, miniFatStart = kEnd, numDirSectors = 0;
    size_t dirLength = 0;
    uint32_t sectors = 0;
  } committed;
  struct Link { uint32_t sector, before; };
  std::vector<Link> links; // committed chain ends pointed at new sectors

  void MarkCommitted() {
    committed = {numFat, numDifat, numMiniFat, miniFatStart, numDirSectors, dirChain.size(), nextSector};
    links.clear();
  }

  // ---- directory commit -------------------------------------------------
  // Links between existing entries change together only when they share a
  // sector (one write). Otherwise the changed part of a tree is first made
  // reachable as copies in fresh entries through one switched link, then the
  // originals are rewritten while nothing reaches them, the link is switched
  // back and the copies are released.
  struct Switch { Id owner; uint32_t field; Id original, copy; };
  std::vector<Id> copiesToRelease;

  std::vector<Switch> PlanSwitches() {
    std::vector<Switch> out;
    for (const auto& [storage, ids] : relinked) {
      std::vector<Id> changedOld;
      std::set<uint32_t> sectors;
      for (Id id : ids)
        if (!newIds.count(id)) { changedOld.push_back(id); sectors.insert(id / entriesPerSector); }
      if (sectors.size() < 2) continue;
      const Id root = Field(storage, kChild);
      bool storageChanged = false;
      std::vector<std::vector<Id>> paths;
      for (Id o : changedOld) {
        if (o == storage) { storageChanged = true; continue; }
        const std::u16string name = Upper(EntryName(o));
        std::vector<Id> path;
        for (Id cur = root; cur != kNoStream && path.size() <= MaxEntries();) {
          path.push_back(cur);
          const int c = CompareToEntry(name, cur);
          if (c == 0) break;
          cur = Field(cur, c < 0 ? kLeft : kRight);
        }
        if (path.empty() || path.back() != o) Corrupt("目录树次序不正确");
        paths.push_back(std::move(path));
      }
      size_t depth = 0; // index of the deepest node common to all paths
      if (!storageChanged && !paths.empty()) {
        while (true) {
          bool same = true;
          for (const auto& p : paths) same = same && p.size() > depth + 1 && p[depth + 1] == paths[0][depth + 1];
          if (!same) break;
          ++depth;
        }
      }
      const Id top = paths.empty() ? root : paths[0][depth];
      if (paths.empty() && root == kNoStream) continue;
      Id owner = storage;
      uint32_t field = kChild;
      if (top != root) {
        owner = paths[0][depth - 1];
        field = Field(owner, kLeft) == top ? kLeft : kRight;
      }
      // The nodes from the top down to every changed entry.
      std::vector<Id> nodes;
      std::set<Id> inSet;
      auto add = [&](Id id) { if (inSet.insert(id).second) nodes.push_back(id); };
      add(top);
      for (const auto& p : paths)
        for (size_t i = depth; i < p.size(); ++i) add(p[i]);
      std::unordered_map<Id, Id> copyOf;
      for (Id n : nodes) {
        const Id c = AllocEntry();
        std::memcpy(MutableEntry(c), Entry(n), kEntrySize);
        copyOf[n] = c;
        copiesToRelease.push_back(c);
      }
      for (Id n : nodes)
        for (uint32_t f : {kLeft, kRight}) {
          auto it = copyOf.find(Field(n, f));
          if (it != copyOf.end()) SetField(copyOf[n], f, it->second);
        }
      out.push_back({owner, field, top, copyOf[top]});
    }
    relinked.clear();
    return out;
  }

  // Sector image with existing entries as committed, apart from their stream
  // start and size (each entry is one write), and new entries as they are.
  std::vector<uint8_t> EarlyImage(uint32_t aPos) {
    std::vector<uint8_t> img = dirCache[aPos];
    auto before = dirBefore.find(aPos);
    if (before == dirBefore.end()) return img;
    for (uint32_t i = 0; i < entriesPerSector; ++i) {
      if (newIds.count(aPos * entriesPerSector + i)) continue;
      uint8_t* e = img.data() + i * kEntrySize;
      const uint8_t* b = before->second.data() + i * kEntrySize;
      uint8_t keep[12];
      std::memcpy(keep, e + kStart, 12);
      std::memcpy(e, b, kEntrySize);
      std::memcpy(e + kStart, keep, 12);
    }
    return img;
  }
  void WriteImage(uint32_t aPos, const std::vector<uint8_t>& aImg) { WriteAt(SectorOffset(dirChain.At(aPos)), aImg.data(), ss); }

  void WriteDirectory(const std::vector<Switch>& aSwitches) {
    auto applySwitches = [&](uint32_t aPos, std::vector<uint8_t>& aImg, bool aToCopy) {
      for (const Switch& sw : aSwitches)
        if (sw.owner / entriesPerSector == aPos)
          Put32(aImg.data() + (sw.owner % entriesPerSector) * kEntrySize + sw.field, aToCopy ? sw.copy : sw.original);
    };
    std::set<uint32_t> ownerPos;
    for (const Switch& sw : aSwitches) ownerPos.insert(sw.owner / entriesPerSector);
    std::unordered_map<uint32_t, std::vector<uint8_t>> onDisk;
    auto put = [&](uint32_t aPos, std::vector<uint8_t> aImg) {
      auto it = onDisk.find(aPos);
      const std::vector<uint8_t>* now = it != onDisk.end() ? &it->second : nullptr;
      if (!now) {
        auto b = dirBefore.find(aPos);
        if (b != dirBefore.end()) now = &b->second;
      }
      if (now && *now == aImg) return;
      WriteImage(aPos, aImg);
      onDisk[aPos] = std::move(aImg);
    };
    // New entries (copies among them), existing ones as committed.
    for (uint32_t pos : dirtyDir) put(pos, EarlyImage(pos));
    // The changed parts become reachable through their copies.
    for (uint32_t pos : ownerPos) {
      auto img = EarlyImage(pos);
      applySwitches(pos, img, true);
      put(pos, std::move(img));
    }
    // Everything in its final form, the switched links still at the copies.
    for (uint32_t pos : dirtyDir) {
      auto img = dirCache[pos];
      applySwitches(pos, img, true);
      put(pos, std::move(img));
    }
    // Back to the originals; the copies are released.
    for (uint32_t pos : ownerPos) put(pos, dirCache[pos]);
    dirtyDir.clear();
    if (!copiesToRelease.empty()) {
      for (Id c : copiesToRelease) {
        uint8_t* e = MutableEntry(c);
        std::memset(e, 0, kEntrySize);
        Put32(e + kLeft, kNoStream);
        Put32(e + kRight, kNoStream);
        Put32(e + kChild, kNoStream);
      }
      for (uint32_t pos : dirtyDir) WriteImage(pos, dirCache[pos]);
      nextDirSlot = *std::min_element(copiesToRelease.begin(), copiesToRelease.end());
      copiesToRelease.clear();
      dirtyDir.clear();
    }
    dirtyDirOld.clear();
    dirBefore.clear();
    newIds.clear();
  }

  // A process may die between any two writes. The order keeps the file as
  // of the last commit readable at every step: first everything new that
  // nothing reaches yet; then the header, when the FAT grew, so that it
  // covers the new sectors; then the links from committed chains to new
  // sectors, only after the new chains' own FAT entries; then MiniFAT and the
  // full header; then the directory, whose entries make the new streams
  // visible (new entries before the existing ones that link them in); last
  // the release of replaced chains.
  bool failed = false; // a commit broke off: this object's view is no longer the file's

  void Commit() {
    if (!writable) return;
    CheckUsable();
    try {
      CommitSteps();
    } catch (...) {
      failed = true;
      throw;
    }
  }
  void CheckUsable() const {
    if (failed) Raise(Format("复合文件上次提交失败，需重新打开，文件名：%s", path.c_str()));
  }
  void CommitSteps() {
    const uint64_t want = SectorOffset(nextSector);
    if (fileSize < want) {
      if (::ftruncate(fd, off_t(want)) != 0) IoError("扩展");
      fileSize = want;
    }
    fileSectors = std::max(fileSectors, nextSector);

    const Committed old = committed;
    const std::vector<Switch> switches = PlanSwitches();
    const uint64_t want2 = SectorOffset(nextSector); // the copies may have grown the directory
    if (fileSize < want2) {
      if (::ftruncate(fd, off_t(want2)) != 0) IoError("扩展");
      fileSize = want2;
    }
    fileSectors = std::max(fileSectors, nextSector);
    FlushDir([&](uint32_t pos) { return pos >= old.dirLength && !dirtyDirOld.count(pos); });
    FlushMiniFat([&](uint32_t pos) { return pos >= old.numMiniFat; });
    FlushFat([&](uint32_t i) { return i >= old.numFat; });
    FlushDifat(old.numDifat, numDifat);
    if (numFat != old.numFat || numDifat != old.numDifat) {
      FlushDifat(0, old.numDifat);
      WriteHeader(true);
    }
    difatDirtyFrom = SIZE_MAX;

    // Links go to disk only once the chains they lead to are there.
    std::vector<uint32_t> linkValues;
    for (const Link& l : links) {
      linkValues.push_back(fat[l.sector]);
      fat[l.sector] = l.before;
    }
    FlushFat([](uint32_t) { return true; });
    for (size_t i = 0; i < links.size(); ++i) {
      fat[links[i].sector] = linkValues[i];
      dirtyFat.insert(links[i].sector / perSector);
    }
    FlushFat([](uint32_t) { return true; });

    FlushMiniFat([](uint32_t) { return true; });
    if (headerDirty) WriteHeader(false);
    headerDirty = false;
    for (const auto& [id, bytes] : pendingInPlace) WriteMini(MiniChainOf(Get32(Entry(id) + kStart), 1), bytes);
    pendingInPlace.clear();

    WriteDirectory(switches);
    for (uint32_t s : pendingFree) SetFat(s, kFree);
    for (uint32_t m : pendingMiniFree) SetMiniFat(m, kFree);
    pendingFree.clear();
    pendingMiniFree.clear();
    FlushFat([](uint32_t) { return true; });
    FlushMiniFat([](uint32_t) { return true; });
    MarkCommitted();
  }
};

// ---- construction ------------------------------------------------------------

CompoundFile::CompoundFile(std::unique_ptr<Impl> aImpl) : mImpl(std::move(aImpl)) {}
CompoundFile::~CompoundFile() = default;

std::unique_ptr<CompoundFile> CompoundFile::Create(const std::string& aPath) {
  // The empty file is written beside the target and linked into place, so
  // that a reader never meets a half-made file and an existing one is kept.
  uint8_t buf[512 * 3] = {};
  uint8_t* h = buf;
  std::memcpy(h, kSignature, 8);
  Put16(h + 0x18, 0x3E);
  Put16(h + 0x1A, 3);
  Put16(h + 0x1C, 0xFFFE);
  Put16(h + 0x1E, 9);
  Put16(h + 0x20, 6);
  Put32(h + 0x2C, 1);
  Put32(h + 0x30, 1);
  Put32(h + 0x38, kMiniCutoff);
  Put32(h + 0x3C, kEnd);
  Put32(h + 0x44, kEnd);
  Put32(h + 0x4C, 0);
  for (uint32_t i = 1; i < kHeaderDifat; ++i) Put32(h + 0x4C + 4 * i, kFree);
  uint8_t* fatSec = buf + 512;
  for (uint32_t k = 0; k < 128; ++k) Put32(fatSec + 4 * k, kFree);
  Put32(fatSec, kFatSect);
  Put32(fatSec + 4, kEnd);
  uint8_t* dir = buf + 1024;
  for (uint32_t i = 0; i < 4; ++i) {
    Put32(dir + i * kEntrySize + kLeft, kNoStream);
    Put32(dir + i * kEntrySize + kRight, kNoStream);
    Put32(dir + i * kEntrySize + kChild, kNoStream);
  }
  const char16_t rootName[] = u"Root Entry";
  for (size_t i = 0; i < 10; ++i) Put16(dir + 2 * i, rootName[i]);
  Put16(dir + kNameLen, 22);
  dir[kType] = kTypeRoot;
  dir[kColor] = kBlack;
  Put32(dir + kStart, kEnd);

  std::string tmp = aPath + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) Raise(Format("创建复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(errno)));
  bool ok = ::write(fd, buf, sizeof buf) == ssize_t(sizeof buf) && ::fchmod(fd, 0644) == 0;
  const int err = errno;
  ::close(fd);
  if (ok && ::link(tmp.c_str(), aPath.c_str()) != 0) {
    const int linkErr = errno;
    ::unlink(tmp.c_str());
    if (linkErr == EEXIST) Raise(Format("创建复合文件出错，文件已存在：%s", aPath.c_str()));
    Raise(Format("创建复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(linkErr)));
  }
  ::unlink(tmp.c_str());
  if (!ok) Raise(Format("创建复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(err)));
  return Open(aPath, Mode::ReadWrite);
}

std::unique_ptr<CompoundFile> CompoundFile::Open(const std::string& aPath, Mode aMode) {
  auto file = OpenWaiting(aPath, aMode, std::chrono::milliseconds(0));
  if (!file) Raise(Format("打开复合文件出错，文件正被其他程序使用：%s", aPath.c_str()));
  return file;
}

std::unique_ptr<CompoundFile> CompoundFile::OpenWaiting(const std::string& aPath, Mode aMode,
                                                        std::chrono::milliseconds aWait) {
  auto impl = std::make_unique<Impl>();
  impl->path = aPath;
  impl->writable = aMode == Mode::ReadWrite;
  impl->fd = ::open(aPath.c_str(), (impl->writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (impl->fd < 0) Raise(Format("打开复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(errno)));
  // flock has no time-out: poll, with short sleeps so that a holder that
  // lets go between two of its own writes is noticed quickly.
  const auto deadline = std::chrono::steady_clock::now() + aWait;
  auto pause = std::chrono::microseconds(200);
  while (::flock(impl->fd, (impl->writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK)
      Raise(Format("打开复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(errno)));
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
  struct stat st {};
  if (::fstat(impl->fd, &st) != 0) impl->IoError("打开");
  impl->fileSize = uint64_t(st.st_size);
  impl->Load();
  if (impl->writable) {
    impl->CheckWritable();
    impl->MarkCommitted();
  }
  return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(impl)));
}

std::unique_ptr<CompoundFile> CompoundFile::OpenMemory(std::string aBytes) {
  auto impl = std::make_unique<Impl>();
  impl->path = "(内存)";
  impl->inMemory = true;
  impl->memory = std::move(aBytes);
  impl->fileSize = impl->memory.size();
  impl->Load();
  return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(impl)));
}

bool CompoundFile::IsCompoundFile(const std::string& aPath) {
  const int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t sig[8] = {};
  const bool ok = ::pread(fd, sig, 8, 0) == 8 && std::memcmp(sig, kSignature, 8) == 0;
  ::close(fd);
  return ok;
}

// ---- the public operations ------------------------------------------------------

std::optional<CompoundFile::Id> CompoundFile::Find(Id aStorage, std::string_view aName) {
  return mImpl->Find(aStorage, CheckedName(aName));
}

std::optional<CompoundFile::Id> CompoundFile::FindPath(std::string_view aPath) {
  Id cur = kRoot;
  size_t pos = 0;
  while (pos <= aPath.size()) {
    const size_t slash = std::min(aPath.find('/', pos), aPath.size());
    const std::string_view part = aPath.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    const auto next = Find(cur, part);
    if (!next) return std::nullopt;
    cur = *next;
  }
  return cur;
}

CompoundFile::Id CompoundFile::OpenStorage(std::string_view aPath, bool aCreate) {
  Id cur = kRoot;
  size_t pos = 0;
  while (pos <= aPath.size()) {
    const size_t slash = std::min(aPath.find('/', pos), aPath.size());
    const std::string_view part = aPath.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    auto next = Find(cur, part);
    if (!next) {
      if (!aCreate)
        Raise(Format("复合文件中没有存储：%.*s，文件名：%s", int(aPath.size()), aPath.data(), mImpl->path.c_str()));
      next = CreateStorage(cur, part);
    }
    mImpl->RequireStorage(*next);
    cur = *next;
  }
  return cur;
}

CompoundFile::Entry CompoundFile::Stat(Id aId) {
  const uint8_t* e = aId == kRoot ? mImpl->Entry(kRoot) : mImpl->Member(aId);
  Entry out;
  out.id = aId;
  out.name = Utf16ToUtf8(mImpl->EntryName(aId));
  out.storage = e[kType] != kTypeStream;
  out.size = out.storage ? 0 : mImpl->EntrySize(e);
  return out;
}

std::vector<CompoundFile::Entry> CompoundFile::List(Id aStorage) {
  std::vector<Entry> out;
  for (Id id : mImpl->Children(aStorage, nullptr)) out.push_back(Stat(id));
  return out;
}

std::string CompoundFile::ReadStream(Id aStream) { return mImpl->ReadData(aStream); }

CompoundFile::Id CompoundFile::CreateStream(Id aStorage, std::string_view aName, std::string_view aBytes) {
  if (aBytes.size() > 0xFFFFFFFFu) Raise("复合文件中的流不能超过 4GB");
  return mImpl->Insert(aStorage, CheckedName(aName), kTypeStream, aBytes);
}

CompoundFile::Id CompoundFile::CreateStorage(Id aStorage, std::string_view aName) {
  return mImpl->Insert(aStorage, CheckedName(aName), kTypeStorage, {});
}

void CompoundFile::WriteStream(Id aStream, std::string_view aBytes) {
  Impl& m = *mImpl;
  if (!m.writable) Raise(Format("复合文件以只读方式打开，不能写入，文件名：%s", m.path.c_str()));
  m.CheckUsable();
  if (aBytes.size() > 0xFFFFFFFFu) Raise("复合文件中的流不能超过 4GB");
  const uint8_t* e = m.Member(aStream);
  if (e[kType] != kTypeStream) Raise(Format("复合文件中的元素 %u 不是流", aStream));
  const uint64_t oldSize = m.EntrySize(e);
  const uint32_t oldStart = Get32(e + kStart);
  // Content of one mini sector (the log's serial number) is rewritten where
  // it lies: one small write either happens or not. Anything larger goes to
  // new sectors, and the old ones are released after the entry points away.
  if (oldSize > 0 && oldSize <= kMiniSize && !aBytes.empty() && aBytes.size() <= kMiniSize) {
    m.MiniChainOf(oldStart, 1);
    m.pendingInPlace[aStream] = std::string(aBytes);
    if (oldSize != aBytes.size()) m.SetField(aStream, kSize, uint32_t(aBytes.size()));
    return;
  }
  m.pendingInPlace.erase(aStream);
  const uint32_t start = m.StoreData(aBytes);
  m.ReleaseChain(oldStart, oldSize);
  uint8_t* w = m.MutableEntry(aStream);
  Put32(w + kStart, start);
  Put32(w + kSize, uint32_t(aBytes.size()));
  Put32(w + kSize + 4, 0);
}

void CompoundFile::Commit() { mImpl->Commit(); }

void CompoundFile::Validate(bool aRedBlack) {
  Impl& m = *mImpl;
  m.WalkAll(m.dirChain, "目录");
  if (m.RootSize() > 0) {
    m.WalkAll(m.miniChain, "小流容器");
    if (uint64_t(m.miniChain.size()) * m.ss < m.RootSize()) m.Corrupt("小流容器的扇区链短于其大小");
  }
  std::unordered_set<Id> seen;
  std::vector<Id> storages{kRoot};
  while (!storages.empty()) {
    const Id s = storages.back();
    storages.pop_back();
    const auto kids = m.Children(s, &seen);
    for (size_t i = 0; i < kids.size(); ++i) {
      if (i > 0 && CompareNames(m.EntryName(kids[i - 1]), m.EntryName(kids[i])) >= 0)
        m.Corrupt(Format("存储 %u 的目录树次序不正确", s));
      if (m.Entry(kids[i])[kType] == kTypeStorage) storages.push_back(kids[i]);
      else m.ReadData(kids[i]);
    }
    if (!aRedBlack) continue;
    // Colour rules: no red node with a red child, the same number of black
    // nodes on every path. Post-order over an explicit stack.
    const Id top = m.Field(s, kChild);
    if (top == kNoStream) continue;
    if (m.Color(top) != kBlack) m.Corrupt(Format("存储 %u 的红黑树根不是黑色", s));
    std::unordered_map<Id, int> height;
    std::vector<std::pair<Id, bool>> stack{{top, false}};
    while (!stack.empty()) {
      auto [id, expanded] = stack.back();
      stack.pop_back();
      const Id l = m.Field(id, kLeft), r = m.Field(id, kRight);
      if (!expanded) {
        stack.push_back({id, true});
        if (l != kNoStream) stack.push_back({l, false});
        if (r != kNoStream) stack.push_back({r, false});
        continue;
      }
      const int hl = l == kNoStream ? 0 : height[l], hr = r == kNoStream ? 0 : height[r];
      if (hl != hr) m.Corrupt(Format("存储 %u 的红黑树黑高不一致（目录项 %u）", s, id));
      if (m.Color(id) == kRed && ((l != kNoStream && m.Color(l) == kRed) || (r != kNoStream && m.Color(r) == kRed)))
        m.Corrupt(Format("存储 %u 的红黑树有相邻的红色节点（目录项 %u）", s, id));
      height[id] = hl + (m.Color(id) == kBlack ? 1 : 0);
    }
  }
}

} // namespace ky
