// The control center's dialogs and the end of a session, against the
// KyBankSim program with a user logged in through the login dialog: the
// lock dialog (unlocking, refusing to close, switching user and closing the
// system with their sign-off), the task plug-in bridge with the stand-in
// plug-in in the program directory, the task reminder and the About box.
#include "About.h"
#include "KyConsoleProgram.h"
#include "KyConsoleSession.h"
#include "KyConsoleTestSupport.h"
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyModuleHost.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KySecurityInterface.h"
#include "KySysParam.h"
#include "KyStrQuery.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "ShowTask.h"
#include "UserLock.h"
#include "UserLogin.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Every modal dialog that comes up meanwhile, as "kind:message / detail";
// questions are answered with Answer, everything else closed as a user
// would.
class MessageHand {
public:
  int Answer = mrNo;
  std::vector<std::string> Seen;

  MessageHand() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start();
  }

private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    // A QPointer: a later dialog may be made where a freed one lay.
    if (!w || !w->isVisible() || w == FHandled) return;
    FHandled = w;
    if (auto* question = qobject_cast<TfrmQuestion*>(w)) {
      Seen.push_back("question:" + ky::S(question->Message));
      QPushButton* button = Answer == mrYes ? question->btnYes : question->btnNo;
      QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
      return;
    }
    if (auto* error = qobject_cast<TfrmError*>(w))
      Seen.push_back("error:" + ky::S(error->Message) + " / " + ky::S(error->Detail));
    else if (auto* info = qobject_cast<TfrmInformation*>(w))
      Seen.push_back("info:" + ky::S(info->Message));
    else if (auto* box = qobject_cast<QMessageBox*>(w))
      Seen.push_back("box:" + ky::S(box->windowTitle()) + ":" + ky::S(box->text()));
    else
      Seen.push_back(w->metaObject()->className());
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
  }
  QTimer FTimer;
  QPointer<QWidget> FHandled;
};

using Seen = std::vector<std::string>;

class ServiceDialogsTest : public kytest::BankSuite {
protected:
  // Every test starts with user 0001 logged in: a sign-off ends the
  // session at the bank.
  void SetUp() override {
    TfrmUserLogin login;
    login.show();
    QApplication::processEvents();
    login.edtUserCode->setText(QStringLiteral("0001"));
    login.edtUserPass->SetPassWord(bank->Password);
    login.btnLoginClick();
    ASSERT_EQ(login.result(), QDialog::Accepted);
    ky::SetRestartHook([this] { calls.push_back("restart"); });
    ky::SetTerminateHook([this] { calls.push_back("terminate"); });
    bank->ClearLog();
  }
  void TearDown() override {
    ky::SetRestartHook({});
    ky::SetTerminateHook({});
    ::unsetenv("KY_TASK_PLUGIN_RECORD");
    // The parameters as the login brought them.
    gKySysParam->Refresh();
  }

  // A lock dialog up, as the lock command shows it (here without a loop of
  // its own, so that the test can work it).
  static void Show(QWidget& aDialog) {
    aDialog.show();
    QApplication::processEvents();
  }

  static bool SignedOff() { return bank->Answered("190002", "0001"); }

  // System parameter 255 as the bank would send it.
  static void SetTaskPlugin(int aValue) {
    TKyStrQuery codes;
    ASSERT_EQ(codes.LoadFromString("DICTTYPE|SERINO|VALUE|0|255|" + std::to_string(aValue) + "|", 3, 1), 0);
    gKySysParam->Refresh(&codes);
  }

  // The stand-in plug-in, built beside KyBankSim.
  static fs::path StandIn() { return fs::path(KY_BANKSIM).parent_path() / "KyTaskManage.so"; }

  std::vector<std::string> calls;
};

TEST_F(ServiceDialogsTest, UnlockTakesOnlyThePasswordOfTheLogin) {
  TfrmUserLock dialog;
  Show(dialog);
  EXPECT_EQ(dialog.lblInfo2->text(), QStringLiteral("系统只能由 %1 解除锁定.").arg(ky::Q(gKySysConfig->GetUserName())));
  {
    MessageHand hand;
    dialog.edtPassword->SetPassWord("Wrong-123");
    QTest::keyClick(dialog.edtPassword, Qt::Key_Return);
    EXPECT_EQ(hand.Seen, (Seen{"info:密码不正确，请重新输入！"}));
  }
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  dialog.edtPassword->SetPassWord(bank->Password);
  dialog.btnUnlock->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(SignedOff());
  EXPECT_TRUE(calls.empty());
}

TEST_F(ServiceDialogsTest, LockDialogRefusesEveryOtherWayOut) {
  TfrmUserLock dialog;
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  Show(dialog);
  dialog.close();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.CanClose());
  // An empty password never matches, even against a session that has none.
  const std::string stored = gKySysConfig->GetUserPassword();
  gKySysConfig->SetUserPassword("");
  {
    MessageHand hand;
    dialog.btnUnlock->click();
    EXPECT_EQ(hand.Seen, (Seen{"info:密码不正确，请重新输入！"}));
  }
  gKySysConfig->SetUserPassword(stored);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ServiceDialogsTest, SwitchingUserWithAPageOpenAsksFirst) {
  QTabWidget pages;
  auto* host = new ky::ModuleHost(&pages);
  TModuleInfo info;
  info.ModuleCode = "586080";
  ky::ModuleSheet* sheet = host->NewSheet(info);
  host->Dock(sheet, new QWidget, QStringLiteral("基金申购"));
  ASSERT_TRUE(ky::AnyModulePageOpen());

  TfrmUserLock dialog;
  Show(dialog);
  {
    // No: nothing happens, the session goes on.
    MessageHand hand;
    dialog.btnSwitchUser->click();
    EXPECT_EQ(hand.Seen, (Seen{"question:系统有业务交易正在运行，您确定要强制切换吗？"}));
  }
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(SignedOff());
  EXPECT_TRUE(calls.empty());
  {
    // Yes: signed off, and the console starts again.
    MessageHand hand;
    hand.Answer = mrYes;
    dialog.btnSwitchUser->click();
    EXPECT_EQ(hand.Seen, (Seen{"question:系统有业务交易正在运行，您确定要强制切换吗？"}));
  }
  EXPECT_TRUE(SignedOff());
  EXPECT_EQ(calls, (Seen{"restart"}));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(ServiceDialogsTest, ClosingTheSystemSignsOffAndEndsWithoutRestart) {
  ASSERT_FALSE(ky::AnyModulePageOpen());
  TfrmUserLock dialog;
  Show(dialog);
  MessageHand hand;
  dialog.btnSwitchMenu->click();
  ASSERT_TRUE(dialog.pmSwitch->isVisible());
  dialog.pmSwitch->close();
  dialog.mniCloseSystem->trigger();
  EXPECT_TRUE(hand.Seen.empty()) << hand.Seen.front();
  EXPECT_TRUE(SignedOff());
  EXPECT_EQ(calls, (Seen{"terminate"}));
  EXPECT_FALSE(dialog.isVisible());
}

// Without hooks: switching user starts the console's program again with
// argument 1 and then ends the application, which leaves every running loop
// (the lock dialog's and the main one) without asking any window. Ending
// the loops ends this process's use of them, so it runs in a process of its
// own (the test program started again for this test alone).
TEST_F(ServiceDialogsTest, DefaultRestartStartsTheConsoleAgainAndEndsEveryLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const fs::path program = root / "console.sh";
        const fs::path args = root / "console.args";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << args.string() << ".tmp\"\nmv \""
                               << args.string() << ".tmp\" \"" << args.string() << "\"\n";
        fs::permissions(program, fs::perms::owner_all);
        ky::SetConsoleCommand({program.string(), "-M", "auto-login"});
        ky::SetRestartHook({});
        ky::SetTerminateHook({});

        int result = 0;
        kytest::OnNextModalOf("TfrmUserLock",
                              [](QWidget* w) { static_cast<TfrmUserLock*>(w)->btnSwitchUser->click(); });
        QTimer::singleShot(0, [&] { result = LoadUserLock(); });
        QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
        const int loop = QCoreApplication::exec();
        for (int i = 0; i < 500 && !fs::exists(args); ++i) ::usleep(10000);
        const std::string passed = kytest::ReadText(args);
        const bool signedOff = SignedOff();
        std::fprintf(stderr, "loop %d, dialog %d, signed off %d, arguments \"%s\"\n", loop, result, int(signedOff),
                     passed.c_str());
        bank.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
        std::_Exit(loop == 0 && result == -1 && signedOff && passed == "-M|" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ServiceDialogsTest, FailedSignOffIsShownAndTheDialogStays) {
  bank->Program->Stop();
  TfrmUserLock dialog;
  Show(dialog);
  for (const auto& way : {std::function<void()>([&] { dialog.btnSwitchUser->click(); }),
                          std::function<void()>([&] { dialog.mniCloseSystem->trigger(); })}) {
    MessageHand hand;
    way();
    ASSERT_EQ(hand.Seen.size(), 1u);
    EXPECT_EQ(hand.Seen[0].rfind("error:", 0), 0u) << hand.Seen[0];
  }
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(bank->Start());
}

// The plug-in is called exactly when parameter 255 is on and the file is
// in the program directory; each call shows in the stand-in's record.
TEST_F(ServiceDialogsTest, TaskPluginIsCalledOnlyWhenSwitchedOnAndPresent) {
  const fs::path record = root / "task-calls.txt";
  ::setenv("KY_TASK_PLUGIN_RECORD", record.c_str(), 1);
  const fs::path installed = fs::path(gAppPath) / "KyTaskManage.so";
  ASSERT_TRUE(fs::exists(StandIn())) << StandIn();
  struct Case {
    int Parameter;
    bool Present;
    const char* Record;
  } cases[] = {{0, true, ""}, {1, false, ""}, {1, true, "LanuchTask"}};
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(record, ec);
    fs::remove(installed, ec);
    if (c.Present) fs::copy_file(StandIn(), installed);
    SetTaskPlugin(c.Parameter);
    MessageHand hand;
    EXPECT_EQ(ky::CallTaskPlugin(ky::TaskPluginAction::Start), 0);
    QApplication::processEvents();
    EXPECT_TRUE(hand.Seen.empty()) << c.Parameter;
    const std::string expected = *c.Record ? std::string(c.Record) + " " + std::to_string(::getpid()) + "\n" : "";
    EXPECT_EQ(kytest::ReadText(record), expected) << c.Parameter << c.Present;
  }
  // The sign-off stops it.
  std::string message, detail;
  ASSERT_EQ(ky::SignOffSession(message, detail), 0) << message << detail;
  EXPECT_EQ(kytest::ReadText(record), "LanuchTask " + std::to_string(::getpid()) + "\nStopTask " +
                                          std::to_string(::getpid()) + "\n");
  fs::remove(installed);
}

TEST_F(ServiceDialogsTest, BrokenTaskPluginsAreShownWithWhatFailed) {
  SetTaskPlugin(1);
  const std::string saved = gAppPath;
  // A library without the exports (another plug-in), and a file that is no
  // library at all: each in a program directory of its own, since a plug-in
  // once loaded stays.
  const fs::path other = root / "noexport";
  const fs::path garbage = root / "garbage";
  fs::create_directories(other);
  fs::create_directories(garbage);
  fs::copy_file(fs::path(KY_BANKSIM).parent_path() / "Plugin" / "KySecuCert.so", other / "KyTaskManage.so");
  std::ofstream(garbage / "KyTaskManage.so") << "not a shared object";
  struct Case {
    fs::path Dir;
    std::string Shown;
  } cases[] = {
      {other, "error:取任务组件函数入口地址出错！ / 函数名: LanuchTask"},
      {garbage, "error:加载任务组件出错！ / 组件名称: " + (garbage / "KyTaskManage.so").string()},
  };
  for (const Case& c : cases) {
    gAppPath = c.Dir.string() + "/";
    MessageHand hand;
    EXPECT_EQ(ky::CallTaskPlugin(ky::TaskPluginAction::Start), -1);
    EXPECT_EQ(hand.Seen, (Seen{c.Shown}));
  }
  gAppPath = saved;
}

TEST_F(ServiceDialogsTest, TaskReminderShowsTheTaskAndOpensItsFunction) {
  const TTaskMessage task{"本月代发工资请于25日前提交。", "999990"};
  {
    // Another kind keeps the form's own caption and shows no text.
    TfrmShowTask dialog(task, 1);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("活动任务提示"));
    EXPECT_TRUE(dialog.memTask->toPlainText().isEmpty());
  }
  TfrmShowTask dialog(task, 9);
  Show(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("任务提醒"));
  EXPECT_EQ(dialog.memTask->toPlainText(), ky::Q(task.Text));
  EXPECT_EQ(dialog.size(), QSize(404, 132));
  {
    // The function is opened through the catalogue, which knows no package
    // for it here and says so; the reminder closes with OK.
    MessageHand hand;
    dialog.btnShow->click();
    EXPECT_EQ(hand.Seen, (Seen{"info:组件【999990】对应的文件不存在！"}));
  }
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  TfrmShowTask closed(task, 9);
  Show(closed);
  closed.btnClose->click();
  EXPECT_EQ(closed.result(), QDialog::Rejected);
}

TEST_F(ServiceDialogsTest, AboutBoxShowsTheVersionAndClosesOnEscape) {
  TfrmAbout dialog;
  Show(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("关于系统"));
  EXPECT_EQ(dialog.size(), QSize(425, 278));
  EXPECT_EQ(dialog.imgAbout->size(), dialog.size());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());

  // Through its loader, closed with "确定(&O)".
  kytest::OnNextModalOf("TfrmAbout", [](QWidget* w) { static_cast<TfrmAbout*>(w)->btnOK->click(); });
  EXPECT_EQ(LoadAbout(), 0);
}

// On a secure installation with USB keys (BiSafe's second channel): the
// sign-off releases the channel, and closing the system reminds the user of
// a key still plugged in; switching user does not, the next login needs it.
class SecureSessionTest : public kytest::BankSuite {
protected:
  static void SetUpTestSuite() {
    // A secure port base that clashes with the plain ports is chosen again.
    for (int tries = 0; tries < 3 && !(bank && bank->Ready()); ++tries) {
      const std::string base = std::to_string(kytest::FreePortBase());
      StartBank({"--secure-port-base", base, "--cert-type", "1", "--provider-kind", "3"},
                {"--secure-port-base", base});
    }
    ASSERT_TRUE(bank->Ready()) << bank->LoadError;
    keys = fs::path(bank->Home) / "Security" / "BiSafe" / "tokens";
  }
  void SetUp() override {
    ky::SetRestartHook([this] { calls.push_back("restart"); });
    ky::SetTerminateHook([this] { calls.push_back("terminate"); });
  }
  void TearDown() override {
    ky::SetRestartHook({});
    ky::SetTerminateHook({});
  }

  // User 0001 logged in with the first key and its PIN.
  static void LogIn() {
    TfrmUserLogin login;
    login.show();
    QApplication::processEvents();
    login.cbbUserList->setCurrentIndex(0);
    login.edtUserPass->SetPassWord(bank->Password);
    login.edtUKeyPass->SetPassWord("123456");
    login.btnLoginClick();
    ASSERT_EQ(login.result(), QDialog::Accepted);
    ASSERT_TRUE(KySecurity()->GetInitialized());
  }

  std::vector<std::string> calls;
  static inline fs::path keys;
};

TEST_F(SecureSessionTest, SessionEndReleasesTheChannelAndClosingRemindsOfTheKey) {
  const std::string reminder = "box:安全提示:您的移动USBKey还插在电脑上，为安全起见请及时移除USBKey！";
  const fs::path unplugged = root / "unplugged";
  struct Case {
    const char* Name;
    bool Close, Plugged;
    Seen Shown;
    const char* Call;
  } cases[] = {
      {"switch user, key in", false, true, {}, "restart"},
      {"close, key in", true, true, {reminder}, "terminate"},
      {"close, key out", true, false, {}, "terminate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    calls.clear();
    LogIn();
    bank->ClearLog();
    if (!c.Plugged) fs::rename(keys, unplugged);
    TfrmUserLock dialog;
    dialog.show();
    QApplication::processEvents();
    {
      MessageHand hand;
      if (c.Close)
        dialog.mniCloseSystem->trigger();
      else
        dialog.btnSwitchUser->click();
      EXPECT_EQ(hand.Seen, c.Shown);
    }
    if (!c.Plugged) fs::rename(unplugged, keys);
    EXPECT_TRUE(bank->Answered("190002", "0001"));
    EXPECT_EQ(calls, (Seen{c.Call}));
    // Freed: the next use makes a new adapter, not initialised.
    EXPECT_FALSE(KySecurity()->GetInitialized());
  }
}

} // namespace
