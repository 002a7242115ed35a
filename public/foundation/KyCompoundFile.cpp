// The public face of the compound file reader/writer. The work is done by
// three parts, each depending only on the ones before it:
//   KyCompoundFileAlloc      sectors, header, FAT, DIFAT, MiniFAT, allocation
//   KyCompoundFileDirectory  directory entries and the storages' sibling trees
//   KyCompoundFileStreams    stream data and the commit
#include "KyCompoundFile.h"

#include "KyCompoundFileStreams.h"
#include "KyError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ky {

using namespace cfb;

// The members are built in declaration order, and dir is given alloc while streams is given both,
// so this order must stay as declared.
struct CompoundFile::Impl {
  Allocation alloc;
  Directory dir{alloc};
  Streams streams{alloc, dir};

  // The header, DIFAT and FAT come first, because the root entry is read through the directory
  // chain that alloc.Load sets up.
  void Load() {
    alloc.Load();
    dir.LoadRoot();
  }
};

namespace {

// Header, FAT sector and directory sector of a file holding only its root.
void EmptyFile(uint8_t (&aBuf)[512 * 3]) {
  // The header gives version 3 with 512-byte sectors and 64-byte mini sectors, one FAT sector, the
  // directory starting at sector 1, the first FAT location at 0x4C set to sector 0, and no MiniFAT
  // or DIFAT.
  uint8_t* h = aBuf;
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
  uint8_t* fatSec = aBuf + 512;
  for (uint32_t k = 0; k < 128; ++k) Put32(fatSec + 4 * k, kFree);
  // FAT entry 0 marks sector 0 as the FAT itself, and entry 1 ends the one-sector directory chain;
  // every other entry stays free.
  Put32(fatSec, kFatSect);
  Put32(fatSec + 4, kEnd);
  uint8_t* dir = aBuf + 1024;
  // Every entry slot of the directory sector gets empty left, right and child links, but only
  // entry 0 receives a name, a type and a colour.
  for (uint32_t i = 0; i < 4; ++i) {
    Put32(dir + i * kEntrySize + kLeft, kNoStream);
    Put32(dir + i * kEntrySize + kRight, kNoStream);
    Put32(dir + i * kEntrySize + kChild, kNoStream);
  }
  const char16_t rootName[] = u"Root Entry";
  for (size_t i = 0; i < 10; ++i) Put16(dir + 2 * i, rootName[i]);
  // The name length is counted in bytes and includes the terminating zero: ten UTF-16 units plus
  // the zero give 22.
  Put16(dir + kNameLen, 22);
  dir[kType] = kTypeRoot;
  dir[kColor] = kBlack;
  Put32(dir + kStart, kEnd);
}

// flock has no time-out: poll, with short sleeps so that a holder that lets
// go between two of its own writes is noticed quickly. False when the lock is
// still held by another at aDeadline.
bool Lock(int aFd, bool aExclusive, std::chrono::steady_clock::time_point aDeadline, const std::string& aPath) {
  // The pause starts at 200 µs and doubles up to 5 ms, giving 200, 400, 800, 1600, 3200 and then
  // 5000 µs for every later try.
  auto pause = std::chrono::microseconds(200);
  while (::flock(aFd, (aExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK)
      Raise(Format("打开复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(errno)));
    // The deadline is checked only after a failed try, so a zero wait, as Open passes, still gets
    // exactly one attempt.
    if (std::chrono::steady_clock::now() >= aDeadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace

// ---- construction ------------------------------------------------------------

CompoundFile::CompoundFile(std::unique_ptr<Impl> aImpl) : mImpl(std::move(aImpl)) {}
CompoundFile::~CompoundFile() = default;

std::unique_ptr<CompoundFile> CompoundFile::Create(const std::string& aPath) {
  // The empty file is written beside the target and linked into place, so
  // that a reader never meets a half-made file and an existing one is kept.
  uint8_t buf[512 * 3] = {};
  EmptyFile(buf);
  std::string tmp = aPath + ".XXXXXX";
  // mkstemp replaces the XXXXXX in tmp's own buffer, so tmp holds the real name afterwards.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) Raise(Format("创建复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(errno)));
  bool ok = ::write(fd, buf, sizeof buf) == ssize_t(sizeof buf) && ::fchmod(fd, 0644) == 0;
  // errno is saved before close, which could change it, so the message reports the error of the
  // write or the fchmod.
  const int err = errno;
  ::close(fd);
  // link fails with EEXIST instead of replacing the target, which is how an existing file is kept.
  // After a successful link the file has two names, and removing tmp leaves only aPath.
  if (ok && ::link(tmp.c_str(), aPath.c_str()) != 0) {
    const int linkErr = errno;
    ::unlink(tmp.c_str());
    if (linkErr == EEXIST) Raise(Format("创建复合文件出错，文件已存在：%s", aPath.c_str()));
    Raise(Format("创建复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(linkErr)));
  }
  ::unlink(tmp.c_str());
  if (!ok) Raise(Format("创建复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(err)));
  // The new file goes through the normal open path, which takes the exclusive lock and loads what
  // was just written.
  return Open(aPath, Mode::ReadWrite);
}

std::unique_ptr<CompoundFile> CompoundFile::Open(const std::string& aPath, Mode aMode) {
  auto file = OpenWaiting(aPath, aMode, std::chrono::milliseconds(0));
  if (!file) Raise(Format("打开复合文件出错，文件正被其他程序使用：%s", aPath.c_str()));
  return file;
}

std::unique_ptr<CompoundFile> CompoundFile::OpenWaiting(const std::string& aPath, Mode aMode,
                                                        std::chrono::milliseconds aWait) {
  const bool writable = aMode == Mode::ReadWrite;
  auto impl = std::make_unique<Impl>();
  const int fd = ::open(aPath.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) Raise(Format("打开复合文件出错，文件名：%s，错误原因：%s", aPath.c_str(), std::strerror(errno)));
  // The descriptor is attached before locking so that the Allocation destructor closes it when
  // Lock returns false or throws.
  impl->alloc.AttachFile(aPath, fd, writable);
  // A writer asks for an exclusive lock and a reader for a shared one.
  if (!Lock(fd, writable, std::chrono::steady_clock::now() + aWait, aPath)) return nullptr;
  impl->Load();
  if (writable) {
    // The chains a writer will extend are checked in full before any write, and the loaded state
    // is then recorded as the last commit.
    impl->alloc.CheckWritable();
    impl->alloc.MarkCommitted();
  }
  return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(impl)));
}

std::unique_ptr<CompoundFile> CompoundFile::OpenMemory(std::string aBytes) {
  auto impl = std::make_unique<Impl>();
  impl->alloc.AttachMemory(std::move(aBytes));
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
  return mImpl->dir.Find(aStorage, CheckedName(aName));
}

std::optional<CompoundFile::Id> CompoundFile::FindPath(std::string_view aPath) {
  // Empty parts from a leading, doubled or trailing slash are skipped: "" and "/" both give the
  // root, and "A//B/" looks up A and then B. The loop runs while pos <= size so that the part
  // after the last slash is handled; pos then ends at size + 1.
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
        Raise(Format("复合文件中没有存储：%.*s，文件名：%s", int(aPath.size()), aPath.data(), mImpl->alloc.Path().c_str()));
      next = CreateStorage(cur, part);
    }
    // Every step must be a storage, whether it was found or just created, so a stream met on the
    // way is refused.
    mImpl->dir.RequireStorage(*next);
    cur = *next;
  }
  return cur;
}

CompoundFile::Entry CompoundFile::Stat(Id aId) {
  Directory& dir = mImpl->dir;
  const uint8_t* e = aId == kRoot ? dir.Entry(kRoot) : dir.Member(aId);
  Entry out;
  out.id = aId;
  out.name = Utf16ToUtf8(dir.EntryName(aId));
  // Anything other than a stream, the root included, is reported as a storage with size 0.
  out.storage = e[kType] != kTypeStream;
  out.size = out.storage ? 0 : dir.EntrySize(e);
  return out;
}

std::vector<CompoundFile::Entry> CompoundFile::List(Id aStorage) {
  std::vector<Entry> out;
  for (Id id : mImpl->dir.Children(aStorage, nullptr)) out.push_back(Stat(id));
  return out;
}

std::string CompoundFile::ReadStream(Id aStream) { return mImpl->streams.Read(aStream); }

CompoundFile::Id CompoundFile::CreateStream(Id aStorage, std::string_view aName, std::string_view aBytes) {
  // Sizes that do not fit in 32 bits are refused before any sector is allocated.
  if (aBytes.size() > 0xFFFFFFFFu) Raise("复合文件中的流不能超过 4GB");
  return mImpl->streams.Create(aStorage, CheckedName(aName), kTypeStream, aBytes);
}

CompoundFile::Id CompoundFile::CreateStorage(Id aStorage, std::string_view aName) {
  return mImpl->streams.Create(aStorage, CheckedName(aName), kTypeStorage, {});
}

void CompoundFile::WriteStream(Id aStream, std::string_view aBytes) { mImpl->streams.Write(aStream, aBytes); }

void CompoundFile::Commit() { mImpl->streams.Commit(); }

void CompoundFile::Validate(bool aRedBlack) {
  Impl& m = *mImpl;
  m.alloc.ValidateChains();
  // One seen set is shared by every Children call of the walk, so an entry is tracked across the
  // whole tree and not only within one storage.
  std::unordered_set<Id> seen;
  // The walk goes depth-first with an explicit stack instead of recursion.
  std::vector<Id> storages{kRoot};
  while (!storages.empty()) {
    const Id s = storages.back();
    storages.pop_back();
    const auto kids = m.dir.Children(s, &seen);
    // Neighbouring children are checked in pairs, which covers the order of the whole list, and
    // each stream is read in full so that defects in its chain and size show up.
    for (size_t i = 0; i < kids.size(); ++i) {
      if (i > 0) m.dir.CheckOrder(s, kids[i - 1], kids[i]);
      if (m.dir.Entry(kids[i])[kType] == kTypeStorage) storages.push_back(kids[i]);
      else m.streams.Read(kids[i]);
    }
    if (aRedBlack) m.dir.CheckColours(s);
  }
}

} // namespace ky
