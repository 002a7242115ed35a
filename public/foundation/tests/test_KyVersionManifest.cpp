// The version manifest's stored forms: the local copy under the file cipher,
// the server copy as gzip of the file cipher. What is written reads back the
// same, is readable by the cipher and gzip functions in the format the other
// installations use, never puts plain text on the disk, and whatever is
// damaged, missing or oversized is refused with the system's message while
// the document keeps what it held.
#include "KyArchive.h"
#include "KyConfigTestSupport.h"
#include "KyError.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

using kytest::ReadFile;
using kytest::WriteFile;
namespace fs = std::filesystem;

constexpr const char* kNote = "修复了账户查询的问题；新增基金赎回";

// A release manifest as the server lists it, with Chinese text in a node and
// an attribute.
std::unique_ptr<TKyXMLDoc> ReleaseManifest(const std::string& aMustUpdate = "true") {
  auto doc = std::make_unique<TKyXMLDoc>("", "KyVersion");
  doc->AppendChildNode("", "MainVersion", " v2.1.10 ");
  doc->AppendChildNode("", "ReleaseDate", "2026-03-15 10:10:10");
  doc->AppendChildNode("", "MustUpdate", aMustUpdate);
  doc->AppendChildNode("", "UpdateNote", kNote);
  for (int i = 0; i < 3; ++i) {
    doc->AppendChildNode("", "FileInfo", "");
    doc->SetAttrNodeText("", "FileInfo", "FileName", "模块" + std::to_string(i) + ".so", 0, i);
    doc->SetAttrNodeText("", "FileInfo", "FilePath", "\\Plugin\\", 0, i);
    doc->SetAttrNodeText("", "FileInfo", "CheckCode", std::string(40, 'A'), 0, i);
  }
  return doc;
}

// A document holding something of its own, to see that a refused read
// leaves it alone.
std::unique_ptr<TKyXMLDoc> Previous() {
  auto doc = std::make_unique<TKyXMLDoc>("", "KyVersion");
  doc->AppendChildNode("", "MainVersion", "1.0");
  return doc;
}

class KyVersionManifestTest : public kytest::ConfigDirTest {
protected:
  std::string Path(const char* aName) const { return (dir / aName).string(); }

  // The plain manifest file the release process starts from.
  std::string PlainFile() {
    const std::string xml = Path("KyVersion.plain.xml");
    ReleaseManifest()->SaveToFile(xml);
    return xml;
  }
};

TEST_F(KyVersionManifestTest, LocalCopyRoundTripsUnderTheFileCipherWithoutPlainTextOnDisk) {
  const std::string file = Path("KyVersion.xml");
  WriteFile(file + ".NotEncrypt", "<KyVersion><MainVersion>0.9</MainVersion></KyVersion>");
  const auto written = ReleaseManifest();
  std::string err = "old";
  ASSERT_EQ(ky::WriteLocalManifest(file, *written, err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_FALSE(fs::exists(file + ".NotEncrypt"));
  EXPECT_TRUE(FilesHolding("MainVersion").empty());

  // The file cipher's own reader sees the document's bytes.
  EXPECT_EQ(kytest::Decrypt(file), written->SaveToBytes());

  TKyXMLDoc read;
  ASSERT_EQ(ky::ReadLocalManifest(file, read, err), 0) << err;
  TKyXMLDoc expected(ky::DecodeXMLBytes(written->SaveToBytes()));
  EXPECT_EQ(read.GetXMLText(), expected.GetXMLText());
  EXPECT_EQ(read.GetAttrNodeText("", "FileInfo", "FileName", 0, 2), "模块2.so");
}

TEST_F(KyVersionManifestTest, ServerCopyIsGzipOfTheFileCipherAndReadsBackWithoutTemporaryFiles) {
  const std::string xml = PlainFile();
  const std::string gz = Path("KyVersion.xml.gz");
  std::string err;
  ASSERT_EQ(ky::PackServerManifest(xml, gz, err), 0) << err;

  // Undone step by step with the file functions: gunzip, then the cipher,
  // gives the plain file's bytes.
  ASSERT_TRUE(KyDeCompressFile(gz, Path("unzipped")));
  ASSERT_TRUE(KyDecryptFile(Path("unzipped"), Path("decrypted")));
  EXPECT_EQ(ReadFile(Path("decrypted")), ReadFile(xml));
  fs::remove(Path("unzipped"));
  fs::remove(Path("decrypted"));
  fs::remove(xml);

  TKyXMLDoc doc;
  ASSERT_EQ(ky::ReadServerManifest(gz, doc, err), 0) << err;
  EXPECT_EQ(doc.GetChildNodeCount("", "FileInfo"), 3);
  const TVersionManifestHead head = ky::ManifestHead(doc);
  EXPECT_EQ(head.MainVersion, "V2.1.10");
  EXPECT_EQ(head.ReleaseDate, "2026-03-15 10:10:10");
  EXPECT_EQ(head.UpdateNote, kNote);
  EXPECT_TRUE(head.MustUpdate);

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"KyVersion.xml.gz"});
}

TEST_F(KyVersionManifestTest, HeadFieldsFollowTheConsolesRules) {
  const struct {
    const char* MustUpdate;
    bool Expected;
  } cases[] = {{"TRUE", true}, {"true", true}, {"True", true}, {" TRUE", false}, {"1", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MustUpdate);
    auto doc = ReleaseManifest(c.MustUpdate);
    EXPECT_EQ(ky::ManifestHead(*doc).MustUpdate, c.Expected);
  }
  // A manifest without head fields, and a document that failed to load.
  TKyXMLDoc bare("<KyVersion><FileInfo/></KyVersion>");
  const TVersionManifestHead head = ky::ManifestHead(bare);
  EXPECT_EQ(head.MainVersion + head.ReleaseDate + head.UpdateNote, "");
  EXPECT_FALSE(head.MustUpdate);
  TKyXMLDoc failed;
  EXPECT_THROW(failed.LoadFromString("not xml"), ky::Error);
  EXPECT_EQ(ky::ManifestHead(failed).MainVersion, "");
}

TEST_F(KyVersionManifestTest, DamagedServerCopiesAreRefusedAndTheDocumentKeepsWhatItHeld) {
  const std::string xml = PlainFile();
  const std::string good = Path("good.gz");
  std::string err;
  ASSERT_EQ(ky::PackServerManifest(xml, good, err), 0) << err;
  const std::string gz = ReadFile(good);
  const std::string cipher = ky::GunzipBytes(gz, ky::kMaxManifestBytes * 2);
  std::string badSalt = cipher;
  for (std::size_t i = 0; i < 8; ++i) badSalt[i] = static_cast<char>(~badSalt[i]);
  std::string noise(ky::kMaxManifestBytes + 128 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());

  constexpr const char* kInflate = "远程版本配置文件解压缩出错！错误原因：";
  constexpr const char* kDecrypt = "远程版本配置文件解密出错！错误原因：";
  const struct {
    const char* What;
    std::string Bytes; // written as the file; none for a missing file
    bool Missing;
    const char* Message;
    const char* Reason;
  } cases[] = {
      {"missing file", "", true, kInflate, "无法打开文件"},
      {"plain XML, not gzip", ReadFile(xml), false, kInflate, "不是GZIP"},
      {"cut short", gz.substr(0, gz.size() / 2), false, kInflate, "不完整"},
      {"trailing garbage", gz + "garbage!", false, kInflate, "损坏"},
      {"gzip bomb", ky::GzipBytes(std::string(64 * 1024 * 1024, '<')), false, kInflate, "超过"},
      {"file larger than any manifest", noise, false, kInflate, "超过"},
      {"gzip of the plain XML, no cipher", ky::GzipBytes(ReadFile(xml)), false, kDecrypt, ""},
      {"cipher text with a damaged salt", ky::GzipBytes(badSalt), false, kDecrypt, ""},
      {"shorter than the salt", ky::GzipBytes("1234567"), false, kDecrypt, "长度不足8字节"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string file = Path("KyVersion.xml.gz");
    fs::remove(file);
    if (!c.Missing) WriteFile(file, c.Bytes);
    auto doc = Previous();
    err = "old";
    EXPECT_EQ(ky::ReadServerManifest(file, *doc, err), -1);
    EXPECT_EQ(err.rfind(c.Message, 0), 0u) << err;
    EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
    EXPECT_EQ(doc->GetChildNodeText("", "MainVersion"), "1.0");
  }
}

TEST_F(KyVersionManifestTest, DamagedOrMissingLocalCopiesAreRefusedAndTheDocumentKeepsWhatItHeld) {
  const std::string file = Path("KyVersion.xml");
  std::string err;
  ASSERT_EQ(ky::WriteLocalManifest(file, *ReleaseManifest(), err), 0) << err;
  std::string damaged = ReadFile(file);
  for (std::size_t i = 0; i < 8; ++i) damaged[i] = static_cast<char>(~damaged[i]);

  const struct {
    const char* What;
    const char* Bytes;
    std::size_t Size;
  } cases[] = {{"missing", nullptr, 0}, {"damaged", damaged.data(), damaged.size()}, {"short", "abc", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(file);
    if (c.Bytes) WriteFile(file, std::string(c.Bytes, c.Size));
    auto doc = Previous();
    EXPECT_EQ(ky::ReadLocalManifest(file, *doc, err), -1);
    EXPECT_EQ(err.rfind("本地版本配置文件解密出错！错误原因：", 0), 0u) << err;
    EXPECT_EQ(doc->GetChildNodeText("", "MainVersion"), "1.0");
  }
}

TEST_F(KyVersionManifestTest, RefusedWritesLeaveThePreviousFilesAsTheyWere) {
  const std::string local = Path("KyVersion.xml");
  std::string err;
  ASSERT_EQ(ky::WriteLocalManifest(local, *ReleaseManifest(), err), 0) << err;
  const std::string before = ReadFile(local);

  TKyXMLDoc failed;
  EXPECT_THROW(failed.LoadFromString("<KyVersion>"), ky::Error);
  EXPECT_EQ(ky::WriteLocalManifest(local, failed, err), -1);
  EXPECT_EQ(err.rfind("本地版本配置文件保存出错！错误原因：", 0), 0u) << err;
  EXPECT_EQ(ky::WriteLocalManifest(Path("no-such-dir/KyVersion.xml"), *ReleaseManifest(), err), -1);
  EXPECT_EQ(err.rfind("本地版本配置文件加密出错！错误原因：", 0), 0u) << err;
  EXPECT_EQ(ReadFile(local), before);

  // Packing: a plain file that is no XML document, or is larger than a
  // manifest may be, leaves the server copy alone.
  const std::string gz = Path("KyVersion.xml.gz");
  ASSERT_EQ(ky::PackServerManifest(PlainFile(), gz, err), 0) << err;
  const std::string packed = ReadFile(gz);
  WriteFile(Path("broken.xml"), "<KyVersion><MainVersion>2.0</KyVersion>");
  WriteFile(Path("huge.xml"), "<KyVersion>" + std::string(ky::kMaxManifestBytes, ' ') + "</KyVersion>");
  for (const char* input : {"broken.xml", "huge.xml", "absent.xml"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(ky::PackServerManifest(Path(input), gz, err), -1);
    EXPECT_EQ(err.rfind("版本配置文件打包出错！错误原因：", 0), 0u) << err;
    EXPECT_EQ(ReadFile(gz), packed);
  }
}

// kyctl: what the support tool packs the reader takes, and it shows both
// copies and the installation's version the way the programs read them.
TEST_F(KyVersionManifestTest, KyctlPacksAndShowsManifestsAndTheInstallationsVersion) {
  auto run = [](const std::string& aArgs, std::string& aOut) {
    FILE* p = ::popen((std::string(KY_KYCTL) + " " + aArgs + " 2>&1").c_str(), "r");
    aOut.clear();
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) aOut.append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string gz = Path("KyVersion.xml.gz");
  std::string out, err;
  ASSERT_EQ(run("manifest pack '" + PlainFile() + "' '" + gz + "'", out), 0) << out;
  TKyXMLDoc doc;
  ASSERT_EQ(ky::ReadServerManifest(gz, doc, err), 0) << err;

  ASSERT_EQ(run("manifest show '" + gz + "'", out), 0) << out;
  EXPECT_EQ(out.rfind("MainVersion = V2.1.10\nReleaseDate = 2026-03-15 10:10:10\nMustUpdate = true\n"
                      "UpdateNote = " + std::string(kNote) + "\n", 0), 0u) << out;
  EXPECT_NE(out.find("FileName=\"模块2.so\""), std::string::npos) << out;
  WriteFile(Path("broken.gz"), "not gzip");
  EXPECT_EQ(run("manifest show '" + Path("broken.gz") + "'", out), 1);
  EXPECT_EQ(out.rfind("远程版本配置文件解压缩出错！", 0), 0u) << out;
  EXPECT_EQ(run("manifest", out), 2);

  // The installation is KY_HOME (the fixture's directory).
  EXPECT_EQ(run("version", out), 1);
  EXPECT_NE(out.find("不存在"), std::string::npos) << out;
  fs::create_directories(config);
  ASSERT_EQ(ky::WriteLocalManifest((config / "KyVersion.xml").string(), *ReleaseManifest(), err), 0) << err;
  ASSERT_EQ(run("version", out), 0) << out;
  EXPECT_NE(out.find("MainVersion = V2.1.10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ConfiguredVersion = "), std::string::npos) << out;
  ASSERT_EQ(run("manifest show '" + (config / "KyVersion.xml").string() + "'", out), 0) << out;
  EXPECT_EQ(out.rfind("MainVersion = V2.1.10\n", 0), 0u) << out;
}

} // namespace
