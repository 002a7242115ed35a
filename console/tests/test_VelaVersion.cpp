// The version check against the bank's upgrade service: an offer no newer
// than the installed version asks nothing; a newer one shows "更新提示",
// where "稍后更新(&L)" lets the login go on and "立即更新(&O)" starts the
// upgrade wizard (or says why it cannot); a version that must be installed
// leaves no way round it; a running wizard is not started twice; damaged or
// unreachable manifests are errors with their reasons.
#include "CheckVersion.h"
#include "KyClientVersion.h"
#include "KyCommandLine.h"
#include "KyConsoleProgram.h"
#include "KyConsoleTestSupport.h"
#include "KyFormError.h"
#include "KyGlobalVariable.h"
#include "KyProgramStart.h"
#include "KyQtText.h"
#include "KySingleInstance.h"
#include "KySysPath.h"
#include "KyVersionManifest.h"
#include "KyXMLDoc.h"
#include "RzEdit.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// A release as a manifest states it.
struct Release {
  std::string Version;
  bool Must = false;
  std::string Note = "修正了若干问题";
};

std::string ManifestXml(const Release& aRelease) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><KyVersion><MainVersion>" + aRelease.Version +
         "</MainVersion><ReleaseDate>2026-12-01 09:00:00</ReleaseDate><MustUpdate>" +
         (aRelease.Must ? "true" : "false") + "</MustUpdate><UpdateNote>" + aRelease.Note +
         "</UpdateNote></KyVersion>";
}

class VersionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    root = kytest::MakeTestRoot("velaversion");
    ASSERT_FALSE(root.empty());
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    fs::create_directories(root / "run");
    bank = std::make_unique<kytest::BankInstallation>(KY_BANKSIM, root);
    ASSERT_TRUE(bank->Ready()) << bank->LoadError;
    ky::SetConsoleCommand({"/opt/vela/Vela", "-x", "a/1/0001/p w\"/"});
  }
  static void TearDownTestSuite() {
    bank.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void TearDown() override {
    fs::remove(fs::path(gAppPath) / "KyClientUpdate");
    fs::remove(root / "wizard.args");
    KyFreeAppMapFile();
  }

  // The installed version (Config/KyVersion.xml under the file cipher).
  static void Install(const Release& aRelease) {
    TKyXMLDoc doc;
    doc.LoadFromString(ManifestXml(aRelease));
    std::string error;
    ASSERT_EQ(ky::WriteLocalManifest(KyGetConfigPath() + "KyVersion.xml", doc, error), 0) << error;
  }
  // The release the bank's upgrade service offers.
  static void Offer(const Release& aRelease) {
    const fs::path plain = root / "offer.xml";
    std::ofstream(plain) << ManifestXml(aRelease);
    std::string error;
    ASSERT_EQ(ky::PackServerManifest(plain.string(), ServerManifest(), error), 0) << error;
  }
  static std::string ServerManifest() { return bank->Data + "/Upgrade/KyVersion.xml.gz"; }

  // A stand-in wizard that writes its arguments, one a line.
  void WriteWizard() {
    const fs::path wizard = fs::path(gAppPath) / "KyClientUpdate";
    std::ofstream(wizard) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (root / "wizard.args").string() << ".part' && mv '" << (root / "wizard.args").string()
                          << ".part' '" << (root / "wizard.args").string() << "'\n";
    fs::permissions(wizard, fs::perms::owner_all);
  }
  std::vector<std::string> WizardArgs() {
    // The wizard runs detached; its record appears whole once it has run.
    for (int i = 0; i < 1000 && !fs::exists(root / "wizard.args"); ++i) QTest::qWait(10);
    std::vector<std::string> lines;
    std::ifstream in(root / "wizard.args");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Runs the check; the update dialog, when it comes, is handed to aHand
  // (which must close it), any other dialog recorded and closed.
  int Check(int* aDecision, const std::function<void(TfrmCheckVersion*)>& aHand = {}) {
    seen.clear();
    auto* timer = new QTimer;
    QWidget* handled = nullptr;
    QObject::connect(timer, &QTimer::timeout, [&, aHand] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || !w->isVisible() || w == handled) return;
      handled = w;
      if (auto* dialog = qobject_cast<TfrmCheckVersion*>(w)) {
        seen.push_back("dialog");
        if (aHand) {
          aHand(dialog);
          return;
        }
      } else if (auto* error = qobject_cast<TfrmError*>(w)) {
        seen.push_back("error:" + ky::S(error->Message) + " / " + ky::S(error->Detail));
      } else {
        seen.push_back(w->metaObject()->className());
      }
      QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    });
    timer->start(5);
    const int rc = CheckClientVersion(aDecision);
    timer->stop();
    timer->deleteLater();
    QApplication::processEvents();
    return rc;
  }

  static bool TemporaryFilesGone() {
    return !fs::exists(KyGetTempPath() + "KyVersion.xml.gz") && !fs::exists(KyGetTempPath() + "KyVersion.xml");
  }

  std::vector<std::string> seen;
  static inline fs::path root;
  static inline std::unique_ptr<kytest::BankInstallation> bank;
};

// Versions compare part by part, numbers by value and text without regard
// to case: none of these offers is newer than what is installed.
TEST_F(VersionTest, AnOfferNoNewerThanTheInstalledVersionAsksNothing) {
  const struct {
    const char* Installed;
    const char* Offered;
  } cases[] = {
      {"V2.0.10", "V2.0.10"}, {"V2.0.10", " v2.0.10 "}, {"V2.0.10", "V2.0.9"}, {"2.1", "2.0.99"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Installed) + " / " + c.Offered);
    Install({c.Installed});
    Offer({c.Offered, true});
    int decision = 7;
    EXPECT_EQ(Check(&decision), 1);
    EXPECT_TRUE(seen.empty()) << seen.front();
    EXPECT_EQ(decision, 7);
    EXPECT_TRUE(TemporaryFilesGone());
  }
}

TEST_F(VersionTest, NewerVersionIsOfferedAndLaterLetsTheLoginGoOn) {
  Install({"V2.0.9"});
  Offer({"v2.0.10", false, "新增基金转换"});
  int decision = 7;
  const int rc = Check(&decision, [](TfrmCheckVersion* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("更新提示"));
    EXPECT_EQ(d->size(), QSize(476, 302));
    EXPECT_EQ(d->edtVersion->text(), QStringLiteral("V2.0.10"));
    EXPECT_EQ(d->edtReleaseDate->text(), QStringLiteral("2026-12-01 09:00:00"));
    EXPECT_EQ(d->mmoNote->toPlainText(), QStringLiteral("新增基金转换"));
    EXPECT_TRUE(d->btnLater->isVisible());
    EXPECT_EQ(d->focusWidget(), d->btnUpdate);
    // Escape is "稍后更新(&L)".
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(seen, std::vector<std::string>{"dialog"});
  EXPECT_EQ(decision, -1);
  EXPECT_TRUE(TemporaryFilesGone());

  // From the control center no decision is recorded; closing the dialog
  // without a choice is no answer.
  EXPECT_EQ(Check(nullptr, [](TfrmCheckVersion* d) { d->btnLater->click(); }), 0);
  decision = 7;
  EXPECT_EQ(Check(&decision, [](TfrmCheckVersion* d) { d->close(); }), -1);
  EXPECT_EQ(decision, 0);
}

TEST_F(VersionTest, MustUpdateLeavesOnlyUpdateNowWhichStartsTheWizardWithTheConsolesCommandLine) {
  Install({"V2.0.9"});
  Offer({"V2.1.0", true});
  WriteWizard();
  int decision = 7;
  const int rc = Check(&decision, [](TfrmCheckVersion* d) {
    EXPECT_FALSE(d->btnLater->isVisible());
    QTest::keyClick(d, Qt::Key_Escape); // no way round it
    EXPECT_TRUE(d->isVisible());
    d->btnUpdate->click();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(decision, 0); // the login ends: the wizard takes over
  const std::vector<std::string> args = WizardArgs();
  ASSERT_EQ(args.size(), 3u);
  std::string program, arg1, arg2;
  ASSERT_TRUE(ky::SplitConsoleCommand(args[0], program, arg1, arg2)) << args[0];
  EXPECT_EQ(program, "/opt/vela/Vela");
  EXPECT_EQ(arg1, "-x");
  EXPECT_EQ(arg2, "a/1/0001/p w\"/");
  EXPECT_EQ(args[1], gAppMapName);
  EXPECT_EQ(args[2], "");
}

TEST_F(VersionTest, UpdateNowWithoutTheWizardSaysSoAndEndsTheAttempt) {
  Install({"V2.0.9"});
  Offer({"V2.1.0", true});
  int decision = 7;
  EXPECT_EQ(Check(&decision, [this](TfrmCheckVersion* d) {
              // The error comes up over the dialog; record it, then close it.
              kytest::OnNextModalOf("TfrmError", [this](QWidget* w) {
                auto* error = qobject_cast<TfrmError*>(w);
                seen.push_back("error:" + ky::S(error->Message) + " / " + ky::S(error->Detail));
                error->reject();
              });
              d->btnUpdate->click();
            }),
            -1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].rfind("error:启动升级程序出错！ / ", 0), 0u) << seen[1];
  EXPECT_NE(seen[1].find("KyClientUpdate"), std::string::npos) << seen[1];
  EXPECT_EQ(decision, -1); // the login dialog stays; the program does not end
}

// A wizard at work (its single-instance name held): it is not started
// again; a version that must be installed keeps the user out meanwhile.
TEST_F(VersionTest, WhileTheWizardRunsNoDialogIsShown) {
  Install({"V2.0.9"});
  KyCreateAppMapFile(ky::UpgradeWizardInstanceName());
  ASSERT_FALSE(KyCheckAppIsRunning(0));
  ASSERT_TRUE(ky::IsUpgradeWizardRunning());
  for (const bool must : {false, true}) {
    SCOPED_TRACE(must);
    Offer({"V2.1.0", must});
    int decision = 7;
    EXPECT_EQ(Check(&decision), must ? -1 : 0);
    EXPECT_TRUE(seen.empty()) << seen.front();
    EXPECT_EQ(decision, must ? 1 : 0);
  }
}

TEST_F(VersionTest, DamagedOrUnreachableManifestsAreErrorsWithTheirReasons) {
  Install({"V2.0.9"});
  Offer({"V2.1.0"});
  const std::string server = ServerManifest();
  const std::string good = kytest::ReadText(server);
  const std::string local = KyGetConfigPath() + "KyVersion.xml";
  const std::string goodLocal = kytest::ReadText(local);
  const int port = gKySysConfig->GetUpgradePort();

  const struct {
    const char* Name;
    std::function<void()> Break;
    const char* Message;
  } cases[] = {
      {"not gzip", [&] { std::ofstream(server) << "not gzip"; }, "远程版本配置文件解压缩出错！"},
      {"gzip of no manifest",
       [&] {
         std::ofstream(root / "plain.txt") << "no cipher text at all";
         ASSERT_EQ(kytest::RunProgram({"/bin/sh", "-c", "gzip -c '" + (root / "plain.txt").string() + "' > '" +
                                                            server + "'"}),
                   0);
       },
       "远程版本配置文件解密出错！"},
      {"missing on the server", [&] { fs::remove(server); }, "下载远程版本配置文件出错！"},
      {"local copy damaged", [&] { std::ofstream(local) << "garbage"; }, "本地版本配置文件解密出错！"},
      {"upgrade server down", [&] { gKySysConfig->SetUpgradePort(kytest::FreePortBase() + 5); },
       "下载远程版本配置文件出错！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Break();
    int decision = 7;
    EXPECT_EQ(Check(&decision), -1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind(std::string("error:") + c.Message, 0), 0u) << seen[0];
    EXPECT_EQ(decision, 7);
    EXPECT_TRUE(TemporaryFilesGone());
    std::ofstream(server, std::ios::binary) << good;
    std::ofstream(local, std::ios::binary) << goodLocal;
    gKySysConfig->SetUpgradePort(port);
  }
}

} // namespace
