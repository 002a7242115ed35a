// The release's file list: entries read from a manifest, the files a
// release needs (versions compared as versions, names and paths without
// regard to case), and the local manifest rewritten after installation by
// either program, replaced whole or left as it was.
#include "KyUpdateManifest.h"
#include "KyUpdateTestSupport.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using kytest::Entry;
namespace fs = std::filesystem;

// Builds a whole manifest with a fixed release date around the given FileInfo elements; passing an
// empty aEntries gives a manifest with no files.
std::string Manifest(const std::string& aMainVersion, const std::string& aEntries) {
  return "<KyVersion><MainVersion>" + aMainVersion + "</MainVersion><ReleaseDate>2026-03-15 10:10:10</ReleaseDate>" +
         aEntries + "</KyVersion>";
}

// Every entry made here has size 1, IsCheck set and a 40-character check code, so cases differ
// only in name, path and version.
std::string FileInfo(const std::string& aName, const std::string& aPath, const std::string& aVersion) {
  return "<FileInfo FileName=\"" + aName + "\" FilePath=\"" + aPath + "\" FileSize=\"1\" FileVersion=\"" + aVersion +
         "\" IsCheck=\"1\" CheckCode=\"" + std::string(40, 'A') + "\"/>";
}

// Reduces a list to its file names, so a comparison shows both which entries came back and their
// order.
std::vector<std::string> Names(const TFileInfoList& aList) {
  std::vector<std::string> names;
  for (const TFileInfo& f : aList) names.push_back(f.FileName);
  return names;
}

TEST(KyUpdateManifest, ReadFileInfoListTakesEveryAttribute) {
  TKyXMLDoc doc("<KyVersion><MainVersion>2.1</MainVersion>"
                "<FileInfo FileName=\"a.so\" FilePath=\" \\Plugin\\ \" FileSize=\"12.5\" FileVersion=\"2.1\""
                " IsExecute=\"0\" IsCheck=\"1\" CheckCode=\"ABC\" ReleaseDate=\"2026-03-15\"/>"
                "<Other FileName=\"not.so\"/>"
                "<fileinfo FileName=\"run.BAT\" FilePath=\"\\\" FileSize=\"12,5\" IsExecute=\"1\" IsCheck=\"yes\"/>"
                "<FileInfo FileName=\"c\" FileSize=\"nan\"/></KyVersion>");
  // The lower-case <fileinfo> element is taken, so the element name is matched without regard to
  // case, while <Other> is skipped even though it has a FileName.
  const TFileInfoList list = ky::ReadFileInfoList(doc);
  ASSERT_EQ(Names(list), (std::vector<std::string>{"a.so", "run.BAT", "c"}));
  // Blanks around the path are trimmed.
  EXPECT_EQ(list[0].FilePath, "\\Plugin\\");
  EXPECT_EQ(list[0].FileSize, 12.5L);
  EXPECT_EQ(list[0].FileVersion, "2.1");
  EXPECT_FALSE(list[0].IsExecute);
  EXPECT_TRUE(list[0].IsCheck);
  EXPECT_EQ(list[0].CheckCode, "ABC");
  EXPECT_EQ(list[0].ReleaseDate, "2026-03-15");
  // "12,5" is not read as a number, because only a point is accepted as the decimal separator, so
  // the size becomes 0. "yes" does not set IsCheck.
  EXPECT_EQ(list[1].FileSize, 0); // not a number
  EXPECT_TRUE(list[1].IsExecute);
  EXPECT_FALSE(list[1].IsCheck);
  EXPECT_EQ(list[1].CheckCode, "");
  // "nan" also gives size 0, and a missing FilePath gives an empty path.
  EXPECT_EQ(list[2].FileSize, 0);
  EXPECT_EQ(list[2].FilePath, "");
}

// rc 0 comes with the list of needed files. rc 1 comes with kAlreadyLatest and an empty list.
// Versions are compared part by part as numbers: 2.01 equals 2.1, 10.0 is above 9.0 and 1.10 is
// above 1.9. File names and paths are compared ignoring case and outer blanks, and the needed
// entry keeps the server's spelling. A file is needed only when the server's version is newer: b
// at 10.0 locally is not replaced by 9.9. The same name under another path (\Other\) is a separate
// file.
TEST(KyUpdateManifest, WhichFilesAReleaseNeeds) {
  const struct {
    const char* what;
    std::string local; // "" for an installation without a local manifest
    std::string server;
    int rc;
    std::vector<std::string> needed;
  } cases[] = {
      {"no local manifest: every file", "",
       Manifest("2.1", FileInfo("a.so", "\\Plugin\\", "2.1") + FileInfo("Vela", "\\", "2.1")), 0, {"a.so", "Vela"}},
      {"2.01 and 2.1 are the same version: files compared",
       Manifest("2.01", FileInfo("a.so", "\\Plugin\\", "2.1") + FileInfo("Vela", "\\", "2.0")),
       Manifest("2.1", FileInfo("a.so", "\\Plugin\\", "2.1") + FileInfo("Vela", "\\", "2.1")), 0, {"Vela"}},
      {"local 10.0 is newer than server 9.0", Manifest("10.0", ""), Manifest("9.0", FileInfo("a", "\\", "9.0")), 1,
       {}},
      {"server 10.0 is newer than local 9.0: file 10.0 newer than 9.0",
       Manifest("9.0", FileInfo("a", "\\", "9.0") + FileInfo("b", "\\", "10.0")),
       Manifest("10.0", FileInfo("a", "\\", "10.0") + FileInfo("b", "\\", "9.9")), 0, {"a"}},
      {"same file in another letter case and with blanks",
       Manifest("1.0", FileInfo("KYPUBLIC.SO", " \\plugin\\", "1.0")),
       Manifest("1.0", FileInfo("KyPublic.so", "\\Plugin\\ ", "1.0") + FileInfo("KyPublic.so", "\\Other\\", "1.0")),
       0, {"KyPublic.so"}},
      {"nothing newer on the server", Manifest("1.0", FileInfo("a", "\\", "1.10")),
       Manifest("1.0", FileInfo("a", "\\", "1.9")), 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A document with no entries and no main version stands in for an installation without a local
    // manifest, which makes every server file needed.
    TKyXMLDoc local("", "KyVersion");
    if (!c.local.empty()) local.LoadFromString(c.local);
    TKyXMLDoc server(c.server);
    // The list starts with a stale entry and the message with text, so each call must replace
    // both: the message is empty on rc 0.
    TFileInfoList list = {Entry("stale")};
    std::string message = "old";
    EXPECT_EQ(ky::GetUpdateList(local, server, list, message), c.rc);
    EXPECT_EQ(Names(list), c.needed);
    EXPECT_EQ(message, c.rc == 0 ? "" : ky::kAlreadyLatest);
  }
}

TEST(KyUpdateManifest, NeededEntriesKeepEveryAttribute) {
  TKyXMLDoc local("", "KyVersion");
  // The FileInfo has no CheckCode and a FileSize that is not a number, to show what a needed entry
  // carries when fields are bad or absent.
  TKyXMLDoc server(Manifest("2.1", "<FileInfo FileName=\"a\" FilePath=\"\\\" FileSize=\"x\" FileVersion=\"2\""
                                   " IsCheck=\"1\" IsExecute=\"1\" ReleaseDate=\"d\"/>"));
  TFileInfoList list;
  std::string message;
  ASSERT_EQ(ky::GetUpdateList(local, server, list, message), 0);
  ASSERT_EQ(list.size(), 1u);
  // A missing CheckCode becomes empty and the size "x" becomes 0, while every attribute the server
  // did give, including ReleaseDate, is copied through.
  EXPECT_EQ(list[0].CheckCode, "");
  EXPECT_EQ(list[0].FileSize, 0);
  EXPECT_TRUE(list[0].IsCheck && list[0].IsExecute);
  EXPECT_EQ(list[0].ReleaseDate, "d");
}

TEST(KyUpdateManifest, FileSizeText) {
  // With false the size is written in its shortest form. 16.0009765625 is exact in binary, so
  // every digit is kept, and 0.1 does not show a long binary tail. With true it is written with
  // two decimals.
  EXPECT_EQ(ky::FileSizeText(12.5L, false), "12.5");
  EXPECT_EQ(ky::FileSizeText(3, false), "3");
  EXPECT_EQ(ky::FileSizeText(0.1L, false), "0.1");
  EXPECT_EQ(ky::FileSizeText(16.0009765625L, false), "16.0009765625");
  EXPECT_EQ(ky::FileSizeText(3, true), "3.00");
  EXPECT_EQ(ky::FileSizeText(12.5L, true), "12.50");
}

class RewriteLocalManifestTest : public kytest::UpdateDirTest {
protected:
  void SetUp() override {
    UpdateDirTest::SetUp();
    // The fixture keeps one local manifest at Config/KyVersion.xml. It is written and read only
    // through the library, because a plain text file there is refused as unreadable (see the
    // failure test).
    local = Path("Config/KyVersion.xml");
    fs::create_directories(dir / "Config");
  }
  void WriteLocal(const std::string& aXml) {
    TKyXMLDoc doc(aXml);
    std::string err;
    ASSERT_EQ(ky::WriteLocalManifest(local, doc, err), 0) << err;
  }
  // EXPECT rather than ASSERT, since gtest's ASSERT needs a function returning void. A failed read
  // still returns the document.
  std::unique_ptr<TKyXMLDoc> ReadLocal() {
    auto doc = std::make_unique<TKyXMLDoc>();
    std::string err;
    EXPECT_EQ(ky::ReadLocalManifest(local, *doc, err), 0) << err;
    return doc;
  }
  std::string local;
};

TEST_F(RewriteLocalManifestTest, BothWritersUpdateOrAppendEntries) {
  // Each writer starts from the same one-entry manifest. The updated entry differs from it in
  // letter case and path blanks, so it must match rather than be appended.
  for (const auto writer : {ky::TManifestWriter::Wizard, ky::TManifestWriter::Updater}) {
    const bool wizard = writer == ky::TManifestWriter::Wizard;
    SCOPED_TRACE(wizard ? "wizard" : "updater");
    WriteLocal(Manifest("1.0", "<FileInfo FileName=\"KyPublic.so\" FilePath=\"\\\" FileSize=\"100\" FileVersion=\"1.0\""
                               " IsExecute=\"0\" ReleaseDate=\"old\"/>") );
    TFileInfo updated = Entry("kypublic.SO", " \\ ", "2.0");
    updated.FileSize = 12.5L;
    updated.IsCheck = true;
    updated.CheckCode = std::string(40, 'F');
    updated.ReleaseDate = "2026-03-15";
    TFileInfo added = Entry("run.BAT", "\\Scripts\\", "2.0");
    added.FileSize = 3;
    added.IsExecute = true;
    added.ReleaseDate = "2026-03-16";
    std::string err = "old", detail = "old";
    ASSERT_EQ(ky::RewriteLocalManifest(local, "2.0", "2026-03-15 10:10:10", {updated, added}, writer, err, detail), 0)
        << err << detail;
    EXPECT_EQ(err + detail, "");

    auto doc = ReadLocal();
    EXPECT_EQ(doc->GetChildNodeText("", "MainVersion"), "2.0");
    EXPECT_EQ(doc->GetChildNodeText("", "ReleaseDate"), "2026-03-15 10:10:10");
    ASSERT_EQ(doc->GetChildNodeCount("", "FileInfo"), 2);
    const TKyXMLNode first = doc->GetChildNode("", "FileInfo", 0, 0);
    const TKyXMLNode second = doc->GetChildNode("", "FileInfo", 0, 1);
    EXPECT_STREQ(first.attribute("FileName").value(), "KyPublic.so"); // the installed spelling stays
    EXPECT_STREQ(first.attribute("FileVersion").value(), "2.0");
    EXPECT_STREQ(first.attribute("FileSize").value(), "12.5");
    // Only the wizard writes the per-file ReleaseDate. The updater keeps the old one and adds none
    // to a new entry.
    EXPECT_STREQ(first.attribute("ReleaseDate").value(), wizard ? "2026-03-15" : "old");
    // Check flags and codes given in the entries are never written to the local manifest.
    EXPECT_FALSE(first.attribute("IsCheck") || first.attribute("CheckCode"));
    EXPECT_STREQ(second.attribute("FileName").value(), "run.BAT");
    EXPECT_STREQ(second.attribute("FilePath").value(), "\\Scripts\\");
    // The updater writes sizes with two decimals, as FileSizeText(…, true) does, while the wizard
    // uses the shortest form.
    EXPECT_STREQ(second.attribute("FileSize").value(), wizard ? "3" : "3.00");
    EXPECT_STREQ(second.attribute("IsExecute").value(), "1");
    EXPECT_EQ(static_cast<bool>(second.attribute("ReleaseDate")), wizard);
    EXPECT_FALSE(second.attribute("IsCheck") || second.attribute("CheckCode"));
  }
}

TEST_F(RewriteLocalManifestTest, MissingLocalManifestStartsEmpty) {
  std::string err, detail;
  ASSERT_EQ(ky::RewriteLocalManifest(local, "1.0", "d", {Entry("Vela")}, ky::TManifestWriter::Updater, err, detail), 0)
      << err << detail;
  auto doc = ReadLocal();
  EXPECT_EQ(doc->GetChildNodeText("", "MainVersion"), "1.0");
  EXPECT_EQ(doc->GetAttrNodeText("", "FileInfo", "FileName"), "Vela");
  // A missing manifest starts from an empty document, and no .NotEncrypt file is left beside the
  // result.
  EXPECT_FALSE(fs::exists(local + ".NotEncrypt"));
}

TEST_F(RewriteLocalManifestTest, FailuresLeaveThePreviousFile) {
  // An unreadable local manifest is not replaced by one that forgets it.
  kytest::WriteFile(local, "not a cipher file");
  std::string err, detail;
  // An existing manifest that cannot be decrypted fails the rewrite with rc -1 and a detail, and
  // its bytes stay untouched.
  EXPECT_EQ(ky::RewriteLocalManifest(local, "2.0", "d", {Entry("Vela")}, ky::TManifestWriter::Wizard, err, detail), -1);
  EXPECT_EQ(err, "本地版本配置文件解密出错！");
  EXPECT_NE(detail, "");
  EXPECT_EQ(kytest::ReadFile(local), "not a cipher file");

  // A write that fails half-way (the disk full) leaves the old copy whole.
  WriteLocal(Manifest("1.0", FileInfo("Vela", "\\", "1.0")));
  const std::string before = kytest::ReadFile(local);
  TFileInfoList many;
  // 200 entries make the new manifest far larger than the old size plus 16 bytes, so a write
  // limited to that size must fail part way.
  for (int i = 0; i < 200; ++i) many.push_back(Entry("file" + std::to_string(i), "\\Plugin\\", "2.0"));
  // The result comes back as a process exit status, so the limited write runs apart from the test.
  // The lambda returns 0 only for rc -1 with the encryption error and a detail.
  const int status = kytest::RunWithFileSizeLimit(before.size() + 16, false, [&] {
    std::string e, d;
    const int rc = ky::RewriteLocalManifest(local, "2.0", "d", many, ky::TManifestWriter::Wizard, e, d);
    return rc == -1 && e == "本地版本配置文件加密出错！" && !d.empty() ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(kytest::ReadFile(local), before);
  EXPECT_EQ(ReadLocal()->GetChildNodeText("", "MainVersion"), "1.0");
  // Only the manifest itself is left in Config, with no temporary file from the failed write.
  for (const auto& e : fs::directory_iterator(dir / "Config")) EXPECT_EQ(e.path().filename(), "KyVersion.xml");
}

} // namespace
