// The bank's upgrade service as the upgrade programs meet it, through the
// client's own download on loopback ports: a release published from a
// directory (its files gzip'd beside the manifest, the previous release's
// files gone), a hand-written manifest served as it is, the corrupt-file
// fault, and names that would leave the upgrade directory.
#include "KyBankSim.h"
#include "KyBankSimServer.h"

#include "KyArchive.h"
#include "KyFileTransfer.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyGlobalVariable.h"
#include "KySysPath.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& aPath, const std::string& aBytes) {
  fs::create_directories(aPath.parent_path());
  std::ofstream(aPath, std::ios::binary) << aBytes;
}

class UpgradeService : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("kysim_release_" + std::to_string(::getpid()));
    fs::remove_all(root);
    kysim::BankOptions o;
    o.DataDir = (root / "data").string();
    o.PasswordIterations = 1000;
    o.InitialVersion = "1.0.0";
    bank = std::make_unique<kysim::Bank>(o);
    server = Serve(kysim::FaultPlan{});

    kysim::InstallOptions install;
    install.Home = (root / "home").string();
    install.TradePort = server->TradePort();
    install.FilePort = server->FilePort();
    install.UpgradePort = server->UpgradePort();
    bank->WriteInstallation(install);
    ::setenv("KY_HOME", install.Home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(0, KySysInit(error)) << error;
    gKySysConfig->SetTimeout(10);
  }

  static void TearDownTestSuite() {
    server.reset();
    bank.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static std::unique_ptr<kysim::FrameServer> Serve(const kysim::FaultPlan& aFault) {
    kysim::ServerOptions options;
    options.FileRoot = bank->FileRoot();
    options.UpgradeRoot = bank->UpgradeRoot();
    options.UpgradeFault = aFault;
    options.TimeoutSeconds = 10;
    auto s = std::make_unique<kysim::FrameServer>(options, bank->Handler());
    s->Start();
    return s;
  }

  // The remote file's bytes as the upgrade programs fetch them; nothing when
  // the service refuses it.
  static std::optional<std::string> Fetch(const std::string& aRemote) {
    const std::string local = KyGetTempPath() + "fetched";
    std::string error;
    std::optional<std::string> bytes;
    if (KyRecvUpgradeFile(aRemote, local, error) == 0) bytes = ReadAll(local);
    fs::remove(local);
    return bytes;
  }

  // The server manifest as the wizard reads it.
  static bool FetchManifest(TKyXMLDoc& aDoc, std::string& aError) {
    const std::string gz = KyGetTempPath() + "KyVersion.xml.gz";
    const bool ok = KyRecvUpgradeFile("/Upgrade/KyVersion.xml.gz", gz, aError) == 0 &&
                    ky::ReadServerManifest(gz, aDoc, aError) == 0;
    fs::remove(gz);
    return ok;
  }

  // The text a gzip download inflates to; nothing when it does not.
  static std::optional<std::string> Inflate(const std::string& aGzip) {
    const fs::path gz = root / "x.gz", plain = root / "x";
    WriteAll(gz, aGzip);
    std::optional<std::string> text;
    try {
      KyDeCompressFile(gz.string(), plain.string());
      text = ReadAll(plain);
    } catch (const std::exception&) {
    }
    fs::remove(gz);
    fs::remove(plain);
    return text;
  }

  // A release directory with a library in Plugin/ and a script.
  static fs::path ReleaseDir(const char* aName) {
    const fs::path dir = root / aName;
    fs::remove_all(dir);
    WriteAll(dir / "Plugin" / "KyFundOnLine.so", std::string(3000, 'f') + aName);
    WriteAll(dir / "Setup.bat", "echo setup\n");
    return dir;
  }

  static inline fs::path root;
  static inline std::unique_ptr<kysim::Bank> bank;
  static inline std::unique_ptr<kysim::FrameServer> server;
};

TEST_F(UpgradeService, ADirectoryIsPublishedAsARelease) {
  const fs::path first = ReleaseDir("first");
  WriteAll(first / "Old" / "gone.txt", "only in the first release");
  TFileInfoList files;
  bank->PublishDirectory(first.string(), kysim::MakeRelease("2.0.0", "2026-11-01", true, "新版本"), &files);
  ASSERT_EQ(files.size(), 3u);

  TKyXMLDoc doc;
  std::string error;
  ASSERT_TRUE(FetchManifest(doc, error)) << error;
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "2.0.0");
  EXPECT_EQ(doc.GetChildNodeText("", "MustUpdate"), "TRUE");
  EXPECT_EQ(doc.GetChildNodeText("", "UpdateNote"), "新版本");
  ASSERT_EQ(doc.GetChildNodeCount("", "FileInfo"), 3);
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "FilePath", 0, 1), "\\Plugin\\");
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "FileName", 0, 1), "KyFundOnLine.so");
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "IsExecute", 0, 2), "1"); // Setup.bat
  EXPECT_EQ(bank->PublishedRelease()->Version, "2.0.0");

  const auto library = Fetch("/Upgrade/Plugin/KyFundOnLine.so.gz");
  ASSERT_TRUE(library);
  EXPECT_EQ(Inflate(*library), ReadAll(first / "Plugin" / "KyFundOnLine.so"));
  EXPECT_TRUE(Fetch("/Upgrade/Old/gone.txt.gz"));

  // The next release replaces the files: what it lacks is no longer served.
  const fs::path second = ReleaseDir("second");
  bank->PublishDirectory(second.string(), kysim::MakeRelease("2.1.0", "", false, ""));
  ASSERT_TRUE(FetchManifest(doc, error)) << error;
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "2.1.0");
  EXPECT_EQ(doc.GetChildNodeCount("", "FileInfo"), 2);
  EXPECT_FALSE(Fetch("/Upgrade/Old/gone.txt.gz"));
  EXPECT_EQ(Inflate(*Fetch("/Upgrade/Plugin/KyFundOnLine.so.gz")), ReadAll(second / "Plugin" / "KyFundOnLine.so"));

  // A release directory inside the upgrade directory would be cleared with
  // it: refused, and the release on offer stays.
  WriteAll(fs::path(bank->UpgradeRoot()) / "inner" / "a.txt", "a");
  EXPECT_THROW(bank->PublishDirectory((fs::path(bank->UpgradeRoot()) / "inner").string(),
                                      kysim::MakeRelease("9.0", "", false, "")),
               std::runtime_error);
  EXPECT_THROW(bank->PublishDirectory((root / "missing").string(), kysim::MakeRelease("9.0", "", false, "")),
               std::runtime_error);
  EXPECT_EQ(bank->PublishedRelease()->Version, "2.1.0");
}

TEST_F(UpgradeService, AHandWrittenManifestIsServedAsItIs) {
  bank->PublishDirectory(ReleaseDir("third").string(), kysim::MakeRelease("3.0", "", false, ""));
  const fs::path plain = root / "hostile.xml";
  const std::string hostile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KyVersion><MainVersion>3.1</MainVersion>"
                              "<FileInfo FileName=\"passwd\" FilePath=\"\\..\\..\\etc\\\" FileVersion=\"9\" "
                              "IsExecute=\"1\"/></KyVersion>";
  WriteAll(plain, hostile);
  bank->PublishManifestFile(plain.string());
  TKyXMLDoc doc;
  std::string error;
  ASSERT_TRUE(FetchManifest(doc, error)) << error;
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "3.1");
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "FilePath"), "\\..\\..\\etc\\");
  EXPECT_TRUE(Fetch("/Upgrade/Plugin/KyFundOnLine.so.gz")); // the released files stay

  WriteAll(plain, "not xml");
  EXPECT_THROW(bank->PublishManifestFile(plain.string()), std::runtime_error);
}

// The named file, and only it, goes out with its last byte flipped, for the
// first N fetches: a gzip file then fails to inflate, and a retry gets it
// whole. Either form of the name hits it.
TEST_F(UpgradeService, TheCorruptFaultSpoilsTheNamedFileOnly) {
  const fs::path dir = ReleaseDir("fourth");
  bank->PublishDirectory(dir.string(), kysim::MakeRelease("4.0", "", false, ""));
  const std::string whole = ReadAll(fs::path(bank->UpgradeRoot()) / "Plugin" / "KyFundOnLine.so.gz");

  for (const char* name : {"/Upgrade/Plugin/KyFundOnLine.so.gz", "Plugin/KyFundOnLine.so.gz"}) {
    SCOPED_TRACE(name);
    const kysim::FaultPlan plan = kysim::ParseFaultPlan(std::string("corrupt=") + name + ",times=1");
    auto faulty = Serve(plan);
    const int port = gKySysConfig->GetUpgradePort();
    gKySysConfig->SetUpgradePort(faulty->UpgradePort());
    TKyXMLDoc doc;
    std::string error;
    EXPECT_TRUE(FetchManifest(doc, error)) << error; // other files whole
    EXPECT_TRUE(Inflate(*Fetch("/Upgrade/Setup.bat.gz")));
    const auto spoiled = Fetch("/Upgrade/Plugin/KyFundOnLine.so.gz");
    ASSERT_TRUE(spoiled);
    ASSERT_EQ(spoiled->size(), whole.size());
    EXPECT_EQ(spoiled->substr(0, whole.size() - 1), whole.substr(0, whole.size() - 1));
    EXPECT_NE(spoiled->back(), whole.back());
    EXPECT_FALSE(Inflate(*spoiled));
    EXPECT_EQ(Fetch("/Upgrade/Plugin/KyFundOnLine.so.gz"), whole); // the second fetch
    gKySysConfig->SetUpgradePort(port);
  }

  for (const char* bad : {"corrupt=", "corrupt", "corrupt=a,times=x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(kysim::ParseFaultPlan(bad), std::invalid_argument);
  }
}

// Only the upgrade directory is served: absolute names, and links that lead
// out of it (to a file or through a directory), are refused.
TEST_F(UpgradeService, NamesLeavingTheUpgradeDirectoryAreRefused) {
  const fs::path upgrade = bank->UpgradeRoot();
  WriteAll(root / "secret" / "key.txt", "secret");
  fs::create_symlink(root / "secret" / "key.txt", upgrade / "key.txt");
  fs::create_directory_symlink(root / "secret", upgrade / "outside");
  WriteAll(upgrade / "inside.txt", "inside");
  fs::create_symlink(upgrade / "inside.txt", upgrade / "alias.txt");

  EXPECT_EQ(Fetch("/Upgrade/alias.txt"), "inside"); // a link that stays inside
  for (const std::string& name : {(root / "secret" / "key.txt").string(), std::string("/Upgrade/key.txt"),
                                 std::string("/Upgrade/outside/key.txt"), std::string("/Upgrade//etc/passwd"),
                                 std::string("/etc/passwd")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Fetch(name));
  }
  fs::remove(upgrade / "key.txt");
  fs::remove(upgrade / "outside");
  fs::remove(upgrade / "alias.txt");
  fs::remove(upgrade / "inside.txt");
}

} // namespace
