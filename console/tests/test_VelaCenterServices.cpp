// The services of the control center against KyBankSim: the start page's
// facts, to-do lines and notices, the task reminder, the automatic lock on
// the last-input clock, the forced sign-off with its restart, re-login and
// the closing sequence. Restarting and ending the program go through the
// session hooks, which the tests count.
#include "KyControlCenterTestSupport.h"
#include "KyFormPrintConfig.h"
#include "KyGroupTabBar.h"
#include "KyModuleLoader.h"
#include "KyStartPage.h"
#include "KySysConfig.h"
#include "KyUserConfig.h"
#include "RzCheckBox.h"
#include "RzRadioButton.h"
#include "UserLock.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>

namespace {

using kytest::ControlCenterTest;
using kytest::MessageRecorder;
using kytest::StepClock;
using kytest::WaitFor;

class ServicesTest : public ControlCenterTest {
protected:
  void SetUp() override {
    ControlCenterTest::SetUp();
    ASSERT_TRUE(LogIn("0001"));
    AddFunction("888801", "测试功能一");
    Bank->ClearLog();
  }
  void OpenPage(const std::string& aKey = {}) {
    auto* info = new TModuleInfo;
    info->ModuleCode = "888801";
    info->ModuleName = "测试功能一";
    info->ModuleKey = aKey;
    KyLoadModule(info);
  }
};

// Unlocks the lock dialog that comes up next with the user's password,
// noting what the console showed behind it.
struct Unlock {
  bool Locked = false;
  int WorkSpacePage = -1;
  explicit Unlock(TfrmControlCenter& aWindow) {
    kytest::OnNextModalOf("TfrmUserLock", [this, &aWindow](QWidget* aDialog) {
      Locked = aWindow.SysLocked;
      WorkSpacePage = aWindow.pcWorkSpace->currentIndex();
      auto* lock = static_cast<TfrmUserLock*>(aDialog);
      lock->edtPassword->SetPassWord(ControlCenterTest::Password());
      lock->btnUnlockClick();
    });
  }
};

TEST_F(ServicesTest, AutoLockAtTheIntervalPlusOneSecondOnly) {
  StepClock clock;
  gKyUserConfig->SetAutoLock(true);
  gKyUserConfig->SetAutoLockIntervalTime(1);
  TfrmControlCenter& w = Open();
  ASSERT_TRUE(w.tmrAutoLock->isActive());
  OpenPage();
  ASSERT_EQ(w.pcWorkSpace->currentIndex(), int(TfrmControlCenter::wpBusiness));

  clock.Now += 60'000; // idle exactly the interval
  w.OnAutoLockTimer();
  EXPECT_FALSE(w.SysLocked);
  EXPECT_TRUE(w.tmrAutoLock->isActive());

  clock.Now += 1'000;
  Unlock unlock(w);
  w.OnAutoLockTimer();
  EXPECT_TRUE(unlock.Locked);
  EXPECT_EQ(unlock.WorkSpacePage, int(TfrmControlCenter::wpStart)) << "no business data behind the lock";
  // Unlocked: the pages as they were, the timers running again.
  EXPECT_FALSE(w.SysLocked);
  EXPECT_EQ(w.pcWorkSpace->currentIndex(), int(TfrmControlCenter::wpBusiness));
  EXPECT_TRUE(w.tmrAutoLock->isActive());
  EXPECT_TRUE(w.tmrOnlineLock->isActive());
  // The lock sent nothing to the bank.
  EXPECT_FALSE(Bank->Answered("190002", "0001"));
}

TEST_F(ServicesTest, ForcedSignOffAfterParameter191MinutesRestarts) {
  StepClock clock;
  SetParam(191, "1");
  TfrmControlCenter& w = Open();
  ASSERT_TRUE(w.tmrOnlineLock->isActive());
  MessageRecorder messages;
  clock.Now += 60'000;
  w.OnOnlineLockTimer();
  EXPECT_EQ(Restarts, 0);

  clock.Now += 1'000;
  w.OnOnlineLockTimer();
  EXPECT_EQ(Restarts, 1);
  EXPECT_TRUE(messages.Saw("对不起，由于您长时间没进行任何操作，为安全起见系统已强制退出，如需继续操作请重新登录！"))
      << messages.All();
  EXPECT_TRUE(Bank->Answered("190002", "0001"));
  EXPECT_FALSE(w.tmrOnlineLock->isActive());
  EXPECT_FALSE(w.tmrAutoLock->isActive());
  SetParam(191, "30");
}

TEST_F(ServicesTest, Parameter191ZeroNeverSignsOff) {
  StepClock clock;
  SetParam(191, "0");
  TfrmControlCenter& w = Open();
  EXPECT_FALSE(w.tmrOnlineLock->isActive());
  clock.Now += 24LL * 3600 * 1000;
  w.OnOnlineLockTimer();
  EXPECT_EQ(Restarts, 0);
  EXPECT_FALSE(Bank->Answered("190002", "0001"));
  SetParam(191, "30");
}

TEST_F(ServicesTest, ReloginIsRefusedWhileAPageIsOpen) {
  TfrmControlCenter& w = Open();
  OpenPage();
  MessageRecorder messages;
  w.Relogin();
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("系统有业务交易窗口正在运行，请先全部关闭后重试！"); }))
      << messages.All();
  EXPECT_FALSE(Bank->Answered("190002", "0001"));
  EXPECT_EQ(w.pcBusiness->count(), 1);
  EXPECT_EQ(Terminations, 0);
}

TEST_F(ServicesTest, ReloginSignsOffAndOpensTheConsoleForTheNextUser) {
  TfrmControlCenter& w = Open();
  kytest::OnNextModalOf("TfrmUserLogin", [](QWidget* aDialog) {
    auto* login = static_cast<TfrmUserLogin*>(aDialog);
    login->edtUserCode->setText(QStringLiteral("0002"));
    login->edtUserPass->SetPassWord(Password());
    login->btnLoginClick();
  });
  w.Relogin();
  EXPECT_EQ(Terminations, 0);
  EXPECT_TRUE(Bank->Answered("190002", "0001"));
  EXPECT_EQ(gKySysConfig->GetUserCode(), "0002");
  // The window was initialised again for the reviewer: one group, no tabs.
  EXPECT_EQ(w.tcModuleGroup->count(), 0);
  EXPECT_TRUE(w.stbPanels[1]->text().contains(QStringLiteral("李复核")));
}

TEST_F(ServicesTest, CancelledReloginEndsTheProgram) {
  TfrmControlCenter& w = Open();
  kytest::OnNextModalOf("TfrmUserLogin", [](QWidget* aDialog) { QMetaObject::invokeMethod(aDialog, "reject"); });
  w.Relogin();
  EXPECT_EQ(Terminations, 1);
  EXPECT_TRUE(Bank->Answered("190002", "0001"));
}

TEST_F(ServicesTest, ClosingAsksThenSignsOffAndEnds) {
  TfrmControlCenter& w = Open();
  {
    MessageRecorder messages;
    EXPECT_FALSE(w.close()) << "No keeps the window";
    EXPECT_TRUE(messages.Saw("question:您确定要关闭" + ky::S(QApplication::applicationDisplayName()) + "吗？"))
        << messages.All();
  }
  EXPECT_FALSE(Bank->Answered("190002", "0001"));
  MessageRecorder messages;
  messages.OnQuestion = [](const std::string&) { return true; };
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(Bank->Answered("190002", "0001"));
  EXPECT_EQ(Terminations, 1);
}

TEST_F(ServicesTest, ClosingAfterAFailedSignOffStillEnds) {
  TfrmControlCenter& w = Open();
  Bank->Program->Stop();
  MessageRecorder messages;
  messages.OnQuestion = [](const std::string&) { return true; };
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(messages.Saw("error:")) << messages.All();
  EXPECT_EQ(Terminations, 1);
  ASSERT_TRUE(Bank->Start());
}

// The start page on a corporate console: the user's facts from "586091",
// the notices from "586092", and the task reminder of "586085".
TEST_F(ServicesTest, StartPageNoticesAndTaskReminder) {
  MessageRecorder messages;
  TfrmControlCenter& w = Open(true);
  ky::StartPage* page = w.nbStart;
  ASSERT_TRUE(WaitFor([&] { return page->lblUserLines[1]->isVisibleTo(page); }));
  EXPECT_EQ(page->lblTodoCaption->text(), QStringLiteral("待办事项"));
  EXPECT_TRUE(page->lblUserLines[0]->text().startsWith(QStringLiteral("您上次登录时间是：")));
  EXPECT_TRUE(page->lblUserLines[1]->text().startsWith(QStringLiteral("您现在登录的操作员角色为：")));

  ASSERT_TRUE(WaitFor([&] { return page->Notices().size() == 3; }));
  EXPECT_EQ(page->NoticeIndex(), 0);
  EXPECT_EQ(page->reNotice->toPlainText(), ky::Q(page->Notices()[0]));
  page->ShowPriorNotice();
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("已经是第一条！"); }));
  page->ShowNextNotice();
  page->ShowNextNotice();
  EXPECT_EQ(page->NoticeIndex(), 2);
  page->ShowNextNotice();
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("已经是最后一条！"); }));

  // The reminder of corporation A's task comes up by itself.
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("TfrmShowTask"); })) << messages.All();
  EXPECT_TRUE(Bank->Answered("586085", "0001"));
}

TEST(NoticeText, PlainTextWithOnlyWebAddressesAsLinks) {
  const QString html = ky::NoticeHtml("<b>注意</b> 详见 https://bank.example/a?b=1&c=2 ，javascript:alert(1) file:///etc/passwd");
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;注意&lt;/b&gt;")));
  EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://bank.example/a?b=1&amp;c=2\">")));
  EXPECT_EQ(html.count(QStringLiteral("<a ")), 1);
}

} // namespace

// "打印选项(&P)" opens the print options to be saved whatever the user
// ticks: the next report of any module starts from them.
TEST_F(ServicesTest, PrintOptionsOfTheMenuAreSavedForEveryReport) {
  TfrmControlCenter& w = Open();
  QString caption;
  bool defaultOffered = true;
  kytest::OnNextModalOf("TfrmPrintConfig", [&](QWidget* aDialog) {
    auto* dialog = static_cast<TfrmPrintConfig*>(aDialog);
    caption = dialog->windowTitle();
    defaultOffered = dialog->chkDefault->isVisible();
    dialog->rbtLandscape->click();
    dialog->chkDirectPrint->setChecked(true);
    dialog->btnOKClick();
  });
  w.mniPrintOption->trigger();
  EXPECT_EQ(caption, QStringLiteral("打印选项"));
  EXPECT_FALSE(defaultOffered);
  TKySysConfig saved; // the installation's file, read afresh
  std::string error;
  ASSERT_EQ(0, saved.LoadFromFile(error)) << error;
  EXPECT_EQ(saved.GetOrientation(), 1);
  EXPECT_TRUE(saved.GetDirectPrint());
}
