// The work flow of stored trades at the bank: entered by the entry clerk,
// checked by the reviewer, approved by the approver, returned, withdrawn,
// submitted again and voided. The steps go through the client's own
// submissions to an in-process bank on loopback ports; the refusal table is
// driven through the bank's handler directly.
#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyBankSimServer.h"
#include "KyUserEncryptRule.h"

#include "KyEncryption.h"
#include "KyEnvelope.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyTradeVoucher.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace seed = kysim::seed;

namespace {

// LogIn sends this one password for every user at suite set-up.
constexpr char kPassword[] = "Ky123456";
// The bank opens on this accounting date. Every request carries it as tr_acdt, and entered serial
// numbers begin with it.
constexpr char kAcdt[] = "20260315";
constexpr char kClerk[] = "0001";
constexpr char kReviewer[] = "0002";
constexpr char kApprover[] = "0003";
constexpr char kOtherClerk[] = "0009"; // corporation A, also an entry clerk

// mkdtemp rewrites the trailing XXXXXX inside the buffer, so the edited string itself becomes the
// returned path. A null result throws instead of returning an unmade directory.
fs::path NewTempDir(const std::string& aTag) {
  std::string pattern = (fs::temp_directory_path() / ("kyworkflow_" + aTag + "_XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

// Head and Body map child element names to their text. H returns "<missing>" for an absent head
// field, so an expectation fails with a readable value where at() would throw.
struct Answer {
  std::map<std::string, std::string> Head, Body;
  std::string H(const std::string& aName) const { return Head.count(aName) ? Head.at(aName) : "<missing>"; }
};

// Only element children of head and body are taken. A name that repeats keeps the text of its last
// occurrence.
Answer Parse(const std::string& aText) {
  TKyXMLDoc doc(aText);
  Answer a;
  for (const char* part : {"head", "body"})
    for (TKyXMLNode c = doc.GetPathNode(part).first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) (std::string(part) == "head" ? a.Head : a.Body)[c.name()] = ky::NodeText(c);
  return a;
}

class WorkFlow : public ::testing::Test {
protected:
  // The order of set-up matters. The server is built on the bank's handler and started before the
  // installation is written, because the installation needs the server's trade and file ports.
  // KY_HOME names that home before the client unit loads and KySysInit runs. Logins come last
  // because they go through the bank.
  static void SetUpTestSuite() {
    root = NewTempDir("suite");
    kysim::BankOptions o;
    o.DataDir = (root / "data").string();
    o.AccountingDate = kAcdt;
    o.PasswordIterations = 1000;
    bank = std::make_unique<kysim::Bank>(o);

    kysim::ServerOptions options;
    options.FileRoot = bank->FileRoot();
    options.TimeoutSeconds = 10;
    server = std::make_unique<kysim::FrameServer>(options, bank->Handler());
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

    // Four users of corporation A and clerk 0001 of corporation B log in once for the whole suite.
    // A user who never logged in is refused with ret_code 0010, so every user the tests act as
    // must be listed here.
    for (const char* user : {kClerk, kReviewer, kApprover, kOtherClerk}) LogIn(seed::kCorpA, user);
    LogIn(seed::kCorpB, kClerk);
  }

  // The server stops and is released before the bank whose handler it was built on. KY_HOME is
  // unset only after the client unit unloads. remove_all takes an error_code so that cleanup never
  // throws.
  static void TearDownTestSuite() {
    server->Stop();
    server.reset();
    bank.reset();
    KyShareUnitUnload();
    ::unsetenv("KY_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The password is transformed for the user, RSA-encrypted into block and sent as passwd under
  // trade 190001. A succ_flag other than "0" fails the assertion and shows the user and ret_info.
  static void LogIn(const std::string& aCorp, const std::string& aUser) {
    std::string transformed, reason, block;
    ASSERT_TRUE(ky::UserPassTransform(aUser, kPassword, transformed, reason)) << reason;
    ASSERT_TRUE(KyRSAEncryptString(transformed, block, &reason)) << reason;
    const Answer a = Send("190001", aCorp, aUser, {{"passwd", block}});
    ASSERT_EQ(a.H("succ_flag"), "0") << aUser << " " << a.H("ret_info");
  }

  // A request as the client builds it, straight to the bank's handler.
  static Answer Send(const std::string& aTrCode, const std::string& aCorp, const std::string& aUser,
                     const std::vector<std::pair<std::string, std::string>>& aBody) {
    // Every request from one user carries the same req_no, made of the user code and a fixed time
    // stamp. The serial_no in the head stays empty and sign stays 0. The document goes straight to
    // bank->Handle, not through the server's ports.
    TKyXMLDoc doc("", "ap");
    doc.AppendChildNode("", "head", "");
    for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"tr_code", aTrCode}, {"org_code", "0101"}, {"vela_corp_no", aCorp}, {"user_no", aUser},
             {"serial_no", ""}, {"req_no", aUser + "20260315101010123"}, {"tr_acdt", kAcdt}, {"tr_time", "101010"},
             {"channel", "1"}, {"sign", "0"}, {"file_flag", "0"}, {"reserved", ""}})
      doc.AppendChildNode("head", n, v);
    doc.AppendChildNode("", "body", "");
    for (const auto& [n, v] : aBody) doc.AppendChildNode("body", n, v);
    return Parse(bank->Handle(doc.GetXMLText()));
  }

  // The work-flow actions of the refusal table, sent as the client sends them.
  enum Action { Undo, Confirm, Abort, Pass, Return };
  // Undo, Confirm and Abort each have their own trade code. Pass and Return both go under
  // aTradeCode (586080 by default), with deal_flag "0" for pass and "1" for return. The same
  // request therefore serves as a check or an approval depending on the trade's status.
  static Answer Do(Action aAction, const std::string& aSerial, const std::string& aUser,
                   const std::string& aTradeCode = "586080", const std::string& aCorp = seed::kCorpA) {
    const std::vector<std::pair<std::string, std::string>> body = {
        {"serial_no", aSerial}, {"tr_acdt", kAcdt}, {"message", "意见"}};
    switch (aAction) {
    case Undo: return Send("130000", aCorp, aUser, body);
    case Confirm: return Send("130001", aCorp, aUser, body);
    case Abort: return Send("100040", aCorp, aUser, body);
    case Pass:
    case Return: {
      auto b = body;
      b.emplace_back("deal_flag", aAction == Pass ? "0" : "1");
      return Send(aTradeCode, aCorp, aUser, b);
    }
    }
    // This line is reached only for a value outside the enum. It returns an empty Answer, whose H
    // gives "<missing>".
    return {};
  }

  // A new trade of corporation A brought to aStat by the steps the flow allows.
  static std::string TradeIn(const std::string& aStat) {
    // Each trade enters at status 0. "1" is reached by a reviewer's pass, "9" by a reviewer's and
    // then an approver's pass, "2" by a reviewer's return, "3" by the clerk's undo and "5" by the
    // clerk's abort. Any other aStat leaves the trade at 0. Every step is expected to succeed.
    const std::string serial = bank->EnterTrade(seed::kCorpA, kClerk, "586080");
    auto step = [&](Action aAction, const char* aUser) {
      const Answer a = Do(aAction, serial, aUser);
      EXPECT_EQ(a.H("succ_flag"), "0") << a.H("ret_info");
    };
    if (aStat == "1" || aStat == "9") step(Pass, kReviewer);
    if (aStat == "9") step(Pass, kApprover);
    if (aStat == "2") step(Return, kReviewer);
    if (aStat == "3") step(Undo, kClerk);
    if (aStat == "5") step(Abort, kClerk);
    return serial;
  }

  // Asks trade 200076 as clerk 0001 of corporation A. On a refusal it returns ret_info in angle
  // brackets, so the mismatch shows the bank's reason instead of an empty status.
  static std::string StatOf(const std::string& aSerial) {
    const Answer a = Send("200076", seed::kCorpA, kClerk, {{"serial_no", aSerial}, {"tr_acdt", kAcdt}});
    return a.Body.count("stat") ? a.Body.at("stat") : "<" + a.H("ret_info") + ">";
  }

  // The client acts as aUser of aCorp.
  static void ActAs(const std::string& aCorp, const std::string& aUser) {
    gKySysConfig->SetCorpCode(aCorp);
    gKySysConfig->SetUserCode(aUser);
  }

  static TTradeSerialInfo Info(const std::string& aSerial, const std::string& aTradeCode = "586080") {
    TTradeSerialInfo info;
    info.SerialNo = aSerial;
    info.TradeDate = kAcdt;
    info.TradeCode = aTradeCode;
    return info;
  }

  // Submits a stored-trade action as a module form does; the answer's jnl_stat.
  static std::string Submit(const TTradeSerialInfo& aInfo, TActionKind aKind, const std::string& aMessage = "") {
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    if (KySubmitTrade(doc, aInfo, aKind, aMessage, msg, detail) != 0) return "refused: " + msg;
    EXPECT_EQ(doc->GetChildNodeText("head", "serial_no"), aInfo.SerialNo);
    return doc->GetChildNodeText("head", "jnl_stat");
  }

  static inline fs::path root;
  static inline std::unique_ptr<kysim::Bank> bank;
  static inline std::unique_ptr<kysim::FrameServer> server;
};

TEST_F(WorkFlow, CheckAndApprovalThroughTheClientAndTheFlowView) {
  const std::string serial = bank->EnterTrade(seed::kCorpA, kClerk, "586080");
  EXPECT_EQ(serial.substr(0, 8), kAcdt);
  const TTradeSerialInfo info = Info(serial);

  // The reviewer's verify moves the trade from 0 to 1, and the approver's auditing moves it from 1
  // to 9. At 9 both a further auditing and the clerk's abort are refused.
  ActAs(seed::kCorpA, kReviewer);
  EXPECT_EQ(Submit(info, akVerify, "复核通过"), "1");
  ActAs(seed::kCorpA, kApprover);
  EXPECT_EQ(Submit(info, akAuditing, "审批通过"), "9");
  // Final: nobody acts on it any more. (Check and approval with the trade's
  // own code look alike on the wire: the status would tell them apart.)
  EXPECT_EQ(Submit(info, akAuditing), "refused: 交易当前状态为【已提交银行】，不能复核或审批！");
  ActAs(seed::kCorpA, kClerk);
  EXPECT_EQ(Submit(info, akAbort), "refused: 交易当前状态为【已提交银行】，不能作废！");

  // The flow view's request, as the flow window sends it.
  std::unique_ptr<TKyXMLDoc> doc;
  std::unique_ptr<TKyStrQuery> rows;
  std::string msg, detail;
  // KyInitXMLHead fills the head. The body names the serial and date under trade 200076. The
  // answer carries the current stat in its body and returns one row per step taken.
  ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
  doc->UpdateChildNodeText("head", "tr_code", "200076");
  doc->AppendChildNode("body", "serial_no", serial);
  doc->AppendChildNode("body", "tr_acdt", kAcdt);
  ASSERT_EQ(0, KySubmitTrade(doc, rows, msg, detail, nullptr, true, nullptr, nullptr)) << msg << "\n" << detail;
  EXPECT_EQ(doc->GetChildNodeText("body", "stat"), "9");
  ASSERT_EQ(rows->RecordCount(), 3);
  // There is one row each for entry, check and approval, in that order. RESERVED2 holds the status
  // the step left the trade in, in words.
  const std::vector<std::vector<std::string>> expected = {
      {kClerk, "张录入", "0", "0", "", "待复核"},
      {kReviewer, "李复核", "1", "1", "复核通过", "待审批"},
      {kApprover, "王审批", "2", "3", "审批通过", "已提交银行"},
  };
  const char* fields[] = {"USER_NO", "USER_NAME", "OP_LEVEL", "OP_TYPE", "MESSAGE", "RESERVED2"};
  // GetFieldValue counts records from 1, hence r - 1 as the index into expected.
  for (int r = 1; r <= 3; ++r) {
    for (int f = 0; f < 6; ++f)
      EXPECT_EQ(rows->GetFieldValue(fields[f], r), expected[static_cast<size_t>(r - 1)][static_cast<size_t>(f)])
          << "row " << r << " " << fields[f];
    EXPECT_EQ(rows->GetFieldValue("OP_TIME", r).size(), 19u); // "yyyy-MM-dd HH:mm:ss"
  }
}

TEST_F(WorkFlow, ReturnsGoBackToTheEntryClerk) {
  const TTradeSerialInfo info = Info(bank->EnterTrade(seed::kCorpA, kClerk, "586080"));
  ActAs(seed::kCorpA, kReviewer);
  // A reviewer's return moves 0 to 2. The clerk's confirm then sends the trade back to 0, waiting
  // for the check again.
  EXPECT_EQ(Submit(info, akUnVerify, "金额有误"), "2");
  ActAs(seed::kCorpA, kClerk);
  EXPECT_EQ(Submit(info, akConfirm), "0");

  // The check and approval submissions with the to-do variants' codes.
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ActAs(seed::kCorpA, kReviewer);
  // With the to-do codes, the check moves 0 to 1. The approval call then ends at 2, as an
  // approver's return from status 1 does in the step table.
  ASSERT_EQ(0, KySubmitVerifyTrade(doc, "586180", info, 0, msg, detail)) << msg;
  EXPECT_EQ(doc->GetChildNodeText("head", "jnl_stat"), "1");
  ActAs(seed::kCorpA, kApprover);
  ASSERT_EQ(0, KySubmitAuditingTrade(doc, "586280", info, 1, msg, detail)) << msg;
  EXPECT_EQ(doc->GetChildNodeText("head", "jnl_stat"), "2");

  ActAs(seed::kCorpA, kClerk);
  // Voiding moves the trade to 5, and a voided trade can no longer be confirmed.
  EXPECT_EQ(Submit(info, akAbort, "不再办理"), "5");
  EXPECT_EQ(Submit(info, akConfirm), "refused: 交易当前状态为【已作废】，不能提交！");
}

TEST_F(WorkFlow, WithdrawnTradeIsReEditedUnderItsSerialNumber) {
  const TTradeSerialInfo info = Info(bank->EnterTrade(seed::kCorpA, kClerk, "586071"), "586071");
  ActAs(seed::kCorpA, kClerk);
  // The clerk's undo moves the trade from 0 to 3.
  EXPECT_EQ(Submit(info, akUndo, "撤回修改"), "3");

  // The form's re-edit: a new entry naming the original trade and the flow
  // number it was opened with (entry and undo: 2).
  auto reEdit = [&](const std::string& aFlowNo, std::string& aMsg) {
    std::unique_ptr<TKyXMLDoc> doc;
    std::string detail;
    EXPECT_EQ(0, KyInitXMLHead(doc, aMsg));
    doc->UpdateChildNodeText("head", "tr_code", "586071");
    for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"org_serial_no", info.SerialNo}, {"org_tr_acdt", kAcdt}, {"flowno", aFlowNo}, {"PrdCode", "000001"}})
      doc->AppendChildNode("body", n, v);
    const int rc = KySubmitTrade(doc, aMsg, detail);
    return rc == 0 ? doc->GetChildNodeText("head", "serial_no") + "/" + doc->GetChildNodeText("head", "jnl_stat")
                   : std::string("refused");
  };
  std::string msg;
  // The calls run in order and share one trade. Flow number 1 is refused as already handled. Flow
  // number 2 brings the trade back to 0 under its own serial. After that, flow number 3 is refused
  // by a status message, because the trade now waits for the check.
  EXPECT_EQ(reEdit("1", msg), "refused");
  EXPECT_EQ(msg, "交易【" + info.SerialNo + "】已被处理，请重新查询！");
  EXPECT_EQ(reEdit("2", msg), info.SerialNo + "/0") << msg;
  EXPECT_EQ(reEdit("3", msg), "refused"); // waiting for the check again
  EXPECT_EQ(msg, "交易当前状态为【待复核】，不能修改！");
}

// Which step each user kind may take in each status: the status reached, or
// "-" for a refusal (entry clerk, reviewer, approver).
TEST_F(WorkFlow, StepsByStatusActionAndUserKind) {
  struct Row {
    const char* Stat;
    const char* Undo;
    const char* Confirm;
    const char* Abort;
    const char* Pass;
    const char* Return;
  };
  // Each outcome holds three characters, for clerk, reviewer and approver. For example, row "0"
  // with Abort "55-" means the clerk and the reviewer void the trade to 5 and the approver is
  // refused. Statuses 5 and 9 refuse everything.
  const Row table[] = {
      {"0", "3--", "---", "55-", "-1-", "-2-"},
      {"1", "---", "---", "--5", "--9", "--2"},
      {"2", "---", "0--", "5--", "---", "---"},
      {"3", "---", "0--", "5--", "---", "---"},
      {"5", "---", "---", "---", "---", "---"},
      {"9", "---", "---", "---", "---", "---"},
  };
  const char* users[] = {kClerk, kReviewer, kApprover};
  for (const Row& row : table) {
    const char* outcomes[] = {row.Undo, row.Confirm, row.Abort, row.Pass, row.Return};
    // Each combination gets a fresh trade from TradeIn, because a successful step would change the
    // status for the next one. That makes 6 statuses × 5 actions × 3 users = 90 trades.
    for (int action = Undo; action <= Return; ++action) {
      for (int kind = 0; kind < 3; ++kind) {
        const std::string serial = TradeIn(row.Stat);
        ASSERT_EQ(StatOf(serial), row.Stat);
        const char expected = outcomes[action][kind];
        const Answer a = Do(static_cast<Action>(action), serial, users[kind]);
        SCOPED_TRACE(std::string("status ") + row.Stat + " action " + std::to_string(action) + " user " + users[kind]);
        // A refusal answers succ_flag "1" without jnl_stat and leaves the stored status as it was.
        if (expected == '-') {
          EXPECT_EQ(a.H("succ_flag"), "1");
          EXPECT_EQ(a.Head.count("jnl_stat"), 0u);
          EXPECT_EQ(StatOf(serial), row.Stat); // nothing changed
        } else {
          EXPECT_EQ(a.H("succ_flag"), "0") << a.H("ret_info");
          EXPECT_EQ(a.H("serial_no"), serial);
          EXPECT_EQ(a.H("jnl_stat"), std::string(1, expected));
          EXPECT_EQ(StatOf(serial), std::string(1, expected));
        }
      }
    }
  }
}

TEST_F(WorkFlow, RefusalsSayWhy) {
  struct Case {
    const char* Stat;
    Action Act;
    const char* User;
    const char* TradeCode;
    const char* Info; // "%s": the serial number
  };
  // The trade code must fit both the trade and the status. 586180 is refused at status 1 and
  // 586280 at status 0. 586071 and 586171 are refused for a trade entered under 586080, and their
  // message names the serial.
  const Case cases[] = {
      {"1", Undo, kClerk, "586080", "交易当前状态为【待审批】，不能撤回"},
      {"0", Undo, kReviewer, "586080", "复核员不能撤回交易"},
      {"0", Undo, kOtherClerk, "586080", "只能撤回本人录入的交易"},
      {"2", Confirm, kOtherClerk, "586080", "只能提交本人录入的交易"},
      {"0", Pass, kApprover, "586080", "审批员不能复核交易"},
      {"1", Return, kReviewer, "586080", "复核员不能审批交易"},
      {"1", Pass, kReviewer, "586180", "交易当前状态为【待审批】，不能复核"},
      {"0", Pass, kApprover, "586280", "交易当前状态为【待复核】，不能审批"},
      {"5", Pass, kReviewer, "586080", "交易当前状态为【已作废】，不能复核或审批"},
      {"1", Abort, kReviewer, "586080", "交易当前状态为【待审批】，复核员不能作废"},
      {"9", Abort, kApprover, "586080", "交易当前状态为【已提交银行】，不能作废"},
      {"0", Pass, kReviewer, "586071", "交易码586071与交易【%s】不符"},
      {"0", Pass, kReviewer, "586171", "交易码586171与交易【%s】不符"},
  };
  for (const Case& c : cases) {
    const std::string serial = TradeIn(c.Stat);
    const Answer a = Do(c.Act, serial, c.User, c.TradeCode);
    std::string info = c.Info;
    // Only the first "%s" is replaced, by the serial TradeIn just created.
    if (const auto at = info.find("%s"); at != std::string::npos) info.replace(at, 2, serial);
    EXPECT_EQ(a.H("succ_flag"), "1") << c.Info;
    EXPECT_EQ(a.H("ret_info"), info);
    EXPECT_EQ(StatOf(serial), c.Stat);
  }

  // One trade at status 0 serves the request-level refusals. These are a missing or blank serial,
  // an unknown serial, a known serial under another date (reported as not existing), another
  // corporation, deal_flag "2", and a message containing '|'. None of them may move the trade off
  // 0.
  const std::string serial = TradeIn("0");
  auto refusal = [](const Answer& a) { return a.H("succ_flag") + " " + a.H("ret_info"); };
  EXPECT_EQ(refusal(Send("130000", seed::kCorpA, kClerk, {{"tr_acdt", kAcdt}})), "1 交易流水号不能为空");
  EXPECT_EQ(refusal(Do(Undo, "  ", kClerk)), "1 交易流水号不能为空");
  EXPECT_EQ(refusal(Do(Undo, "20260315999999", kClerk)), "1 交易【20260315999999】不存在");
  EXPECT_EQ(refusal(Send("130000", seed::kCorpA, kClerk, {{"serial_no", serial}, {"tr_acdt", "20260316"}})),
            "1 交易【" + serial + "】不存在");
  EXPECT_EQ(refusal(Do(Abort, serial, kClerk, "", seed::kCorpB)), "1 交易【" + serial + "】不属于本企业");
  EXPECT_EQ(refusal(Send("200076", seed::kCorpB, kClerk, {{"serial_no", serial}})),
            "1 交易【" + serial + "】不属于本企业");
  EXPECT_EQ(refusal(Send("586080", seed::kCorpA, kReviewer, {{"serial_no", serial}, {"deal_flag", "2"}})),
            "1 处理标志【2】无效");
  EXPECT_EQ(refusal(Send("586080", seed::kCorpA, kReviewer, {{"serial_no", serial}, {"deal_flag", "0"}, {"message", "a|b"}})),
            "1 处理意见含有非法字符");
  EXPECT_EQ(StatOf(serial), "0");
  // Only a logged-in user acts.
  EXPECT_EQ(Send("130000", seed::kCorpA, "0003x", {{"serial_no", serial}}).H("ret_code"), "0010");
}

TEST_F(WorkFlow, EntryIsForEntryClerksAndEntryFunctions) {
  const std::string first = bank->EnterTrade(seed::kCorpA, kClerk, "586073");
  const std::string second = bank->EnterTrade(seed::kCorpA, kOtherClerk, "586077");
  // Serial numbers are issued in sequence across users. Read as integers, the second is the first
  // plus one.
  EXPECT_EQ(std::stoll(second), std::stoll(first) + 1);
  EXPECT_EQ(StatOf(second), "0");
  struct Case {
    const char* User;
    const char* Code;
    const char* Error;
  };
  // EnterTrade refuses by throwing std::runtime_error whose text is the bank's message. Reaching
  // ADD_FAILURE means the entry was accepted.
  for (const Case& c : {Case{kReviewer, "586080", "复核员不能录入交易"}, Case{kClerk, "586180", "交易码586180不是录入交易"},
                        Case{kClerk, "200014", "交易码200014不是录入交易"}, Case{"7777", "586080", "用户【7777】不存在"}}) {
    try {
      bank->EnterTrade(seed::kCorpA, c.User, c.Code);
      ADD_FAILURE() << c.User << " " << c.Code << " entered";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }

  // A module form's entry that no other handler takes is stored as it came.
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  ActAs(seed::kCorpA, kClerk);
  ASSERT_EQ(0, KyInitXMLHead(doc, msg));
  doc->UpdateChildNodeText("head", "tr_code", "586072");
  doc->AppendChildNode("body", "PrdCode", "000001");
  // The request number is read before submitting, to be compared with the stored form_data_file.
  const std::string reqNo = doc->GetChildNodeText("head", "req_no");
  ASSERT_EQ(0, KySubmitTrade(doc, msg, detail)) << msg << "\n" << detail;
  const std::string serial = doc->GetChildNodeText("head", "serial_no");
  EXPECT_EQ(doc->GetChildNodeText("head", "jnl_stat"), "0");
  // The test reads the bank's trades table directly, to see that the form's entry was stored under
  // this serial with its request number and entering user.
  kysim::Db db(bank->DatabaseFile());
  kysim::Stmt st = db.Prepare("SELECT form_data_file, user_code FROM trades WHERE serial_no = ?");
  st.Bind(1, serial);
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0), reqNo); // the screen data the envelope uploaded under the request number
  EXPECT_EQ(st.Text(1), kClerk);
  // The same entry from the reviewer is refused. The client returns -1 and adds a full-width "！"
  // to the bank's message.
  ActAs(seed::kCorpA, kReviewer);
  doc.reset();
  ASSERT_EQ(0, KyInitXMLHead(doc, msg));
  doc->UpdateChildNodeText("head", "tr_code", "586072");
  EXPECT_EQ(-1, KySubmitTrade(doc, msg, detail));
  EXPECT_EQ(msg, "复核员不能录入交易！");
}

TEST(WorkFlowSeed, DemoTradesInEveryStatusOnce) {
  const fs::path dir = NewTempDir("seed");
  {
    kysim::BankOptions o;
    o.DataDir = dir.string();
    o.AccountingDate = kAcdt;
    o.PasswordIterations = 1000;
    kysim::Bank bank(o);
    bank.SeedTrades();
    // The second call adds nothing, so the counts below still see one trade per status.
    bank.SeedTrades(); // a bank that holds trades is left alone
    kysim::Db db(bank.DatabaseFile());
    // The query groups trades by jnl_stat. For each status it counts the trades and the pub_codes
    // rows of dicttype '13' with that serino. Each count must be 1, and the statuses read in order
    // must be 0, 1, 2, 3, 5 and 9.
    kysim::Stmt st = db.Prepare(
        "SELECT t.jnl_stat, count(*), (SELECT count(*) FROM pub_codes p WHERE p.dicttype = '13' AND p.serino = t.jnl_stat) "
        "FROM trades t GROUP BY t.jnl_stat ORDER BY t.jnl_stat");
    std::string stats;
    while (st.Step()) {
      stats += st.Text(0);
      EXPECT_EQ(st.Int(1), 1) << st.Text(0);
      EXPECT_EQ(st.Int(2), 1) << "status " << st.Text(0) << " has no name";
    }
    EXPECT_EQ(stats, "012359");
  }
  fs::remove_all(dir);
}

} // namespace

// The voucher's common data (201203) as the client asks for it: the trade
// handed to the bank, with who entered, checked and approved it.
TEST_F(WorkFlow, VoucherDataOfATradeHandedToTheBank) {
  const std::string sent = TradeIn("9");
  const std::string waiting = TradeIn("0");
  struct Case {
    const char* What;
    std::string Corp, Serial, Begin, End;
    std::string Expected; // the record's names, "none", or the refusal
  };
  // Expected is matched as a substring of the result. A refusal's msg and detail then only need to
  // contain the text. An empty date range still finds the handed-over trade. A trade at status 0,
  // dates that miss the trade, and an unknown serial all give "none".
  const Case cases[] = {
      {"handed to the bank", seed::kCorpA, sent, kAcdt, kAcdt, "基金购买/张录入/李复核/王审批"},
      {"no date range", seed::kCorpA, sent, "", "", "基金购买/张录入/李复核/王审批"},
      {"not yet handed over", seed::kCorpA, waiting, kAcdt, kAcdt, "none"},
      {"outside the dates", seed::kCorpA, sent, "20260316", "20260331", "none"},
      {"unknown trade", seed::kCorpA, "20260315999999", kAcdt, kAcdt, "none"},
      {"another corporation's", seed::kCorpB, sent, kAcdt, kAcdt, "交易【" + sent + "】不属于本企业"},
      {"no serial number", seed::kCorpA, "", kAcdt, kAcdt, "交易流水号不能为空"},
  };
  for (const Case& c : cases) {
    ActAs(c.Corp, kClerk);
    std::unique_ptr<TKyXMLDoc> doc;
    std::unique_ptr<TKyStrQuery> rows;
    std::string msg, detail;
    ASSERT_EQ(0, KyInitXMLHead(doc, msg)) << msg;
    doc->UpdateChildNodeText("head", "tr_code", "201203");
    for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"org_code", "0101"}, {"vela_corp_no", c.Corp}, {"serial_no", c.Serial},
             {"begin_date", c.Begin}, {"end_date", c.End}, {"tr_type", "9"}})
      doc->AppendChildNode("body", n, v);
    std::string got;
    // A non-zero return gives the message and the detail. A null or empty row set gives "none".
    // Otherwise exactly one record is expected.
    if (KySubmitTrade(doc, rows, msg, detail, nullptr, true, nullptr, nullptr) != 0) got = msg + "\n" + detail;
    else if (!rows || rows->RecordCount() == 0) got = "none";
    else {
      ASSERT_EQ(rows->RecordCount(), 1) << c.What;
      got = rows->GetFieldValue("tr_name", 1) + "/" + rows->GetFieldValue("user_name", 1) + "/" +
            rows->GetFieldValue("VERIFY_NAME", 1) + "/" + rows->GetFieldValue("AUTH_NAME", 1);
      EXPECT_EQ(rows->GetFieldValue("serial_no", 1), c.Serial) << c.What;
      EXPECT_EQ(rows->GetFieldValue("tr_acdt", 1), kAcdt) << c.What;
      EXPECT_EQ(rows->GetFieldValue("tr_time", 1).size(), 6u) << c.What;
      EXPECT_EQ(rows->GetFieldValue("vela_corp_no", 1), seed::kCorpA) << c.What;
      EXPECT_FALSE(rows->GetFieldValue("corp_cn_name", 1).empty()) << c.What;
      EXPECT_FALSE(rows->GetFieldValue("org_name", 1).empty()) << c.What;
    }
    EXPECT_NE(got.find(c.Expected), std::string::npos) << c.What << ": " << got;
  }

  // The client's voucher variables: appended in their order after the
  // caller's own; a trade the bank does not hold for a voucher adds none.
  ActAs(seed::kCorpA, kClerk);
  TTradeSerialInfo info = Info(sent);
  info.CorpCode = seed::kCorpA;
  info.RePrint = "1";
  TRepVariableList vars = {{"金额", "1,000.00"}};
  std::string msg, detail;
  // The call is made for the trade at status 9, as a reprint.
  ASSERT_EQ(0, KyLoadTradeVoucherData(info, vars, msg, detail)) << msg << "\n" << detail;
  std::string names, values;
  for (const TRepVariable& v : vars) names += v.Name + " ";
  // The Pub… variables are appended after the caller's own "金额", in this fixed order.
  EXPECT_EQ(names, "金额 PubSerialNo PubTradeDate PubTradeTime PubTradeCode PubTradeName PubOrgCode PubOrgName "
                   "PubCorpCode PubCorpName PubUserCode PubUserName PubVerifyCode PubVerifyName PubAuditingCode "
                   "PubAuditingName PubRePrint PubLogoFileName PubLogoFileName2 PubLogoFileName3 PubLogoFileName4 "
                   "PubLogoFileName5 ");
  const auto value = [&](const std::string& aName) {
    for (const TRepVariable& v : vars)
      if (v.Name == aName) return v.Value;
    return std::string("<missing>");
  };
  EXPECT_EQ(value("PubSerialNo"), sent);
  // The date comes back with dashes, and the time as eight characters with ':' at index 2.
  EXPECT_EQ(value("PubTradeDate"), "2026-03-15");
  EXPECT_EQ(value("PubTradeTime").size(), 8u);
  EXPECT_EQ(value("PubTradeTime")[2], ':');
  EXPECT_EQ(value("PubUserName") + value("PubVerifyName") + value("PubAuditingName"), "张录入李复核王审批");
  EXPECT_EQ(value("PubRePrint"), "1");
  EXPECT_EQ(value("PubLogoFileName3"), KyGetResPath() + "ReportLogo3.png");

  // For a trade still at status 0, the call returns -1 with this message and appends nothing, so
  // the list keeps its single entry.
  TRepVariableList none = {{"金额", "1"}};
  EXPECT_EQ(-1, KyLoadTradeVoucherData(Info(waiting), none, msg, detail));
  EXPECT_EQ(msg, "交易记录信息不存在！");
  EXPECT_EQ(none.size(), 1u);
}
