// kyctl on releases and an installation's manifests: a directory published
// as the upgrade server offers it, the files that release would fetch onto
// an installation (none, some, all), and the installation's local and
// download copies shown, with the system's messages for what is missing or
// unreadable.
#include "KyGlobalVariable.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the parent directories first, so a nested path can be written in one call.
void Put(const fs::path& aFile, const std::string& aBytes) {
  fs::create_directories(aFile.parent_path());
  std::ofstream(aFile, std::ios::binary) << aBytes;
}

// root holds the installation (home), the release source (src), the published output (up) and the
// capture files.
class KyctlRelease : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("ky_kyctl_release_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    home = root / "home";
    fs::create_directories(home);
    // Source sizes give the published sizes in KB: Vela's 2048 bytes give 2, the 4-byte plugin
    // 0.00390625, and Setup.BAT's 5 bytes 0.0048828125.
    Put(root / "src" / "Vela", std::string(2048, 'v'));
    Put(root / "src" / "Plugin" / "KyFundOnLine.so", "fund");
    Put(root / "src" / "Setup.BAT", "echo\n");
  }
  void TearDown() override { fs::remove_all(root); }

  // Exit code; standard output and error in out and err.
  int Run(const std::string& aArgs) {
    const fs::path o = root / "out.txt", e = root / "err.txt";
    const std::string cmd = "KY_HOME='" + home.string() + "' " + KY_KYCTL + " " + aArgs + " < /dev/null > '" +
                            o.string() + "' 2> '" + e.string() + "'";
    const int status = std::system(cmd.c_str());
    out = Slurp(o);
    err = Slurp(e);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Publishes src into up as version 2.0 and returns the server manifest's path.
  std::string Publish(const std::string& aExtra = "") {
    EXPECT_EQ(0, Run("release '" + (root / "src").string() + "' '" + (root / "up").string() + "' --version 2.0" + aExtra))
        << err;
    return (root / "up" / "KyVersion.xml.gz").string();
  }

  // The installation's local copy with the given head and entries.
  void WriteLocal(const std::string& aMainVersion, const std::vector<std::pair<std::string, std::string>>& aFiles) {
    TKyXMLDoc doc("", "KyVersion");
    doc.AppendChildNode("", "MainVersion", aMainVersion);
    doc.AppendChildNode("", "ReleaseDate", "2026-01-01 00:00:00");
    int i = 0;
    for (const auto& [name, version] : aFiles) {
      doc.AppendChildNode("", "FileInfo", "");
      doc.SetAttrNodeText("", "FileInfo", "FileName", name, 0, i);
      doc.SetAttrNodeText("", "FileInfo", "FilePath", name.ends_with(".so") ? "\\plugin\\" : "\\", 0, i);
      doc.SetAttrNodeText("", "FileInfo", "FileVersion", version, 0, i++);
    }
    fs::create_directories(home / "Config");
    std::string error;
    ASSERT_EQ(0, ky::WriteLocalManifest((home / "Config" / "KyVersion.xml").string(), doc, error)) << error;
  }

  fs::path root, home;
  std::string out, err;
};

TEST_F(KyctlRelease, PublishesADirectoryAndTellsWhatAnInstallationNeeds) {
  // In each output line the fifth value, after the size, is 1 for Setup.BAT and 0 for the other
  // files.
  const std::string manifest = Publish(" --date 2026-12-01 --must-update --note '修复问题'");
  EXPECT_NE(out.find("\\Plugin\\\tKyFundOnLine.so\t2.0\t0.00390625\t0\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\\\tSetup.BAT\t2.0\t0.0048828125\t1\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\\\tVela\t2.0\t2\t0\t"), std::string::npos) << out;
  EXPECT_NE(out.find("版本配置文件: " + manifest), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(root / "up" / "Plugin" / "KyFundOnLine.so.gz"));
  TKyXMLDoc doc;
  std::string error;
  // Reads the manifest back as the client would, to check the head options.
  ASSERT_EQ(0, ky::ReadServerManifest(manifest, doc, error)) << error;
  const TVersionManifestHead head = ky::ManifestHead(doc);
  // A date-only --date is stored with the time 00:00:00.
  EXPECT_EQ(head.ReleaseDate, "2026-12-01 00:00:00");
  EXPECT_TRUE(head.MustUpdate);
  EXPECT_EQ(head.UpdateNote, "修复问题");

  // What the release would fetch: everything on a never-upgraded
  // installation; what is older (versions as versions, names and paths
  // without regard to case) on one that has files; nothing on a newer one.
  struct Case {
    const char* what;
    std::string mainVersion;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;
  };
  // In "some older", kyfundonline.so 2.0 equals the release after a case-blind match of name and
  // path, Vela 1.10 is older than 2.0 and Setup.BAT 10.0 is newer, so only Vela is needed; "10.0"
  // and "1.10" show versions compared number by number, not as strings.
  const std::vector<Case> cases = {
      {"no local copy", "", {},
       "\\Plugin\\\tKyFundOnLine.so\t2.0\t0.00390625\t0\n\\\tSetup.BAT\t2.0\t0.0048828125\t1\n\\\tVela\t2.0\t2\t0\n"
       "需要更新文件数: 3\n"},
      {"some older", "1.9", {{"kyfundonline.so", "2.0"}, {"Vela", "1.10"}, {"Setup.BAT", "10.0"}},
       "\\\tVela\t2.0\t2\t0\n需要更新文件数: 1\n"},
      {"newer installation", "10.0", {}, "当前版本已经是最新版本，不需要更新！\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no local copy; the first case leaves it absent.
    fs::remove_all(home / "Config");
    if (!c.mainVersion.empty()) WriteLocal(c.mainVersion, c.files);
    ASSERT_EQ(0, Run("manifest needed '" + manifest + "'")) << err;
    EXPECT_EQ(out, c.expected);
  }

  // An unreadable local copy or server copy: the system's message.
  Put(home / "Config" / "KyVersion.xml", "<KyVersion/>");
  EXPECT_EQ(1, Run("manifest needed '" + manifest + "'"));
  EXPECT_EQ(err.rfind("本地版本配置文件解密出错！", 0), 0u) << err;
  fs::remove_all(home / "Config");
  // A server copy that is not gzip fails with the decompression message.
  Put(root / "bad.gz", "not gzip");
  EXPECT_EQ(1, Run("manifest needed '" + (root / "bad.gz").string() + "'"));
  EXPECT_EQ(err.rfind("远程版本配置文件解压缩出错！", 0), 0u) << err;
}

TEST_F(KyctlRelease, ReleaseRefusesBadArgumentsAndDirectories) {
  const std::string src = "'" + (root / "src").string() + "' '" + (root / "up").string() + "'";
  // No --version, the impossible date Feb 30, an unknown option and missing directories are each a
  // usage error.
  for (const std::string& args : {std::string("release ") + src, "release " + src + " --version 1 --date 2026-02-30",
                                 "release " + src + " --version 1 --bogus", std::string("release --version 1")}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(2, Run(args));
    EXPECT_NE(err.find("usage: kyctl release"), std::string::npos) << err;
  }
  // A symbolic link in the source makes the release fail with exit 1, leaving no server manifest
  // and no output.
  fs::create_symlink("/etc/passwd", root / "src" / "passwd");
  EXPECT_EQ(1, Run("release " + src + " --version 1"));
  EXPECT_EQ(err.rfind("发布版本出错！错误原因：", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(root / "up" / "KyVersion.xml.gz"));
  EXPECT_EQ(out, "");
}

TEST_F(KyctlRelease, ShowsTheInstallationsLocalAndDownloadCopies) {
  // Neither copy exists yet; each is named in its error.
  EXPECT_EQ(1, Run("manifest show local"));
  EXPECT_NE(err.find("本地版本配置文件"), std::string::npos) << err;
  EXPECT_EQ(1, Run("manifest show download"));
  EXPECT_NE(err.find("下载版本配置文件"), std::string::npos) << err;

  WriteLocal("1.9", {{"Vela", "1.9"}});
  ASSERT_EQ(0, Run("manifest show local")) << err;
  EXPECT_NE(out.find("MainVersion = 1.9\nReleaseDate = 2026-01-01 00:00:00\n"), std::string::npos) << out;
  // Attributes the local copy does not set show as empty tab-separated columns.
  EXPECT_NE(out.find("\\\tVela\t1.9\t\t\t\t\t\n文件数: 1\n"), std::string::npos) << out;

  // The download copy as the updater reads it; a hostile line break in an
  // attribute stays on its line.
  Put(home / "Downloads" / "KyVersion.xml",
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<KyVersion><MainVersion>2.0</MainVersion>"
      "<ReleaseDate>2026-12-01 00:00:00</ReleaseDate><DownloadFlag>True</DownloadFlag>"
      "<FileInfo FileName=\"Vela\" FilePath=\"\\\" FileSize=\"2\" FileVersion=\"2.0\" IsExecute=\"0\" IsCheck=\"1\" "
      "CheckCode=\"ABCD\" ReleaseDate=\"x&#10;y\"/></KyVersion>");
  ASSERT_EQ(0, Run("manifest show download")) << err;
  // The output starts with the file's path, then the head values, a blank line, and the entries.
  EXPECT_EQ(out, "File = " + home.string() + "/Downloads/KyVersion.xml\nMainVersion = 2.0\n"
                 "ReleaseDate = 2026-12-01 00:00:00\nDownloadFlag = True\n\n"
                 "\\\tVela\t2.0\t2\t0\t1\tABCD\tx y\n文件数: 1\n");
  // An unterminated document makes show download fail with a message.
  Put(home / "Downloads" / "KyVersion.xml", "<KyVersion>");
  EXPECT_EQ(1, Run("manifest show download"));
  EXPECT_NE(err, "");
}

} // namespace
