// gzip files and the server's tar archives: round trips, refused members of
// hostile archives (nothing may appear or change outside the target
// directory) and damaged input.
#include "KyArchive.h"
#include "KyError.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Member {
  enum Kind { File, Dir, Symlink, Hardlink };
  Member(std::string aName, std::string aData = "", Kind aKind = File, std::string aLink = "")
      : name(std::move(aName)), data(std::move(aData)), kind(aKind), link(std::move(aLink)) {}
  std::string name;
  std::string data;
  Kind kind;
  std::string link;
};

// Writes a tar archive (gzip-compressed when aGzip) with libarchive's writer,
// exactly as the members say, hostile names included.
void WriteTar(const fs::path& aPath, const std::vector<Member>& aMembers, bool aGzip) {
  archive* a = archive_write_new();
  // The pax restricted format writes plain ustar headers and adds pax extended headers only where
  // a field does not fit, such as the UTF-8 names in the reference archive.
  archive_write_set_format_pax_restricted(a);
  if (aGzip) archive_write_add_filter_gzip(a);
  // ASSERT_EQ inside a void helper returns from this function only; the failure is still recorded
  // on the running test, and the caller goes on with whatever was written.
  ASSERT_EQ(archive_write_open_filename(a, aPath.c_str()), ARCHIVE_OK);
  for (const Member& m : aMembers) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    // Directories get 0755 so that their entries can be created and reached; every other kind gets
    // 0644.
    archive_entry_set_perm(e, m.kind == Member::Dir ? 0755 : 0644);
    switch (m.kind) {
      case Member::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // Only regular files declare a size. A Hardlink entry is also a regular-file header, but
        // its hardlink field names the earlier member or path it shares.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        break;
      case Member::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
      case Member::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.link.c_str());
        break;
      case Member::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.link.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name;
    // Data is written only when the member has some, so empty files, directories and links carry
    // no body.
    if (!m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  // Closing writes the end-of-archive blocks and, with gzip, the trailer; skipping it would leave
  // an incomplete archive.
  archive_write_close(a);
  archive_write_free(a);
}

// Reads in binary mode, so the CRLF and multibyte text of the reference data compare byte for
// byte.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the caller reads it.
void WriteFile(const fs::path& p, const std::string& aData) {
  std::ofstream(p, std::ios::binary) << aData;
}

// Every entry below aRoot with its type and content (or link target).
std::map<std::string, std::string> Snapshot(const fs::path& aRoot, const fs::path& aSkip = {}) {
  // Keys are paths relative to aRoot and values encode type plus content or link target, so two
  // snapshots differ on any new, removed, retyped or rewritten entry and on any retargeted link.
  std::map<std::string, std::string> out;
  // The iterator does not follow directory symlinks by default, so a link such as dir/pre is
  // recorded as a link rather than walked into outside.
  for (auto it = fs::recursive_directory_iterator(aRoot); it != fs::recursive_directory_iterator(); ++it) {
    // aSkip is the extraction target, which is expected to change: disable_recursion_pending keeps
    // the walk out of it and continue keeps the directory itself out of the map.
    if (!aSkip.empty() && it->path() == aSkip) {
      it.disable_recursion_pending();
      continue;
    }
    const auto rel = it->path().lexically_relative(aRoot).string();
    // The symlink test comes first because is_directory follows the link; a link to a directory
    // would otherwise be recorded as "dir".
    if (it->is_symlink()) out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "dir";
    else out[rel] = "file:" + ReadFile(it->path());
  }
  return out;
}

// The same seed always yields the same bytes, so the content written into an archive can be
// rebuilt for the comparison; each char keeps the low byte of a generator output.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class KyArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so tmpl holds the created directory
    // afterwards.
    char tmpl[] = "/tmp/ky-archive-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base = tmpl;
    outside = base / "outside";
    dir = base / "dir";
    fs::create_directories(outside);
    fs::create_directories(dir);
    // victim.txt is what the hostile members aim to overwrite; each refusal checks that it still
    // holds this text.
    WriteFile(outside / "victim.txt", "untouched");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(base, ec);
  }

  // Extracts a hostile archive: it must be refused with the system's message
  // and leave everything outside the target directory as it was.
  void ExpectRefused(const std::vector<Member>& aMembers) {
    const fs::path tar = base / "hostile.tar";
    WriteTar(tar, aMembers, false);
    // The snapshot covers base without dir and is taken after the archive is written, so
    // hostile.tar itself is the same on both sides.
    const auto before = Snapshot(base, dir);
    try {
      // Returning normally is a failure; the message names the last member, which is the one built
      // to escape.
      KyUnTarFile(tar, dir);
      ADD_FAILURE() << "archive was accepted: " << aMembers.back().name;
    } catch (const ky::Error& e) {
      // rfind with position 0 is a starts-with test: the message must begin with the fixed prefix,
      // whatever reason follows it.
      EXPECT_EQ(std::string(e.what()).rfind("解压缩Tar文件出错, 错误原因: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(Snapshot(base, dir), before);
    EXPECT_EQ(ReadFile(outside / "victim.txt"), "untouched");
    // Removed after the checks; the next call writes a new archive under the same name.
    fs::remove(tar);
  }

  fs::path base, outside, dir;
};

TEST_F(KyArchiveTest, ReferenceDataArchiveExtractsByteExact) {
  const std::string big = RandomBytes(300000, 7);
  // A directory, multibyte text with CRLF, a 300000-byte member spanning many tar blocks, an empty
  // file, a "./" prefixed name, a relative symlink and a hardlink to an earlier member.
  const std::vector<Member> members = {
      {"tables", "", Member::Dir},
      {"tables/PubCode.txt", "0001|人民币|\r\n0002|美元|\r\n"},
      {"tables/Big.bin", big},
      {"Empty.txt", ""},
      {"./Dot.txt", "dot"},
      {"tables/Alias.txt", "", Member::Symlink, "PubCode.txt"},
      {"Same.txt", "", Member::Hardlink, "tables/PubCode.txt"},
  };
  const fs::path tgz = base / "U001.tar.gz";
  WriteTar(tgz, members, true);
  // A pre-existing Empty.txt with content shows that the archive's empty member replaces it.
  WriteFile(dir / "Empty.txt", "old content is overwritten");

  // Two steps: the gzip is unpacked into dir under its name without ".gz", and that tar is then
  // extracted into the same dir.
  EXPECT_TRUE(KyUnGZipFile(tgz, dir));
  ASSERT_TRUE(fs::exists(dir / "U001.tar"));
  EXPECT_TRUE(KyUnTarFile(dir / "U001.tar", dir));

  EXPECT_EQ(ReadFile(dir / "tables/PubCode.txt"), "0001|人民币|\r\n0002|美元|\r\n");
  EXPECT_EQ(ReadFile(dir / "tables/Big.bin"), big);
  EXPECT_EQ(ReadFile(dir / "Empty.txt"), "");
  EXPECT_EQ(ReadFile(dir / "Dot.txt"), "dot");
  EXPECT_EQ(fs::read_symlink(dir / "tables/Alias.txt"), "PubCode.txt");
  // Eight entries are expected below: tables with its three members, Empty.txt, Dot.txt, Same.txt
  // and the intermediate U001.tar.
  EXPECT_EQ(ReadFile(dir / "Same.txt"), ReadFile(dir / "tables/PubCode.txt"));
  // No temporary file is left behind.
  EXPECT_EQ(Snapshot(dir).size(), 8u);
}

TEST_F(KyArchiveTest, HostileMembersAreRefusedAndNothingOutsideIsTouched) {
  const std::string out = outside.string();
  // Absolute path, plain "..", and ".." after a normal component; then symlinks to outside with a
  // member written through them, a symlink replaced by a same-named file, and hardlinks to outside
  // followed by a same-named data member.
  ExpectRefused({{out + "/abs.txt", "pwned"}});
  ExpectRefused({{"../outside/victim.txt", "pwned"}});
  ExpectRefused({{"sub/../../outside/new.txt", "pwned"}});
  ExpectRefused({{"esc", "", Member::Symlink, "../outside"}, {"esc/new.txt", "pwned"}});
  ExpectRefused({{"esc", "", Member::Symlink, out}, {"esc/victim.txt", "pwned"}});
  ExpectRefused({{"a/esc", "", Member::Symlink, "../../outside/victim.txt"}, {"a/esc", "pwned"}});
  ExpectRefused({{"hl", "", Member::Hardlink, out + "/victim.txt"}, {"hl", "pwned"}});
  ExpectRefused({{"hl", "", Member::Hardlink, "../outside/victim.txt"}, {"hl", "pwned"}});

  // A link already in the directory does not carry a member out either.
  fs::create_directory_symlink(outside, dir / "pre");
  // dir/pre is made by the test, not the archive, and points at outside: neither a member path nor
  // a hardlink target may pass through it.
  ExpectRefused({{"pre/new.txt", "pwned"}});
  ExpectRefused({{"hl2", "", Member::Hardlink, "pre/victim.txt"}});
}

TEST_F(KyArchiveTest, LinksThatStayInsideAreKept) {
  const fs::path tar = base / "links.tar";
  // a/b/up resolves to dir/top.txt, which is inside dir, so the link is kept even though it is
  // extracted before top.txt exists.
  WriteTar(tar, {{"a/b", "", Member::Dir}, {"a/b/up", "", Member::Symlink, "../../top.txt"}, {"top.txt", "top"}}, false);
  EXPECT_TRUE(KyUnTarFile(tar, dir));
  EXPECT_EQ(ReadFile(dir / "a/b/up"), "top");
}

TEST_F(KyArchiveTest, EntryForTheDirectoryItselfLeavesItsPermissionsAlone) {
  // owner_all is 0700, which differs from the 0755 that the "./" entry carries, so any change made
  // through that entry would show.
  fs::permissions(dir, fs::perms::owner_all);
  const fs::path tar = base / "dot.tar";
  WriteTar(tar, {{"./", "", Member::Dir}, {"./x.txt", "x"}}, false);
  EXPECT_TRUE(KyUnTarFile(tar, dir));
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  EXPECT_EQ(ReadFile(dir / "x.txt"), "x");
}

TEST_F(KyArchiveTest, DamagedOrForeignInputIsReportedAndLeavesNoHalfFile) {
  const fs::path text = base / "plain.txt";
  // 2048 plain bytes fill four 512-byte tar blocks, so the refusal comes from the content, not
  // from a short file.
  WriteFile(text, std::string(2048, 'x'));
  try {
    KyUnTarFile(text, dir);
    ADD_FAILURE();
  } catch (const ky::Error& e) {
    // This message is compared in full: the input path followed by fixed text.
    EXPECT_EQ(std::string(e.what()), text.string() + "不是一个有效的TAR文件！");
  }
  try {
    KyUnGZipFile(text, dir);
    ADD_FAILURE();
  } catch (const ky::Error& e) {
    EXPECT_EQ(std::string(e.what()), text.string() + "不是一个有效的GZIP文件！");
  }
  EXPECT_THROW(KyUnTarFile(base / "missing.tar", dir), ky::Error);

  // A tar cut in the middle of a member's data.
  const fs::path tar = base / "cut.tar";
  WriteTar(tar, {{"first.txt", "complete"}, {"second.bin", RandomBytes(100000, 3)}}, false);
  // first.txt occupies bytes 0 to 1024 (header plus one padded data block); second.bin's header
  // ends at 1536 and its data runs to 101536, so a cut at 60000 lands inside that data.
  fs::resize_file(tar, 60000);
  EXPECT_THROW(KyUnTarFile(tar, dir), ky::Error);
  // The complete first member stays, the cut one leaves no partial file, and dir holds just
  // first.txt.
  EXPECT_EQ(ReadFile(dir / "first.txt"), "complete");
  EXPECT_FALSE(fs::exists(dir / "second.bin"));
  EXPECT_EQ(Snapshot(dir).size(), 1u);

  // A gzip file cut short.
  const fs::path tgz = base / "cut.tar.gz";
  WriteTar(tgz, {{"x.bin", RandomBytes(100000, 4)}}, true);
  // Half of the compressed stream is kept, so inflation runs out of input before the end.
  fs::resize_file(tgz, fs::file_size(tgz) / 2);
  try {
    KyUnGZipFile(tgz, dir);
    ADD_FAILURE();
  } catch (const ky::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("解压缩GZIP文件出错, 错误原因: ", 0), 0u) << e.what();
  }
  // The output that would be named cut.tar is not left behind; dir still holds only first.txt from
  // the tar case above.
  EXPECT_FALSE(fs::exists(dir / "cut.tar"));
  EXPECT_EQ(Snapshot(dir).size(), 1u);
}

TEST_F(KyArchiveTest, CompressAndDecompressRoundTrip) {
  // Random bytes followed by a long run of one letter, so the stream holds both data that does not
  // compress and data that does.
  const std::string data = RandomBytes(200000, 9) + std::string(100000, 'a');
  WriteFile(base / "Form.xml", data);
  EXPECT_TRUE(KyCompressFile(base / "Form.xml", base / "Form.xml.gz"));
  // The first two bytes are the gzip magic number.
  ASSERT_EQ(ReadFile(base / "Form.xml.gz").substr(0, 2), "\x1F\x8B");
  EXPECT_TRUE(KyDeCompressFile(base / "Form.xml.gz", base / "Copy.xml"));
  EXPECT_EQ(ReadFile(base / "Copy.xml"), data);
  // Into a directory, under the name without ".gz".
  EXPECT_TRUE(KyDeCompressFile(base / "Form.xml.gz", dir));
  EXPECT_EQ(ReadFile(dir / "Form.xml"), data);
  // The single-file gzip is also what KyUnGZipFile takes.
  fs::remove(dir / "Form.xml");
  // The plain gzip of a non-tar file is accepted by KyUnGZipFile as well.
  EXPECT_TRUE(KyUnGZipFile(base / "Form.xml.gz", dir));
  EXPECT_EQ(ReadFile(dir / "Form.xml"), data);
}

TEST_F(KyArchiveTest, CompressionFailuresCarryTheSystemsMessages) {
  try {
    // A missing source throws with the fixed prefix and creates no output file.
    KyCompressFile(base / "missing.xml", base / "x.gz");
    ADD_FAILURE();
  } catch (const ky::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("压缩文件出错, 错误原因: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(fs::exists(base / "x.gz"));

  WriteFile(base / "plain.txt", "not compressed");
  try {
    KyDeCompressFile(base / "plain.txt", base / "out.txt");
    ADD_FAILURE();
  } catch (const ky::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("解压缩文件出错, 错误原因: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(fs::exists(base / "out.txt"));

  WriteFile(base / "d.bin", RandomBytes(100000, 5));
  KyCompressFile(base / "d.bin", base / "d.bin.gz");
  // Dropping the last 20 bytes removes the 8-byte gzip trailer and part of the deflate data.
  fs::resize_file(base / "d.bin.gz", fs::file_size(base / "d.bin.gz") - 20);
  EXPECT_THROW(KyDeCompressFile(base / "d.bin.gz", base / "out.bin"), ky::Error);
  // The loop below fails on any name under base that begins with a dot.
  EXPECT_FALSE(fs::exists(base / "out.bin"));
  // No temporary file is left behind.
  for (const auto& [name, kind] : Snapshot(base)) EXPECT_NE(fs::path(name).filename().string()[0], '.') << name;
}

TEST_F(KyArchiveTest, CreateDirectoryMakesMissingParents) {
  EXPECT_TRUE(KyCreateDirectory((base / "a/b/c").string()));
  EXPECT_TRUE(fs::is_directory(base / "a/b/c"));
  // Calling it again on a directory that exists still returns true.
  EXPECT_TRUE(KyCreateDirectory((base / "a/b/c").string()));
  WriteFile(base / "file", "x");
  // A path below a regular file and an empty path return false rather than throw.
  EXPECT_FALSE(KyCreateDirectory((base / "file/sub").string()));
  EXPECT_FALSE(KyCreateDirectory(""));
}

} // namespace
