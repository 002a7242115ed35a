/*
 * Handles the directory of a compound file: it reads directory sectors through the Allocation into
 * a cache, checks entries and each storage's red-black tree as lookups walk them, inserts named
 * entries with red-black fix-up, and finds free entry slots. Each change to an entry that already
 * existed first takes a snapshot of its sector in mBefore. New entries are listed in mNewIds, and
 * links changed per storage are kept in mRelinked. At commit, PlanSwitches copies the tree paths
 * above changed entries that span several sectors. WriteDirectory then writes images in stages so
 * the tree stays whole after each write, and finally clears the copies.
 */
#include "KyCompoundFileDirectory.h"

#include "KyError.h"

#include <algorithm>
#include <cstring>

namespace ky::cfb {

// ---- entries -------------------------------------------------------------------

std::vector<uint8_t>& Directory::DirSector(uint32_t aPos) {
  // Fast path for repeated access to one sector. The pointer stays valid because unordered_map
  // never moves its elements on rehash, and no cache entry is erased here.
  if (aPos == mLastPos) return *mLastSector;
  auto it = mCache.find(aPos);
  if (it == mCache.end()) {
    const auto sector = mAlloc.DirectorySector(aPos);
    // The directory chain ends before position aPos. The message reports the first entry id that
    // this position would hold.
    if (!sector) mAlloc.Corrupt(Format("目录项编号 %u 超出目录范围", aPos * mAlloc.EntriesPerSector()));
    it = mCache.try_emplace(aPos).first;
    mAlloc.ReadSector(*sector, it->second, "目录");
  }
  mLastPos = aPos;
  mLastSector = &it->second;
  return it->second;
}

// Returns a writable entry and records it for the commit. Sectors holding pre-existing entries go
// into mDirtyOld, and entries from AllocEntry skip the snapshot.
uint8_t* Directory::MutableEntry(Id aId) {
  const uint32_t pos = aId / mAlloc.EntriesPerSector();
  auto& sec = DirSector(pos);
  if (!mNewIds.count(aId)) {
    mDirtyOld.insert(pos);
    // The snapshot is taken only once, before this commit's first change. That way mBefore keeps
    // the sector as the file holds it, which EarlyImage and WriteDirectory compare against.
    if (!mBefore.count(pos)) mBefore[pos] = sec;
  }
  mDirty.insert(pos);
  return sec.data() + Offset(aId);
}

void Directory::SetColor(Id aId, uint8_t aColor) {
  // Equal colours are skipped, so a recolouring that changes nothing does not dirty a sector and
  // cost a write.
  if (Color(aId) != aColor) MutableEntry(aId)[kColor] = aColor;
}

uint64_t Directory::EntrySize(const uint8_t* e) const {
  // Version 3 writers may leave garbage in the high half.
  return mAlloc.Major() == 3 ? Get32(e + kSize) : (uint64_t(Get32(e + kSize + 4)) << 32 | Get32(e + kSize));
}

void Directory::CheckEntryName(Id aId, const uint8_t* e) const {
  const uint16_t len = Get16(e + kNameLen);
  // The length counts bytes and includes the terminating zero unit. So 2 is an empty name, and 64
  // is 31 units plus the terminator.
  if (len < 2 || len > 64 || len % 2 != 0) mAlloc.Corrupt(Format("目录项 %u 的名称长度 %u 不正确", aId, len));
}

std::u16string Directory::EntryName(Id aId) {
  const uint8_t* e = Entry(aId);
  CheckEntryName(aId, e);
  std::u16string name;
  // The terminator is excluded: a length of 10 gives 4 units. The loop still stops early at an
  // embedded zero.
  const uint16_t units = Get16(e + kNameLen) / 2 - 1;
  for (uint16_t i = 0; i < units; ++i) {
    const char16_t c = char16_t(Get16(e + 2 * i));
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

const uint8_t* Directory::Member(Id aId) {
  // Ids above kMaxReg are not entry positions, so a tree link holding one cannot be followed.
  if (aId > kMaxReg) mAlloc.Corrupt(Format("目录项编号 %u 不正确", aId));
  const uint8_t* e = Entry(aId);
  if (e[kType] != kTypeStorage && e[kType] != kTypeStream)
    mAlloc.Corrupt(Format("目录树引用了不是流或存储的目录项 %u", aId));
  CheckEntryName(aId, e);
  mMaxSeenId = std::max(mMaxSeenId, aId);
  if (e[kType] == kTypeStream) {
    const uint64_t size = EntrySize(e);
    // Records where this mini stream ends, so AllocMini can start after it. For example, with
    // 64-byte mini sectors, a 100-byte stream starting at mini sector 10 notes 10 + 2 = 12. Sizes
    // at or above kMiniCutoff live in regular sectors and are ignored.
    if (size > 0 && size < kMiniCutoff && Get32(e + kStart) <= kMaxReg)
      mAlloc.NoteMiniEnd(Get32(e + kStart) + uint32_t((size + kMiniSize - 1) / kMiniSize));
  }
  return e;
}

// Names are ordered by length first, then by upper-cased units, so a shorter name always sorts
// first. aUpper must already be upper-cased. A negative result means aUpper sorts before the
// entry, so Descend goes left.
int Directory::CompareToEntry(std::u16string_view aUpper, Id aId) {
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

void Directory::RequireStorage(Id aId) {
  // The root is read directly because Member accepts only stream and storage types. Raise reports
  // a caller's mistake, while Corrupt reports damage.
  const uint8_t* e = aId == kRoot ? Entry(kRoot) : Member(aId);
  if (e[kType] != kTypeStorage && e[kType] != kTypeRoot) Raise(Format("复合文件中的元素 %u 不是存储", aId));
}

void Directory::LoadRoot() {
  const uint8_t* root = Entry(kRoot);
  if (root[kType] != kTypeRoot) mAlloc.Corrupt("第一个目录项不是根存储");
  CheckEntryName(kRoot, root);
  mAlloc.SetMiniStream(Get32(root + kStart), EntrySize(root));
}

void Directory::SetMiniStream(uint32_t aStart, uint64_t aSize) {
  uint8_t* root = MutableEntry(kRoot);
  Put32(root + kStart, aStart);
  // The high half is zeroed, so version 3 and version 4 readers see the same size.
  Put32(root + kSize, uint32_t(aSize));
  Put32(root + kSize + 4, 0);
}

// ---- lookup ----------------------------------------------------------------------

// Walks aStorage's tree towards aName: the entry of that name, or kNoStream
// with aPath (when given) holding the way to the free link where it belongs.
Id Directory::Descend(Id aStorage, const std::u16string& aName, Slot* aPath) {
  RequireStorage(aStorage);
  const std::u16string upper = Upper(aName);
  Id cur = Field(aStorage, kChild);
  for (uint64_t steps = 0; cur != kNoStream; ++steps) {
    // A chain longer than the directory can hold must revisit some entry, so the walk stops there.
    if (steps > mAlloc.MaxEntries()) mAlloc.Corrupt("目录树出现循环");
    // Each visited node is checked and its owning storage recorded, so ordinary lookups also catch
    // shared or looping entries.
    Member(cur);
    NoteParent(aStorage, cur);
    const int c = CompareToEntry(upper, cur);
    if (c == 0) return cur;
    if (aPath) {
      aPath->path.push_back(cur);
      aPath->wentRight.push_back(c > 0);
    }
    cur = Field(cur, c < 0 ? kLeft : kRight);
  }
  return kNoStream;
}

std::optional<Id> Directory::Find(Id aStorage, const std::u16string& aName) {
  const Id id = Descend(aStorage, aName, nullptr);
  if (id == kNoStream) return std::nullopt;
  return id;
}

// Walks the tree in order with an explicit stack, so the result follows the tree's name order. A
// caller can pass one aSeen set across several storages to catch an entry that two trees reach.
std::vector<Id> Directory::Children(Id aStorage, std::unordered_set<Id>* aSeen) {
  RequireStorage(aStorage);
  std::vector<Id> out, stack;
  std::unordered_set<Id> local;
  std::unordered_set<Id>& seen = aSeen ? *aSeen : local;
  Id cur = Field(aStorage, kChild);
  while (cur != kNoStream || !stack.empty()) {
    while (cur != kNoStream) {
      Member(cur);
      NoteParent(aStorage, cur);
      if (!seen.insert(cur).second) mAlloc.Corrupt(Format("目录树出现循环（目录项 %u 被引用两次）", cur));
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

// Each entry belongs to one storage. An entry that a second storage's tree
// also reaches, or a storage reached from below itself, would make a walk
// over the storages meet the same entries again and again (exponentially
// often with the depth of such links, or forever): both are damage.
void Directory::NoteParent(Id aStorage, Id aId) {
  const auto [it, added] = mParent.try_emplace(aId, aStorage);
  if (!added) {
    if (it->second != aStorage)
      mAlloc.Corrupt(Format("目录项 %u 同时属于存储 %u 和存储 %u", aId, it->second, aStorage));
    return;
  }
  // The parents recorded so far form a forest; aId must not be above aStorage.
  for (Id up = aStorage;;) {
    if (up == aId) mAlloc.Corrupt(Format("存储 %u 出现在它自己下面的目录树中", aId));
    const auto p = mParent.find(up);
    if (p == mParent.end()) break;
    up = p->second;
  }
}

void Directory::CheckOrder(Id aStorage, Id aBefore, Id aAfter) {
  // The order must be strictly increasing, so two entries with equal names also fail.
  if (CompareNames(EntryName(aBefore), EntryName(aAfter)) >= 0)
    mAlloc.Corrupt(Format("存储 %u 的目录树次序不正确", aStorage));
}

// No red node with a red child, the same number of black nodes on every
// path. Post-order over an explicit stack.
void Directory::CheckColours(Id aStorage) {
  const Id top = Field(aStorage, kChild);
  if (top == kNoStream) return;
  if (Color(top) != kBlack) mAlloc.Corrupt(Format("存储 %u 的红黑树根不是黑色", aStorage));
  // Maps each finished node to its black height. A node is pushed once unexpanded to queue its
  // children, and once expanded to be checked after both of them.
  std::unordered_map<Id, int> height;
  std::vector<std::pair<Id, bool>> stack{{top, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    const Id l = Field(id, kLeft), r = Field(id, kRight);
    if (!expanded) {
      stack.push_back({id, true});
      if (l != kNoStream) stack.push_back({l, false});
      if (r != kNoStream) stack.push_back({r, false});
      continue;
    }
    // Missing children count as black height 0. A black node with no children therefore gets 1
    // below.
    const int hl = l == kNoStream ? 0 : height[l], hr = r == kNoStream ? 0 : height[r];
    if (hl != hr) mAlloc.Corrupt(Format("存储 %u 的红黑树黑高不一致（目录项 %u）", aStorage, id));
    if (Color(id) == kRed && ((l != kNoStream && Color(l) == kRed) || (r != kNoStream && Color(r) == kRed)))
      mAlloc.Corrupt(Format("存储 %u 的红黑树有相邻的红色节点（目录项 %u）", aStorage, id));
    height[id] = hl + (Color(id) == kBlack ? 1 : 0);
  }
}

// ---- insertion -------------------------------------------------------------------

Directory::Slot Directory::Locate(Id aStorage, const std::u16string& aName) {
  Slot slot{aStorage, {}, {}};
  if (Descend(aStorage, aName, &slot) != kNoStream)
    Raise(Format("复合文件中已有同名的元素：%s", Utf16ToUtf8(aName).c_str()));
  return slot;
}

void Directory::ClearEntry(uint8_t* e) {
  std::memset(e, 0, kEntrySize);
  Put32(e + kLeft, kNoStream);
  Put32(e + kRight, kNoStream);
  Put32(e + kChild, kNoStream);
}

Id Directory::Link(const Slot& aSlot, const std::u16string& aName, uint8_t aType, uint32_t aStart, uint32_t aSize) {
  const Id id = AllocEntry();
  uint8_t* e = MutableEntry(id);
  ClearEntry(e);
  for (size_t i = 0; i < aName.size(); ++i) Put16(e + 2 * i, aName[i]);
  // The length is in bytes and includes the terminator: "AB" gives 6. The terminator itself comes
  // from ClearEntry's zeroing.
  Put16(e + kNameLen, uint16_t((aName.size() + 1) * 2));
  e[kType] = aType;
  // A new node starts red so no black height changes. Rebalance then removes any red-red pair.
  e[kColor] = kRed;
  Put32(e + kStart, aStart);
  Put32(e + kSize, aSize);
  // The parent is set directly because a fresh entry cannot already belong to another storage.
  mParent[id] = aSlot.storage;
  LinkAt(aSlot, int(aSlot.path.size()) - 1, id);
  Rebalance(aSlot, id);
  return id;
}

void Directory::Relink(Id aStorage, Id aId, uint32_t aField, Id aValue) {
  SetField(aId, aField, aValue);
  // Records which entries of each storage had links changed. PlanSwitch uses this to decide
  // whether a copy of the path is needed.
  mRelinked[aStorage].insert(aId);
}

void Directory::LinkAt(const Slot& aSlot, int aIndex, Id aChild) {
  // A negative index means the new child hangs directly from the storage's kChild field.
  if (aIndex < 0) Relink(aSlot.storage, aSlot.storage, kChild, aChild);
  else Relink(aSlot.storage, aSlot.path[size_t(aIndex)], aSlot.wentRight[size_t(aIndex)] ? kRight : kLeft, aChild);
}

// Red-black fix-up along the recorded path.
void Directory::Rebalance(const Slot& aSlot, Id aNew) {
  const auto& path = aSlot.path;
  const auto& wentRight = aSlot.wentRight;
  Id x = aNew;
  int i = int(path.size()) - 1; // index of x's parent
  for (;;) {
    if (i < 0) { SetColor(x, kBlack); break; }
    Id p = path[size_t(i)];
    if (Color(p) == kBlack) break;
    // The red parent is the tree's top, so turning it black restores the rules and adds one black
    // level on every path.
    if (i == 0) { SetColor(p, kBlack); break; }
    const Id g = path[size_t(i - 1)];
    const bool pIsRight = wentRight[size_t(i - 1)];
    const Id u = Field(g, pIsRight ? kLeft : kRight);
    // The uncle is checked as a member before its colour is trusted.
    if (u != kNoStream && (Member(u), Color(u) == kRed)) {
      SetColor(p, kBlack);
      SetColor(u, kBlack);
      SetColor(g, kRed);
      x = g;
      // The grandparent is now red and may sit under a red node, so the fix continues two levels
      // up.
      i -= 2;
      continue;
    }
    const bool xIsRight = wentRight[size_t(i)];
    const uint32_t in = pIsRight ? kLeft : kRight, out = pIsRight ? kRight : kLeft;
    if (xIsRight != pIsRight) { // inner grandchild: rotate it above its parent
      Relink(aSlot.storage, p, in, Field(x, out));
      Relink(aSlot.storage, x, out, p);
      Relink(aSlot.storage, g, out, x);
      std::swap(x, p);
    }
    // After the optional inner rotation, p is above x on the outer side, and one rotation lifts p
    // above g.
    Relink(aSlot.storage, g, out, Field(p, in));
    Relink(aSlot.storage, p, in, g);
    SetColor(p, kBlack);
    SetColor(g, kRed);
    // p takes g's old place: under path[i-2], or under the storage's kChild when g was the tree's
    // top.
    LinkAt(aSlot, i - 2, p);
    break;
  }
}

// ---- entry allocation --------------------------------------------------------------

std::optional<Id> Directory::FreeEntryFrom(Id aFrom, uint32_t aTotal) {
  // At most two sectors' worth of entries are scanned, so a wrong guess costs few sector reads.
  for (Id i = aFrom; i < aTotal && i < aFrom + 2 * mAlloc.EntriesPerSector(); ++i)
    if (Entry(i)[kType] == kTypeEmpty) return i;
  return std::nullopt;
}

bool Directory::SectorUsed(uint32_t aPos) {
  const uint32_t per = mAlloc.EntriesPerSector();
  for (uint32_t i = 0; i < per; ++i)
    if (Entry(aPos * per + i)[kType] != kTypeEmpty) return true;
  return false;
}

// Entries fill the directory from the front, so the free tail is found by
// galloping back from the end and bisecting, not by reading it all.
Id Directory::FreeTail() {
  const uint32_t per = mAlloc.EntriesPerSector();
  const uint32_t n = mAlloc.DirectoryLength();
  // Example: with 10 sectors of which 0 to 3 are used, galloping tests 9, 8, 6, then 2 (used).
  // Bisection between 2 and 6 tests 4 and then 3, which leaves lo = 3.
  uint32_t hi = n, step = 1, lo = n - 1;
  while (lo > 0 && !SectorUsed(lo)) {
    hi = lo;
    lo = lo > step ? lo - step : 0;
    step *= 2;
  }
  while (hi - lo > 1) { // SectorUsed(lo), !SectorUsed(hi) or hi == n
    const uint32_t mid = lo + (hi - lo) / 2;
    (SectorUsed(mid) ? lo : hi) = mid;
  }
  // If the last entry of sector lo is used, the slot is the start of the next sector. That may
  // equal the total, which makes FreeEntryFrom find nothing.
  Id slot = lo * per + per;
  for (Id i = lo * per + per; i-- > lo * per;) {
    if (Entry(i)[kType] != kTypeEmpty) break;
    slot = i;
  }
  return slot;
}

void Directory::AddSectors() {
  const uint32_t pos0 = mAlloc.DirectoryLength();
  // Added sectors are never read from the file. Each starts as empty entries in the cache and is
  // written at commit.
  const uint32_t count = mAlloc.GrowDirectory();
  for (uint32_t k = 0; k < count; ++k) {
    auto& sec = mCache[pos0 + k];
    sec.assign(mAlloc.SectorSize(), 0);
    for (uint32_t i = 0; i < mAlloc.EntriesPerSector(); ++i) ClearEntry(sec.data() + i * kEntrySize);
    mDirty.insert(pos0 + k);
  }
}

// Any unused entry will do; look where the last ones went first.
Id Directory::AllocEntry() {
  const uint32_t total = mAlloc.DirectoryLength() * mAlloc.EntriesPerSector();
  std::optional<Id> found;
  if (mNextSlot) found = FreeEntryFrom(*mNextSlot, total);
  if (!found && mMaxSeenId > 0) found = FreeEntryFrom(mMaxSeenId + 1, total);
  if (!found) found = FreeEntryFrom(FreeTail(), total);
  if (!found) {
    AddSectors();
    // The first entry of the first added sector.
    found = total;
  }
  mNextSlot = *found + 1;
  // Listing the id as new makes MutableEntry skip snapshots for it. It also makes EarlyImage show
  // the entry in full.
  mNewIds.insert(*found);
  return *found;
}

// ---- commit ------------------------------------------------------------------------

std::vector<Id> Directory::PathTo(Id aTop, Id aId) {
  const std::u16string name = Upper(EntryName(aId));
  std::vector<Id> path;
  for (Id cur = aTop; cur != kNoStream && path.size() <= mAlloc.MaxEntries();) {
    path.push_back(cur);
    const int c = CompareToEntry(name, cur);
    if (c == 0) break;
    cur = Field(cur, c < 0 ? kLeft : kRight);
  }
  // If the name search does not end at aId, the tree's order is wrong.
  if (path.empty() || path.back() != aId) mAlloc.Corrupt("目录树次序不正确");
  return path;
}

// A change to old entries in two or more sectors cannot land in one write. So the part of the tree
// from the deepest common ancestor down to each changed entry is copied into new entries. The
// Switch names the one link that will point at the copy and then back at the original.
std::optional<Directory::Switch> Directory::PlanSwitch(Id aStorage, const std::set<Id>& aIds) {
  const uint32_t per = mAlloc.EntriesPerSector();
  std::vector<Id> changedOld;
  std::set<uint32_t> sectors;
  for (Id id : aIds)
    if (!mNewIds.count(id)) { changedOld.push_back(id); sectors.insert(id / per); }
  // With changed old entries in only one sector, that sector's single write applies them all at
  // once.
  if (sectors.size() < 2) return std::nullopt;
  const Id root = Field(aStorage, kChild);
  bool storageChanged = false;
  std::vector<std::vector<Id>> paths;
  for (Id o : changedOld) {
    if (o == aStorage) storageChanged = true;
    else paths.push_back(PathTo(root, o));
  }
  size_t depth = 0; // index of the deepest node common to all paths
  if (!storageChanged && !paths.empty()) {
    while (true) {
      bool same = true;
      // depth grows while every path continues through the same node. Paths 1-4-7 and 1-4-9 stop
      // at depth 1, so top is 4.
      for (const auto& p : paths) same = same && p.size() > depth + 1 && p[depth + 1] == paths[0][depth + 1];
      if (!same) break;
      ++depth;
    }
  }
  const Id top = paths.empty() ? root : paths[0][depth];
  if (paths.empty() && root == kNoStream) return std::nullopt;
  Id owner = aStorage;
  uint32_t field = kChild;
  if (top != root) {
    // top differs from the tree's top here, so depth is at least 1 and a parent path node exists.
    owner = paths[0][depth - 1];
    field = Field(owner, kLeft) == top ? kLeft : kRight;
  }
  // The nodes from the top down to every changed entry, copied into fresh
  // entries that link to each other where the originals do.
  std::vector<Id> nodes;
  std::set<Id> inSet;
  auto add = [&](Id id) { if (inSet.insert(id).second) nodes.push_back(id); };
  add(top);
  for (const auto& p : paths)
    for (size_t i = depth; i < p.size(); ++i) add(p[i]);
  std::unordered_map<Id, Id> copyOf;
  for (Id n : nodes) {
    const Id c = AllocEntry();
    // Copies take the current in-memory entries, so they already show the final state.
    std::memcpy(MutableEntry(c), Entry(n), kEntrySize);
    copyOf[n] = c;
    mCopiesToRelease.push_back(c);
  }
  for (Id n : nodes)
    for (uint32_t f : {kLeft, kRight}) {
      auto it = copyOf.find(Field(n, f));
      // Links between copied nodes are pointed at the copies. Links to nodes that were not copied
      // keep pointing at the originals, which stay in place.
      if (it != copyOf.end()) SetField(copyOf[n], f, it->second);
    }
  return Switch{owner, field, top, copyOf[top]};
}

std::vector<Directory::Switch> Directory::PlanSwitches() {
  std::vector<Switch> out;
  for (const auto& [storage, ids] : mRelinked)
    if (auto sw = PlanSwitch(storage, ids)) out.push_back(*sw);
  mRelinked.clear();
  return out;
}

void Directory::FlushNew(size_t aOldLength) {
  std::set<uint32_t> pick;
  for (uint32_t i : mDirty)
    if (i >= aOldLength && !mDirtyOld.count(i)) pick.insert(i);
  mAlloc.WriteSectors(pick, [&](uint32_t i) { return mAlloc.DirectorySectorAt(i); },
                      [&](uint32_t i, uint8_t* p) { std::memcpy(p, mCache[i].data(), mAlloc.SectorSize()); });
  for (uint32_t i : pick) mDirty.erase(i);
}

// Sector image with existing entries as committed, apart from their stream
// start and size (each entry is one write), and new entries as they are.
std::vector<uint8_t> Directory::EarlyImage(uint32_t aPos) {
  std::vector<uint8_t> img = mCache[aPos];
  auto before = mBefore.find(aPos);
  if (before == mBefore.end()) return img;
  const uint32_t per = mAlloc.EntriesPerSector();
  for (uint32_t i = 0; i < per; ++i) {
    if (mNewIds.count(aPos * per + i)) continue;
    uint8_t* e = img.data() + i * kEntrySize;
    const uint8_t* b = before->second.data() + i * kEntrySize;
    uint8_t keep[12];
    // The 12 bytes are the 4-byte start sector and the 8-byte size, which keep their new values.
    std::memcpy(keep, e + kStart, 12);
    std::memcpy(e, b, kEntrySize);
    std::memcpy(e + kStart, keep, 12);
  }
  return img;
}

void Directory::WriteImage(uint32_t aPos, const std::vector<uint8_t>& aImg) {
  mAlloc.WriteAt(mAlloc.SectorOffset(mAlloc.DirectorySectorAt(aPos)), aImg.data(), mAlloc.SectorSize());
}

// Each write keeps the on-disk tree whole. New entries and copies are written first. Then the
// owner sectors point at the copies, and the originals are rewritten while readers go through the
// copies. Finally the owners point back.
void Directory::WriteDirectory(const std::vector<Switch>& aSwitches) {
  const uint32_t per = mAlloc.EntriesPerSector();
  auto applySwitches = [&](uint32_t aPos, std::vector<uint8_t>& aImg, bool aToCopy) {
    for (const Switch& sw : aSwitches)
      if (sw.owner / per == aPos) Put32(aImg.data() + Offset(sw.owner) + sw.field, aToCopy ? sw.copy : sw.original);
  };
  std::set<uint32_t> ownerPos;
  for (const Switch& sw : aSwitches) ownerPos.insert(sw.owner / per);
  // A sector is written only when it differs from what the file holds.
  std::unordered_map<uint32_t, std::vector<uint8_t>> onDisk;
  auto put = [&](uint32_t aPos, std::vector<uint8_t> aImg) {
    auto it = onDisk.find(aPos);
    const std::vector<uint8_t>* now = it != onDisk.end() ? &it->second : nullptr;
    if (!now) {
      auto b = mBefore.find(aPos);
      if (b != mBefore.end()) now = &b->second;
    }
    if (now && *now == aImg) return;
    WriteImage(aPos, aImg);
    onDisk[aPos] = std::move(aImg);
  };
  // New entries (copies among them), existing ones as committed.
  for (uint32_t pos : mDirty) put(pos, EarlyImage(pos));
  // The changed parts become reachable through their copies.
  for (uint32_t pos : ownerPos) {
    // Each owner sector is written with the committed tree apart from the switched link, so a
    // single write makes all changes visible through the copies.
    auto img = EarlyImage(pos);
    applySwitches(pos, img, true);
    put(pos, std::move(img));
  }
  // Everything in its final form, the switched links still at the copies.
  for (uint32_t pos : mDirty) {
    // The switched links still lead to the copies, so rewriting the originals across several
    // sectors is never seen half done.
    auto img = mCache[pos];
    applySwitches(pos, img, true);
    put(pos, std::move(img));
  }
  // Back to the originals; the copies are released.
  for (uint32_t pos : ownerPos) put(pos, mCache[pos]);
  mDirty.clear();
  // This must run before mNewIds is cleared so that clearing the copies takes no snapshot. Because
  // mDirty was just emptied, it then holds only the copies' sectors.
  ReleaseCopies();
  mDirtyOld.clear();
  mBefore.clear();
  mNewIds.clear();
}

void Directory::ReleaseCopies() {
  if (mCopiesToRelease.empty()) return;
  // The copies are no longer reachable once the owners point back at the originals, so they become
  // empty entries again.
  for (Id c : mCopiesToRelease) ClearEntry(MutableEntry(c));
  for (uint32_t pos : mDirty) WriteImage(pos, mCache[pos]);
  // The next AllocEntry starts at the lowest freed copy, so these slots are reused first.
  mNextSlot = *std::min_element(mCopiesToRelease.begin(), mCopiesToRelease.end());
  mCopiesToRelease.clear();
  mDirty.clear();
}

} // namespace ky::cfb
