// The upgrade wizard against KyBankSim's upgrade service in this process:
// releases published with ky::PackRelease, an installation of its own, the
// console and the updater as stub scripts that record how they were started.
// Shown: the up-to-date panel; a release through all four steps; a second
// run after a partial download fetching only what is missing; the wizard's
// own file handed to the updater once; a running console postponing the
// work; tampered downloads and hostile releases refused with nothing
// replaced or run; the network report; the buttons of each page.
#include "ClientUpdate.h"
#include "KyArchive.h"
#include "KyBankSim.h"
#include "KyBankSimServer.h"
#include "KyClientUpdateSteps.h"
#include "KyProgramStart.h"
#include "KyCommandLine.h"
#include "KyDownloadManifest.h"
#include "KyEncoding.h"
#include "KyFormError.h"
#include "KyFormQuestion.h"
#include "KyGuiTestSupport.h"
#include "KyMessage.h"
#include "KyShareUnit.h"
#include "KySingleInstance.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyUpdateLog.h"
#include "KyUpdateManifest.h"
#include "KyUpdateNotice.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"
#include "UpdateComplete.h"
#include "UpdateFile.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The single-instance name given to the wizard as the console's in attended runs and held by this
// process in the running-console test.
constexpr char kConsoleMap[] = "KYTEST.Vela.CorpConsole";

// A missing file reads as an empty string, so comparisons against expected bytes simply fail.
std::string ReadText(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& aFile, const std::string& aText) {
  fs::create_directories(aFile.parent_path());
  std::ofstream(aFile, std::ios::binary | std::ios::trunc) << aText;
}

// A script that appends its arguments, one a line, and "--" to aRecord.
std::string StubScript(const fs::path& aRecord) {
  // The record is written to a .part file and then moved into place, so StubRecord never sees half
  // a record. Because the .part file is moved away, a second start replaces the record rather than
  // extending it.
  return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + aRecord.string() + ".part'\necho -- >> '" +
         aRecord.string() + ".part'\nmv '" + aRecord.string() + ".part' '" + aRecord.string() + "'\n";
}
void WriteStub(const fs::path& aScript, const fs::path& aRecord) {
  WriteText(aScript, StubScript(aRecord));
  // owner_all makes the script executable by its owner, which the wizard needs to start it.
  fs::permissions(aScript, fs::perms::owner_all);
}

// The lines a stub recorded, once it has run (it runs detached).
std::vector<std::string> StubRecord(const fs::path& aRecord) {
  // Polls for about ten seconds while processing events; if the stub never ran, the result is
  // empty.
  for (int i = 0; i < 1000 && !fs::exists(aRecord); ++i) QTest::qWait(10);
  std::vector<std::string> lines;
  std::ifstream in(aRecord);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ClientUpdateTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    std::string pattern = (fs::temp_directory_path() / "kyclientupdate_XXXXXX").string();
    // mkdtemp gives each test run a fresh root, and TearDownTestSuite removes it.
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    root = pattern;
    fs::create_directories(root / "run");
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    kysim::BankOptions options;
    options.DataDir = (root / "bank").string();
    options.PasswordIterations = 1000;
    options.InitialVersion = "1.0";
    bank = std::make_unique<kysim::Bank>(options);
    kysim::ServerOptions server;
    server.FileRoot = bank->FileRoot();
    server.UpgradeRoot = bank->UpgradeRoot();
    server.TimeoutSeconds = 10;
    kysim::Bank* handler = bank.get();
    // The handler holds a raw pointer to the bank, so the bank must outlive the frame server;
    // TearDownTestSuite stops and resets frames first.
    frames = std::make_unique<kysim::FrameServer>(server, [handler](const std::string& aRequest) {
      return handler->Handle(aRequest);
    });
    frames->Start();
    kysim::InstallOptions install;
    install.Home = (root / "home").string();
    install.TradePort = frames->TradePort();
    install.FilePort = frames->FilePort();
    install.UpgradePort = frames->UpgradePort();
    // The installation is written with the ports the server really listens on. KY_HOME points at
    // it before the library is loaded and initialised.
    bank->WriteInstallation(install);
    ::setenv("KY_HOME", install.Home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(KySysInit(error), 0) << error;
    ky::InstallMessageHooks();
    home = install.Home;
    // Kept so SetUp can restore the working server list after a test replaces it.
    upgradeServers = gKySysConfig->GetUpgradeServerList();
  }
  static void TearDownTestSuite() {
    frames->Stop();
    frames.reset();
    bank.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Every test starts from installed version 1.0 holding a.txt with its old
  // bytes, nothing downloaded or backed up, and fresh stubs.
  void SetUp() override {
    // Removes everything a previous test could have downloaded, backed up, installed or run,
    // including the script's ran.txt mark.
    for (const char* dir : {"Downloads", "Backup", "Plugin", "Log"}) fs::remove_all(home / dir);
    for (const char* file : {"a.txt", "b.txt", "c.txt", "KyClientUpdate", "ran.txt"}) fs::remove(home / file);
    fs::remove_all(root / "release");
    fs::remove_all(root / "marks");
    fs::create_directories(root / "marks");
    kysim::WriteLocalManifest(KyGetConfigPath() + "KyVersion.xml", kysim::MakeRelease("1.0", "2026-11-01", false, ""));
    WriteText(home / "a.txt", "old a");
    // Fresh console and updater stubs replace any updater a previous release installed, and their
    // marks directory starts empty.
    WriteStub(home / "Vela", root / "marks" / "console");
    WriteStub(home / "KyAutoUpdate", root / "marks" / "updater");
    gKySysConfig->SetUpgradeServerList(upgradeServers);
    gKySysConfig->SetNetworkCheckFlag(false);
    notices.clear();
    // Notices are collected instead of shown, so a test can count and compare them.
    ky::SetUpdateNoticeHandler([this](const std::string& aText, const std::string&) { notices.push_back(aText); });
  }
  void TearDown() override {
    ky::SetUpdateNoticeHandler({});
    // Releases whatever single-instance name the test or the wizard created, so the next test can
    // create it again.
    KyFreeAppMapFile();
  }

  // Publishes the files (relative path -> bytes) as release aVersion.
  static TFileInfoList Publish(const std::string& aVersion, const std::map<std::string, std::string>& aFiles) {
    // The source directory is rebuilt each time, so the release holds exactly the files given.
    const fs::path source = root / "release";
    fs::remove_all(source);
    for (const auto& [path, bytes] : aFiles) WriteText(source / path, bytes);
    TFileInfoList list;
    bank->PublishDirectory(source.string(), kysim::MakeRelease(aVersion, "2026-12-01", false, ""), &list);
    return list;
  }
  // Serves aBytes under aName.gz instead of the published file.
  static void Tamper(const std::string& aName, const std::string& aBytes) {
    const fs::path plain = root / "tampered" / aName;
    WriteText(plain, aBytes);
    // The manifest still carries the published file's check code, so a download of these bytes no
    // longer matches it.
    ASSERT_TRUE(KyCompressFile(plain.string(), bank->UpgradeRoot() + "/" + aName + ".gz"));
  }

  // The second argument holds a space; the console's record later shows it arrived as one
  // argument.
  static std::string ConsoleCommand() { return ky::JoinConsoleCommand((home / "Vela").string(), "-x", "a b"); }

  // An unattended run, as the console's updater or a scheduler would start it.
  void RunHidden(const std::string& aMapName = "") {
    // The three arguments in the order main receives them: console command, instance name, and
    // "-H" for an unattended run.
    ky::SetClientUpdateArgs({ConsoleCommand(), aMapName, "-H"});
    ASSERT_EQ(LoadClientUpdate(), 0);
  }

  static std::string DownloadFlag() {
    const fs::path file = home / "Downloads" / "KyVersion.xml";
    TKyXMLDoc doc;
    // "(none)" means no download manifest exists or it cannot be read, which tests tell apart from
    // "True" and "False".
    if (!fs::exists(file) || doc.LoadFromFile(file.string()) != 0) return "(none)";
    return doc.GetChildNodeText("", "DownloadFlag");
  }
  static std::string LocalVersion() {
    TKyXMLDoc doc;
    std::string error;
    EXPECT_EQ(ky::ReadLocalManifest(KyGetConfigPath() + "KyVersion.xml", doc, error), 0) << error;
    return ky::ManifestHead(doc).MainVersion;
  }
  // The log is stored in GB18030 and decoded so it can be searched with the literal lines below.
  static std::string UpdateLog() { return ky::FromGB18030(ReadText(ky::UpdateLogFile())); }

  std::vector<std::string> notices;
  static inline fs::path root, home;
  static inline std::unique_ptr<kysim::Bank> bank;
  static inline std::unique_ptr<kysim::FrameServer> frames;
  static inline TUpgradeServerList upgradeServers;
};

TEST_F(ClientUpdateTest, AnInstallationNotOlderThanTheServerShowsTheUpToDatePanel) {
  // A server release older than the installed 1.0 leaves nothing to do, and no download manifest
  // is written.
  bank->Publish(kysim::MakeRelease("0.9", "2026-10-01", false, ""));
  ky::SetClientUpdateArgs({});
  TfrmClientUpdate form;
  form.show();
  // Next on the ready page runs the network check and the list preparation before returning.
  form.btnNext->click();
  EXPECT_EQ(form.CurrentPage(), 2);
  EXPECT_EQ(ky::gClientUpdate.Result, ky::urAlreadyLast);
  EXPECT_TRUE(form.fraUpdateComplete->pnlUpdateAlreadyLast->isVisible());
  EXPECT_FALSE(form.fraUpdateComplete->pnlUpdateFailed->isVisible());
  EXPECT_EQ(form.fraUpdateComplete->lblLastVersion->text(), QStringLiteral("1.0"));
  EXPECT_FALSE(fs::exists(home / "Downloads" / "KyVersion.xml"));
  // "完成(&F)" with nothing done starts the console only when told how.
  EXPECT_EQ(form.btnCancel->text(), QStringLiteral("完成(&F)"));
  form.btnCancel->click();
  EXPECT_TRUE(form.Ended());
}

TEST_F(ClientUpdateTest, AReleaseGoesThroughAllFourStepsAndTheConsoleStartsAgain) {
  const TFileInfoList list = Publish("2.0", {{"a.txt", "new a"},
                                             {"Plugin/p.so", "plug-in bytes"},
                                             {"setup.BAT", "echo ran >> '" + (home / "ran.txt").string() + "'\n"}});
  // The script counts as one of the three files listed.
  ASSERT_EQ(list.size(), 3u);
  RunHidden();
  EXPECT_EQ(ky::gClientUpdate.Result, ky::urUpdated) << UpdateLog();
  EXPECT_EQ(ReadText(home / "a.txt"), "new a");
  EXPECT_EQ(ReadText(home / "Plugin" / "p.so"), "plug-in bytes");
  EXPECT_EQ(ReadText(home / "Backup" / "a.txt"), "old a");
  // The script ran once and was not copied into place.
  EXPECT_EQ(ReadText(home / "ran.txt"), "ran\n");
  EXPECT_FALSE(fs::exists(home / "setup.BAT"));

  TKyXMLDoc local;
  std::string error;
  ASSERT_EQ(ky::ReadLocalManifest(KyGetConfigPath() + "KyVersion.xml", local, error), 0) << error;
  EXPECT_EQ(ky::ManifestHead(local).MainVersion, "2.0");
  std::map<std::string, std::string> versions;
  // Keys join path and name, so "\\Plugin\\" and "p.so" give "\\Plugin\\p.so".
  for (const TFileInfo& info : ky::ReadFileInfoList(local)) versions[info.FilePath + info.FileName] = info.FileVersion;
  EXPECT_EQ(versions, (std::map<std::string, std::string>{
                          {"\\a.txt", "2.0"}, {"\\Plugin\\p.so", "2.0"}, {"\\setup.BAT", "2.0"}}));
  EXPECT_FALSE(fs::exists(home / "Downloads" / "KyVersion.xml"));

  const std::string log = UpdateLog();
  // Each line is searched from the previous match, so the lines must appear in this order.
  std::size_t at = 0;
  for (const char* line : {"  版本: 2.0 开始更新！", "  开始下载文件...", "  p.so文件下载成功", "  文件下载完成...",
                           "  开始备份文件...", "  a.txt文件备份成功", "  文件备份完成...", "  开始更新文件...",
                           "  a.txt 文件更新成功", "  文件更新完成...", "  版本: 2.0 更新成功！"}) {
    const std::size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  // The console restarts with its own arguments split as given, and the updater is not started.
  EXPECT_EQ(StubRecord(root / "marks" / "console"), (std::vector<std::string>{"-x", "a b", "--"}));
  EXPECT_FALSE(fs::exists(root / "marks" / "updater"));
}

TEST_F(ClientUpdateTest, ASecondRunFetchesOnlyWhatTheFirstDidNotKeep) {
  Publish("2.0", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}});
  // The served c.txt is saved before Tamper overwrites it, so the second run can serve the real
  // file again.
  const std::string servedC = ReadText(bank->UpgradeRoot() + "/c.txt.gz");
  Tamper("c.txt", "not c");
  // The first run fails on c.txt, installs nothing, and restarts nothing.
  RunHidden();
  EXPECT_EQ(ky::gClientUpdate.Result, ky::urFailed);
  EXPECT_FALSE(ky::gClientUpdate.DownloadComplete);
  EXPECT_EQ(ReadText(home / "a.txt"), "old a");
  EXPECT_FALSE(fs::exists(home / "b.txt"));
  EXPECT_FALSE(fs::exists(home / "Downloads" / "c.txt"));
  EXPECT_FALSE(fs::exists(root / "marks" / "console")); // a failed run does not restart it
  EXPECT_FALSE(fs::exists(root / "marks" / "updater")); // nor hand over an incomplete download

  // b.txt is no longer served: a refetch would fail. a.txt's download was
  // changed since it was recorded, so it is fetched again.
  WriteText(bank->UpgradeRoot() + "/c.txt.gz", servedC);
  fs::remove(bank->UpgradeRoot() + "/b.txt.gz");
  WriteText(home / "Downloads" / "a.txt", "changed");
  // The second run must reuse the kept b.txt, refetch the changed a.txt and fetch c.txt.
  RunHidden();
  EXPECT_EQ(ky::gClientUpdate.Result, ky::urUpdated) << UpdateLog();
  EXPECT_EQ(ReadText(home / "a.txt"), "new a");
  EXPECT_EQ(ReadText(home / "b.txt"), "new b");
  EXPECT_EQ(ReadText(home / "c.txt"), "new c");
  EXPECT_EQ(LocalVersion(), "2.0");
}

// The release's updater is put in place first, so the new one finishes.
TEST_F(ClientUpdateTest, TheWizardsOwnProgramIsLeftToTheNewUpdaterWhichIsStartedOnce) {
  // This updater stub marks a different file; the published KyAutoUpdate marks "updater", so the
  // records show which one ran.
  WriteStub(home / "KyAutoUpdate", root / "marks" / "old-updater");
  Publish("2.0", {{"a.txt", "new a"},
                  {"KyClientUpdate", "new wizard"},
                  {"KyAutoUpdate", StubScript(root / "marks" / "updater")}});
  ky::SetClientUpdateArgs({ConsoleCommand(), kConsoleMap, ""});
  TfrmClientUpdate form;
  form.show();
  form.btnNext->click();
  ASSERT_EQ(form.CurrentPage(), 1);
  EXPECT_EQ(form.fraUpdateFile->grdList->rowCount(), 3);
  // The second Next runs the steps. The run fails only because the wizard's own file is in use,
  // yet the download is complete.
  form.btnNext->click();
  ASSERT_EQ(form.CurrentPage(), 2);
  EXPECT_EQ(ky::gClientUpdate.Result, ky::urFailed);
  EXPECT_TRUE(ky::gClientUpdate.DownloadComplete);
  EXPECT_TRUE(form.fraUpdateComplete->pnlUpdateFailed->isVisible());
  EXPECT_TRUE(form.fraUpdateComplete->mmoError->toPlainText().contains(
      QStringLiteral("KyClientUpdate 文件正在使用，点击【完成】后自动进行升级！")));
  // Nothing to retry: the updater finishes the job.
  EXPECT_FALSE(form.btnPrior->isVisible());
  EXPECT_FALSE(form.btnNext->isVisible());
  EXPECT_EQ(ReadText(home / "a.txt"), "old a");
  EXPECT_EQ(DownloadFlag(), "True");

  form.btnCancel->click();
  EXPECT_TRUE(form.Ended());
  form.close();
  // The finish starts the new updater with the console command and instance name; neither the
  // console nor the old updater runs.
  ky::FinishClientUpdate();
  EXPECT_EQ(StubRecord(root / "marks" / "updater"), (std::vector<std::string>{ConsoleCommand(), kConsoleMap, "--"}));
  EXPECT_FALSE(fs::exists(root / "marks" / "console"));
  EXPECT_FALSE(fs::exists(root / "marks" / "old-updater"));
}

TEST_F(ClientUpdateTest, ACancelDuringTheDownloadStopsBeforeTheNextFileAndKeepsWhatWasFetched) {
  Publish("2.0", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}});
  ky::SetClientUpdateArgs({ConsoleCommand(), "", ""});
  TfrmClientUpdate form;
  form.show();
  form.btnNext->click();
  ASSERT_EQ(form.CurrentPage(), 1);
  // The user cancels (and confirms) once the first file is done.
  QObject::connect(form.fraUpdateFile->grdList, &QTableWidget::itemChanged, &form, [&](QTableWidgetItem* aItem) {
    if (aItem->row() != 0 || form.fraUpdateFile->FileState(0) != ky::fsDone || ky::gClientUpdate.Stop) return;
    kytest::OnNextModalOf("TfrmQuestion", [](QWidget* w) { static_cast<TfrmQuestion*>(w)->btnYes->click(); });
    QMetaObject::invokeMethod(form.btnCancel, &QPushButton::click, Qt::QueuedConnection);
  });
  form.btnNext->click();
  EXPECT_TRUE(form.Ended());
  // The second file was never started, and the download manifest records only the first one.
  EXPECT_EQ(form.fraUpdateFile->FileState(1), ky::fsWaiting);
  ky::TDownloadManifest manifest((home / "Downloads" / "KyVersion.xml").string());
  std::string error;
  ASSERT_EQ(manifest.Load("2.0", error), 0) << error;
  EXPECT_EQ(manifest.Entries().size(), 1u);
  EXPECT_FALSE(manifest.DownloadComplete());
  EXPECT_EQ(ReadText(home / "a.txt"), "old a");
  EXPECT_FALSE(fs::exists(root / "marks" / "console"));
}

// b.txt's download disappears while a.txt is already in place: a.txt gets
// its old bytes back; n.txt, new in this release, is not "restored" from a
// backup an older release left behind.
TEST_F(ClientUpdateTest, AFailedInstallationPutsBackOnlyThisReleasesBackups) {
  Publish("2.0", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"n.txt", "new n"}});
  WriteText(home / "b.txt", "old b");
  WriteText(home / "Backup" / "n.txt", "stale n");
  ky::SetClientUpdateArgs({ConsoleCommand(), "", ""});
  TfrmClientUpdate form;
  form.show();
  form.btnNext->click();
  ASSERT_EQ(form.CurrentPage(), 1);
  QObject::connect(form.fraUpdateFile->grdList, &QTableWidget::itemChanged, &form, [&](QTableWidgetItem* aItem) {
    // Fires during the install step once a.txt is in place, removing b.txt's download so its
    // install fails and the rollback runs.
    if (form.fraUpdateFile->stTitle->text() == QStringLiteral("智能升级正在更新文件") && aItem->row() == 0 &&
        form.fraUpdateFile->FileState(0) == ky::fsDone && ReadText(home / "a.txt") == "new a")
      fs::remove(home / "Downloads" / "b.txt");
  });
  form.btnNext->click();
  ASSERT_EQ(form.CurrentPage(), 2);
  EXPECT_EQ(ky::gClientUpdate.Result, ky::urFailed);
  EXPECT_EQ(form.fraUpdateFile->FileState(1), ky::fsError);
  // a.txt gets its old bytes back, b.txt keeps its old bytes, and n.txt is not created from the
  // stale backup.
  EXPECT_EQ(ReadText(home / "a.txt"), "old a");
  EXPECT_EQ(ReadText(home / "b.txt"), "old b");
  EXPECT_FALSE(fs::exists(home / "n.txt"));
  const std::string log = UpdateLog();
  EXPECT_NE(log.find("a.txt文件恢复成功"), std::string::npos) << log;
  EXPECT_NE(log.find("文件恢复完成..."), std::string::npos) << log;
  EXPECT_EQ(LocalVersion(), "1.0");
  // Nothing the updater could finish: the release is no longer pending.
  EXPECT_EQ(DownloadFlag(), "False");
  form.btnCancel->click();
  EXPECT_TRUE(form.Ended());
  EXPECT_FALSE(fs::exists(root / "marks" / "updater"));
}

TEST_F(ClientUpdateTest, ARunningConsolePostponesTheInstallationAndKeepsThePendingFlag) {
  Publish("2.0", {{"a.txt", "new a"}, {"b.txt", "new b"}});
  // This process takes the console's instance name, so the wizard sees the console as running.
  KyCreateAppMapFile(kConsoleMap);
  ASSERT_FALSE(KyCheckAppIsRunning(0)); // this process now holds the console's name
  // The unattended run reports exactly one notice, stops, and keeps the download pending without
  // installing anything.
  RunHidden(kConsoleMap);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "系统检测到【" + ky::ApplicationTitle() + "】正在运行，将在下次启动时自动完成升级！");
  EXPECT_TRUE(ky::gClientUpdate.Stop);
  EXPECT_EQ(DownloadFlag(), "True");
  EXPECT_EQ(ReadText(home / "a.txt"), "old a");
  EXPECT_FALSE(fs::exists(home / "b.txt"));
  EXPECT_NE(UpdateLog().find("系统正在运行，将在下次启动时自动完成升级..."), std::string::npos);
  EXPECT_EQ(LocalVersion(), "1.0");
}

// Each release is refused before anything is replaced or run; a release no
// retry can mend loses its pending flag.
TEST_F(ClientUpdateTest, TamperedOrHostileReleasesReplaceAndRunNothing) {
  const std::string script = "echo ran >> '" + (home / "ran.txt").string() + "'\n";
  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    const char* Error;
  };
  const Case cases[] = {
      {"a download that is not what the manifest says",
       [&] {
         Publish("2.0", {{"a.txt", "new a"}, {"setup.BAT", script}});
         Tamper("a.txt", "evil a");
       },
       "a.txt校验码不一致, 远程校验码: "},
      {"a path out of the installation",
       [&] {
         // The hand-built manifest repeats the published entries and adds an a.txt whose path
         // climbs out of the installation. It reuses the real a.txt's check code, so only the path
         // is wrong.
         const TFileInfoList list = Publish("2.0", {{"a.txt", "new a"}, {"setup.BAT", script}});
         TKyXMLDoc doc("", "KyVersion");
         doc.AppendChildNode("", "MainVersion", "2.0");
         std::vector<TFileInfo> entries = list;
         entries.push_back({"a.txt", "\\..\\..\\", 1, "2.0", false, true, list[0].CheckCode, ""});
         for (const TFileInfo& e : entries) {
           TKyXMLNode node = doc.AppendChildNode("", "FileInfo", "");
           node.append_attribute("FileName") = e.FileName.c_str();
           node.append_attribute("FilePath") = e.FilePath.c_str();
           node.append_attribute("FileVersion") = "2.0";
           node.append_attribute("IsExecute") = e.IsExecute ? "1" : "0";
           node.append_attribute("IsCheck") = "1";
           node.append_attribute("CheckCode") = e.CheckCode.c_str();
         }
         WriteText(root / "release.xml", doc.SaveToBytes());
         bank->PublishManifestFile((root / "release.xml").string());
       },
       "文件路径非法：\\..\\..\\a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the same fresh installation; the fixture's own SetUp ran only before
    // the first.
    SetUp();
    c.Prepare();
    RunHidden();
    EXPECT_EQ(ky::gClientUpdate.Result, ky::urFailed);
    bool named = false;
    // A case passes when any recorded error begins with its expected text.
    for (const std::string& error : ky::gClientUpdate.Errors) named = named || error.starts_with(c.Error);
    EXPECT_TRUE(named) << UpdateLog();
    EXPECT_EQ(ReadText(home / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(home / "ran.txt"));
    EXPECT_FALSE(fs::exists(home / "Backup" / "a.txt"));
    // The pending flag may be "False" or absent, but never "True".
    EXPECT_NE(DownloadFlag(), "True");
    EXPECT_EQ(LocalVersion(), "1.0");
    EXPECT_FALSE(fs::exists(root / "marks" / "updater"));
  }
}

TEST_F(ClientUpdateTest, AnUnreachableUpgradeServerIsReportedAndTheReadyPageStays) {
  // A single server entry the check cannot reach replaces the working list.
  gKySysConfig->SetUpgradeServerList({{"备用升级服务器", "127.0.0.1", 1, false, "/Upgrade"}});
  ky::SetClientUpdateArgs({});
  TfrmClientUpdate form;
  form.show();
  QString message, detail;
  // The error dialog is captured and closed, so the attended check can return and the test can
  // read its message and detail.
  kytest::OnNextModalOf("TfrmError", [&](QWidget* w) {
    auto* error = static_cast<TfrmError*>(w);
    message = error->Message;
    detail = error->Detail;
    error->close();
  });
  form.btnNext->click();
  // An attended failure keeps the ready page for a retry.
  EXPECT_EQ(form.CurrentPage(), 0);
  EXPECT_EQ(message, QStringLiteral("检测网络通讯环境失败，请检查网络连接是否正常！"));
  EXPECT_TRUE(detail.startsWith(
      QStringLiteral("未启用代理服务器...\r\n\r\n尝试与 备用升级服务器(127.0.0.1:1) 通讯连接失败...\r\n")))
      << detail.toStdString();
  EXPECT_TRUE(detail.endsWith(QStringLiteral(
      "\r\n\r\n请检查网络连接及代理服务器设置是否正常，或联系网络管理员开放以上失败端口后重试！")))
      << detail.toStdString();

  // The working server passes, and stays the current one.
  gKySysConfig->SetUpgradeServerList(upgradeServers);
  std::string report;
  EXPECT_TRUE(ky::CheckUpgradeNetwork(report));
  EXPECT_EQ(gKySysConfig->GetUpgradePort(), upgradeServers.front().Port);
}

TEST_F(ClientUpdateTest, ButtonsFollowThePageAndTheResult) {
  ky::SetClientUpdateArgs({});
  TfrmClientUpdate form;
  form.show();
  const struct {
    int Page, Result;
    bool DownloadComplete, Busy;
    bool Prior, Next, NextEnabled;
    const char* Cancel;
  } cases[] = {
      {0, ky::urAlreadyLast, false, false, false, true, true, "取消(&C)"},
      {1, ky::urAlreadyLast, false, false, true, true, true, "取消(&C)"},
      {1, ky::urAlreadyLast, false, true, true, true, false, "取消(&C)"},
      {2, ky::urAlreadyLast, false, false, false, false, false, "完成(&F)"},
      {2, ky::urUpdated, true, false, false, false, false, "完成(&F)"},
      {2, ky::urFailed, false, false, true, true, false, "完成(&F)"}, // go back and retry
      {2, ky::urFailed, true, false, false, false, false, "完成(&F)"}, // the updater's job
  };
  for (const auto& c : cases) {
    // Page, result and download flag are packed into one number, so a failing row can be told
    // apart.
    SCOPED_TRACE(c.Page * 100 + c.Result * 10 + c.DownloadComplete);
    ky::gClientUpdate.Result = c.Result;
    ky::gClientUpdate.DownloadComplete = c.DownloadComplete;
    form.ShowPage(c.Page);
    form.SetBusy(c.Busy);
    EXPECT_EQ(form.btnPrior->isVisible(), c.Prior);
    EXPECT_EQ(form.btnNext->isVisible(), c.Next);
    EXPECT_EQ(form.btnNext->isEnabled(), c.NextEnabled);
    EXPECT_EQ(form.btnPrior->isEnabled(), !c.Busy);
    EXPECT_TRUE(form.btnCancel->isEnabled());
    EXPECT_EQ(form.btnCancel->text(), QString::fromUtf8(c.Cancel));
    // Busy mode is reset so it cannot leak into the next case.
    form.SetBusy(false);
  }
  // Prior goes back to the ready page.
  form.ShowPage(1);
  form.btnPrior->click();
  EXPECT_EQ(form.CurrentPage(), 0);

  // Cancel asks first: no keeps the wizard, yes ends it without a finish.
  kytest::OnNextModalOf("TfrmQuestion", [](QWidget* w) { static_cast<TfrmQuestion*>(w)->btnNo->click(); });
  form.btnCancel->click();
  EXPECT_FALSE(form.Ended());
  kytest::OnNextModalOf("TfrmQuestion", [](QWidget* w) { static_cast<TfrmQuestion*>(w)->btnYes->click(); });
  // Closing the window asks the same question; Yes ends the run as stopped and not handed over.
  form.close();
  EXPECT_TRUE(form.Ended());
  EXPECT_TRUE(ky::gClientUpdate.Stop);
  EXPECT_FALSE(ky::gClientUpdate.HandedOver);
}

TEST(ClientUpdateSize, SizesHaveTwoDecimalsAndThousandsSeparators) {
  // The three cases check grouping, rounding down below half a hundredth, and two groups of
  // thousands.
  EXPECT_EQ(TfraUpdateFile::SizeText(14523.75L), QStringLiteral("14,523.75"));
  EXPECT_EQ(TfraUpdateFile::SizeText(0.004L), QStringLiteral("0.00"));
  EXPECT_EQ(TfraUpdateFile::SizeText(1234567.891L), QStringLiteral("1,234,567.89"));
}

} // namespace
