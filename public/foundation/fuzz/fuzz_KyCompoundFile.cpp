// Arbitrary bytes opened as a compound file: everything listed, every stream
// read, the whole structure checked. Damage must surface as ky::Error.
#include "KyCompoundFile.h"
#include "KyError.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Walk(ky::CompoundFile& aFile, ky::CompoundFile::Id aStorage, int aDepth) {
  if (aDepth > 64) return;
  for (const auto& e : aFile.List(aStorage)) {
    if (e.storage) Walk(aFile, e.id, aDepth + 1);
    else aFile.ReadStream(e.id);
    aFile.Find(aStorage, e.name.empty() ? "x" : e.name);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  try {
    auto f = ky::CompoundFile::OpenMemory(std::string(reinterpret_cast<const char*>(aData), aSize));
    Walk(*f, ky::CompoundFile::kRoot, 0);
    f->Validate(true);
  } catch (const ky::Error&) {
  }
  return 0;
}
