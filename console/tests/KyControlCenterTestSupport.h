// What the control center's tests share: one bank for the test program, a
// user logged in through the login dialog, the test module package in a
// program directory of the test's own with its functions added to the
// user's rights, the message boxes that come up recorded and answered, and
// a clock the lock timers read that the test steps.
#pragma once

#include "ControlCenter.h"
#include "KyConsoleSession.h"
#include "KyConsoleTestSupport.h"
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyInputClock.h"
#include "KyModuleHost.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KyTestFunctions.h"
#include "KySysParam.h"
#include "RzEdit.h"
#include "UserLogin.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kytest {

// Every message box that comes up while it lives: its kind and text.
// Questions are answered by OnQuestion (Yes when it returns true, else No);
// the dialogs of the classes in Keep are left to the test; everything else
// is closed as a user would.
class MessageRecorder {
public:
  std::function<bool(const std::string&)> OnQuestion;
  std::vector<std::string> Keep;
  std::vector<std::string> Seen;

  MessageRecorder() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start();
  }
  bool Saw(const std::string& aText) const {
    for (const std::string& s : Seen)
      if (s.find(aText) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& s : Seen) all += s + "\n";
    return all;
  }

private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w == FHandled) return;
    const std::string name = w->metaObject()->className();
    for (const std::string& keep : Keep)
      if (keep == name) return;
    FHandled = w;
    if (auto* info = qobject_cast<TfrmInformation*>(w)) {
      Seen.push_back("info:" + ky::S(info->Message));
      QMetaObject::invokeMethod(info->btnOK, "click", Qt::QueuedConnection);
      return;
    }
    if (auto* error = qobject_cast<TfrmError*>(w)) {
      Seen.push_back("error:" + ky::S(error->Message) + " / " + ky::S(error->memDetail->toPlainText()));
      QMetaObject::invokeMethod(error->btnOK, "click", Qt::QueuedConnection);
      return;
    }
    if (auto* question = qobject_cast<TfrmQuestion*>(w)) {
      Seen.push_back("question:" + ky::S(question->Message));
      const bool yes = OnQuestion && OnQuestion(ky::S(question->Message));
      QMetaObject::invokeMethod(yes ? question->btnYes : question->btnNo, "click", Qt::QueuedConnection);
      return;
    }
    Seen.push_back(name);
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
  }
  QTimer FTimer;
  QWidget* FHandled = nullptr;
};

// Runs the event loop until aDone holds (at most a few seconds).
inline bool WaitFor(const std::function<bool()>& aDone, int aMilliseconds = 5000) {
  for (int waited = 0; waited < aMilliseconds; waited += 5) {
    if (aDone()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (aDone()) return true;
    QTimer timer;
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(5);
    loop.exec();
  }
  return aDone();
}

// The test's clock: the lock timers read it; the test moves it.
struct StepClock {
  std::int64_t Now = 1'000'000;
  StepClock() {
    ky::SetInputClockSource([this] { return Now; });
    ky::NoteInput();
  }
  ~StepClock() { ky::SetInputClockSource({}); }
};

class ControlCenterTest : public ::testing::Test {
public:
  static std::string Password() { return Bank->Password; }

protected:
  static void SetUpTestSuite() {
    App();
    Root = MakeTestRoot("velacenter");
    ASSERT_FALSE(Root.empty());
    Bank = std::make_unique<BankInstallation>(KY_BANKSIM, Root);
    ASSERT_TRUE(Bank->Ready()) << Bank->LoadError;
    // The installation's program directory holds the test module package,
    // so that the test's functions open real pages.
    fs::copy_file(fs::path(KY_TEST_PACKAGES) / "KyTestModule.so", fs::path(gAppPath) / "KyTestModule.so",
                  fs::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() {
    Bank.reset();
    std::error_code ec;
    fs::remove_all(Root, ec);
  }

  void SetUp() override {
    ky::SetRestartHook([this] { ++Restarts; });
    ky::SetTerminateHook([this] { ++Terminations; });
  }
  void TearDown() override {
    Window.reset();
    Settle();
    ky::SetRestartHook({});
    ky::SetTerminateHook({});
    gModuleFileInfoList.clear();
  }

  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // Logs aUser in through the login dialog, as the console does.
  static bool LogIn(const std::string& aUser) {
    MessageRecorder messages;
    TfrmUserLogin login;
    login.show();
    QApplication::processEvents();
    login.edtUserCode->setText(ky::Q(aUser));
    login.edtUserPass->SetPassWord(Bank->Password);
    login.btnLoginClick();
    return login.result() == QDialog::Accepted;
  }

  // Sets system parameter aNo as the login would have downloaded it.
  static void SetParam(int aNo, const std::string& aValue) {
    TKyStrQuery& codes = *gKyPubCodeQuery;
    for (int r = 1; r <= codes.RecordCount(); ++r)
      if (codes.GetFieldValue("DICTTYPE", r) == "0" && codes.GetFieldValue("SERINO", r) == std::to_string(aNo)) {
        codes.UpdateFieldValue("VALUE", r, aValue);
        gKySysParam->Refresh();
        return;
      }
    codes.Append();
    codes.UpdateFieldValue("DICTTYPE", codes.RecordCount(), "0");
    codes.UpdateFieldValue("SERINO", codes.RecordCount(), std::to_string(aNo));
    codes.UpdateFieldValue("VALUE", codes.RecordCount(), aValue);
    gKySysParam->Refresh();
  }

  static void AddFunction(const std::string& aCode, const std::string& aName,
                          const std::string& aAttribute = "000000000000") {
    AddTestFunction(aCode, aName, aAttribute);
  }

  // The main window after aUser's login, its start-page queries and task
  // reminder left out unless aServices.
  TfrmControlCenter& Open(bool aServices = false) {
    Window = std::make_unique<TfrmControlCenter>();
    Window->show();
    // The timers the initialisation started are stopped before they can
    // fire: nothing runs until the test processes events.
    if (!aServices) {
      Window->TaskMsg->stop();
      Window->LogonInfo->stop();
    }
    return *Window;
  }

  static inline fs::path Root;
  static inline std::unique_ptr<BankInstallation> Bank;
  std::unique_ptr<TfrmControlCenter> Window;
  int Restarts = 0;
  int Terminations = 0;
};

} // namespace kytest
