// The login dialog on a secure installation against the KyBankSim program:
// soft USB keys (one per user of corporation A, BiSafe's second channel), the
// key opened with its PIN, a key that cannot be opened or is pulled out, the
// certificate check with its notices and the online renewal, and the PIN
// changed from the dialog's "修改密码" link.
#include "KyConsoleTestSupport.h"
#include "KyDateText.h"
#include "KyError.h"
#include "KyFormError.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KySecurityInterface.h"
#include "ModiPass.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "UserLogin.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <sstream>

extern "C" const char* __lsan_default_suppressions() { return "leak:TKyBiSafe::BiSafe_Initialize\n"; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr char kCorpA[] = "10000000000000000001";
constexpr char kPin[] = "123456";
constexpr char kPassword[] = "Ky123456"; // the seeded users' login password
// The keys follow the user codes of corporation A: 0001, 0002, 0003, ...
constexpr int kKey0001 = 1, kKey0002 = 2;

std::string DateFromToday(int aDays) { return ky::DateText(sys_days{ky::Today()} + days{aDays}); }

// One modal dialog the user is expected to see: its message (a form's
// caption), the start of its detail, and what the user does with it (closes
// it when empty).
struct Step {
  std::string Message;
  std::string Detail = {};
  std::function<void(QWidget*)> Act = {};
};

void Answer(QWidget* aQuestion, int aAnswer) {
  auto* question = qobject_cast<TfrmQuestion*>(aQuestion);
  ASSERT_NE(question, nullptr) << "not a question";
  (aAnswer == mrYes ? question->btnYes : question->btnNo)->click();
}

// Works the dialogs of an attempt in their order. A dialog that is not the
// next one expected, or comes after the last, fails the test and is closed,
// so that nothing hangs.
class Dialogs {
public:
  explicit Dialogs(std::vector<Step> aSteps) : FState(std::make_shared<State>()) {
    FState->Steps = std::move(aSteps);
    Arm(FState);
    QObject::connect(&FExtra, &QTimer::timeout, [state = FState] {
      QWidget* w = QApplication::activeModalWidget();
      if (state->Next < state->Steps.size() || !w || !w->isVisible()) return;
      ADD_FAILURE() << "dialog after the last expected one: " << Text(w);
      static_cast<QDialog*>(w)->reject();
    });
    FExtra.start(5);
  }
  ~Dialogs() {
    EXPECT_EQ(FState->Next, FState->Steps.size()) << "dialogs seen: " << testing::PrintToString(FState->Seen);
    FState->Gone = true;
  }
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

private:
  struct State {
    std::vector<Step> Steps;
    std::size_t Next = 0;
    std::vector<std::string> Seen;
    bool Gone = false;
  };

  // A message dialog's message and detail; any other dialog's caption.
  static void Shown(QWidget* aDialog, std::string& aMessage, std::string& aDetail) {
    aDetail.clear();
    if (auto* info = qobject_cast<TfrmInformation*>(aDialog)) {
      aMessage = ky::S(info->Message);
    } else if (auto* error = qobject_cast<TfrmError*>(aDialog)) {
      aMessage = ky::S(error->Message);
      aDetail = ky::S(error->Detail);
    } else if (auto* question = qobject_cast<TfrmQuestion*>(aDialog)) {
      aMessage = ky::S(question->Message);
    } else {
      aMessage = ky::S(aDialog->windowTitle());
    }
  }
  static std::string Text(QWidget* aDialog) {
    std::string message, detail;
    Shown(aDialog, message, detail);
    return detail.empty() ? message : message + " / " + detail;
  }

  static void Arm(const std::shared_ptr<State>& aState) {
    if (aState->Next >= aState->Steps.size()) return;
    kytest::OnNextModal([aState](QWidget* aDialog) {
      // Left over from a test that ended early: the next test's own hand
      // takes the dialog.
      if (aState->Gone) return;
      std::string message, detail;
      Shown(aDialog, message, detail);
      aState->Seen.push_back(Text(aDialog));
      const Step step = aState->Steps[aState->Next];
      const bool expected = message == step.Message && detail.rfind(step.Detail, 0) == 0;
      if (expected) ++aState->Next;
      // The next hand is ready before the user acts: acting may bring up
      // the next dialog at once.
      Arm(aState);
      if (expected && step.Act) {
        step.Act(aDialog);
        return;
      }
      if (!expected)
        ADD_FAILURE() << "unexpected dialog: " << aState->Seen.back() << "\nexpected: " << step.Message << " / "
                      << step.Detail;
      static_cast<QDialog*>(aDialog)->reject();
    });
  }

  std::shared_ptr<State> FState;
  QTimer FExtra;
};

class SecureLoginTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    kytest::App();
    root = kytest::MakeTestRoot("velasecure");
    ASSERT_FALSE(root.empty());
    const std::string data = (root / "bank").string();
    const std::vector<std::string> keysOnly = {"--cert-type", "1", "--provider-kind", "3", "--seed-password", kPassword};
    // The same users' keys with certificates that end in five days, written
    // by the bank into an installation of their own.
    std::vector<std::string> notice = {KY_BANKSIM, "--data", data, "--home", (root / "notice").string(), "--init",
                                       "--port-base", "30010", "--secure-port-base", "30110", "--cert-days", "5"};
    notice.insert(notice.end(), keysOnly.begin(), keysOnly.end());
    ASSERT_EQ(kytest::RunProgram(notice, (root / "notice.log").string()), 0) << kytest::ReadText(root / "notice.log");
    noticeKeys = root / "notice" / "Security" / "BiSafe" / "tokens";

    // The secure ports beside the plain ones; a base that clashes with the
    // plain ports leaves the bank unable to listen, and is chosen again.
    for (int tries = 0; tries < 3 && !(bank && bank->Ready()); ++tries) {
      bank.reset();
      securePortBase = kytest::FreePortBase();
      std::vector<std::string> init = {"--secure-port-base", std::to_string(securePortBase)};
      init.insert(init.end(), keysOnly.begin(), keysOnly.end());
      bank = std::make_unique<kytest::BankInstallation>(KY_BANKSIM, root, init, RunArgs(""));
    }
    ASSERT_TRUE(bank->Ready()) << bank->LoadError << kytest::ReadText(root / "init.log");
    ASSERT_EQ(bank->Password, kPassword);
    keys = fs::path(bank->Home) / "Security" / "BiSafe" / "tokens";
    normalKeys = root / "normal-keys";
    fs::copy(keys, normalKeys, fs::copy_options::recursive);
  }
  static void TearDownTestSuite() {
    std::string message, detail;
    KySecurity()->Finalize(message, detail);
    KySecurityFree();
    bank.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void SetUp() override {
    // Keys as the bank issued them; the user's facts of an earlier login
    // forgotten.
    UseKeys(normalKeys);
    gKySysConfig->SetUserName("");
    Serve("");
  }

  // The bank's options; aAcdt its accounting date ("" today). User 0002 may
  // not renew online.
  static std::vector<std::string> RunArgs(const std::string& aAcdt) {
    std::vector<std::string> args = {"--secure-port-base", std::to_string(securePortBase), "--refuse-renewal",
                                     "0002"};
    if (!aAcdt.empty()) args.insert(args.end(), {"--acdt", aAcdt});
    return args;
  }
  // The bank runs with the accounting date aAcdt: the date its certificate
  // service judges by.
  static void Serve(const std::string& aAcdt) {
    if (aAcdt == acdt) return;
    ASSERT_TRUE(bank->Start(RunArgs(aAcdt)));
    acdt = aAcdt;
  }

  // The keys plugged in: a copy of aSet.
  static void UseKeys(const fs::path& aSet) {
    fs::remove_all(keys);
    fs::copy(aSet, keys, fs::copy_options::recursive);
  }

  // The key serial numbers of the logins of corporation A's aUser that the
  // bank received, oldest first.
  static std::vector<std::string> LoginKeys(const std::string& aUser) {
    const fs::path out = root / "logins.txt";
    EXPECT_EQ(kytest::RunProgram({KY_BANKSIM, "--data", bank->Data, "--logins"}, out.string()), 0);
    std::vector<std::string> serials;
    std::istringstream lines(kytest::ReadText(out));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      if (fields.size() > 3 && fields[1] == kCorpA && fields[2] == aUser) serials.push_back(fields[3]);
    }
    return serials;
  }

  // Whether the bank accepted a request of trade aTrCode since its log was
  // last cleared.
  static bool Accepted(const std::string& aTrCode) {
    std::istringstream lines(kytest::ReadText(bank->Log()));
    for (std::string line; std::getline(lines, line);)
      if (line.find(" tr_code=" + aTrCode + " ") != std::string::npos && line.find(" succ_flag=0 ") != std::string::npos)
        return true;
    return false;
  }

  // One attempt with key aKey (1-based) opened with aPin; true when the
  // dialog closed with OK.
  static bool Attempt(TfrmUserLogin& aLogin, int aKey, const std::string& aPin) {
    aLogin.cbbUserList->setCurrentIndex(aKey - 1);
    aLogin.edtUserPass->SetPassWord(kPassword);
    aLogin.edtUKeyPass->SetPassWord(aPin);
    aLogin.btnLoginClick();
    return aLogin.result() == QDialog::Accepted;
  }

  static inline fs::path root, keys, normalKeys, noticeKeys;
  static inline int securePortBase = 0;
  static inline std::string acdt;
  static inline std::unique_ptr<kytest::BankInstallation> bank;
};

TEST_F(SecureLoginTest, SoftKeyLogsItsUserIn) {
  const std::size_t before = LoginKeys("0001").size();
  TfrmUserLogin login;
  login.show();
  QApplication::processEvents();
  // One key per user of corporation A, each shown by the codes its
  // certificate names.
  ASSERT_EQ(login.cbbUserList->count(), 6);
  ASSERT_EQ(login.TokenList.size(), 6u);
  EXPECT_EQ(login.TokenList[0].TokenLabel.rfind(std::string(kCorpA) + "-0001", 0), 0u) << login.TokenList[0].TokenLabel;
  EXPECT_EQ(login.cbbUserList->itemText(0), ky::Q(login.TokenList[0].TokenLabel));

  {
    Dialogs none({});
    ASSERT_TRUE(Attempt(login, kKey0001, kPin));
  }
  EXPECT_EQ(gKySysConfig->GetCorpCode(), kCorpA);
  EXPECT_EQ(gKySysConfig->GetUserCode(), "0001");
  EXPECT_EQ(gKySysConfig->GetUserName(), "张录入");
  EXPECT_FALSE(gKySysConfig->GetCorpName().empty());
  EXPECT_FALSE(gKySysConfig->GetUserPassword().empty());
  // The bank was told which key logged in.
  const std::vector<std::string> logins = LoginKeys("0001");
  ASSERT_EQ(logins.size(), before + 1);
  EXPECT_EQ(logins.back(), kytest::ReadText(keys / "1" / "serial"));
  EXPECT_FALSE(logins.back().empty());
}

TEST_F(SecureLoginTest, KeyThatCannotBeOpenedLogsNobodyIn) {
  // The message of a key that is gone follows the key's label.
  const std::string pulledOut = "的USBKey设备已被移除，请重新插入后重试！";
  struct Case {
    const char* Name;
    std::function<void()> BeforeShow, AfterList;
    const char* Pin;
    std::vector<std::string> Shown;
  } cases[] = {
      {"wrong PIN", {}, {}, "654321", {"校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！"}},
      {"key pulled out after the list", {}, [] { fs::remove_all(keys / "1"); }, kPin, {pulledOut}},
      {"key file gone after the list", {}, [] { fs::remove(keys / "1" / "token.p12"); }, kPin, {pulledOut}},
      {"no key plugged in",
       [] { fs::remove_all(keys); },
       {},
       kPin,
       {"找不到可用的USBKey，请确认USBKey是否插牢！", "请先选择用户！"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UseKeys(normalKeys);
    const std::size_t before = LoginKeys("0001").size();
    if (c.BeforeShow) c.BeforeShow();
    TfrmUserLogin login;
    std::string label;
    {
      // The list is read when the dialog shows: a failure shows then.
      std::vector<Step> atShow;
      if (c.BeforeShow) atShow.push_back({c.Shown.front()});
      Dialogs shown(atShow);
      login.show();
      QApplication::processEvents();
      if (!login.TokenList.empty()) label = login.TokenList[0].TokenLabel;
    }
    if (c.AfterList) c.AfterList();
    std::vector<Step> steps;
    for (auto m = c.Shown.begin() + (c.BeforeShow ? 1 : 0); m != c.Shown.end(); ++m)
      steps.push_back({*m == pulledOut ? label + *m : *m});
    {
      Dialogs attempt(steps);
      EXPECT_FALSE(Attempt(login, kKey0001, c.Pin));
    }
    EXPECT_EQ(LoginKeys("0001").size(), before) << "no login request was sent";
    EXPECT_EQ(gKySysConfig->GetUserName(), "");
    EXPECT_TRUE(login.btnLogin->isEnabled());
  }
}

TEST_F(SecureLoginTest, CertificateEndingSoonIsRenewedInFourStepsThenLogsIn) {
  UseKeys(noticeKeys);
  const std::string oldCert = kytest::ReadText(keys / "1" / "cert.pem");
  const std::size_t before = LoginKeys("0001").size();
  bank->ClearLog();
  TfrmUserLogin login;
  login.show();
  QApplication::processEvents();
  {
    Dialogs renewal({
        {ky::Format("您的证书有效期截至%s，将于5天后到期，是否立即更新？", DateFromToday(5).c_str()), "",
         [](QWidget* w) { Answer(w, mrYes); }},
        {"系统将自动完成证书更新，请不要在此过程中拔出移动USBKey！"},
        {"证书更新成功，请重新登录！"},
    });
    EXPECT_FALSE(Attempt(login, kKey0001, kPin)) << "the user logs in again with the new certificate";
  }
  EXPECT_EQ(LoginKeys("0001").size(), before);
  // The bank issued the certificate and took the confirmation signed with it.
  EXPECT_TRUE(Accepted("586014"));
  EXPECT_TRUE(Accepted("586002"));

  // The key holds a new certificate of the bank's CA.
  const fs::path cert = keys / "1" / "cert.pem";
  EXPECT_NE(kytest::ReadText(cert), oldCert);
  const fs::path verified = root / "verify.txt";
  EXPECT_EQ(kytest::RunProgram({"/usr/bin/openssl", "verify", "-CAfile", bank->Data + "/ca/ca.pem", cert.string()},
                               verified.string()),
            0)
      << kytest::ReadText(verified);
  EXPECT_NE(kytest::ReadText(verified).find(": OK"), std::string::npos) << kytest::ReadText(verified);

  // The same PIN opens the key, and the new certificate is far from its end.
  {
    Dialogs none({});
    EXPECT_TRUE(Attempt(login, kKey0001, kPin));
  }
  EXPECT_EQ(gKySysConfig->GetUserCode(), "0001");
  EXPECT_EQ(LoginKeys("0001").size(), before + 1);
}

TEST_F(SecureLoginTest, CertificateCheckTellsTheUserAndDecides) {
  const std::string end = DateFromToday(5), start = DateFromToday(-365);
  auto compact = [](std::string aDate) {
    std::erase(aDate, '-');
    return aDate;
  };
  struct Case {
    const char* Name;
    int Key;
    std::string Acdt; // the bank's date; "" today
    Step Shown;
    bool LogsIn;
  } cases[] = {
      {"renewal refused: the notice, then the login",
       kKey0002,
       "",
       {ky::Format("您的证书有效期截至%s，将于5天后到期！\r\n\r\n为不影响您的正常使用，请于证书有效期截止日前及时登录系统并进行"
                   "证书更新申请！",
                   end.c_str())},
       true},
      {"expired by the bank's date, renewal declined: no login",
       kKey0001,
       compact(DateFromToday(30)),
       {ky::Format("您的证书已于%s到期，是否立即更新？", end.c_str()), "", [](QWidget* w) { Answer(w, mrNo); }},
       false},
      {"not yet valid by the bank's date: the dates, then the login",
       kKey0001,
       "20200101",
       {ky::Format("您的证书还未生效，证书有效期从%s至%s！", start.c_str(), end.c_str()),
        "当前服务器日期为2020-01-01，若系统日期有误，请调整正确后尝试再次登录！"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UseKeys(noticeKeys);
    Serve(c.Acdt);
    gKySysConfig->SetUserName("");
    const std::string user = c.Key == kKey0001 ? "0001" : "0002";
    const std::size_t before = LoginKeys(user).size();
    TfrmUserLogin login;
    login.show();
    QApplication::processEvents();
    {
      Dialogs shown({c.Shown});
      EXPECT_EQ(Attempt(login, c.Key, kPin), c.LogsIn);
    }
    EXPECT_EQ(LoginKeys(user).size(), before + (c.LogsIn ? 1 : 0));
    EXPECT_EQ(gKySysConfig->GetUserName().empty(), !c.LogsIn);
    // Only a renewal touches the key.
    EXPECT_EQ(kytest::ReadText(keys / std::to_string(c.Key) / "cert.pem"),
              kytest::ReadText(noticeKeys / std::to_string(c.Key) / "cert.pem"));
  }
}

TEST_F(SecureLoginTest, ChangedPinOpensTheKeyAndTheOldOneNoLonger) {
  const std::string newPin = "Pin-2468";
  TfrmUserLogin login;
  login.show();
  QApplication::processEvents();
  ASSERT_GE(login.TokenList.size(), 2u);
  const std::string label = login.TokenList[kKey0002 - 1].TokenLabel;
  login.cbbUserList->setCurrentIndex(kKey0002 - 1);
  {
    Dialogs change({
        {"修改UKey密码", "",
         [&](QWidget* w) {
           auto* dialog = qobject_cast<TfrmModiPass*>(w);
           ASSERT_NE(dialog, nullptr);
           EXPECT_EQ(dialog->edtUserName->text(), ky::Q(label)) << "the key as the list shows it";
           // A wrong PIN first: refused, the dialog stays.
           dialog->edtOldPass->SetPassWord("000000");
           dialog->edtNewPass->SetPassWord(newPin);
           dialog->edtRePass->SetPassWord(newPin);
           dialog->btnOK->click();
           EXPECT_TRUE(dialog->isVisible());
           dialog->edtOldPass->SetPassWord(kPin);
           dialog->btnOK->click();
         }},
        {"修改USBKey令牌密码出错！"},
    });
    emit login.lblModiPin->linkActivated(QStringLiteral("#"));
  }
  EXPECT_TRUE(login.btnLogin->isEnabled());
  {
    Dialogs refused({{"校验USBKey令牌模块出错，请检查USBKey密码是否输入正确！"}});
    EXPECT_FALSE(Attempt(login, kKey0002, kPin));
  }
  {
    Dialogs none({});
    EXPECT_TRUE(Attempt(login, kKey0002, newPin));
  }
  EXPECT_EQ(gKySysConfig->GetUserCode(), "0002");
}

} // namespace
