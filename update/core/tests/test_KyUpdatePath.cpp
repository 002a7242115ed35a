// Places of a release's files: names and paths from the upgrade server are
// plain names only, and every place, once symbolic links are followed, lies
// inside the installation; installed files never land in Downloads/,
// Backup/ or on a manifest.
#include "KyUpdatePath.h"
#include "KyUpdateTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kytest::Entry;
namespace fs = std::filesystem;

// One row of the table: a server path and file name, whether IsPlainEntryPath should accept them,
// and for accepted rows the directory EntryDirectory should give.
struct PlainCase {
  const char* path;
  const char* name;
  bool plain;
  // Null in refused rows, where it is never read.
  const char* directory; // EntryDirectory for a plain entry
};

TEST(KyUpdatePathPlain, NamesAndPathsAreCheckedWithoutTheFileSystem) {
  const PlainCase cases[] = {
      {"\\", "Vela", true, ""},
      {"\\Plugin\\", "KyUserEncrypt.so", true, "Plugin"},
      {"\\Plugin", "a.so", true, "Plugin"},
      {" \\Security\\BiSafe\\ ", "sslclient.so", true, "Security/BiSafe"},
      {"\\模块\\", "基金.so", true, "模块"},
      {"..\\x", "a", false, nullptr},
      {"\\..\\", "a", false, nullptr},
      {"\\a\\..\\b", "a", false, nullptr},
      {"\\.\\", "a", false, nullptr},
      {"C:\\x", "a", false, nullptr},
      {"\\C:\\", "a", false, nullptr},
      {"\\a/b\\", "a", false, nullptr},
      {"\\\\server\\x", "a", false, nullptr},
      {"\\a\\\\b\\", "a", false, nullptr},
      {"Plugin\\", "a", false, nullptr},
      {"", "a", false, nullptr},
      {"\\a\x01\\", "a", false, nullptr},
      {"\\", "a/b", false, nullptr},
      {"\\", "..", false, nullptr},
      {"\\", ".", false, nullptr},
      {"\\", "", false, nullptr},
      {"\\", "x\ty", false, nullptr},
      {"\\", "x\x7f", false, nullptr},
      {"\\", "a\\b", false, nullptr},
      {"\\", "c:a", false, nullptr},
  };
  for (const PlainCase& c : cases) {
    // Starting from "old" lets the next checks show that an accepted entry clears reason and a
    // refused one leaves it non-empty.
    std::string reason = "old";
    const TFileInfo info = Entry(c.name, c.path);
    EXPECT_EQ(ky::IsPlainEntryPath(info, reason), c.plain) << "path [" << c.path << "] name [" << c.name << "]";
    EXPECT_EQ(reason.empty(), c.plain) << c.path << " " << c.name;
    // The directory is compared only for accepted entries; the root path "\\" gives "".
    if (c.plain) EXPECT_EQ(ky::EntryDirectory(info), c.directory);
  }
}

// Adds a directory beside the installation, so links can point out of it, and creates Plugin and
// Downloads but not Backup.
class UpdatePlacesTest : public kytest::UpdateDirTest {
protected:
  void SetUp() override {
    UpdateDirTest::SetUp();
    // Built by appending to the string, not with "/", so it is a sibling of dir rather than inside
    // it.
    outside = fs::path(dir.string() + "_outside");
    // Clears anything left by an earlier run before recreating it.
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(dir / "Plugin");
    fs::create_directories(dir / "Downloads");
  }
  void TearDown() override {
    fs::remove_all(outside);
    UpdateDirTest::TearDown();
  }
  fs::path outside;
};

TEST_F(UpdatePlacesTest, ThreePlacesOfAPlainEntry) {
  // Given without a trailing separator, the root still reads back the same as the fixture's
  // Root().
  const ky::TUpdatePlaces places(dir.string()); // no trailing "/"
  EXPECT_EQ(places.Root(), Root());
  // err starts as "old" so the check after the first call shows that success empties it.
  std::string path, err = "old";
  const TFileInfo info = Entry("a.so", "\\Plugin\\");
  ASSERT_TRUE(places.Installed(info, path, err)) << err;
  EXPECT_EQ(path, Path("Plugin/a.so"));
  EXPECT_EQ(err, "");
  ASSERT_TRUE(places.Download(info, path, err)) << err;
  EXPECT_EQ(path, Path("Downloads/Plugin/a.so"));
  ASSERT_TRUE(places.Backup(info, path, err)) << err; // Backup/ need not exist yet
  EXPECT_EQ(path, Path("Backup/Plugin/a.so"));
  ASSERT_TRUE(places.Installed(Entry("Vela", "\\"), path, err));
  EXPECT_EQ(path, Path("Vela"));
  // Directories that do not exist yet are still a valid installed place.
  ASSERT_TRUE(places.Installed(Entry("x.so", "\\New\\Deeper\\"), path, err)) << err;
  EXPECT_EQ(path, Path("New/Deeper/x.so"));
}

// An installation moved and reached through a link still works.
TEST_F(UpdatePlacesTest, RootReachedThroughALinkWorks) {
  // The link lies beside dir; any link left from an earlier run is removed first so creating it
  // cannot fail.
  const fs::path linked = fs::path(dir.string() + "_link");
  fs::remove(linked);
  fs::create_directory_symlink(dir, linked);
  const ky::TUpdatePlaces places(linked.string() + "/");
  std::string path, err;
  EXPECT_TRUE(places.Installed(Entry("a.so", "\\Plugin\\"), path, err)) << err;
  // The returned path keeps the link's spelling, not the resolved target, while the link is
  // followed to check that the place lies inside.
  EXPECT_EQ(path, linked.string() + "/Plugin/a.so");
  EXPECT_TRUE(places.Download(Entry("a.so", "\\Plugin\\"), path, err)) << err;
  fs::remove(linked);
}

// Every case must fail, empty the output path and set err to the fixed prefix followed by the raw
// path and name.
TEST_F(UpdatePlacesTest, RefusedPlaces) {
  fs::create_directory_symlink(outside, dir / "Out");                 // an inner link pointing out
  fs::create_directory_symlink(dir / "Downloads", dir / "ToDownloads"); // an inner link into the downloads
  fs::create_directory_symlink(outside, dir / "Downloads" / "Plugin");  // a download directory pointing out
  // A dangling link cannot be resolved, so the place holding it is refused.
  fs::create_symlink("/nonexistent/target", dir / "Plugin" / "dangling.so");
  fs::create_directories(dir / "Backup");
  // A file in Backup that links out of the installation, so the Backup place for "x.so" is
  // refused.
  fs::create_symlink(outside / "x.so", dir / "Backup" / "x.so");
  // Vela is a regular file, so "\\Vela\\" cannot be a directory below it.
  Put("Vela", "a file, not a directory");
  const std::string tooLong(300, 'x'); // no file system takes such a name
  const ky::TUpdatePlaces places(Root());
  enum Where { Installed, Download, Backup };
  const struct {
    Where where;
    const char* path;
    const char* name;
  } cases[] = {
      {Installed, "\\Out\\", "a.so"},
      {Installed, "\\ToDownloads\\", "a.so"},
      {Installed, "\\Downloads\\", "a.so"},
      {Installed, "\\downloads\\Plugin\\", "a.so"},
      {Installed, "\\Backup\\", "a.so"},
      {Installed, "\\BACKUP\\", "KyBackup.xml"},
      {Installed, "\\Config\\", "KyVersion.xml"},
      {Installed, "\\config\\", "kyversion.xml.notencrypt"},
      {Installed, "\\Plugin\\", "dangling.so"},
      {Installed, "\\..\\", "a.so"},
      {Installed, "\\Vela\\", "a.so"},
      {Download, "\\Plugin\\", tooLong.c_str()},
      {Download, "\\Plugin\\", "a.so"},
      {Backup, "\\", "x.so"},
  };
  for (const auto& c : cases) {
    // path starts non-empty so the check below shows a refusal clears it.
    std::string path = "old", err;
    const TFileInfo info = Entry(c.name, c.path);
    const bool ok = c.where == Installed  ? places.Installed(info, path, err)
                    : c.where == Download ? places.Download(info, path, err)
                                          : places.Backup(info, path, err);
    // The enum prints as its number.
    EXPECT_FALSE(ok) << c.where << " " << c.path << c.name;
    EXPECT_EQ(err, std::string("文件路径非法：") + c.path + c.name);
    EXPECT_EQ(path, "");
  }
}

// A list is refused at its first bad entry: the passwd entry comes before the KyVersion.xml entry
// that is also refused, and err names only passwd.
TEST_F(UpdatePlacesTest, CheckListRefusesTheReleaseAtItsFirstBadEntry) {
  const ky::TUpdatePlaces places(Root());
  std::string err = "old";
  // A script under Scripts passes: the path check does not look at file types.
  TFileInfoList list = {Entry("Vela"), Entry("a.so", "\\Plugin\\"), Entry("run.BAT", "\\Scripts\\")};
  EXPECT_EQ(places.CheckList(list, err), 0);
  EXPECT_EQ(err, "");
  list.insert(list.begin() + 1, Entry("passwd", "\\..\\..\\etc\\"));
  list.push_back(Entry("KyVersion.xml", "\\Config\\"));
  EXPECT_EQ(places.CheckList(list, err), -1);
  EXPECT_EQ(err, "文件路径非法：\\..\\..\\etc\\passwd");
}

} // namespace
