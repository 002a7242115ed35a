// The login dialog against the KyBankSim program: a corporate user's login
// with the user's facts and tables, a wrong password counting down to the
// lock, the first-login user who must change the password before going on,
// the auto-login string, and a bank console's login that loads only the
// bank's tables.
#include "KyConsoleTestSupport.h"
#include "KyError.h"
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "ModiPass.h"
#include "RzEdit.h"
#include "UserLogin.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Every modal dialog that comes up during an attempt: its class and text;
// the password change is filled by aChange when given, everything else
// closed as a user would.
class Dialogs {
public:
  std::function<void(TfrmModiPass*)> OnModiPass;
  // The answer to a question (true: Yes); without it every question is
  // closed, which answers No.
  std::function<bool(const std::string&)> OnQuestion;
  std::vector<std::string> Seen;

  Dialogs() {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start();
  }
  bool Saw(const std::string& aText) const {
    for (const std::string& s : Seen)
      if (s.find(aText) != std::string::npos) return true;
    return false;
  }

private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w == FHandled) return;
    FHandled = w;
    if (auto* info = qobject_cast<TfrmInformation*>(w)) {
      Seen.push_back("info:" + ky::S(info->Message));
    } else if (auto* error = qobject_cast<TfrmError*>(w)) {
      Seen.push_back("error:" + ky::S(error->Message) + " / " + ky::S(error->Detail));
    } else if (auto* question = qobject_cast<TfrmQuestion*>(w)) {
      Seen.push_back("question:" + ky::S(question->Message));
      if (OnQuestion && OnQuestion(ky::S(question->Message))) {
        QMetaObject::invokeMethod(question->btnYes, "click", Qt::QueuedConnection);
        return;
      }
    } else if (auto* change = qobject_cast<TfrmModiPass*>(w)) {
      Seen.push_back("modipass");
      if (OnModiPass) {
        OnModiPass(change);
        return;
      }
    } else {
      Seen.push_back(w->metaObject()->className());
    }
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
  }
  QTimer FTimer;
  QWidget* FHandled = nullptr;
};

class LoginTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    root = kytest::MakeTestRoot("velalogin");
    ASSERT_FALSE(root.empty());
    bank = std::make_unique<kytest::BankInstallation>(KY_BANKSIM, root, std::vector<std::string>{},
                                                       std::vector<std::string>{}, "abcdefgh");
    ASSERT_TRUE(bank->Ready()) << bank->LoadError;
  }
  static void TearDownTestSuite() {
    bank.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // One attempt of aUser with aPassword; true when the dialog closed with OK.
  bool Attempt(TfrmUserLogin& aLogin, const std::string& aUser, const std::string& aPassword) {
    aLogin.edtUserCode->setText(ky::Q(aUser));
    aLogin.edtUserPass->SetPassWord(aPassword);
    aLogin.btnLoginClick();
    return aLogin.result() == QDialog::Accepted;
  }
  bool LogIn(const std::string& aUser, const std::string& aPassword, Dialogs& aDialogs) {
    TfrmUserLogin login;
    login.show();
    QApplication::processEvents();
    const bool ok = Attempt(login, aUser, aPassword);
    (void)aDialogs;
    return ok;
  }

  static inline fs::path root;
  static inline std::unique_ptr<kytest::BankInstallation> bank;
};

TEST_F(LoginTest, CorporateUserLogsInWithHisFactsAndTables) {
  Dialogs dialogs;
  ASSERT_TRUE(LogIn("0001", bank->Password, dialogs)) << testing::PrintToString(dialogs.Seen);
  EXPECT_EQ(gKySysConfig->GetUserCode(), "0001");
  EXPECT_FALSE(gKySysConfig->GetUserName().empty());
  EXPECT_FALSE(gKySysConfig->GetCorpName().empty());
  EXPECT_TRUE(gKySysConfig->GetAccDate().ok());
  EXPECT_FALSE(gKySysConfig->GetUserPassword().empty());
  // The eleven tables of a corporate console (other-bank accounts in use).
  for (TKyStrQuery* table : {gKyPubCodeQuery, gKyTradeCodeQuery, gKyUserPopedomQuery, gKyCorpAccount})
    EXPECT_GT(table->RecordCount(), 0);
  for (TKyStrQuery* table : {gKyCorpRelation, gKyOftenAccount, gKyPartnerAccount, gKyUserAuthAccount,
                             gKyUserAccountBook, gKyCorpOtherBankAccount, gKyUserOtherBankAccount})
    EXPECT_GE(table->FieldCount(), 1);
  // Nothing of the user's data stays in the temporary directory.
  for (const auto& entry : fs::directory_iterator(bank->Home + "/Temp"))
    EXPECT_EQ(entry.path().string().find("0001"), std::string::npos) << entry.path();

  // What the login sent, as the bank recorded it: the public address the
  // bank's page reported, the machine's serial number, the version, typed
  // (not automatic).
  const std::string listing = (root / "logins.txt").string();
  ASSERT_EQ(kytest::RunProgram({KY_BANKSIM, "--data", bank->Data, "--logins"}, listing), 0);
  std::string last;
  std::istringstream lines(kytest::ReadText(listing));
  for (std::string line; std::getline(lines, line);)
    if (line.find("\t0001\t") != std::string::npos) last = line;
  std::vector<std::string> fields;
  std::istringstream cells(last);
  for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
  ASSERT_EQ(fields.size(), 9u) << last;
  EXPECT_EQ(fields[1], "10000000000000000001");
  EXPECT_FALSE(fields[4].empty()) << "cpu_serial_no";
  EXPECT_EQ(fields[5], gKySysConfig->GetVersion());
  EXPECT_EQ(fields[6], "0");
  EXPECT_EQ(fields[7], "127.0.0.1");
}

TEST_F(LoginTest, WrongPasswordCountsDownToTheLock) {
  Dialogs dialogs;
  TfrmUserLogin login;
  login.show();
  QApplication::processEvents();
  for (int i = 0; i < 8 && !dialogs.Saw("已被锁定"); ++i) EXPECT_FALSE(Attempt(login, "0003", "wrong-password"));
  EXPECT_TRUE(dialogs.Saw("info:用户密码错误，您还有"));
  EXPECT_TRUE(dialogs.Saw("info:用户【0003】已被锁定，请联系系统管理员进行解锁！"));
  // Locked: not even the right password opens it now.
  EXPECT_FALSE(Attempt(login, "0003", bank->Password));
  EXPECT_TRUE(login.btnLogin->isEnabled());
}

TEST_F(LoginTest, FirstLoginChangesThePasswordThenOnlyTheNewOneOpens) {
  const std::string newPassword = "Newpass2026";
  Dialogs dialogs;
  dialogs.OnModiPass = [&](TfrmModiPass* aChange) {
    aChange->edtOldPass->SetPassWord(bank->Password);
    aChange->edtNewPass->SetPassWord(newPassword);
    aChange->edtRePass->SetPassWord(newPassword);
    QMetaObject::invokeMethod(aChange->btnOK, "click", Qt::QueuedConnection);
  };
  EXPECT_FALSE(LogIn("0008", bank->Password, dialogs)) << testing::PrintToString(dialogs.Seen);
  EXPECT_TRUE(dialogs.Saw("info:第一次登录请先修改用户密码！"));
  EXPECT_TRUE(dialogs.Saw("modipass"));
  dialogs.OnModiPass = nullptr;
  EXPECT_FALSE(LogIn("0008", bank->Password, dialogs));
  EXPECT_TRUE(LogIn("0008", newPassword, dialogs)) << testing::PrintToString(dialogs.Seen);
}

TEST_F(LoginTest, AutoLoginStringNeedsFiveFieldsWithCorporationAndUser) {
  struct Case {
    const char* Text;
    bool LogsIn;
  } cases[] = {
      {"x/10000000000000000001/0002/%s/k", true},
      {"x/10000000000000000001/0002/%s", false},
      {"x//0002/%s/k", false},
      {"x/10000000000000000001/ /%s/k", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Dialogs dialogs;
    TfrmUserLogin login;
    login.AutoLoginText = ky::Format(c.Text, bank->Password.c_str());
    login.show();
    // The attempt runs inside the auto-login timer's one shot (100 ms),
    // which stops the timer first: once it is no longer active, the attempt
    // has run.
    ASSERT_TRUE(login.tmrAutoLogin->isActive());
    for (int i = 0; i < 1000 && login.tmrAutoLogin->isActive(); ++i) QTest::qWait(5);
    EXPECT_EQ(login.result() == QDialog::Accepted, c.LogsIn) << testing::PrintToString(dialogs.Seen);
    if (!c.LogsIn) {
      EXPECT_TRUE(login.AutoLoginText.empty());
    }
  }
}

// A password about to expire: Yes opens the password change and ends the
// attempt (signed off, as the bank accepted the user); No logs in.
TEST_F(LoginTest, ExpiringPasswordOffersTheChangeAndNoGoesOn) {
  const std::string question = "question:您的用户密码将在3天后过期，是否现在修改用户密码？";
  {
    Dialogs yes;
    yes.OnQuestion = [](const std::string&) { return true; };
    bank->ClearLog();
    EXPECT_FALSE(LogIn("0006", bank->Password, yes)) << testing::PrintToString(yes.Seen);
    EXPECT_EQ(yes.Seen, (std::vector<std::string>{question, "modipass"}));
    EXPECT_TRUE(bank->Answered("190002", "0006"));
  }

  Dialogs no;
  bank->ClearLog();
  EXPECT_TRUE(LogIn("0006", bank->Password, no)) << testing::PrintToString(no.Seen);
  EXPECT_EQ(no.Seen, std::vector<std::string>{question});
  EXPECT_FALSE(bank->Answered("190002", "0006"));
}

// A step failing after the bank accepted the user signs the user off: here
// the tables, the archive replaced (while the question is up) by one that
// holds only the code table.
TEST_F(LoginTest, AFailedLoadSignsOff) {
  Dialogs dialogs;
  dialogs.OnQuestion = [this](const std::string&) {
    const fs::path src = root / "forge";
    fs::create_directories(src);
    std::ofstream(src / "dict") << "DICTTYPE|SERINO|VALUE|\r\n0|190|6|\r\n";
    const std::string archive = bank->Data + "/Files/10000000000000000001/0006.tar.gz";
    EXPECT_EQ(kytest::RunProgram({"/bin/tar", "-czf", archive, "-C", src.string(), "dict"}), 0);
    return false;
  };
  bank->ClearLog();
  EXPECT_FALSE(LogIn("0006", bank->Password, dialogs));
  ASSERT_EQ(dialogs.Seen.size(), 2u) << testing::PrintToString(dialogs.Seen);
  EXPECT_EQ(dialogs.Seen[1].rfind("error:加载系统数据出错！ / 加载交易码数据出错！", 0), 0u) << dialogs.Seen[1];
  EXPECT_TRUE(bank->Answered("190002", "0006"));
  for (const auto& entry : fs::directory_iterator(bank->Home + "/Temp"))
    ADD_FAILURE() << "left in the temporary directory: " << entry.path();
}

// Parameters 190 (minimum length) and 147 (strength) hold only where the
// platform checks the password (check_mode "0"); "0009" is checked by its
// corporation, so neither applies to it. The seeded password is 8 letters of
// one class: too short for 190=12, too weak for 147=1.
TEST_F(LoginTest, PasswordRulesOfTheBankApplyWhereThePlatformChecks) {
  const struct {
    const char* Param;
    const char* Message;
  } rules[] = {
      {"190=12", "info:您目前的用户密码长度过短，请先设置更加安全有效的用户密码后重新登录！"},
      {"147=1", "info:您目前的用户密码安全等级较差，请先设置更加安全有效的用户密码后重新登录！"},
  };
  struct Restore {
    ~Restore() { bank->Start({"--param", "190=6", "--param", "147=0"}); }
  } restore;
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule.Param);
    ASSERT_TRUE(bank->Start({"--param", "190=6", "--param", "147=0", "--param", rule.Param}));
    Dialogs checked;
    bank->ClearLog();
    EXPECT_FALSE(LogIn("0002", bank->Password, checked));
    EXPECT_EQ(checked.Seen, (std::vector<std::string>{rule.Message, "modipass"}));
    EXPECT_TRUE(bank->Answered("190002", "0002"));

    Dialogs unchecked;
    EXPECT_TRUE(LogIn("0009", bank->Password, unchecked)) << testing::PrintToString(unchecked.Seen);
    EXPECT_TRUE(unchecked.Seen.empty()) << testing::PrintToString(unchecked.Seen);
  }
}

// A bank console (the configured corporation is the bank's) loads the
// bank's own tables only.
TEST_F(LoginTest, BankUserLogsInOnTheBankConsole) {
  const std::string corp = gKySysConfig->GetCorpCode();
  gKySysConfig->SetCorpCode(gKySysConfig->GetBankCorpCode());
  for (TKyStrQuery* table : {gKyPubCodeQuery, gKyTradeCodeQuery, gKyUserPopedomQuery, gKyCorpAccount}) table->Clear();
  Dialogs dialogs;
  const bool ok = LogIn("9001", bank->Password, dialogs);
  gKySysConfig->SetCorpCode(corp);
  ASSERT_TRUE(ok) << testing::PrintToString(dialogs.Seen);
  EXPECT_EQ(gKySysConfig->GetUserName(), "郑管理");
  EXPECT_FALSE(gKySysConfig->GetOrganName().empty());
  for (TKyStrQuery* table : {gKyPubCodeQuery, gKyTradeCodeQuery, gKyUserPopedomQuery})
    EXPECT_GT(table->RecordCount(), 0);
  EXPECT_EQ(gKyCorpAccount->RecordCount(), 0);
}

} // namespace
