// Arbitrary bytes opened as a compound file: everything listed, every stream
// read, the whole structure checked. Damage must surface as ky::Error.
#include "KyCompoundFile.h"
#include "KyError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace {

// Each storage is listed once, however often the directory names it: the
// walk stays linear in the file's size even when the reader lets a repeat by.
void Walk(ky::CompoundFile& aFile, ky::CompoundFile::Id aStorage, int aDepth,
          std::unordered_set<ky::CompoundFile::Id>& aListed) {
  if (aDepth > 64 || !aListed.insert(aStorage).second) return;
  for (const auto& e : aFile.List(aStorage)) {
    if (e.storage) Walk(aFile, e.id, aDepth + 1, aListed);
    else aFile.ReadStream(e.id);
    aFile.Find(aStorage, e.name.empty() ? "x" : e.name);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  try {
    auto f = ky::CompoundFile::OpenMemory(std::string(reinterpret_cast<const char*>(aData), aSize));
    std::unordered_set<ky::CompoundFile::Id> listed;
    Walk(*f, ky::CompoundFile::kRoot, 0, listed);
    f->Validate(true);
  } catch (const ky::Error&) {
  }
  return 0;
}
