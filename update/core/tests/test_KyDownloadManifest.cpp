// The download manifest Downloads/KyVersion.xml: plain XML declared gb2312
// that records each verified download with its check code, the flag that
// says all are in, scripts already run, and a release of another main
// version starting afresh. Every save replaces the file whole.
#include "KyDownloadManifest.h"
#include "KyEncoding.h"
#include "KyUpdateTestSupport.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

namespace {

using kytest::Entry;
using kytest::ReadFile;
namespace fs = std::filesystem;

// Each test gets its own fresh program directory; file is only a path inside it, so until
// something is recorded, Load sees a missing manifest.
class DownloadManifestTest : public kytest::UpdateDirTest {
protected:
  void SetUp() override {
    UpdateDirTest::SetUp();
    file = Path("Downloads/KyVersion.xml");
  }
  // What another program reading the file finds.
  std::unique_ptr<ky::TDownloadManifest> Reread(const std::string& aMainVersion = "") {
    // A new object on the same file, so only what a save put on disk shows up. A failed Load fails
    // the test, but the object is still returned so the checks after it can run.
    auto m = std::make_unique<ky::TDownloadManifest>(file);
    std::string err;
    EXPECT_EQ(m->Load(aMainVersion, err), 0) << err;
    return m;
  }
  // Every attribute gets a value other than its default, and the name is not ASCII. A round trip
  // therefore checks each attribute and the gb2312 encoding.
  TFileInfo Module() {
    TFileInfo info = Entry("基金模块.so", "\\Plugin\\", "2.1");
    info.FileSize = 12.5L;
    info.IsCheck = true;
    info.CheckCode = std::string(40, 'C');
    info.ReleaseDate = "2026-03-15";
    return info;
  }
  std::string file;
};

TEST_F(DownloadManifestTest, RecordsVerifiedDownloadsAsPlainGb2312Xml) {
  ky::TDownloadManifest m(file);
  std::string err = "old";
  // Loading a missing file succeeds and clears err: "old" becomes "".
  ASSERT_EQ(m.Load("2.1", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_FALSE(fs::exists(file)); // loading a missing file writes nothing
  TFileInfo script = Entry("setup.BAT", "\\", "2.1");
  script.IsExecute = true;
  script.IsCheck = true;
  script.CheckCode = std::string(40, 'D');
  ASSERT_EQ(m.Record("2.1", "2026-03-15 10:10:10", Module(), err), 0) << err;
  ASSERT_EQ(m.Record("2.1", "2026-03-15 10:10:10", script, err), 0) << err;
  ASSERT_EQ(m.SetDownloadFlag(true, err), 0) << err;

  const std::string bytes = ReadFile(file);
  // rfind with position 0 is a prefix test. The declaration, a CRLF, then the root element.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<KyVersion>", 0), 0u) << bytes;
  EXPECT_NE(bytes.find(ky::ToGB18030("基金模块.so")), std::string::npos);
  TKyXMLDoc doc(ky::DecodeXMLBytes(bytes));
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "2.1");
  EXPECT_EQ(doc.GetChildNodeText("", "ReleaseDate"), "2026-03-15 10:10:10");
  EXPECT_EQ(doc.GetChildNodeText("", "DownloadFlag"), "True");
  const TKyXMLNode first = doc.GetChildNode("", "FileInfo");
  // The attributes are stored as text: FileSize 12.5 gives "12.5", and IsExecute false gives "0".
  for (const auto& [attr, value] : std::vector<std::pair<const char*, std::string>>{
           {"FileName", "基金模块.so"}, {"FilePath", "\\Plugin\\"}, {"FileSize", "12.5"}, {"FileVersion", "2.1"},
           {"IsExecute", "0"}, {"IsCheck", "1"}, {"CheckCode", std::string(40, 'C')}, {"ReleaseDate", "2026-03-15"}})
    EXPECT_EQ(first.attribute(attr).value(), value) << attr;

  // The updater's view: the pending list with the codes it verifies.
  auto read = Reread("2.1");
  EXPECT_TRUE(read->DownloadComplete());
  EXPECT_EQ(read->MainVersion(), "2.1");
  const TFileInfoList entries = read->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].FileName, "setup.BAT");
  EXPECT_TRUE(entries[1].IsExecute && entries[1].IsCheck);
  EXPECT_EQ(entries[1].CheckCode, std::string(40, 'D'));
  TFileInfo found;
  ASSERT_TRUE(read->Find(Entry("基金模块.SO", " \\plugin\\ "), found));
  EXPECT_EQ(found.CheckCode, std::string(40, 'C'));
  EXPECT_EQ(found.FileSize, 12.5L);
}

// Recording the same name and path again replaces the entry and moves it to the end. Module and
// script give the order script, module(2.2), so Entries()[1] is the refetched one.
TEST_F(DownloadManifestTest, EntriesAreReplacedForgottenAndMarkedRun) {
  ky::TDownloadManifest m(file);
  std::string err;
  ASSERT_EQ(m.Load("2.1", err), 0);
  TFileInfo script = Entry("run.BAT", "\\", "2.1");
  script.IsExecute = true;
  ASSERT_EQ(m.Record("2.1", "d", Module(), err), 0);
  ASSERT_EQ(m.Record("2.1", "d", script, err), 0);
  TFileInfo refetched = Module();
  refetched.FileVersion = "2.2";
  ASSERT_EQ(m.Record("2.1", "d", refetched, err), 0);
  EXPECT_FALSE(m.Executed(script));
  ASSERT_EQ(m.MarkExecuted(script, err), 0) << err;
  // Marking an entry that was never recorded fails with a message and changes nothing.
  EXPECT_EQ(m.MarkExecuted(Entry("absent.BAT"), err), -1);
  EXPECT_NE(err, "");

  auto read = Reread("2.1");
  ASSERT_EQ(read->Entries().size(), 2u);
  EXPECT_EQ(read->Entries()[1].FileVersion, "2.2");
  EXPECT_TRUE(read->Executed(script));
  ASSERT_EQ(read->Forget(Module(), err), 0) << err;
  ASSERT_EQ(read->SetDownloadFlag(false, err), 0);
  auto after = Reread("2.1");
  EXPECT_FALSE(after->DownloadComplete());
  ASSERT_EQ(after->Entries().size(), 1u);
  EXPECT_EQ(after->Entries()[0].FileName, "run.BAT");
  TFileInfo found;
  EXPECT_FALSE(after->Find(Module(), found));

  // Remove deletes the file, and on a file already gone it still returns 0.
  EXPECT_EQ(after->Remove(err), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(after->Remove(err), 0); // already gone
}

TEST_F(DownloadManifestTest, LoadingKeepsThisReleaseAndDropsAnother) {
  // The main version is "2.01" and the flag " true " has spaces. This checks that versions are
  // compared by value and that the flag text is trimmed.
  Put("Downloads/KyVersion.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?><KyVersion><MainVersion>2.01</MainVersion>"
                                 "<DownloadFlag> true </DownloadFlag><FileInfo FileName=\"a\" FilePath=\"\\\"/>"
                                 "</KyVersion>");
  EXPECT_EQ(Reread("2.1")->Entries().size(), 1u); // the same version written another way
  // An empty main version keeps whatever release the file holds.
  EXPECT_TRUE(Reread("")->DownloadComplete());
  auto next = Reread("2.2");
  EXPECT_TRUE(next->Entries().empty());
  EXPECT_FALSE(next->DownloadComplete());
  EXPECT_TRUE(Reread("")->Entries().empty()); // dropped on disk too

  for (const char* damaged :
       {"<KyVersion><FileInfo", "<?xml version=\"1.0\" encoding=\"gb2312\"?><KyVersion>\x81\x20</KyVersion>"}) {
    kytest::WriteFile(file, damaged);
    ky::TDownloadManifest m(file);
    std::string err;
    EXPECT_EQ(m.Load("2.2", err), -1);
    EXPECT_NE(err, "");
    // A failed Load leaves no partial entries behind.
    EXPECT_TRUE(m.Entries().empty());
  }
}

TEST_F(DownloadManifestTest, AFailedSaveLeavesThePreviousFile) {
  ky::TDownloadManifest m(file);
  std::string err;
  ASSERT_EQ(m.Load("2.1", err), 0);
  ASSERT_EQ(m.Record("2.1", "d", Module(), err), 0);
  const std::string before = ReadFile(file);
  // This runs in a child with a file size cap 8 bytes above the current file. Exit status 0 means
  // Record returned -1 with a message.
  const int status = kytest::RunWithFileSizeLimit(before.size() + 8, false, [&] {
    std::string e;
    // A 300-character name makes the saved file far larger than the 8 spare bytes.
    TFileInfo big = Entry(std::string(300, 'x'));
    return m.Record("2.1", "d", big, e) == -1 && !e.empty() ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(file), before);
  // Apart from the manifest, nothing is left in Downloads: any partly written file is cleaned up.
  for (const auto& e : fs::directory_iterator(dir / "Downloads")) EXPECT_EQ(e.path().filename(), "KyVersion.xml");
}

} // namespace
