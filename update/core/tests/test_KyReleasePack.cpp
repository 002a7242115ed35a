// Publishing a directory as the upgrade server offers it: each file gzip'd
// under its own name, the manifest readable by the client's own reader with
// sizes, check codes and script flags right, and a directory holding anything
// a client could not install safely refused before a single file is written.
#include "KyArchive.h"
#include "KyEncryption.h"
#include "KyReleasePack.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that compressed or non-UTF-8 bytes come back exactly as written.
std::string ReadAll(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent directories first, so callers can write nested paths such as Plugin/x in one
// call.
void WriteAll(const fs::path& aPath, const std::string& aBytes) {
  fs::create_directories(aPath.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the bytes are on
  // disk before the next line runs.
  std::ofstream(aPath, std::ios::binary) << aBytes;
}

// Returns the relative paths of every non-directory entry below aDir, sorted, so the output tree
// can be compared as one vector. It returns an empty list when aDir does not exist.
std::vector<std::string> Listing(const fs::path& aDir) {
  std::vector<std::string> names;
  if (!fs::exists(aDir)) return names;
  for (const auto& e : fs::recursive_directory_iterator(aDir))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), aDir).string());
  std::sort(names.begin(), names.end());
  return names;
}

class KyReleasePackTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, which is why the string is passed through data() and
    // then read back into root.
    std::string pattern = (fs::temp_directory_path() / "ky-release-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    src = root / "src";
    out = root / "out";
    fs::create_directories(src);
  }
  void TearDown() override { fs::remove_all(root); }

  // Fills in a main version when the caller gives none, so tests that only care about the file
  // tree can call Pack(). The results land in the fixture's entries and err.
  int Pack(ky::TReleaseOptions aOptions = {}) {
    if (aOptions.MainVersion.empty()) aOptions.MainVersion = "2.1.0";
    return ky::PackRelease(src.string(), out.string(), aOptions, entries, err);
  }

  fs::path root, src, out;
  TFileInfoList entries;
  std::string err;
};

TEST_F(KyReleasePackTest, PublishesEveryFileAndAManifestTheClientReads) {
  WriteAll(src / "Vela", std::string(1536, 'v'));
  WriteAll(src / "Plugin" / "基金.so", "x");
  WriteAll(src / "Plugin" / "empty.dat", "");
  WriteAll(src / "Script" / "Setup.Bat", "echo ok\n");

  ky::TReleaseOptions options;
  options.MainVersion = "2.1.0";
  options.ReleaseDate = "2026-12-01 08:00:00";
  options.MustUpdate = true;
  options.UpdateNote = "修复了账户查询的问题";
  ASSERT_EQ(Pack(options), 0) << err;
  EXPECT_TRUE(err.empty());

  // The compressed tree and the manifest, nothing else (no plain manifest).
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"KyVersion.xml.gz", "Plugin/empty.dat.gz", "Plugin/基金.so.gz",
                                                    "Script/Setup.Bat.gz", "Vela.gz"}));
  const fs::path unpacked = root / "unpacked";
  // Unpacking one .gz on its own and getting "x" back shows that each file is compressed
  // separately under its own name.
  ASSERT_TRUE(KyDeCompressFile((out / "Plugin" / "基金.so.gz").string(), unpacked.string()));
  EXPECT_EQ(ReadAll(unpacked), "x");

  TKyXMLDoc doc;
  std::string readErr;
  // The manifest is read back through the client's reader rather than parsed here, so the test
  // checks what a client would actually see.
  ASSERT_EQ(ky::ReadServerManifest((out / "KyVersion.xml.gz").string(), doc, readErr), 0) << readErr;
  EXPECT_EQ(doc.GetXMLEncoding(), "gb2312");
  const TVersionManifestHead head = ky::ManifestHead(doc);
  EXPECT_EQ(head.MainVersion, "2.1.0");
  EXPECT_EQ(head.ReleaseDate, "2026-12-01 08:00:00");
  EXPECT_TRUE(head.MustUpdate);
  EXPECT_EQ(head.UpdateNote, "修复了账户查询的问题");
  // The must-update flag is stored as the text TRUE; the default case writes FALSE.
  EXPECT_EQ(doc.GetChildNodeText("", "MustUpdate"), "TRUE");

  struct Expected {
    const char* name;
    const char* path;
    const char* size;
    const char* execute;
    fs::path source;
  };
  // The order is that of the relative paths compared byte by byte: Plugin before Script before
  // Vela, and "empty" before the multi-byte name. FileSize is in KB: 1 byte gives 1/1024 =
  // 0.0009765625, 8 bytes give 0.0078125 and 1536 bytes give 1.5. The .Bat script alone is flagged
  // executable.
  const std::vector<Expected> expected = {
      {"empty.dat", "\\Plugin\\", "0", "0", src / "Plugin" / "empty.dat"},
      {"基金.so", "\\Plugin\\", "0.0009765625", "0", src / "Plugin" / "基金.so"},
      {"Setup.Bat", "\\Script\\", "0.0078125", "1", src / "Script" / "Setup.Bat"},
      {"Vela", "\\", "1.5", "0", src / "Vela"},
  };
  ASSERT_EQ(doc.GetChildNodeCount("", "FileInfo"), 4);
  ASSERT_EQ(entries.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    // Reads one attribute of the i-th FileInfo node, so row i of expected is compared with node i.
    auto attr = [&](const char* aName) { return doc.GetAttrNodeText("", "FileInfo", aName, 0, i); };
    std::string code, hashErr;
    // The code is computed from the uncompressed source file, so the manifest must carry the check
    // code of the installed bytes, not of the .gz.
    ASSERT_TRUE(KyHashFile(e.source.string(), code, hashErr));
    EXPECT_EQ(attr("FileName"), e.name);
    EXPECT_EQ(attr("FilePath"), e.path);
    EXPECT_EQ(attr("FileSize"), e.size);
    EXPECT_EQ(attr("FileVersion"), "2.1.0");
    EXPECT_EQ(attr("IsExecute"), e.execute);
    EXPECT_EQ(attr("IsCheck"), "1");
    EXPECT_EQ(attr("CheckCode"), code);
    EXPECT_EQ(attr("ReleaseDate"), "2026-12-01 08:00:00");
    // The caller's entries is the manifest, entry for entry.
    EXPECT_EQ(entries[i].FileName, e.name);
    EXPECT_EQ(entries[i].FilePath, e.path);
    EXPECT_EQ(entries[i].CheckCode, code);
    EXPECT_EQ(entries[i].IsExecute, std::string(e.execute) == "1");
    EXPECT_TRUE(entries[i].IsCheck);
  }
  // FileSize is also held as a number in the returned entries: 1536 / 1024 = 1.5.
  EXPECT_DOUBLE_EQ(static_cast<double>(entries[3].FileSize), 1.5);
}

TEST_F(KyReleasePackTest, DefaultsAndRepublishing) {
  WriteAll(src / "a.txt", "one");
  ky::TReleaseOptions options;
  // The blanks around the version are trimmed in the manifest.
  options.MainVersion = " 3.0 ";
  // An explicit FileVersion overrides the main version on every FileInfo. Once it is cleared
  // (below), entries take the main version instead.
  options.FileVersion = "3.0.7";
  ASSERT_EQ(Pack(options), 0) << err;

  TKyXMLDoc doc;
  std::string readErr;
  ASSERT_EQ(ky::ReadServerManifest((out / "KyVersion.xml.gz").string(), doc, readErr), 0) << readErr;
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "3.0");
  EXPECT_EQ(doc.GetChildNodeText("", "MustUpdate"), "FALSE");
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "FileVersion"), "3.0.7");
  // No date given: now, in the form the client shows.
  const std::string date = doc.GetChildNodeText("", "ReleaseDate");
  // 19 characters in the shape yyyy-MM-dd hh:mm:ss, with '-' at index 4 and ':' at index 13.
  EXPECT_EQ(date.size(), 19u) << date;
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[13], ':');

  // Packing the next release into the same place replaces the manifest.
  WriteAll(src / "a.txt", "two");
  options.MainVersion = "3.1";
  options.FileVersion.clear();
  // This is packed into the same output directory as before, with a changed file and a new
  // version.
  ASSERT_EQ(Pack(options), 0) << err;
  ASSERT_EQ(ky::ReadServerManifest((out / "KyVersion.xml.gz").string(), doc, readErr), 0) << readErr;
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "3.1");
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "FileVersion"), "3.1");
}

// Whatever a client could not install safely, or the packer would trip over,
// is refused before anything is written; an older manifest already in the
// output goes away so the old release is not offered with mixed files.
TEST_F(KyReleasePackTest, RefusesWhatCannotBePublished) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  // Each case names the text its refusal must contain. The lower-case manifest name is refused, so
  // that name check ignores letter case. An ASSERT inside a lambda only ends that lambda, not the
  // test.
  const std::vector<Case> cases = {
      {"symbolic link", [](const fs::path& s) { fs::create_symlink("/etc/passwd", s / "passwd"); }, "符号链接"},
      {"linked directory", [](const fs::path& s) { fs::create_directory_symlink("/etc", s / "etc"); }, "符号链接"},
      {"fifo", [](const fs::path& s) { ASSERT_EQ(mkfifo((s / "pipe").c_str(), 0600), 0); }, "不是普通文件"},
      {"backslash", [](const fs::path& s) { WriteAll(s / "a\\b.so", "x"); }, "文件名非法"},
      {"colon", [](const fs::path& s) { WriteAll(s / "C:x", "x"); }, "文件名非法"},
      {"control character", [](const fs::path& s) { WriteAll(s / "Plugin" / "a\nb", "x"); }, "文件名非法"},
      {"bytes that are no text", [](const fs::path& s) { WriteAll(s / "Plugin" / "\xff\xfe.so", "x"); }, "文件名非法"},
      {"manifest's own name", [](const fs::path& s) { WriteAll(s / "kyversion.xml", "x"); }, "版本配置文件"},
  };
  // Each case starts from a clean source and output. A good file sits beside the bad one, so the
  // refusal cannot come from an empty directory. A stale manifest in the output shows that it is
  // left alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src);
    fs::remove_all(out);
    WriteAll(src / "Plugin" / "good.so", "g");
    c.make(src);
    WriteAll(out / "KyVersion.xml.gz", "old");
    EXPECT_EQ(Pack(), -1);
    // The rfind-at-0 idiom checks that err starts with the common prefix for every refusal.
    EXPECT_EQ(err.rfind("发布版本出错！错误原因：", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // No entry is handed back for a release that was refused.
    EXPECT_TRUE(entries.empty());
    // Nothing new written, the old manifest still as it was (refused
    // before the output was touched).
    EXPECT_EQ(Listing(out), std::vector<std::string>{"KyVersion.xml.gz"});
  }
}

TEST_F(KyReleasePackTest, RefusesBadArguments) {
  WriteAll(src / "a.so", "x");
  ky::TReleaseOptions blank;
  // The version is only blanks, which counts as empty after trimming.
  blank.MainVersion = "  ";
  EXPECT_EQ(ky::PackRelease(src.string(), out.string(), blank, entries, err), -1);
  EXPECT_NE(err.find("版本号不能为空"), std::string::npos) << err;

  ky::TReleaseOptions stray;
  stray.MainVersion = "1.0";
  // A version field holding a byte that is not valid text is refused.
  stray.UpdateNote = "\xff";
  EXPECT_EQ(ky::PackRelease(src.string(), out.string(), stray, entries, err), -1);
  EXPECT_NE(err.find("版本信息含有无效字符"), std::string::npos) << err;

  ky::TReleaseOptions options;
  options.MainVersion = "1.0";
  EXPECT_EQ(ky::PackRelease((root / "missing").string(), out.string(), options, entries, err), -1);
  EXPECT_NE(err.find("发布目录不存在"), std::string::npos) << err;

  // Output inside the tree being published would publish itself.
  EXPECT_EQ(ky::PackRelease(src.string(), (src / "Upgrade").string(), options, entries, err), -1);
  EXPECT_NE(err.find("输出目录不能位于发布目录之内"), std::string::npos) << err;
  EXPECT_EQ(ky::PackRelease(src.string(), src.string(), options, entries, err), -1);
  // After these refusals the source still holds only its own file, and the fixture's output
  // directory was never created.
  EXPECT_EQ(Listing(src), std::vector<std::string>{"a.so"});
  EXPECT_FALSE(fs::exists(out));
}

} // namespace
