// The agreement dialog against a real KyBankSim on loopback ports: the
// bank's agreement downloaded, decompressed and shown with OK enabled only
// while the box is ticked; RTF and plain agreements shown as text, never as
// markup; a missing text, a missing download and a damaged archive; names
// that would reach outside the temporary directory refused with nothing
// written.
#include "KyAgreementFile.h"
#include "KyArchive.h"
#include "KyBankSim.h"
#include "KyEncoding.h"
#include "KyFileIO.h"
#include "KyFormAgreement.h"
#include "KyFormFunction.h"
#include "KyGalleryBank.h"
#include "KyGuiTestSupport.h"
#include "KyMessageCatcher.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "RzCheckBox.h"
#include "RzRichEdit.h"

#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using kytest::OnNextModalOf;

// One simulated bank serves every case in the suite. Publish puts agreements where that bank
// serves them, and TempFiles lists the client's temporary directory so each case can check that
// nothing was left behind.
class AgreementTest : public ::testing::Test {
protected:
  // The application object is created before the bank and any dialog. The timeout is set once for
  // the whole suite.
  static void SetUpTestSuite() {
    kytest::App();
    bank = std::make_unique<ky::GalleryBank>();
    gKySysConfig->SetTimeout(10);
  }
  static void TearDownTestSuite() { bank.reset(); }

  // An agreement the bank offers, gzip-compressed as it keeps them.
  static void Publish(const std::string& aName, const std::string& aBytes) {
    // Publish("RtfAgreement", …) writes ClientData/RtfAgreement.gz under the bank's file root.
    // KyLoadAgreement(…, "RtfAgreement") then fetches that file.
    const fs::path dir = fs::path(bank->Bank().FileRoot()) / "ClientData";
    fs::create_directories(dir);
    // Compressed because the client decompresses what it downloads. Plain bytes at this path
    // produce the decompression-error case below.
    ky::WriteWholeFile((dir / (aName + ".gz")).string(), ky::GzipBytes(aBytes), ky::NonRegularTarget::Refuse);
  }
  // Only the top-level entries are listed. An empty result means neither the downloaded archive
  // nor the extracted text stayed behind.
  static std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(KyGetTempPath())) names.push_back(e.path().filename().string());
    return names;
  }

  // Inline static, so every case sees the same bank until TearDownTestSuite resets it.
  static inline std::unique_ptr<ky::GalleryBank> bank;
};

TEST_F(AgreementTest, TheBanksAgreementCanBeAcceptedOnlyWhileTicked) {
  bool seen = false;
  // The handler runs when the next TfrmAgreement modal dialog appears, while KyLoadAgreement is
  // still waiting inside it. That is why the later EXPECTs on its result run after the dialog
  // closes.
  OnNextModalOf("TfrmAgreement", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmAgreement*>(w);
    EXPECT_EQ(frmAgreement, dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("基金服务协议"));
    EXPECT_EQ(dlg->size(), QSize(584, 412));
    EXPECT_EQ(dlg->redtAgreement->size(), QSize(561, 308));
    EXPECT_EQ(dlg->lblAgreement->text(), QStringLiteral("请仔细阅读下面的协议内容及细则:"));
    EXPECT_TRUE(dlg->redtAgreement->toPlainText().startsWith(QStringLiteral("模拟银行基金网上交易服务协议\n")));
    EXPECT_TRUE(dlg->redtAgreement->isReadOnly());
    EXPECT_EQ(dlg->redtAgreement->palette().color(QPalette::Base), QColor(Qt::white));
    // Another colour scheme recolours the form, not the agreement's paper.
    KyChangeSkinScheme(ssGreen);
    EXPECT_EQ(dlg->redtAgreement->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(dlg->palette().color(QPalette::Window), ky::SkinFormColor(ssGreen));
    KyChangeSkinScheme(ssSilver);
    EXPECT_EQ(dlg->focusWidget(), dlg->chkAgree);
    // The text was read and deleted; the archive was gone before.
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_FALSE(dlg->chkAgree->isChecked());
    EXPECT_FALSE(dlg->btnOK->isEnabled());
    dlg->chkAgree->click();
    EXPECT_TRUE(dlg->btnOK->isEnabled());
    dlg->chkAgree->click();
    EXPECT_FALSE(dlg->btnOK->isEnabled());
    // A disabled Qt button ignores click(), so the dialog must stay open.
    dlg->btnOK->click(); // disabled: nothing happens
    EXPECT_TRUE(dlg->isVisible());
    dlg->chkAgree->click();
    seen = true;
    dlg->btnOK->click();
  });
  // Created before the call so that any box raised during the load is read and closed. An empty
  // Messages list afterwards proves that no box appeared.
  kytest::MessageCatcher messages;
  EXPECT_EQ(KyLoadAgreement("基金服务协议", "FundServiceAgreement"), 0);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(messages.Messages.empty());
  // The global dialog pointer is cleared once the dialog has closed.
  EXPECT_EQ(frmAgreement, nullptr);

  OnNextModalOf("TfrmAgreement", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmAgreement*>(w);
    dlg->chkAgree->click();
    dlg->btnClose->click();
  });
  // Closing gives -1 even with the box ticked; only OK returns 0.
  EXPECT_EQ(KyLoadAgreement("基金服务协议", "FundServiceAgreement"), -1);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AgreementTest, RtfAndPlainAgreementsAreShownAsTextNeverAsMarkup) {
  // The Chinese text is embedded as raw GB18030 bytes, not as \'hh escapes, so the reader must
  // accept both forms.
  Publish("RtfAgreement", "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 x;}}\\pard\\qc\\b " +
                              ky::ToGB18030("第一条") + "\\b0\\par\\pard <b>" + ky::ToGB18030("甲方") +
                              "</b> \\i agrees\\i0\\par}");
  Publish("PlainAgreement", ky::ToGB18030("<b>乙方</b> & <i>甲方</i>\r\n<script>x</script>"));
  struct Case {
    const char* Name;
    QString Text;
  } cases[] = {
      {"RtfAgreement", QStringLiteral("第一条\n<b>甲方</b> agrees")},
      {"PlainAgreement", QStringLiteral("<b>乙方</b> & <i>甲方</i>\n<script>x</script>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QTextDocument* shown = nullptr;
    // Captured by reference and checked after KyLoadAgreement returns, outside the handler.
    bool firstBold = false, lastItalic = false, centred = false;
    OnNextModalOf("TfrmAgreement", [&](QWidget* w) {
      auto* dlg = qobject_cast<TfrmAgreement*>(w);
      EXPECT_EQ(dlg->redtAgreement->toPlainText(), c.Text);
      shown = dlg->redtAgreement->document();
      QTextCursor cursor(shown);
      // QTextCursor::charFormat reports the character before the cursor. The cursor is therefore
      // moved past the first character here, and at End it reports the last character.
      cursor.movePosition(QTextCursor::NextCharacter);
      firstBold = cursor.charFormat().fontWeight() == QFont::Bold;
      centred = cursor.blockFormat().alignment().testFlag(Qt::AlignHCenter);
      cursor.movePosition(QTextCursor::End);
      lastItalic = cursor.charFormat().fontItalic();
      dlg->btnClose->click();
    });
    EXPECT_EQ(KyLoadAgreement("协议", c.Name), -1);
    // For the plain agreement, all three flags must be false: no bold, no centring, no italics.
    const bool rtf = std::string(c.Name) == "RtfAgreement";
    EXPECT_EQ(firstBold, rtf);
    EXPECT_EQ(centred, rtf);
    EXPECT_EQ(lastItalic, rtf);
  }
}

TEST_F(AgreementTest, MissingTextDownloadOrArchiveIsReported) {
  // The text gone before the dialog read it: the box says so, and the user
  // can still only cancel or agree.
  {
    // The dialog is built directly with a file name that was never downloaded. Showing it makes it
    // try to read that file from the temporary directory, and the error text takes the editor's
    // place.
    TfrmAgreement dlg;
    dlg.Title = "基金服务协议";
    dlg.FileName = "Gone";
    dlg.show();
    const QString path = ky::Q(KyGetTempPath()) + QStringLiteral("Gone");
    EXPECT_EQ(dlg.redtAgreement->toPlainText(), QStringLiteral("基金服务协议文件不存在，文件名：%1！").arg(path));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("基金服务协议"));
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    dlg.chkAgree->click();
    EXPECT_TRUE(dlg.btnOK->isEnabled());
  }

  // A .gz file whose bytes are not gzip, so the download succeeds and the decompression fails.
  ky::WriteWholeFile((fs::path(bank->Bank().FileRoot()) / "ClientData" / "NotGzip.gz").string(), "plain bytes",
                     ky::NonRegularTarget::Refuse);
  struct Case {
    const char* Name;
    const char* Message;
  } cases[] = {
      {"NoSuchAgreement", "下载开户协议文件出错！"},
      {"NotGzip", "解压缩开户协议文件出错！"},
  };
  // Each failure must give -1 and exactly one box with its own message and a non-empty detail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    kytest::MessageCatcher messages;
    EXPECT_EQ(KyLoadAgreement("开户协议", c.Name), -1);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0], c.Message);
    EXPECT_FALSE(messages.Details[0].empty());
    EXPECT_TRUE(TempFiles().empty()); // neither the archive nor a partial text stays
  }
}

TEST_F(AgreementTest, NamesReachingOutOfTheTemporaryDirectoryAreRefused) {
  // Files a careless client would fetch for these names.
  Publish("x", "outside");
  const fs::path root = fs::path(bank->Bank().FileRoot());
  fs::create_directories(root / "ClientData" / "a");
  ky::WriteWholeFile((root / "ClientData" / "a" / "b.gz").string(), ky::GzipBytes("inside a"),
                     ky::NonRegularTarget::Refuse);
  // Two levels above the temporary directory: where a name such as "../x" could land if it were
  // joined into a path.
  const fs::path home = fs::path(KyGetTempPath()).parent_path().parent_path();
  // The cases are a parent reference, a subdirectory with either separator, the parent itself, an
  // empty name and an absolute path. Every one must give the download error with nothing written.
  for (const char* name : {"../x", "a/b", "..", "", "a\\b", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    kytest::MessageCatcher messages;
    EXPECT_EQ(KyLoadAgreement("服务协议", name), -1);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0], "下载服务协议文件出错！");
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_FALSE(fs::exists(home / "x.gz"));
    EXPECT_FALSE(fs::exists(home / "x"));
    EXPECT_FALSE(fs::exists(home / "Temp.gz"));
  }
  // kyctl's way gives the same answer.
  std::string local, message, detail;
  // FetchAgreementFile refuses "../x" the same way and names the rejected name in the detail.
  EXPECT_EQ(ky::FetchAgreementFile("服务协议", "../x", local, message, detail), -1);
  EXPECT_EQ(message, "下载服务协议文件出错！");
  EXPECT_EQ(detail, "文件名不合法：../x");
}

} // namespace
