// The work-flow buttons of a docked module form against a real KyBankSim on
// loopback ports: the comment, the envelope the server receives (trade code,
// body fields, deal_flag), the report, the to-do message and the page
// closing; a cancelled comment that sends nothing; a refusal that leaves the
// page open; the voucher question after an approval that hands the trade to
// the bank.
#include "KyBankSim.h"
#include "KyBankSimServer.h"
#include "KyUserEncryptRule.h"

#include "KyEncryption.h"
#include "KyEnvelope.h"
#include "KyFormComment.h"
#include "KyFormDockModuleBase.h"
#include "KyFormError.h"
#include "KyFormGlobals.h"
#include "KyFormInformation.h"
#include "KyFormQuestion.h"
#include "KyGuiTestSupport.h"
#include "KyModuleHost.h"
#include "KyModuleTestSupport.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyWindowMessages.h"
#include "KyXMLDoc.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <unistd.h>

#include <map>
#include <mutex>

namespace fs = std::filesystem;
namespace seed = kysim::seed;

namespace {

using kytest::OnNextModalOf;

// The one password all three users log in with, and the accounting date that serves as both the
// trade date and tr_acdt; the clerk enters trades, the reviewer verifies them and the approver
// approves them.
constexpr char kPassword[] = "Ky123456";
constexpr char kAcdt[] = "20260315";
constexpr char kClerk[] = "0001";
constexpr char kReviewer[] = "0002";
constexpr char kApprover[] = "0003";

// One request as the server received it.
struct Request {
  // TrCode comes from head/tr_code; Body keeps the element children of body in document order, so
  // the tests compare both names and order.
  std::string TrCode;
  std::vector<std::pair<std::string, std::string>> Body;
};

using kytest::Settle;

// The registered to-do window: the serial numbers it was told about.
class TodoWindow : public QObject {
public:
  // One entry per WM_TODOTASKSTATUS event received, in arrival order.
  std::vector<std::string> Serials;

protected:
  // Every other event goes to QObject; returning true marks the to-do message as handled.
  bool event(QEvent* aEvent) override {
    if (aEvent->type() != WM_TODOTASKSTATUS) return QObject::event(aEvent);
    Serials.push_back(static_cast<ky::TodoTaskStatusEvent*>(aEvent)->SerialInfo.SerialNo);
    return true;
  }
};

// Calls the base first and counts afterwards, so Vouchers counts only the voucher clicks that
// reached ExecVoucherClick.
class FlowForm : public TfrmDockModuleBase {
public:
  using TfrmDockModuleBase::TfrmDockModuleBase;
  int Vouchers = 0;
  void ExecVoucherClick(QObject* aSender) override {
    TfrmDockModuleBase::ExecVoucherClick(aSender);
    ++Vouchers;
  }
};

class FormWorkFlow : public ::testing::Test {
protected:
  // The order matters: the bank, then the server whose handler uses it, then the installation
  // carrying the server's ports, then KY_HOME, all before KyShareUnitLoad and KySysInit.
  static void SetUpTestSuite() {
    kytest::App();
    std::string pattern = (fs::temp_directory_path() / "kyformflow_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    kysim::BankOptions o;
    o.DataDir = (root / "data").string();
    o.AccountingDate = kAcdt;
    o.PasswordIterations = 1000;
    bank = std::make_unique<kysim::Bank>(o);
    kysim::ServerOptions options;
    options.FileRoot = bank->FileRoot();
    options.TimeoutSeconds = 10;
    // Each request is recorded before the bank answers it, so Requests() already holds it once the
    // reply has come back.
    server = std::make_unique<kysim::FrameServer>(options, [](const std::string& aRequest) {
      Record(aRequest);
      return bank->Handle(aRequest);
    });
    server->Start();
    kysim::InstallOptions install;
    install.Home = (root / "home").string();
    install.TradePort = server->TradePort();
    install.FilePort = server->FilePort();
    bank->WriteInstallation(install);
    ::setenv("KY_HOME", install.Home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    ASSERT_EQ(0, KySysInit(error)) << error;
    gKySysConfig->SetTimeout(10);
    // Each LogIn leaves the configuration set to that user, so every test calls ActAs for the user
    // it needs.
    for (const char* user : {kClerk, kReviewer, kApprover}) LogIn(user);
    // What the login would have loaded: the status names and the function's
    // attribute (a voucher on corporate consoles).
    gKyPubCodeQuery->LoadFromString(
        "DICTTYPE|SERINO|VALUE|13|0|待复核|13|1|待审批|13|2|已退回|13|3|已撤回|13|5|已作废|13|9|已提交银行|", 3, 6);
    gKyTradeCodeQuery->LoadFromString("TR_CODE|TR_NAME|ATTRIBUTE|586080|基金申购|000000000002|", 3, 1);
  }
  // The server stops before the bank is freed, because its handler calls the bank.
  static void TearDownTestSuite() {
    server->Stop();
    server.reset();
    bank.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The password is transformed for the user, RSA-encrypted and sent as trade 190001; ActAs comes
  // first so the login runs as aUser.
  static void LogIn(const std::string& aUser) {
    std::string transformed, reason, block;
    ASSERT_TRUE(ky::UserPassTransform(aUser, kPassword, transformed, reason)) << reason;
    ASSERT_TRUE(KyRSAEncryptString(transformed, block, &reason)) << reason;
    ActAs(aUser);
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
    doc->UpdateChildNodeText("head", "tr_code", "190001");
    doc->AppendChildNode("body", "passwd", block);
    ASSERT_EQ(0, KySubmitTrade(doc, msg, detail)) << aUser << " " << msg << " " << detail;
  }
  static void ActAs(const std::string& aUser) {
    gKySysConfig->SetCorpCode(seed::kCorpA);
    gKySysConfig->SetUserCode(aUser);
  }
  // Text and other non-element children of body are skipped; the lock is needed because the
  // handler and the test both touch requests.
  static void Record(const std::string& aRequest) {
    TKyXMLDoc doc(aRequest);
    Request r;
    r.TrCode = doc.GetChildNodeText("head", "tr_code");
    for (TKyXMLNode c = doc.GetPathNode("body").first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) r.Body.emplace_back(c.name(), ky::NodeText(c));
    std::lock_guard lock(mutex);
    requests.push_back(r);
  }
  static std::vector<Request> Requests() {
    std::lock_guard lock(mutex);
    return requests;
  }

  // Each test starts with no recorded requests, a fresh window and page host, and the to-do handle
  // pointing at this test's window.
  void SetUp() override {
    {
      std::lock_guard lock(mutex);
      requests.clear();
    }
    window = std::make_unique<kytest::HostWindow>();
    host = window->Host;
    gTodoTaskHandle = &todo;
  }
  // The to-do handle is cleared before the window goes, and Settle then runs the deferred
  // deletions so the next test starts with no leftover page.
  void TearDown() override {
    gTodoTaskHandle = nullptr;
    window.reset();
    Settle();
  }

  TTradeSerialInfo Trade(const std::string& aSerial) {
    TTradeSerialInfo info;
    info.SerialNo = aSerial;
    info.TradeDate = kAcdt;
    info.TradeCode = "586080";
    info.TradeCodeText = "586080-基金申购";
    return info;
  }
  // The form is built on the sheet's own ModuleInfo; for serial S the key is "586080S", so each
  // trade gets its own page.
  FlowForm* Open(const TTradeSerialInfo& aTrade, TActionKind aKind) {
    TModuleInfo info;
    info.ModuleCode = "5860800";
    info.ModuleName = "基金申购";
    info.ModuleKey = "586080" + aTrade.SerialNo;
    ky::ModuleSheet* sheet = host->NewSheet(info);
    auto* form = new FlowForm(*sheet->ModuleInfo(), aKind);
    form->TradeSerialInfo = aTrade;
    form->show();
    QApplication::processEvents();
    return form;
  }
  // The comment dialog: aText typed, OK, the question answered Yes.
  static void ConfirmComment(const QString& aText) {
    // The question handler is registered inside the comment handler, before OK is clicked, because
    // the confirmation question appears only after OK.
    OnNextModalOf("TfrmComment", [aText](QWidget* w) {
      auto* dlg = qobject_cast<TfrmComment*>(w);
      dlg->mmoComment->setPlainText(aText);
      OnNextModalOf("TfrmQuestion", [](QWidget* q) { qobject_cast<TfrmQuestion*>(q)->btnYes->click(); });
      dlg->btnOK->click();
    });
  }
  // The next information dialog's text, once it has come and gone.
  static void CaptureInformation(QString& aText) {
    // aText is captured by reference and written before the dialog is accepted, so the caller's
    // string must outlive the dialog.
    OnNextModalOf("TfrmInformation", [&aText](QWidget* w) {
      aText = qobject_cast<TfrmInformation*>(w)->redtMessage->toPlainText();
      static_cast<QDialog*>(w)->accept();
    });
  }
  // Asks the bank directly rather than through the server, so the query is not recorded; stat
  // values follow the status rows: "0" awaiting review, "1" awaiting approval, "5" voided, "9"
  // handed to the bank.
  static std::string StatAtBank(const std::string& aSerial) {
    TKyXMLDoc doc(bank->Handle("<ap><head><tr_code>200076</tr_code><vela_corp_no>" + std::string(seed::kCorpA) +
                               "</vela_corp_no><user_no>0001</user_no></head><body><serial_no>" + aSerial +
                               "</serial_no><tr_acdt>" + kAcdt + "</tr_acdt></body></ap>"));
    return doc.GetChildNodeText("body", "stat");
  }

  static inline fs::path root;
  static inline std::unique_ptr<kysim::Bank> bank;
  static inline std::unique_ptr<kysim::FrameServer> server;
  static inline std::mutex mutex;
  static inline std::vector<Request> requests;

  std::unique_ptr<kytest::HostWindow> window;
  ky::ModuleHost* host = nullptr;
  TodoWindow todo;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// The comment is typed on two lines but arrives as "同意办理", without the line break; the page closes
// on the next Settle and the status moves from "0" to "1".
TEST_F(FormWorkFlow, CheckSendsTheTradeCodeWithDealFlagReportsAndClosesThePage) {
  const std::string serial = bank->EnterTrade(seed::kCorpA, kClerk, "586080");
  ActAs(kReviewer);
  QPointer<FlowForm> form = Open(Trade(serial), akVerify);
  QString report;
  ConfirmComment(QStringLiteral("同意\n办理"));
  CaptureInformation(report);
  form->tbnCheck->trigger();
  const std::vector<Request> sent = Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].TrCode, "586080");
  EXPECT_EQ(sent[0].Body, (Fields{{"serial_no", serial}, {"tr_acdt", kAcdt}, {"message", "同意办理"}, {"deal_flag", "0"}}));
  EXPECT_EQ(report, QString::fromStdString("基金申购成功！\n\n流水号：" + serial + "，交易状态：待审批"));
  EXPECT_EQ(todo.Serials, std::vector<std::string>{serial});
  EXPECT_EQ(form->Vouchers, 0);
  Settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(host->PageControl()->count(), 0);
  EXPECT_EQ(StatAtBank(serial), "1");
}

// The void button is made visible and the form marked changed; the request goes as 100040 with no
// deal_flag, and DataChanged is already cleared while the form still exists, before Settle closes
// it.
TEST_F(FormWorkFlow, VoidSendsTheVoidTradeWithoutDealFlagAndClosesThePage) {
  const std::string serial = bank->EnterTrade(seed::kCorpA, kClerk, "586080");
  ActAs(kClerk);
  QPointer<FlowForm> form = Open(Trade(serial), akAbort);
  form->tbnAbort->setVisible(true);
  form->DataChanged = true;
  QString report;
  ConfirmComment(QStringLiteral("重复录入"));
  CaptureInformation(report);
  form->tbnAbort->trigger();
  const std::vector<Request> sent = Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].TrCode, "100040");
  EXPECT_EQ(sent[0].Body, (Fields{{"serial_no", serial}, {"tr_acdt", kAcdt}, {"message", "重复录入"}}));
  EXPECT_EQ(report, QString::fromStdString("基金申购作废成功！\n\n流水号：" + serial + "，交易状态：已作废"));
  ASSERT_FALSE(form.isNull());
  EXPECT_FALSE(form->DataChanged);
  Settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(StatAtBank(serial), "5");
}

// Closing the comment dialog aborts the action: nothing is sent, the form is marked failed but not
// busy, the page stays open and the status stays "0".
TEST_F(FormWorkFlow, CancelledCommentSendsNothingAndKeepsThePage) {
  const std::string serial = bank->EnterTrade(seed::kCorpA, kClerk, "586080");
  ActAs(kReviewer);
  FlowForm* form = Open(Trade(serial), akVerify);
  OnNextModalOf("TfrmComment", [](QWidget* w) { qobject_cast<TfrmComment*>(w)->btnClose->click(); });
  form->tbnUnCheck->trigger();
  Settle();
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(form->ActionFailed);
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(todo.Serials.empty());
  EXPECT_EQ(host->PageControl()->count(), 1);
  EXPECT_EQ(StatAtBank(serial), "0");
}

// The trade is voided once directly and the requests cleared, so only the form's second void is
// counted; the bank refuses it, yet the to-do window is still told about the serial.
TEST_F(FormWorkFlow, RefusedActionShowsTheErrorKeepsThePageAndRefreshesTheToDo) {
  const std::string serial = bank->EnterTrade(seed::kCorpA, kClerk, "586080");
  ActAs(kClerk);
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ASSERT_EQ(0, KySubmitTrade(doc, Trade(serial), akAbort, "作废", msg, detail)) << msg;
  {
    std::lock_guard lock(mutex);
    requests.clear();
  }
  FlowForm* form = Open(Trade(serial), akAbort);
  QString message;
  ConfirmComment(QStringLiteral("再次作废"));
  OnNextModalOf("TfrmError", [&](QWidget* w) {
    message = qobject_cast<TfrmError*>(w)->memMessage->toPlainText();
    static_cast<QDialog*>(w)->accept();
  });
  form->tbnAbort->trigger(); // already voided: the bank refuses
  Settle();
  const std::vector<Request> sent = Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].TrCode, "100040");
  EXPECT_EQ(message, QStringLiteral("交易当前状态为【已作废】，不能作废！"));
  EXPECT_TRUE(form->ActionFailed);
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(todo.Serials, std::vector<std::string>{serial});
  EXPECT_EQ(host->PageControl()->count(), 1);
}

// The reviewer's direct verification moves the trade to "1" so the approver can act; the approval
// then raises a confirmation question and, once it is answered, the voucher question.
TEST_F(FormWorkFlow, ApprovalHandingTheTradeToTheBankAsksOnceForTheVoucher) {
  const std::string serial = bank->EnterTrade(seed::kCorpA, kClerk, "586080");
  ActAs(kReviewer);
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ASSERT_EQ(0, KySubmitTrade(doc, Trade(serial), akVerify, "同意", msg, detail)) << msg;
  {
    std::lock_guard lock(mutex);
    requests.clear();
  }
  ActAs(kApprover);
  QPointer<FlowForm> form = Open(Trade(serial), akAuditing);
  QStringList questions;
  OnNextModalOf("TfrmComment", [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmComment*>(w);
    dlg->mmoComment->setPlainText(QStringLiteral("审批通过"));
    OnNextModalOf("TfrmQuestion", [&](QWidget* q) {
      questions << qobject_cast<TfrmQuestion*>(q)->redtMessage->toPlainText();
      // The voucher question follows once the answer is in.
      OnNextModalOf("TfrmQuestion", [&](QWidget* v) {
        questions << qobject_cast<TfrmQuestion*>(v)->redtMessage->toPlainText();
        qobject_cast<TfrmQuestion*>(v)->btnYes->click();
      });
      qobject_cast<TfrmQuestion*>(q)->btnYes->click();
    });
    dlg->btnOK->click();
  });
  form->tbnAuditing->trigger();
  const std::vector<Request> sent = Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].TrCode, "586080");
  // deal_flag is the last body field, as in the check test.
  EXPECT_EQ(sent[0].Body.back(), (std::pair<std::string, std::string>{"deal_flag", "0"}));
  ASSERT_EQ(questions.size(), 2);
  EXPECT_EQ(questions[1],
            QString::fromStdString("基金申购提交成功，是否打印凭证？\n\n流水号：" + serial + "，交易状态：已提交银行"));
  ASSERT_FALSE(form.isNull());
  // Answering Yes to the voucher question reaches ExecVoucherClick exactly once before the page
  // closes.
  EXPECT_EQ(form->Vouchers, 1);
  Settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(StatAtBank(serial), "9");
}

} // namespace
