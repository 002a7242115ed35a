// Upgrading a real installation (the build installed with cmake --install)
// from the bank's upgrade service with the real programs: the wizard in
// hidden mode, the updater it or the console hands over to, and the console's
// own start-up decision. A release replaces libKyPublic.so, a plug-in, the
// updater and the wizard, adds a file and runs a script; runs killed half-way
// are completed by the next start; hostile releases change nothing anywhere;
// no failure hands over more than once.
#include "KyInstallationBed.h"

#include "KyArchive.h"
#include "KyConsoleStart.h"
#include "KyDownloadManifest.h"
#include "KyUpdateManifest.h"
#include "KyEncryption.h"
#include "KyGlobalVariable.h"
#include "KySingleInstance.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;
using kytest::ReadBytes;
using kytest::TreeDigest;
using kytest::UpgradeBed;
using kytest::WriteBytes;

constexpr char kVersion[] = "1.0.1";

fs::path gSuiteRoot;

class UpgradeInstallation : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "kyupgrade_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    gSuiteRoot = pattern;
    // What the console's own start-up starts inherits this environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", (gSuiteRoot / "run").c_str(), 1);
    ::unsetenv("KY_HOME");
    fs::create_directories(gSuiteRoot / "run");
    fs::permissions(gSuiteRoot / "run", fs::perms::owner_all);
    ASSERT_FALSE(kytest::PristineInstallation(gSuiteRoot).empty())
        << ReadBytes(gSuiteRoot / "install.log");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(gSuiteRoot, ec);
  }

  // A directory of this test's own below the suite's.
  fs::path TestRoot() {
    const fs::path dir = gSuiteRoot / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    return dir;
  }

  static fs::path Pristine() { return gSuiteRoot / "pristine"; }

  // A release in aDir: the installed files aReplaced with a line of their
  // own appended (a library or program still loads and runs with bytes
  // after its end), a new Help/ReadMe.txt and the script setup.BAT, which
  // records each of its runs in aRoot/script.runs.
  static void MakeRelease(const fs::path& aDir, const fs::path& aRoot, const std::vector<std::string>& aReplaced) {
    for (const std::string& file : aReplaced) {
      const fs::path target = aDir / file;
      fs::create_directories(target.parent_path());
      fs::copy_file(Pristine() / file, target, fs::copy_options::overwrite_existing);
      WriteBytes(target, ReadBytes(target) + "\nrelease " + kVersion + " " + file + "\n");
    }
    WriteBytes(aDir / "Help" / "ReadMe.txt", "现金管理平台 1.0.1 更新说明\n");
    WriteBytes(aDir / "setup.BAT", "echo ran >> '" + (aRoot / "script.runs").string() + "'\n");
  }

  static std::vector<std::string> ReleaseFiles(const std::vector<std::string>& aReplaced) {
    std::vector<std::string> files = aReplaced;
    files.push_back("Help/ReadMe.txt");
    return files;
  }

  static std::string Code(const fs::path& aFile) {
    std::string code, error;
    return KyHashFile(aFile.string(), code, error) ? code : "unreadable " + aFile.string();
  }

  static int ScriptRuns(const fs::path& aRoot) {
    const std::string runs = ReadBytes(aRoot / "script.runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }

  // The installation's main version and the "FileVersion" of each entry.
  static std::map<std::string, std::string> LocalVersions(const UpgradeBed& aBed) {
    std::map<std::string, std::string> versions;
    TKyXMLDoc doc;
    std::string error;
    if (ky::ReadLocalManifest((aBed.Inst / "Config" / "KyVersion.xml").string(), doc, error) != 0) return versions;
    versions["MainVersion"] = doc.GetChildNodeText("", "MainVersion");
    for (const TFileInfo& e : ky::ReadFileInfoList(doc)) versions[e.FilePath + e.FileName] = e.FileVersion;
    return versions;
  }

  static std::string DownloadFlag(const UpgradeBed& aBed) {
    const fs::path file = aBed.Inst / "Downloads" / "KyVersion.xml";
    if (!fs::exists(file)) return "(none)";
    TKyXMLDoc doc;
    doc.LoadFromFile(file.string());
    return doc.GetChildNodeText("", "DownloadFlag");
  }

  // The console's start-up on the installation: the pending test, and the
  // handover to the updater when it says so (the console stand-in as the
  // program to start again). Whether it handed over.
  static bool ConsoleStart(const UpgradeBed& aBed) {
    const std::string savedPath = gAppPath, savedMap = gAppMapName;
    gAppPath = aBed.Inst.string() + "/";
    gAppMapName = aBed.ConsoleMapName();
    bool pending = false;
    std::string error, detail;
    EXPECT_EQ(ky::CheckPendingUpgrade(pending, error), 0) << error;
    if (pending) {
      EXPECT_EQ(ky::StartAutoUpdate((aBed.Inst / "console-stub").string(), "-x", "a/1/0001/p w\"/", error, detail), 0)
          << error << detail;
    }
    gAppPath = savedPath;
    gAppMapName = savedMap;
    kytest::WaitForDescendants(aBed.BankPid());
    return pending;
  }

  // Every file of the release in place, the old bytes in Backup/, the new
  // versions recorded, nothing pending, the script run once and the console
  // started once with its arguments intact.
  void ExpectUpgraded(const UpgradeBed& aBed, const fs::path& aRelease, const std::vector<std::string>& aReplaced) {
    for (const std::string& file : ReleaseFiles(aReplaced))
      EXPECT_EQ(Code(aBed.Inst / file), Code(aRelease / file)) << file;
    for (const std::string& file : aReplaced) EXPECT_EQ(Code(aBed.Inst / "Backup" / file), aBed.Configured.at(file)) << file;
    EXPECT_EQ(fs::status(aBed.Inst / "KyAutoUpdate").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    const auto versions = LocalVersions(aBed);
    std::string recorded;
    for (const auto& [file, version] : versions) recorded += file + "=" + version + " ";
    SCOPED_TRACE("local manifest: " + recorded);
    EXPECT_EQ(versions.count("MainVersion") ? versions.at("MainVersion") : "", kVersion);
    EXPECT_EQ(versions.count("\\Plugin\\KyUserEncrypt.so") ? versions.at("\\Plugin\\KyUserEncrypt.so") : "", kVersion);
    EXPECT_FALSE(fs::exists(aBed.Inst / "Downloads" / "KyVersion.xml"));
    EXPECT_EQ(aBed.LogCount(std::string("版本: ") + kVersion + " 更新成功！"), 1) << aBed.UpdateLog();
    EXPECT_EQ(ScriptRuns(aBed.Root), 1);
    const auto starts = aBed.ConsoleStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], (std::vector<std::string>{"-x", "a/1/0001/p w\"/"}));
  }
};

// The whole release through the wizard: its own program is in the release,
// so it installs the updater first, hands the rest over once, and the updater
// finishes and starts the console.
TEST_F(UpgradeInstallation, WizardAndUpdaterInstallARelease) {
  const fs::path root = TestRoot();
  const std::vector<std::string> replaced = {"libKyPublic.so", "Plugin/KyUserEncrypt.so", "KyAutoUpdate",
                                             "KyClientUpdate"};
  MakeRelease(root / "release", root, replaced);
  UpgradeBed bed(root, {"--publish", kVersion, "--release", (root / "release").string()});
  ASSERT_TRUE(bed.Ready()) << bed.Error();

  bed.RunWizard();
  EXPECT_EQ(bed.LogCount("文件下载完成..."), 1) << bed.UpdateLog();
  EXPECT_EQ(bed.LogCount("KyClientUpdate 文件正在使用，点击【完成】后自动进行升级！"), 1) << bed.UpdateLog();
  EXPECT_EQ(bed.LogCount("重新启动系统，开始更新..."), 1) << bed.UpdateLog();
  ExpectUpgraded(bed, root / "release", replaced);
  // The console starts normally afterwards.
  EXPECT_FALSE(ConsoleStart(bed));
}

// A wizard killed after its second file, or between the manifest's rewrite
// and the removal of the download manifest: the next console start hands
// over to the updater, which completes the release; the backups keep the old
// bytes and the script still runs once.
TEST_F(UpgradeInstallation, KilledRunsAreCompletedByTheNextStart) {
  const std::vector<std::string> replaced = {"libKyPublic.so", "Plugin/KyUserEncrypt.so", "KyAutoUpdate"};
  for (const char* point : {"file:2", "rewrite"}) {
    SCOPED_TRACE(point);
    const fs::path root = TestRoot() / (std::string(point) == "rewrite" ? "rewrite" : "file2");
    MakeRelease(root / "release", root, replaced);
    UpgradeBed bed(root, {"--publish", kVersion, "--release", (root / "release").string()});
    ASSERT_TRUE(bed.Ready()) << bed.Error();

    EXPECT_EQ(bed.RunWizard({std::string("KY_TEST_UPDATE_KILL=") + point}), 128 + SIGKILL);
    EXPECT_EQ(DownloadFlag(bed), "True");
    EXPECT_TRUE(bed.ConsoleStarts().empty());
    for (const std::string& file : replaced)
      EXPECT_EQ(Code(bed.Inst / "Backup" / file), bed.Configured.at(file)) << file;

    EXPECT_TRUE(ConsoleStart(bed));
    ExpectUpgraded(bed, root / "release", replaced);
  }
}

// A release that names places outside the installation, a script without a
// check code or a file that is not what the manifest says: refused by the
// wizard and, left in the download manifest, by the updater. Nothing outside
// the installation appears or changes, nothing in it is replaced, nothing
// runs, the console is not started, and the updater clears the flag so the
// next start reaches the console.
TEST_F(UpgradeInstallation, HostileReleasesChangeNothing) {
  const fs::path root = TestRoot();
  UpgradeBed bed(root, {});
  ASSERT_TRUE(bed.Ready()) << bed.Error();
  const fs::path outside = root / "outside";
  WriteBytes(outside / "keep.txt", "outside the installation\n");
  fs::create_directory_symlink(outside, bed.Inst / "Linked");
  const std::string evil = "#!/bin/sh\necho ran >> '" + (root / "script.runs").string() + "'\n";

  struct Case {
    const char* Name;
    const char* FilePath;
    std::string FileName;
    const char* Extra;   // further attributes of the entry
    const char* Refusal; // what both programs log
  };
  const std::vector<Case> cases = {
      {"parent directory", "\\..\\", "evil.txt", "", "文件路径非法："},
      {"parent through a directory", "\\Plugin\\..\\..\\", "evil.txt", "", "文件路径非法："},
      {"absolute path", "", (outside / "evil.txt").string(), "", "文件路径非法："},
      {"drive", "C:\\outside\\", "evil.txt", "", "文件路径非法："},
      {"slash in the name", "\\", "../evil.txt", "", "文件路径非法："},
      {"backslash in the name", "\\", "..\\evil.txt", "", "文件路径非法："},
      {"link out of the installation", "\\Linked\\", "evil.txt", "", "文件路径非法："},
      {"script without check code", "\\", "evil.BAT", " IsExecute=\"1\"", "校验码"},
      {"tampered file", "\\", "evil.txt",
       " IsCheck=\"1\" CheckCode=\"0000000000000000000000000000000000000000\"", "校验码不一致"},
  };
  const std::vector<std::string> skip = {"Log", "Downloads", "Temp", "Backup"};
  const auto installed = TreeDigest(bed.Inst, skip);
  // What lies around the installation, less the bank, the test's own files
  // and the programs' output.
  const std::vector<std::string> mine = {"inst", "bank", "run", "work", "programs.log", "bank.log", "init.log"};
  const auto around = TreeDigest(root, mine);

  const fs::path work = root / "work";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(bed.Inst / "Log");
    const std::string entry = std::string("<FileInfo FileName=\"") + c.FileName + "\" FilePath=\"" + c.FilePath +
                              "\" FileSize=\"1\" FileVersion=\"" + kVersion + "\"" + c.Extra + "/>";
    const std::string head = std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?><KyVersion><MainVersion>") +
                             kVersion + "</MainVersion><ReleaseDate>2026-12-15 09:00:00</ReleaseDate>";
    // The server offers it (the file itself where a plain name lets the
    // service serve one) ...
    WriteBytes(work / "manifest.xml", head + "<MustUpdate>FALSE</MustUpdate>" + entry + "</KyVersion>");
    std::string error;
    ASSERT_EQ(ky::PackServerManifest((work / "manifest.xml").string(),
                                     (bed.BankData / "Upgrade" / "KyVersion.xml.gz").string(), error),
              0)
        << error;
    WriteBytes(work / "payload", evil);
    ASSERT_TRUE(KyCompressFile((work / "payload").string(), (bed.BankData / "Upgrade" / "evil.txt.gz").string()));
    ASSERT_TRUE(KyCompressFile((work / "payload").string(), (bed.BankData / "Upgrade" / "evil.BAT.gz").string()));
    bed.RunWizard();
    EXPECT_GE(bed.LogCount(c.Refusal), 1) << bed.UpdateLog();
    EXPECT_EQ(TreeDigest(bed.Inst, skip), installed);
    EXPECT_EQ(TreeDigest(root, mine), around);
    EXPECT_EQ(ScriptRuns(root), 0);
    EXPECT_TRUE(bed.ConsoleStarts().empty());
    EXPECT_EQ(bed.LogCount("重新启动系统，开始更新..."), 0) << bed.UpdateLog();

    // ... and the same entry left for the updater, its download in place.
    fs::remove_all(bed.Inst / "Downloads");
    WriteBytes(bed.Inst / "Downloads" / "KyVersion.xml",
               head + "<DownloadFlag>True</DownloadFlag>" + entry + "</KyVersion>");
    WriteBytes(bed.Inst / "Downloads" / "evil.txt", evil);
    WriteBytes(bed.Inst / "Downloads" / "evil.BAT", evil);
    fs::remove_all(bed.Inst / "Log");
    bed.RunUpdater();
    EXPECT_GE(bed.LogCount(c.Refusal), 1) << bed.UpdateLog();
    EXPECT_EQ(TreeDigest(bed.Inst, skip), installed);
    EXPECT_EQ(TreeDigest(root, mine), around);
    EXPECT_EQ(ScriptRuns(root), 0);
    EXPECT_TRUE(bed.ConsoleStarts().empty());
    EXPECT_NE(DownloadFlag(bed), "True");
    EXPECT_FALSE(ConsoleStart(bed));
    fs::remove_all(bed.Inst / "Downloads");
  }
}

// Each way an upgrade can stop hands over to the updater at most once: a
// running console (nothing installed, the flag kept for its next start), a
// failed rewrite of the local manifest, an empty pending list, a missing
// download.
TEST_F(UpgradeInstallation, NoFailureHandsOverTwice) {
  const fs::path root = TestRoot();
  const std::vector<std::string> replaced = {"libKyPublic.so", "Plugin/KyUserEncrypt.so"};
  MakeRelease(root / "release", root, replaced);
  UpgradeBed bed(root, {"--publish", kVersion, "--release", (root / "release").string()});
  ASSERT_TRUE(bed.Ready()) << bed.Error();
  const std::vector<std::string> skip = {"Log", "Downloads", "Temp", "Backup"};
  const auto installed = TreeDigest(bed.Inst, skip);
  const std::string started = "重新启动系统，开始更新...";

  // The console runs: the wizard downloads, installs nothing and keeps the
  // flag; so does the updater.
  KyCreateAppMapFile(bed.ConsoleMapName());
  ASSERT_FALSE(KyCheckAppIsRunning(0));
  bed.RunWizard();
  EXPECT_EQ(DownloadFlag(bed), "True");
  EXPECT_EQ(bed.LogCount(started), 0);
  bed.RunUpdater();
  EXPECT_EQ(bed.LogCount(started), 1);
  EXPECT_EQ(TreeDigest(bed.Inst, skip), installed);
  EXPECT_EQ(DownloadFlag(bed), "True");
  EXPECT_TRUE(bed.ConsoleStarts().empty());
  KyFreeAppMapFile();

  // A download gone: refused before anything is replaced, the flag cleared,
  // the console not started now and not handed over at its next start.
  fs::rename(bed.Inst / "Downloads" / "libKyPublic.so", root / "libKyPublic.so.downloaded");
  bed.RunUpdater();
  EXPECT_EQ(bed.LogCount(started), 2);
  EXPECT_EQ(TreeDigest(bed.Inst, skip), installed);
  EXPECT_NE(DownloadFlag(bed), "True");
  EXPECT_TRUE(bed.ConsoleStarts().empty());
  EXPECT_FALSE(ConsoleStart(bed));
  EXPECT_EQ(bed.LogCount(started), 2);

  // The local manifest cannot be rewritten: the files are in place, but the
  // flag is cleared instead of handing over again and again.
  fs::rename(root / "libKyPublic.so.downloaded", bed.Inst / "Downloads" / "libKyPublic.so");
  {
    ky::TDownloadManifest pending((bed.Inst / "Downloads" / "KyVersion.xml").string());
    std::string error;
    ASSERT_EQ(pending.Load("", error), 0) << error;
    ASSERT_EQ(pending.SetDownloadFlag(true, error), 0) << error;
  }
  const fs::path local = bed.Inst / "Config" / "KyVersion.xml";
  fs::rename(local, root / "KyVersion.xml.saved");
  fs::create_directory(local);
  EXPECT_TRUE(ConsoleStart(bed));
  EXPECT_EQ(bed.LogCount(started), 3);
  EXPECT_NE(DownloadFlag(bed), "True");
  EXPECT_TRUE(bed.ConsoleStarts().empty());
  EXPECT_FALSE(ConsoleStart(bed));
  EXPECT_EQ(bed.LogCount(started), 3);

  // Nothing left to install: the console is started at once, once.
  fs::remove(local);
  fs::rename(root / "KyVersion.xml.saved", local);
  fs::remove_all(bed.Inst / "Downloads");
  WriteBytes(bed.Inst / "Downloads" / "KyVersion.xml",
             std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?><KyVersion><MainVersion>") + kVersion +
                 "</MainVersion><DownloadFlag>True</DownloadFlag></KyVersion>");
  EXPECT_TRUE(ConsoleStart(bed));
  EXPECT_EQ(bed.ConsoleStarts().size(), 1u);
  EXPECT_FALSE(ConsoleStart(bed));
  EXPECT_EQ(bed.ConsoleStarts().size(), 1u);
}

} // namespace
