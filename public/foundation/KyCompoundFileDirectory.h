// The directory of a compound file: its entries, read a sector at a time as
// lookups reach them; the storages, each holding its children in a
// red-black tree of sibling links; finding, listing and adding children; and
// writing the changed directory sectors at commit in an order that keeps the
// last committed tree readable after every single write.
#pragma once

#include "KyCompoundFileAlloc.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ky::cfb {

class Directory {
public:
  explicit Directory(Allocation& aAlloc) : mAlloc(aAlloc) {}

  // Checks the root entry and hands the mini stream it describes on.
  void LoadRoot();

  // ---- entries -----------------------------------------------------------
  const uint8_t* Entry(Id aId) { return DirSector(aId / mAlloc.EntriesPerSector()).data() + Offset(aId); }
  // The entry, to be changed; its sector is written at the next commit.
  uint8_t* MutableEntry(Id aId);
  uint32_t Field(Id aId, uint32_t aOff) { return Get32(Entry(aId) + aOff); }
  void SetField(Id aId, uint32_t aOff, uint32_t aValue) { Put32(MutableEntry(aId) + aOff, aValue); }
  uint64_t EntrySize(const uint8_t* e) const;
  std::u16string EntryName(Id aId);
  // An entry reached through a storage's tree: a stream or a storage.
  const uint8_t* Member(Id aId);
  // Throws unless aId is the root or a storage.
  void RequireStorage(Id aId);
  // The root entry points at the mini stream.
  void SetMiniStream(uint32_t aStart, uint64_t aSize);

  // ---- the trees of the storages -------------------------------------------
  std::optional<Id> Find(Id aStorage, const std::u16string& aName);
  // Ordered children, with cycle and repeat detection; aSeen, when given,
  // carries the entries met over several calls. Lookups and listings refuse
  // an entry that belongs to two storages and a storage below itself.
  std::vector<Id> Children(Id aStorage, std::unordered_set<Id>* aSeen);
  // Where a new child goes: the path from the tree's top to the free link.
  struct Slot {
    Id storage;
    std::vector<Id> path;
    std::vector<bool> wentRight;
  };
  // Throws when the name is taken.
  Slot Locate(Id aStorage, const std::u16string& aName);
  // A new entry linked in at aSlot, the tree rebalanced.
  Id Link(const Slot& aSlot, const std::u16string& aName, uint8_t aType, uint32_t aStart, uint32_t aSize);
  // Throws unless aBefore, listed before aAfter among aStorage's children,
  // sorts before it in the format's order.
  void CheckOrder(Id aStorage, Id aBefore, Id aAfter);
  // Throws unless the tree of aStorage keeps the red-black colour rules.
  void CheckColours(Id aStorage);

  // ---- commit -------------------------------------------------------------
  // Links between existing entries change together only when they share a
  // sector (one write). Otherwise the changed part of a tree is first made
  // reachable as copies in fresh entries through one switched link, then the
  // originals are rewritten while nothing reaches them, the link is switched
  // back and the copies are released.
  struct Switch {
    Id owner;
    uint32_t field;
    Id original, copy;
  };
  std::vector<Switch> PlanSwitches();
  // Directory sectors added since the last commit that hold no committed
  // entry (aOldLength: the directory's length then).
  void FlushNew(size_t aOldLength);
  void WriteDirectory(const std::vector<Switch>& aSwitches);

private:
  uint32_t Offset(Id aId) const { return (aId % mAlloc.EntriesPerSector()) * kEntrySize; }
  std::vector<uint8_t>& DirSector(uint32_t aPos);
  void CheckEntryName(Id aId, const uint8_t* e) const;
  uint8_t Color(Id aId) { return Entry(aId)[kColor]; }
  void SetColor(Id aId, uint8_t aColor);
  // Compares a name (already upper-cased) with an entry's name in place.
  int CompareToEntry(std::u16string_view aUpper, Id aId);

  Id Descend(Id aStorage, const std::u16string& aName, Slot* aPath);
  // Records that aId was met in aStorage's tree; throws when it already
  // belongs to another storage or lies above aStorage.
  void NoteParent(Id aStorage, Id aId);
  // Changes a link of an entry of aStorage's tree.
  void Relink(Id aStorage, Id aId, uint32_t aField, Id aValue);
  // Points the link that aSlot.path[aIndex] followed (the storage's own for
  // -1) at aChild.
  void LinkAt(const Slot& aSlot, int aIndex, Id aChild);
  void Rebalance(const Slot& aSlot, Id aNew);

  Id AllocEntry();
  std::optional<Id> FreeEntryFrom(Id aFrom, uint32_t aTotal);
  bool SectorUsed(uint32_t aPos);
  // The first entry of the unused tail of the directory.
  Id FreeTail();
  void AddSectors();
  static void ClearEntry(uint8_t* e);

  std::optional<Switch> PlanSwitch(Id aStorage, const std::set<Id>& aIds);
  // The entries from aTop down to aId, by name.
  std::vector<Id> PathTo(Id aTop, Id aId);
  std::vector<uint8_t> EarlyImage(uint32_t aPos);
  void WriteImage(uint32_t aPos, const std::vector<uint8_t>& aImg);
  void ReleaseCopies();

  Allocation& mAlloc;
  std::unordered_map<uint32_t, std::vector<uint8_t>> mCache;
  std::set<uint32_t> mDirty, mDirtyOld;
  // Directory sectors as committed, kept from their first change on.
  std::unordered_map<uint32_t, std::vector<uint8_t>> mBefore;
  // Per storage, the entries of its tree whose links changed.
  std::map<Id, std::set<Id>> mRelinked;
  std::unordered_set<Id> mNewIds;
  std::optional<Id> mNextSlot;
  // Where the last entries went, as far as the entries met so far tell: new
  // ones usually go right after them.
  Id mMaxSeenId = 0;
  uint32_t mLastPos = UINT32_MAX;
  std::vector<uint8_t>* mLastSector = nullptr;
  std::vector<Id> mCopiesToRelease;
  // The storage each entry met so far belongs to.
  std::unordered_map<Id, Id> mParent;
};

} // namespace ky::cfb
