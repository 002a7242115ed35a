// The compound file container of the daily logs: round trips, appending in
// place, replacing streams, the sibling trees, big files with DIFAT sectors,
// damaged files, and files read and written by independent tools.
#include "KyCompoundFile.h"
#include "KyError.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;
using ky::CompoundFile;

// A writer process that dies after a given number of writes: the file
// layer's pwrite calls land here first.
static int gWritesBeforeDeath = -1;
// With C linkage this definition takes the place of libc's pwrite for callers in this process, and
// it issues the system call directly instead of calling back into that wrapper. At -1 nothing
// happens. With k, the post-decrement lets k writes through and exits on the next one: for k=2,
// the counter goes 2→1 (write), 1→0 (write), then exits. _exit skips destructors and buffered
// output, like a killed process.
extern "C" ssize_t pwrite(int aFd, const void* aBuf, size_t aLen, off_t aOffset) {
  if (gWritesBeforeDeath >= 0 && gWritesBeforeDeath-- == 0) ::_exit(0);
  return ::syscall(SYS_pwrite64, aFd, aBuf, aLen, aOffset);
}

namespace {

class CompoundFileTest : public testing::Test {
protected:
  // The directory name carries the pid and the test name, so concurrent test processes and
  // different tests do not share files; forked children of one test do share it.
  void SetUp() override {
    mDir = fs::path(testing::TempDir()) /
           ("kycfb_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same name left behind.
    fs::remove_all(mDir);
    fs::create_directories(mDir);
  }
  void TearDown() override { fs::remove_all(mDir); }
  std::string File(const std::string& aName) const { return (mDir / aName).string(); }
  fs::path mDir;
};

std::string Slurp(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Spit(const std::string& aPath, const std::string& aBytes) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(aBytes.data(), std::streamsize(aBytes.size()));
}

// Deterministic bytes: the seed is scrambled once, then each byte is bits 16 to 23 of a linear
// congruential step. Different seeds give different content, so a stream swapped with another one
// is caught.
std::string Pattern(size_t aSize, uint32_t aSeed) {
  std::string s(aSize, '\0');
  uint32_t x = aSeed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

// Every stream of the file, path -> content, read through the public API.
void Collect(CompoundFile& aFile, CompoundFile::Id aStorage, const std::string& aPrefix,
             std::map<std::string, std::string>& aOut) {
  // Storages are recorded as "path/" with empty content and then walked; streams map to their
  // bytes. The keys use the same form that WriteAll takes.
  for (const auto& e : aFile.List(aStorage)) {
    const std::string path = aPrefix + e.name;
    if (e.storage) {
      aOut[path + "/"] = "";
      Collect(aFile, e.id, path + "/", aOut);
    } else {
      aOut[path] = aFile.ReadStream(e.id);
    }
  }
}
// aRedBlack: the file comes from this writer, whose trees keep the colour rules.
std::map<std::string, std::string> ReadAll(const std::string& aPath, bool aRedBlack = true) {
  auto f = CompoundFile::Open(aPath, CompoundFile::Mode::ReadOnly);
  std::map<std::string, std::string> out;
  Collect(*f, CompoundFile::kRoot, "", out);
  // Validate runs after every stream has been read, and either step can throw ky::Error; aRedBlack
  // says whether the colour rules are checked too.
  f->Validate(aRedBlack);
  return out;
}

// Names the paths that differ instead of printing megabytes of content.
std::string Differences(const std::map<std::string, std::string>& aGot, const std::map<std::string, std::string>& aWant) {
  // Only the keys that are extra, missing or different are named, never the contents.
  std::string out;
  for (const auto& [k, v] : aGot)
    if (!aWant.count(k)) out += " unexpected:" + k;
    else if (aWant.at(k) != v) out += " differs:" + k;
  for (const auto& [k, v] : aWant)
    if (!aGot.count(k)) out += " missing:" + k;
  return out;
}
#define EXPECT_SAME_CONTENT(got, want) EXPECT_EQ(Differences(got, want), "")

// Writes path -> content (paths ending in "/" are storages).
void WriteAll(CompoundFile& aFile, const std::map<std::string, std::string>& aItems) {
  for (const auto& [path, bytes] : aItems) {
    // Starting the search at size()-2 skips a trailing slash: "A/B/" gives parent "A" and name
    // "B/" (the slash is dropped below), "Sizes/s0" gives parent "Sizes", and a name without a
    // slash goes under the root.
    const size_t slash = path.find_last_of('/', path.size() - 2);
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // With true, OpenStorage supplies missing storages along the path; the round trip reads back
    // A/, A/B/ and A/B/C/ after writing only "A/B/C/deep".
    const auto dir = aFile.OpenStorage(parent, true);
    if (path.back() == '/') {
      name.pop_back();
      // A storage that already exists, for instance as the parent of an earlier path, is not
      // created again; that would be a duplicate name, which CreateStorage refuses.
      if (!aFile.Find(dir, name)) aFile.CreateStorage(dir, name);
    } else {
      aFile.CreateStream(dir, name, bytes);
    }
  }
}

// memcpy copies bytes in host order, which matches the format's little-endian fields on a
// little-endian host.
uint32_t U32(const std::string& b, size_t o) {
  uint32_t v;
  std::memcpy(&v, b.data() + o, 4);
  return v;
}
void PutU32(std::string& b, size_t o, uint32_t v) { std::memcpy(b.data() + o, &v, 4); }

// Just enough of the layout to aim damage and to tell metadata sectors from
// data sectors (small files: all FAT sectors are listed in the header).
struct Layout {
  std::vector<uint32_t> fat;
  std::set<uint32_t> fatSectors, dirSectors, miniFatSectors, miniStreamSectors;
  std::vector<uint32_t> dirChain;
  explicit Layout(const std::string& b) {
    // 0x2C is the header's count of FAT sectors; the first 109 of their sector numbers sit in the
    // header from 0x4C on.
    const uint32_t numFat = U32(b, 0x2C);
    for (uint32_t i = 0; i < numFat && i < 109; ++i) {
      const uint32_t s = U32(b, 0x4C + 4 * i);
      fatSectors.insert(s);
      // Sector s starts at (s+1)*512 because the 512-byte header takes the first slot: sector 0 is
      // at 512 and sector 3 at 2048. Each FAT sector holds 128 four-byte entries.
      for (uint32_t k = 0; k < 128; ++k) fat.push_back(U32(b, (size_t(s) + 1) * 512 + 4 * k));
    }
    auto chain = [&](uint32_t s) {
      std::vector<uint32_t> out;
      // The walk stops at any value past the FAT, which covers the end-of-chain and free markers,
      // and the length cap stops a chain that loops.
      while (s < fat.size() && out.size() <= fat.size()) { out.push_back(s); s = fat[s]; }
      return out;
    };
    dirChain = chain(U32(b, 0x30));
    dirSectors = {dirChain.begin(), dirChain.end()};
    for (uint32_t s : chain(U32(b, 0x3C))) miniFatSectors.insert(s);
    // The root entry, id 0, is the first entry of the first directory sector; its start-sector
    // field at 0x74 begins the mini stream.
    for (uint32_t s : chain(U32(b, (size_t(dirChain[0]) + 1) * 512 + 0x74))) miniStreamSectors.insert(s);
  }
  // Four 128-byte entries fit in a 512-byte sector: id 9 is in dirChain[2] at offset 128.
  size_t EntryOffset(uint32_t aId) const { return (size_t(dirChain[aId / 4]) + 1) * 512 + (aId % 4) * 128; }
};

// The layout of a day's log after aCount entries.
void AddLogEntry(CompoundFile& f, int n) {
  char serial[24];
  std::snprintf(serial, sizeof serial, "LOG%010d", n);
  // The serial stream is rewritten when it exists, because CreateStream refuses a name that is
  // already present. "LOG%010d" makes 13 characters, so 42 becomes LOG0000000042.
  if (auto s = f.Find(CompoundFile::kRoot, "KyLogSerialNo")) f.WriteStream(*s, serial);
  else f.CreateStream(CompoundFile::kRoot, "KyLogSerialNo", serial);
  // Both new streams (300 and 100 bytes) are below 4096 bytes, so they go into the mini stream.
  f.CreateStream(f.OpenStorage("KyLogIndex", true), serial, Pattern(300, uint32_t(n)));
  f.CreateStream(f.OpenStorage("KyLogContent", true), serial, Pattern(100, uint32_t(n) + 7));
}

} // namespace

TEST_F(CompoundFileTest, RoundTripKeepsEveryStreamAcrossTheMiniBoundary) {
  std::map<std::string, std::string> items;
  int i = 0;
  // Sizes around the 64-byte mini sector, the 512-byte sector and the 4096-byte mini stream
  // cutoff; ++i gives each size its own seed.
  for (size_t size : {0, 1, 13, 63, 64, 65, 511, 512, 4095, 4096, 4097, 70000})
    items["Sizes/s" + std::to_string(size)] = Pattern(size, uint32_t(++i));
  items["Empty/"] = "";
  items["A/B/C/deep"] = "deep stream";
  items["中文名称"] = "名称按 UTF-16 保存";
  items["KyLogSerialNo"] = "LOG0000000042";
  {
    auto f = CompoundFile::Create(File("r.cfb"));
    WriteAll(*f, items);
    // Before the commit the new streams are already readable in this session.
    EXPECT_EQ(f->ReadStream(*f->FindPath("Sizes/s4097")), items["Sizes/s4097"]);
    f->Commit();
  }
  // The read-back lists every storage implied by a path as a "X/" entry, so the expectation adds
  // them.
  items["A/"] = items["A/B/"] = items["A/B/C/"] = items["Sizes/"] = "";
  EXPECT_SAME_CONTENT(ReadAll(File("r.cfb")), items);

  auto f = CompoundFile::Open(File("r.cfb"), CompoundFile::Mode::ReadOnly);
  // Names compare case-insensitively, as in every reader of the format.
  ASSERT_TRUE(f->FindPath("sizes/S4095"));
  EXPECT_EQ(f->Stat(*f->FindPath("sizes/S4095")).size, 4095u);
  EXPECT_FALSE(f->FindPath("Sizes/none"));
  // A read-only file refuses writes; a stream cannot be opened as a storage, nor a storage read as
  // a stream.
  EXPECT_THROW(f->CreateStream(CompoundFile::kRoot, "x", "y"), ky::Error);
  EXPECT_THROW(f->OpenStorage("KyLogSerialNo", false), ky::Error);
  EXPECT_THROW(f->ReadStream(*f->FindPath("Sizes")), ky::Error);
}

TEST_F(CompoundFileTest, RejectsBadNamesAndDuplicates) {
  auto f = CompoundFile::Create(File("n.cfb"));
  f->CreateStream(CompoundFile::kRoot, "Name", "1");
  // Names that differ only in case collide, whether the second one is a stream or a storage.
  EXPECT_THROW(f->CreateStream(CompoundFile::kRoot, "NAME", "2"), ky::Error);
  EXPECT_THROW(f->CreateStorage(CompoundFile::kRoot, "name"), ky::Error);
  // Empty, containing a separator or a reserved character, invalid UTF-8, or 32 characters long;
  // the 31-character name below fits the name field together with its terminator.
  for (const char* bad : {"", "a/b", "a:b", "a!b", "a\\b", "\xff\xfe", "1234567890123456789012345678901x"})
    EXPECT_THROW(f->CreateStream(CompoundFile::kRoot, bad, "x"), ky::Error) << bad;
  f->CreateStream(CompoundFile::kRoot, "123456789012345678901234567890x", "31 units");
  EXPECT_THROW(CompoundFile::Create(File("n.cfb")), ky::Error); // never replaces a file
}

TEST_F(CompoundFileTest, ManySiblingsKeepAValidRedBlackTree) {
  std::vector<std::string> names;
  // 3000 ascending LOG names give sequential inserts; the 500 "n" names are distinct because 7919
  // shares no factor with 100000, and only they are shuffled.
  for (int i = 0; i < 3000; ++i) names.push_back("LOG" + std::to_string(1000000000 + i));
  for (int i = 0; i < 500; ++i) names.push_back("n" + std::to_string(i * 7919 % 100000));
  std::shuffle(names.begin() + 3000, names.end(), std::mt19937(7));
  {
    auto f = CompoundFile::Create(File("t.cfb"));
    const auto seq = f->CreateStorage(CompoundFile::kRoot, "Sequential");
    const auto mixed = f->CreateStorage(CompoundFile::kRoot, "Mixed");
    for (size_t i = 0; i < names.size(); ++i) {
      f->CreateStream(i < 3000 ? seq : mixed, names[i], names[i]);
      // Commits at i = 0, 700, 1400, 2100 and 2800, so later inserts extend a tree that has
      // already been written.
      if (i % 700 == 0) f->Commit(); // several sessions' worth of inserts
    }
    f->Validate(true);
    f->Commit();
  }
  auto f = CompoundFile::Open(File("t.cfb"), CompoundFile::Mode::ReadOnly);
  f->Validate(true);
  for (const auto& n : names) {
    // Names starting with "L" are the sequential ones; the "n" names went into Mixed.
    const auto id = f->FindPath((n[0] == 'L' ? "Sequential/" : "Mixed/") + n);
    ASSERT_TRUE(id) << n;
    EXPECT_EQ(f->ReadStream(*id), n);
  }
  // Children come in the format's order: shorter names first.
  const auto list = f->List(*f->FindPath("Mixed"));
  ASSERT_EQ(list.size(), 500u);
  for (size_t i = 1; i < list.size(); ++i)
    EXPECT_TRUE(list[i - 1].name.size() < list[i].name.size() ||
                (list[i - 1].name.size() == list[i].name.size() && list[i - 1].name < list[i].name));
}

TEST_F(CompoundFileTest, ReplaceStreamInEveryDirection) {
  const std::string big = Pattern(9000, 1), big2 = Pattern(12000, 2), small = Pattern(200, 3);
  {
    auto f = CompoundFile::Create(File("w.cfb"));
    f->CreateStream(CompoundFile::kRoot, "Serial", "LOG0000000001");
    f->CreateStream(CompoundFile::kRoot, "Grow", "tiny");
    f->CreateStream(CompoundFile::kRoot, "Shrink", big);
    f->CreateStream(CompoundFile::kRoot, "Big", big);
    f->CreateStream(CompoundFile::kRoot, "Empty", small);
    f->Commit();
  }
  // The size after the first commit; the 49 sessions below each replace the 13-byte serial with
  // one of the same length.
  const auto before = fs::file_size(File("w.cfb"));
  for (int n = 2; n <= 50; ++n) {
    auto f = CompoundFile::Open(File("w.cfb"), CompoundFile::Mode::ReadWrite);
    char serial[24];
    std::snprintf(serial, sizeof serial, "LOG%010d", n);
    f->WriteStream(*f->FindPath("Serial"), serial);
    f->Commit();
  }
  // Rewriting the serial number in place does not grow the file.
  EXPECT_EQ(fs::file_size(File("w.cfb")), before);
  {
    auto f = CompoundFile::Open(File("w.cfb"), CompoundFile::Mode::ReadWrite);
    // Grow goes from the mini stream to regular sectors, Shrink the other way, Big from regular to
    // larger regular, and Empty to zero length.
    f->WriteStream(*f->FindPath("Grow"), big2);
    f->WriteStream(*f->FindPath("Shrink"), small);
    f->WriteStream(*f->FindPath("Big"), big2);
    f->WriteStream(*f->FindPath("Empty"), "");
    f->Commit();
  }
  const std::map<std::string, std::string> want = {
      {"Serial", "LOG0000000050"}, {"Grow", big2}, {"Shrink", small}, {"Big", big2}, {"Empty", ""}};
  EXPECT_SAME_CONTENT(ReadAll(File("w.cfb")), want);
}

TEST_F(CompoundFileTest, AppendingRewritesOnlyMetadataSectors) {
  {
    auto f = CompoundFile::Create(File("a.cfb"));
    f->CreateStream(CompoundFile::kRoot, "Big", Pattern(20000, 9));
    f->Commit();
  }
  // 200 sessions with one entry each build a file shaped like a day's log before the session that
  // is measured.
  for (int n = 1; n <= 200; ++n) {
    auto f = CompoundFile::Open(File("a.cfb"), CompoundFile::Mode::ReadWrite);
    AddLogEntry(*f, n);
    f->Commit();
  }
  const auto contentBefore = ReadAll(File("a.cfb"));
  const std::string before = Slurp(File("a.cfb"));
  {
    auto f = CompoundFile::Open(File("a.cfb"), CompoundFile::Mode::ReadWrite);
    AddLogEntry(*f, 201);
    f->Commit();
  }
  const std::string after = Slurp(File("a.cfb"));
  ASSERT_GE(after.size(), before.size());
  // Both files consist of whole 512-byte sectors.
  EXPECT_EQ(before.size() % 512, 0u);
  EXPECT_EQ(after.size() % 512, 0u);
  // Growth is the new entry's share: a directory or mini stream extent at most.
  EXPECT_LE(after.size() - before.size(), 40u * 512);

  const Layout layout(after);
  std::vector<uint32_t> changed;
  // The header is skipped; the sector at byte offset off is number off/512-1, so offset 1024 is
  // sector 1.
  for (size_t off = 512; off < before.size(); off += 512)
    if (before.compare(off, 512, after, off, 512) != 0) changed.push_back(uint32_t(off / 512 - 1));
  EXPECT_LE(changed.size(), 8u);
  // A changed sector must be FAT, directory, mini FAT or mini stream; the new small streams live
  // in the mini stream, so those sectors count here. A rewritten sector of Big's data fails.
  for (uint32_t s : changed)
    EXPECT_TRUE(layout.fatSectors.count(s) || layout.dirSectors.count(s) || layout.miniFatSectors.count(s) ||
                layout.miniStreamSectors.count(s))
        << "data sector " << s << " was rewritten";

  auto contentAfter = ReadAll(File("a.cfb"));
  EXPECT_EQ(contentAfter["KyLogSerialNo"], "LOG0000000201");
  // erase returns how many keys it removed, so 2 means both new streams exist; the serial is then
  // set back so the rest must equal the earlier content.
  EXPECT_EQ(contentAfter.erase("KyLogIndex/LOG0000000201") + contentAfter.erase("KyLogContent/LOG0000000201"), 2u);
  contentAfter["KyLogSerialNo"] = contentBefore.at("KyLogSerialNo");
  EXPECT_SAME_CONTENT(contentAfter, contentBefore);
}

TEST_F(CompoundFileTest, UncommittedWorkAndAWriterThatDiesLeaveTheLastCommit) {
  {
    auto f = CompoundFile::Create(File("c.cfb"));
    for (int n = 1; n <= 30; ++n) AddLogEntry(*f, n);
    f->Commit();
  }
  const auto committed = ReadAll(File("c.cfb"));
  {
    auto f = CompoundFile::Open(File("c.cfb"), CompoundFile::Mode::ReadWrite);
    for (int n = 31; n <= 40; ++n) AddLogEntry(*f, n);
    f->CreateStream(CompoundFile::kRoot, "Large", Pattern(50000, 3));
  } // dropped without Commit
  EXPECT_SAME_CONTENT(ReadAll(File("c.cfb")), committed);

  // A process killed in the middle of its work.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child writes 30 entries and _exits without Commit or destructors, like a writer that was
  // killed.
  if (pid == 0) {
    auto f = CompoundFile::Open(File("c.cfb"), CompoundFile::Mode::ReadWrite);
    for (int n = 31; n <= 60; ++n) AddLogEntry(*f, n);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_SAME_CONTENT(ReadAll(File("c.cfb")), committed);

  // The next writer appends over what the dead one left.
  {
    // After the child has died, a new writer opens read-write and its entry 31 replaces whatever
    // the dead one left.
    auto f = CompoundFile::Open(File("c.cfb"), CompoundFile::Mode::ReadWrite);
    AddLogEntry(*f, 31);
    f->Commit();
  }
  EXPECT_EQ(ReadAll(File("c.cfb")).at("KyLogSerialNo"), "LOG0000000031");
}

// The writer killed after each of the writes of one commit in turn: the file
// always opens, keeps every stream committed before, and takes new entries.
TEST_F(CompoundFileTest, AWriterKilledAtAnyWriteLeavesAUsableFile) {
  {
    auto f = CompoundFile::Create(File("base.cfb"));
    for (int n = 1; n <= 300; ++n) AddLogEntry(*f, n);
    f->CreateStream(CompoundFile::kRoot, "Large", Pattern(30000, 1));
    f->Commit();
  }
  auto committed = ReadAll(File("base.cfb"));
  // The serial is left out because it may hold either the old or the new number.
  committed.erase("KyLogSerialNo");
  // One log entry per session, as the log writes; then a batch that grows
  // the directory and replaces a large stream.
  for (const int last : {301, 340}) {
    bool finished = false;
    // Each k lets the child make k writes and kills it on the next; the loop ends once a child
    // gets through every write, with 200 as a cap.
    for (int k = 0; !finished && k < 200; ++k) {
      SCOPED_TRACE("entries up to " + std::to_string(last) + ", killed before write " + std::to_string(k));
      // Every attempt starts from a fresh copy of the committed base file.
      fs::copy_file(File("base.cfb"), File("k.cfb"), fs::copy_options::overwrite_existing);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Set only in the child, so the parent's own writes are never cut short.
        gWritesBeforeDeath = k;
        auto f = CompoundFile::Open(File("k.cfb"), CompoundFile::Mode::ReadWrite);
        for (int n = 301; n <= last; ++n) AddLogEntry(*f, n);
        f->WriteStream(*f->FindPath("Large"), Pattern(40000, 2));
        f->Commit();
        ::_exit(3);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      // Only a child that returned from Commit reaches exit code 3; the hook exits with 0.
      finished = WIFEXITED(status) && WEXITSTATUS(status) == 3;
      auto f = CompoundFile::Open(File("k.cfb"), CompoundFile::Mode::ReadOnly);
      std::map<std::string, std::string> now;
      Collect(*f, CompoundFile::kRoot, "", now);
      // The structure is checked without the colour rules.
      f->Validate(false);
      f.reset();
      for (const auto& [path, content] : committed) {
        auto it = now.find(path);
        // Large may hold either the old content or the new 40000 bytes, depending on whether the
        // commit got through before the kill.
        if (path == "Large" && it != now.end() && it->second == Pattern(40000, 2)) continue;
        EXPECT_TRUE(it != now.end() && it->second == content) << path;
      }
      // The damaged-at-any-point file must still accept a new storage and a commit.
      auto w = CompoundFile::Open(File("k.cfb"), CompoundFile::Mode::ReadWrite);
      w->CreateStream(w->OpenStorage("After", true), "x", "y");
      w->Commit();
    }
    EXPECT_TRUE(finished);
  }
}

TEST_F(CompoundFileTest, OneWriterAtATime) {
  // While a writer holds the file, both a second writer and a reader are refused.
  auto first = CompoundFile::Create(File("l.cfb"));
  EXPECT_THROW(CompoundFile::Open(File("l.cfb"), CompoundFile::Mode::ReadWrite), ky::Error);
  EXPECT_THROW(CompoundFile::Open(File("l.cfb"), CompoundFile::Mode::ReadOnly), ky::Error);
  // Releasing the writer lets readers in; two readers may hold the file together, but a writer is
  // refused while one does.
  first.reset();
  auto reader = CompoundFile::Open(File("l.cfb"), CompoundFile::Mode::ReadOnly);
  EXPECT_NO_THROW(CompoundFile::Open(File("l.cfb"), CompoundFile::Mode::ReadOnly));
  EXPECT_THROW(CompoundFile::Open(File("l.cfb"), CompoundFile::Mode::ReadWrite), ky::Error);
}

// Damage aimed at one structure each; every reader walk reports it, and a
// writer refuses what it can see at open and leaves the file as it was.
TEST_F(CompoundFileTest, DamagedFilesAreReportedNotTrusted) {
  {
    auto f = CompoundFile::Create(File("good.cfb"));
    for (int n = 1; n <= 20; ++n) AddLogEntry(*f, n);
    f->CreateStream(f->OpenStorage("Big", true), "Data", Pattern(10000, 5));
    f->Commit();
  }
  const std::string good = Slurp(File("good.cfb"));
  // Layout of the undamaged file, used to aim each case at one structure.
  const Layout layout(good);
  uint32_t bigData = 0, index = 0;
  {
    auto f = CompoundFile::Open(File("good.cfb"), CompoundFile::Mode::ReadOnly);
    bigData = *f->FindPath("Big/Data");
    index = *f->FindPath("KyLogIndex");
  }
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* message;
    bool writerSees;
  };
  const std::vector<Case> cases = {
      {"not compound", [](std::string& b) { b[0] = 'X'; }, "文件不是复合文件", true},
      {"empty", [](std::string& b) { b.clear(); }, "文件不是复合文件", true},
      {"byte order", [](std::string& b) { b[0x1C] = 0; }, "字节序", true},
      {"sector size", [](std::string& b) { b[0x1E] = 10; }, "扇区大小", true},
      {"header cut", [](std::string& b) { b.resize(300); }, "文件头不完整", true},
      {"truncated", [](std::string& b) { b.resize(b.size() / 2); }, "已损坏", true},
      {"FAT count", [](std::string& b) { PutU32(b, 0x2C, 100000); }, "FAT 扇区数", true},
      {"FAT loop", [&](std::string& b) {
         // The FAT entry of the last directory sector is pointed back at the first one, so the
         // directory chain loops; the entry is written into the lowest-numbered FAT sector.
         const uint32_t last = layout.dirChain.back();
         PutU32(b, (size_t(*layout.fatSectors.begin()) + 1) * 512 + 4 * last, layout.dirChain.front());
       }, "循环", true},
      {"directory cycle", [&](std::string& b) {
         // 0x4C in an entry is its child id. KyLogIndex's child gets its left-sibling field (0x44)
         // set to itself.
         const uint32_t top = U32(b, layout.EntryOffset(index) + 0x4C);
         PutU32(b, layout.EntryOffset(top) + 0x44, top);
       }, "目录树出现循环", false},
      {"entry out of range", [&](std::string& b) { PutU32(b, layout.EntryOffset(index) + 0x4C, 999999); },
       "超出", false},
      {"sector out of range", [&](std::string& b) { PutU32(b, layout.EntryOffset(bigData) + 0x74, 88888); },
       "超出范围", false},
      {"size beyond file", [&](std::string& b) { PutU32(b, layout.EntryOffset(bigData) + 0x78, 900000000); },
       "超过文件长度", false},
      {"name length", [&](std::string& b) { b[layout.EntryOffset(bigData) + 0x40] = 99; }, "名称长度", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    Spit(File("bad.cfb"), bytes);
    try {
      ReadAll(File("bad.cfb"));
      ADD_FAILURE() << "no error";
    } catch (const ky::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    if (c.writerSees) {
      EXPECT_THROW(CompoundFile::Open(File("bad.cfb"), CompoundFile::Mode::ReadWrite), ky::Error);
      // A writer that refused to open has left the bytes exactly as they were.
      EXPECT_EQ(Slurp(File("bad.cfb")), bytes);
    }
  }
}

// The directory gives every entry one parent storage. Child links that let
// one subtree hang under two storages, or a storage under itself, are
// refused as soon as a walk meets them; before, a walk over the storages
// went round in circles, or met a subtree shared at every level 2^depth
// times.
TEST_F(CompoundFileTest, EntriesReachedFromTwoStoragesAreRefused) {
  // Storages A/A/.../A, twenty deep, with an empty sibling B at each level
  // and a stream at the bottom.
  constexpr int kDepth = 20;
  std::vector<CompoundFile::Id> a, b; // a[i], b[i]: the storages at level i
  std::string good;
  {
    auto f = CompoundFile::Create(File("tree.cfb"));
    CompoundFile::Id parent = CompoundFile::kRoot;
    for (int i = 0; i < kDepth; ++i) {
      b.push_back(f->CreateStorage(parent, "B"));
      a.push_back(f->CreateStorage(parent, "A"));
      parent = a.back();
    }
    f->CreateStream(parent, "x", "bottom");
    f->Commit();
    f.reset();
    good = Slurp(File("tree.cfb"));
  }
  const Layout layout(good);
  // setChild writes into a copy, while childOf always reads the undamaged bytes.
  auto setChild = [&](std::string& aBytes, CompoundFile::Id aOf, CompoundFile::Id aTo) {
    PutU32(aBytes, layout.EntryOffset(aOf) + 0x4C, aTo);
  };
  auto childOf = [&](CompoundFile::Id aOf) { return U32(good, layout.EntryOffset(aOf) + 0x4C); };

  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    CompoundFile::Id start; // where the walk begins
    const char* message;
  };
  const std::vector<Case> cases = {
      {"one subtree under two storages", [&](std::string& s) { setChild(s, b[0], childOf(a[0])); },
       CompoundFile::kRoot, "同时属于"},
      {"a subtree shared at every level", [&](std::string& s) {
         // Shared at every level, an unchecked walk would reach the bottom stream 2^20 times.
         for (int i = 0; i < kDepth; ++i) setChild(s, b[i], childOf(a[i]));
       }, CompoundFile::kRoot, "同时属于"},
      {"a storage in its own tree", [&](std::string& s) { setChild(s, a[1], a[1]); }, CompoundFile::kRoot,
       "同时属于"},
      {"a storage below itself, walked from inside", [&](std::string& s) { setChild(s, a[1], a[0]); }, a[1],
       "出现在它自己下面"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    auto f = CompoundFile::OpenMemory(bytes);
    // Depth first, with a budget of twice the storages the file holds.
    int budget = 2 * (2 * kDepth + 1);
    std::function<void(CompoundFile::Id)> walk = [&](CompoundFile::Id aStorage) {
      if (--budget < 0) throw std::length_error("the walk does not end");
      for (const auto& e : f->List(aStorage))
        if (e.storage) walk(e.id);
    };
    try {
      walk(c.start);
      ADD_FAILURE() << "no error";
    } catch (const ky::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const std::length_error& e) {
      ADD_FAILURE() << e.what();
    }
    try {
      // Validate on a fresh open must report the same damage without a walk.
      CompoundFile::OpenMemory(bytes)->Validate(false);
      ADD_FAILURE() << "Validate found nothing";
    } catch (const ky::Error& e) {
      EXPECT_NE(std::string(e.what()).find("损坏"), std::string::npos) << e.what();
    }
  }
}

// Beyond 109 FAT sectors (about 7 MB) the FAT is listed in DIFAT sectors;
// the check against an independent reader covers the same file.
TEST_F(CompoundFileTest, LargeFileUsesDifatAndOpensInOlefile) {
  std::map<std::string, std::string> items;
  // Twelve streams of about 700 KB plus 1.5 MB added later pass the 109 FAT sectors the header can
  // list: 109 × 128 entries × 512 bytes ≈ 7.1 MB.
  for (int i = 0; i < 12; ++i) items["Large/L" + std::to_string(i)] = Pattern(700000 + size_t(i) * 1000, uint32_t(i));
  for (int i = 0; i < 300; ++i)
    items["Small/Nested" + std::to_string(i % 5) + "/s" + std::to_string(i)] = Pattern(size_t(i * 37 % 4100), uint32_t(i) + 99);
  items["Edge/m4095"] = Pattern(4095, 1);
  items["Edge/r4096"] = Pattern(4096, 2);
  {
    auto f = CompoundFile::Create(File("big.cfb"));
    WriteAll(*f, items);
    f->Commit();
  }
  // Appended in a second session too, so that the DIFAT grows in place.
  {
    auto f = CompoundFile::Open(File("big.cfb"), CompoundFile::Mode::ReadWrite);
    items["Later/more"] = Pattern(1500000, 77);
    items["Later/tiny"] = "t";
    WriteAll(*f, {{"Later/more", items["Later/more"]}, {"Later/tiny", "t"}});
    f->Commit();
  }
  const std::string bytes = Slurp(File("big.cfb"));
  EXPECT_GT(bytes.size(), 9u << 20);
  // 0x48 is the first DIFAT sector and 0x2C the FAT sector count, which must now exceed 109.
  EXPECT_GT(U32(bytes, 0x48), 0u) << "no DIFAT sector";
  EXPECT_GT(U32(bytes, 0x2C), 109u);

  auto all = ReadAll(File("big.cfb"));
  // Storage entries are dropped, since items lists only streams.
  for (auto it = all.begin(); it != all.end();) it = it->first.back() == '/' ? all.erase(it) : std::next(it);
  EXPECT_SAME_CONTENT(all, items);

  // Manifest: one line per stream, "path<TAB>file holding the expected bytes".
  std::ofstream manifest(File("manifest.txt"));
  int k = 0;
  for (const auto& [path, content] : items) {
    const std::string expect = File("expect" + std::to_string(k++));
    Spit(expect, content);
    manifest << path << '\t' << expect << '\n';
  }
  manifest.close();
  // The Python interpreter and the data directory come from build definitions; the script reads
  // the file and the manifest, and exit status 0 means every stream matched.
  const std::string cmd = std::string(KY_OLEFILE_PYTHON) + " " + KY_TEST_DATA + "/olefile_check.py " + File("big.cfb") +
                          " " + File("manifest.txt");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A file written by libgsf (gsf createole) reads here, takes appended
// streams, and still reads in olefile afterwards.
TEST_F(CompoundFileTest, ForeignFileReadsAndTakesAppends) {
  const std::string fixture = std::string(KY_TEST_DATA) + "/gsf_written.ole";
  // The fixture is read straight from the data directory; only the copy below is written.
  auto items = ReadAll(fixture, false); // libgsf does not colour its trees
  std::map<std::string, std::string> want = {
      {"hello.txt", "hello from libgsf\n"},
      {"docs/", ""},
      {"docs/notes.txt", "small notes\n"},
  };
  std::string large;
  for (int i = 0; i < 1000; ++i) large += "line " + std::to_string(i) + " of a stream above the mini stream limit\n";
  want["docs/large.txt"] = large;
  EXPECT_SAME_CONTENT(items, want);

  fs::copy_file(fixture, File("copy.ole"));
  {
    auto f = CompoundFile::Open(File("copy.ole"), CompoundFile::Mode::ReadWrite);
    // Appends into an existing storage and a new one, and replaces a stream this writer did not
    // create.
    WriteAll(*f, {{"docs/added", Pattern(300, 1)}, {"Extra/big", Pattern(9000, 2)}});
    f->WriteStream(*f->FindPath("hello.txt"), "replaced");
    f->Commit();
  }
  want["docs/added"] = Pattern(300, 1);
  want["Extra/"] = "";
  want["Extra/big"] = Pattern(9000, 2);
  want["hello.txt"] = "replaced";
  auto f = CompoundFile::Open(File("copy.ole"), CompoundFile::Mode::ReadOnly);
  std::map<std::string, std::string> got;
  Collect(*f, CompoundFile::kRoot, "", got);
  f->Validate(false); // libgsf does not colour its trees
  EXPECT_SAME_CONTENT(got, want);

  std::ofstream manifest(File("manifest.txt"));
  int k = 0;
  for (const auto& [path, content] : want) {
    // Storage entries have no bytes to compare, so they are left out of the manifest.
    if (path.back() == '/') continue;
    const std::string expect = File("expect" + std::to_string(k++));
    Spit(expect, content);
    manifest << path << '\t' << expect << '\n';
  }
  manifest.close();
  const std::string cmd = std::string(KY_OLEFILE_PYTHON) + " " + KY_TEST_DATA + "/olefile_check.py " +
                          File("copy.ole") + " " + File("manifest.txt");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
