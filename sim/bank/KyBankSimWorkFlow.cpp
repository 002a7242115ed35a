/*
 * Carries requests on stored trades through an entry, check and approval flow kept in the trades
 * and trade_flows tables. RunWorkFlow looks up the sender as an Actor and answers the flow view
 * and voucher requests at once, without writing. Every request that changes state runs inside one
 * transaction, through Act (undo, confirm, void, check or approval decisions) or through Enter (a
 * new entry or a re-edit). Each status change goes through SetStat, which raises the trade's
 * flow_no and appends a trade_flows row with that same number. Refusals are thrown as
 * WorkFlowRefusal with an answer code, and the Bank wrappers at the end turn them into
 * runtime_error while holding the bank's mutex.
 */
#include "KyBankSimWorkFlow.h"

#include "KyBankSim.h"
#include "KyBankSimDb.h"

#include "KyError.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <mutex>
#include <stdexcept>

namespace kysim {

namespace {

// Answer codes of the work flow.
constexpr char kBadRequest[] = "9998";
// Refusal codes: 1001 no such trade or a business-date mismatch, 1002 the actor may not do this,
// 1003 the status forbids the step, 1004 the form was opened on an older flow number.
constexpr char kNoTrade[] = "1001";
constexpr char kNotAllowed[] = "1002";
constexpr char kWrongStatus[] = "1003";
constexpr char kStale[] = "1004";

// Head tr_code values that WorkFlowServes and RunWorkFlow dispatch on before they look at body
// deal_flag.
constexpr char kAbortCode[] = "100040";
constexpr char kUndoCode[] = "130000";
constexpr char kConfirmCode[] = "130001";
constexpr char kFlowViewCode[] = "200076";
constexpr char kVoucherCode[] = "201203";

// Who acts (public code category "243", the user's kind) and what was done
// (category "234"), as the flow records them.
constexpr char kOpEnter[] = "0";
constexpr char kOpCheckPass[] = "1";
constexpr char kOpCheckReturn[] = "2";
constexpr char kOpApprovePass[] = "3";
constexpr char kOpApproveReturn[] = "4";
constexpr char kOpUndo[] = "5";
constexpr char kOpConfirm[] = "6";
constexpr char kOpAbort[] = "7";
constexpr char kOpReEdit[] = "8";

// Values of users.user_kind. FindActor gives '?' to any other value, which matches none of these,
// so such a user passes no kind check.
constexpr char kClerk = '0';
constexpr char kReviewer = '1';
constexpr char kApprover = '2';

// In trades, flow_no counts the flow rows written so far and always equals the trade's highest
// flow_seq. body holds the form's body elements as name=value lines. IF NOT EXISTS lets the schema
// be applied on every start.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS trades (
  serial_no TEXT PRIMARY KEY, tr_acdt TEXT NOT NULL, tr_time TEXT NOT NULL, tr_code TEXT NOT NULL,
  corp_code TEXT NOT NULL, org_code TEXT NOT NULL, user_code TEXT NOT NULL, jnl_stat TEXT NOT NULL,
  form_data_file TEXT NOT NULL, flow_no INTEGER NOT NULL, body TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS trade_flows (
  serial_no TEXT NOT NULL REFERENCES trades(serial_no), flow_seq INTEGER NOT NULL,
  op_time TEXT NOT NULL, user_code TEXT NOT NULL, user_name TEXT NOT NULL, op_level TEXT NOT NULL,
  op_type TEXT NOT NULL, message TEXT NOT NULL, jnl_stat TEXT NOT NULL,
  PRIMARY KEY (serial_no, flow_seq));
)sql";

// Undo, Confirm and Abort follow from the request's trade code. Check and Approve are picked
// inside Act from the code's role or from the trade's status.
enum class Step { Check, Approve, Undo, Confirm, Abort };

const char* StepName(Step aStep) {
  switch (aStep) {
  case Step::Check: return "复核";
  case Step::Approve: return "审批";
  case Step::Undo: return "撤回";
  case Step::Confirm: return "提交";
  case Step::Abort: return "作废";
  }
  return "";
}

// Unknown kinds, including '?', get a generic wording so refusal texts stay readable.
const char* KindName(char aKind) {
  switch (aKind) {
  case kClerk: return "录入员";
  case kReviewer: return "复核员";
  case kApprover: return "审批员";
  }
  return "该用户";
}

// Kind is '?' unless the stored user_kind is exactly one character.
struct Actor {
  std::string Corp, Code, Name, Organ;
  char Kind = '?';
};

struct Trade {
  std::string SerialNo, Acdt, Code, Corp, User, Stat;
  int FlowNo = 0;
};

// Every refusal in this file leaves through here, so callers see a single exception type.
[[noreturn]] void Refuse(const char* aCode, const std::string& aInfo, const std::string& aExt = "") {
  throw WorkFlowRefusal{aCode, aInfo, aExt};
}

// An unknown user is refused with 1002, not 1001, because the sender and not the trade is missing.
Actor FindActor(Db& aDb, const std::string& aCorp, const std::string& aUser) {
  Stmt st = aDb.Prepare("SELECT user_name, org_code, user_kind FROM users WHERE corp_code = ? AND user_code = ?");
  st.BindAll(aCorp, aUser);
  if (!st.Step()) Refuse(kNotAllowed, ky::Format("用户【%s】不存在", aUser.c_str()));
  const std::string kind = st.Text(2);
  return Actor{aCorp, aUser, st.Text(0), st.Text(1), kind.size() == 1 ? kind[0] : '?'};
}

// The attribute's fourth position: "1" entry clerks' functions (the trades
// of the flow), "2"/"3" their check and approval variants.
char FlowRole(Db& aDb, const std::string& aTrCode) {
  Stmt st = aDb.Prepare("SELECT attribute FROM trade_codes WHERE tr_code = ?");
  st.Bind(1, aTrCode);
  // An unknown code, or an attribute shorter than four characters, gives role '0'. Such a code is
  // neither an entry code nor a decision code.
  if (!st.Step()) return '0';
  const std::string a = st.Text(0);
  return a.size() >= 4 ? a[3] : '0';
}

// Falls back to the raw status code when category 13 has no name for it. ORDER BY seq takes the
// first name if there are several.
std::string StatName(Db& aDb, const std::string& aStat) {
  Stmt st = aDb.Prepare("SELECT value FROM pub_codes WHERE dicttype = '13' AND serino = ? ORDER BY seq");
  st.Bind(1, aStat);
  return st.Step() ? st.Text(0) : aStat;
}

// An empty aAcdt matches a trade of any business date. SeedWorkFlowTrades and a flow view without
// tr_acdt rely on this.
Trade FindTrade(Db& aDb, const std::string& aSerialNo, const std::string& aAcdt) {
  if (aSerialNo.empty()) Refuse(kBadRequest, "交易流水号不能为空");
  Stmt st = aDb.Prepare(
      "SELECT serial_no, tr_acdt, tr_code, corp_code, user_code, jnl_stat, flow_no FROM trades WHERE serial_no = ?");
  st.Bind(1, aSerialNo);
  // The client names a trade by serial number and business date.
  if (!st.Step() || (!aAcdt.empty() && st.Text(1) != aAcdt))
    Refuse(kNoTrade, ky::Format("交易【%s】不存在", aSerialNo.c_str()));
  return Trade{st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), static_cast<int>(st.Int(6))};
}

// The flow's rows become a table with the "|" separator and no quoting.
void CheckMessage(const std::string& aMessage) {
  if (aMessage.find_first_of("|\r\n") != std::string::npos) Refuse(kBadRequest, "处理意见含有非法字符");
}

void AddFlow(Db& aDb, const std::string& aSerialNo, int aFlowSeq, const Actor& aActor, const char* aOpType,
             const std::string& aMessage, const std::string& aStat) {
  aDb.Prepare(
         "INSERT INTO trade_flows (serial_no, flow_seq, op_time, user_code, user_name, op_level, op_type, message, "
         "jnl_stat) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .BindAll(aSerialNo, aFlowSeq, ky::LocalTimeText("%Y-%m-%d %H:%M:%S"), aActor.Code, aActor.Name,
               std::string(1, aActor.Kind), aOpType, aMessage, aStat)
      .Run();
}

// FlowNo is raised before both writes, so the trades row and the new flow row carry the same
// number. For example, a trade at 2 moves to 3 and gets flow_seq 3. A number that was not raised
// would collide with the (serial_no, flow_seq) key. Stat is set last so the caller answers with
// the new status.
void SetStat(Db& aDb, Trade& aTrade, const Actor& aActor, const char* aOpType, const std::string& aMessage,
             const std::string& aStat) {
  ++aTrade.FlowNo;
  aDb.Prepare("UPDATE trades SET jnl_stat = ?, flow_no = ? WHERE serial_no = ?")
      .BindAll(aStat, aTrade.FlowNo, aTrade.SerialNo)
      .Run();
  AddFlow(aDb, aTrade.SerialNo, aTrade.FlowNo, aActor, aOpType, aMessage, aStat);
  aTrade.Stat = aStat;
}

// Builds the serial as the business date plus a six-digit counter, one above the highest counter
// among serials that start with that date. With D the date, D000007 follows D000006, and the first
// trade of a day gets D000001. Past 999999 the counter just gets more digits, and substr from
// position 9 still reads it.
std::string NewSerialNo(Db& aDb, const std::string& aAcdt) {
  Stmt st = aDb.Prepare(
      "SELECT COALESCE(MAX(CAST(substr(serial_no, 9) AS INTEGER)), 0) + 1 FROM trades WHERE substr(serial_no, 1, 8) = ?");
  st.Bind(1, aAcdt);
  st.Step();
  return ky::Format("%s%06lld", aAcdt.c_str(), static_cast<long long>(st.Int(0)));
}

// One step on a stored trade. aDealFlag is "0" pass or "1" return for the
// check and the approval; aCodeRole the role of the trade code a check or
// approval was sent with ('1' the trade's own code: the status decides).
Trade Act(Db& aDb, const Actor& aActor, const std::string& aSerialNo, const std::string& aAcdt,
          const std::string& aTrCode, bool aDecision, const std::string& aDealFlag, Step aStep,
          const std::string& aMessage) {
  // The corporation is checked before any status, so another corporation's trade is refused with
  // 1002 whatever its state.
  Trade t = FindTrade(aDb, aSerialNo, aAcdt);
  if (t.Corp != aActor.Corp) Refuse(kNotAllowed, ky::Format("交易【%s】不属于本企业", t.SerialNo.c_str()));
  CheckMessage(aMessage);
  // Looked up once here for the refusal texts of the lambdas below.
  const std::string statName = StatName(aDb, t.Stat);
  auto wrongStatus = [&](const char* aWhat) {
    Refuse(kWrongStatus, ky::Format("交易当前状态为【%s】，不能%s", statName.c_str(), aWhat));
  };
  auto needKind = [&](char aKind) {
    if (aActor.Kind != aKind) Refuse(kNotAllowed, ky::Format("%s不能%s交易", KindName(aActor.Kind), StepName(aStep)));
  };
  auto ownTrade = [&]() {
    if (t.User != aActor.Code) Refuse(kNotAllowed, ky::Format("只能%s本人录入的交易", StepName(aStep)));
  };

  if (aDecision) {
    // The trade's own code, or its check ("2") or approval ("3") variant.
    const char role = FlowRole(aDb, aTrCode);
    // Puts the trade's own fourth character into the request code, so a check or approval variant
    // that differs only there matches the trade. For example, trade 586071 with request 586171
    // gives 586071 and is accepted, while request 586072 stays 586072 and is refused. A code
    // shorter than four characters is left as it is.
    std::string base = aTrCode;
    if (base.size() >= 4) base[3] = t.Code.size() >= 4 ? t.Code[3] : base[3];
    if (base != t.Code || (role != '1' && role != '2' && role != '3'))
      Refuse(kNotAllowed, ky::Format("交易码%s与交易【%s】不符", aTrCode.c_str(), t.SerialNo.c_str()));
    if (aDealFlag != "0" && aDealFlag != "1") Refuse(kBadRequest, ky::Format("处理标志【%s】无效", aDealFlag.c_str()));
    // A variant code fixes the step. The trade's own code (role '1') lets the status choose, and
    // any status other than "0" or "1" is refused.
    if (role == '2') aStep = Step::Check;
    else if (role == '3') aStep = Step::Approve;
    else if (t.Stat == stat::kAwaitCheck) aStep = Step::Check;
    else if (t.Stat == stat::kAwaitApproval) aStep = Step::Approve;
    else wrongStatus("复核或审批");
    // Catches a variant that does not fit the status, for example a check variant on a trade
    // waiting for approval, which is refused with 1003.
    if (aStep == Step::Check && t.Stat != stat::kAwaitCheck) wrongStatus("复核");
    if (aStep == Step::Approve && t.Stat != stat::kAwaitApproval) wrongStatus("审批");
    needKind(aStep == Step::Check ? kReviewer : kApprover);
    const bool pass = aDealFlag == "0";
    // A passed check goes to "1" and a passed approval to "9". Either return goes to "2", with the
    // entry clerk.
    if (aStep == Step::Check)
      SetStat(aDb, t, aActor, pass ? kOpCheckPass : kOpCheckReturn, aMessage, pass ? stat::kAwaitApproval : stat::kReturned);
    else
      SetStat(aDb, t, aActor, pass ? kOpApprovePass : kOpApproveReturn, aMessage, pass ? stat::kSentToBank : stat::kReturned);
    return t;
  }

  switch (aStep) {
  case Step::Undo: // the entry clerk takes his trade back before anyone checked it
    needKind(kClerk);
    // Checks run in the order kind, then status, then ownership. A reviewer trying to undo is told
    // about his kind before the status is looked at.
    if (t.Stat != stat::kAwaitCheck) wrongStatus("撤回");
    ownTrade();
    SetStat(aDb, t, aActor, kOpUndo, aMessage, stat::kWithdrawn);
    break;
  case Step::Confirm: // a returned or withdrawn trade submitted again as it is
    needKind(kClerk);
    if (t.Stat != stat::kReturned && t.Stat != stat::kWithdrawn) wrongStatus("提交");
    ownTrade();
    SetStat(aDb, t, aActor, kOpConfirm, aMessage, stat::kAwaitCheck);
    break;
  case Step::Abort: {
    // Whoever holds the trade may void it: the entry clerk while it is with
    // him or still unchecked, the reviewer at the check, the approver at the
    // approval.
    if (t.Stat == stat::kVoided || t.Stat == stat::kSentToBank) wrongStatus("作废");
    // A clerk may void in "0", "2" and "3", a reviewer only in "0", an approver only in "1". For
    // example, an approver voiding a trade in "0" gets 1002, not 1003.
    const bool clerk = aActor.Kind == kClerk && (t.Stat == stat::kAwaitCheck || t.Stat == stat::kReturned ||
                                                 t.Stat == stat::kWithdrawn);
    const bool reviewer = aActor.Kind == kReviewer && t.Stat == stat::kAwaitCheck;
    const bool approver = aActor.Kind == kApprover && t.Stat == stat::kAwaitApproval;
    if (!clerk && !reviewer && !approver)
      Refuse(kNotAllowed, ky::Format("交易当前状态为【%s】，%s不能作废", statName.c_str(), KindName(aActor.Kind)));
    // Only the clerk must own the trade. A reviewer or approver may void a trade entered by anyone
    // in the corporation.
    if (clerk) ownTrade();
    SetStat(aDb, t, aActor, kOpAbort, aMessage, stat::kVoided);
    break;
  }
  // Reached only by Check or Approve without a decision, which leaves the trade unchanged.
  default:
    break;
  }
  return t;
}

std::string Trimmed(TKyXMLDoc& aDoc, const char* aPath, const char* aName) {
  return ky::Trim(aDoc.GetChildNodeText(aPath, aName));
}

std::string InsertTradeRow(Db& aDb, const Actor& aActor, const std::string& aTradeCode, const std::string& aAcdt,
                           const std::string& aFormDataFile, const std::string& aMessage, const std::string& aBody) {
  // The new trade starts in status "0" with flow_no 1, matching the flow row with seq 1 and op "0"
  // written below.
  const std::string serial = NewSerialNo(aDb, aAcdt);
  // Without screen data of its own the trade still gets a unique file name.
  const std::string formDataFile = aFormDataFile.empty() ? aActor.Code + serial : aFormDataFile;
  aDb.Prepare(
         "INSERT INTO trades (serial_no, tr_acdt, tr_time, tr_code, corp_code, org_code, user_code, jnl_stat, "
         "form_data_file, flow_no, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)")
      .BindAll(serial, aAcdt, ky::LocalTimeText("%H%M%S"), aTradeCode, aActor.Corp, aActor.Organ, aActor.Code,
               stat::kAwaitCheck, formDataFile, aBody)
      .Run();
  AddFlow(aDb, serial, 1, aActor, kOpEnter, aMessage, stat::kAwaitCheck);
  return serial;
}

// The code's role is checked before the user's kind, so an entry with a wrong code is refused for
// the code even when the sender is a clerk.
void CheckEntry(Db& aDb, const Actor& aActor, const std::string& aTradeCode) {
  if (FlowRole(aDb, aTradeCode) != '1') Refuse(kNotAllowed, ky::Format("交易码%s不是录入交易", aTradeCode.c_str()));
  if (aActor.Kind != kClerk) Refuse(kNotAllowed, ky::Format("%s不能录入交易", KindName(aActor.Kind)));
}

// Entry of a trade as the module forms send it, or its re-edit: the
// re-edited trade keeps its serial number and goes back to the check with
// the new screen data.
WorkFlowAnswer Enter(Db& aDb, TKyXMLDoc& aRequest, const Actor& aActor, const std::string& aTrCode,
                     const std::string& aAcdt) {
  CheckEntry(aDb, aActor, aTrCode);
  // The head req_no names the screen data file and is required here. InsertTrade alone may go
  // without it.
  const std::string formDataFile = Trimmed(aRequest, "head", "req_no");
  if (formDataFile.empty()) Refuse(kBadRequest, "请求编号不能为空");
  std::string body;
  // Every element child of body is kept, including org_serial_no and flowno. Text and comment
  // nodes are skipped.
  for (TKyXMLNode c = aRequest.GetPathNode("body").first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) body += std::string(c.name()) + "=" + ky::NodeText(c) + "\n";
  std::string serial;
  const std::string original = Trimmed(aRequest, "body", "org_serial_no");
  if (original.empty()) {
    serial = InsertTradeRow(aDb, aActor, aTrCode, aAcdt, formDataFile, "", body);
  } else {
    // A re-edit needs the exact entry code, with no variant, and a trade that is back with its own
    // clerk in "2" or "3".
    Trade t = FindTrade(aDb, original, Trimmed(aRequest, "body", "org_tr_acdt"));
    if (t.Corp != aActor.Corp) Refuse(kNotAllowed, ky::Format("交易【%s】不属于本企业", t.SerialNo.c_str()));
    if (t.Code != aTrCode) Refuse(kNotAllowed, ky::Format("交易码%s与交易【%s】不符", aTrCode.c_str(), t.SerialNo.c_str()));
    if (t.Stat != stat::kReturned && t.Stat != stat::kWithdrawn)
      Refuse(kWrongStatus, ky::Format("交易当前状态为【%s】，不能修改", StatName(aDb, t.Stat).c_str()));
    if (t.User != aActor.Code) Refuse(kNotAllowed, "只能修改本人录入的交易");
    // The flow number the form was opened with: a trade that moved on since
    // is not overwritten.
    const std::string flowNo = Trimmed(aRequest, "body", "flowno");
    // An empty flowno skips this test. For example, a form opened at flow number 3 on a trade that
    // has since been confirmed to 4 sends "3", which is not "4", and is refused with 1004.
    if (!flowNo.empty() && flowNo != std::to_string(t.FlowNo))
      Refuse(kStale, ky::Format("交易【%s】已被处理，请重新查询", t.SerialNo.c_str()));
    // Screen data is replaced before the status change, and both fall into RunWorkFlow's one
    // transaction.
    aDb.Prepare("UPDATE trades SET form_data_file = ?, body = ? WHERE serial_no = ?")
        .BindAll(formDataFile, body, t.SerialNo)
        .Run();
    SetStat(aDb, t, aActor, kOpReEdit, "", stat::kAwaitCheck);
    serial = t.SerialNo;
  }
  // A new entry and a re-edit both answer with the serial and status "0".
  return WorkFlowAnswer{{{"serial_no", serial}, {"jnl_stat", stat::kAwaitCheck}}, {}, false, {}};
}

WorkFlowAnswer FlowView(Db& aDb, TKyXMLDoc& aRequest, const Actor& aActor) {
  const Trade t = FindTrade(aDb, Trimmed(aRequest, "body", "serial_no"), Trimmed(aRequest, "body", "tr_acdt"));
  // The bank's own corporation may view any trade. Others may view only their own.
  if (t.Corp != aActor.Corp && aActor.Corp != seed::kBankCorpCode)
    Refuse(kNotAllowed, ky::Format("交易【%s】不属于本企业", t.SerialNo.c_str()));
  WorkFlowAnswer a;
  // The aliases become the table's column names. RESERVED2 carries the status name, or the raw
  // code when category 13 has none.
  Stmt st = aDb.Prepare(
      "SELECT f.op_time AS OP_TIME, f.user_code AS USER_NO, f.user_name AS USER_NAME, f.op_level AS OP_LEVEL, "
      "f.op_type AS OP_TYPE, f.message AS MESSAGE, "
      "COALESCE((SELECT value FROM pub_codes WHERE dicttype = '13' AND serino = f.jnl_stat ORDER BY seq LIMIT 1), "
      "f.jnl_stat) AS RESERVED2 FROM trade_flows f WHERE f.serial_no = ? ORDER BY f.flow_seq");
  st.Bind(1, t.SerialNo);
  // Names are read from the prepared statement before stepping, so an empty flow still answers
  // with its columns.
  for (int c = 0; c < st.ColumnCount(); ++c) a.Rows.Names.push_back(st.ColumnName(c));
  while (st.Step()) {
    std::vector<std::string> row;
    for (int c = 0; c < st.ColumnCount(); ++c) row.push_back(st.Text(c));
    a.Rows.Rows.push_back(std::move(row));
  }
  a.HasTable = true;
  // The raw status code, next to the named statuses in the rows.
  a.Body.emplace_back("stat", t.Stat);
  return a;
}

// The last user who did aOpType in the trade's flow: code and name.
std::pair<std::string, std::string> LastActor(Db& aDb, const std::string& aSerialNo, const char* aOpType) {
  Stmt st = aDb.Prepare("SELECT user_code, user_name FROM trade_flows WHERE serial_no = ? AND op_type = ? "
                        "ORDER BY flow_seq DESC LIMIT 1");
  st.BindAll(aSerialNo, aOpType);
  if (!st.Step()) return {};
  return {st.Text(0), st.Text(1)};
}

// The common data of a trade's voucher: the trade of "serial_no" in the
// business-date range ("begin_date".."end_date", each bound only when given)
// whose status is "tr_type" (the client asks for "9", handed to the bank),
// with its entry clerk, reviewer and approver. No such trade: no records.
WorkFlowAnswer Voucher(Db& aDb, TKyXMLDoc& aRequest, const Actor& aActor) {
  const std::string serial = Trimmed(aRequest, "body", "serial_no");
  if (serial.empty()) Refuse(kBadRequest, "交易流水号不能为空");
  const std::string begin = Trimmed(aRequest, "body", "begin_date");
  const std::string end = Trimmed(aRequest, "body", "end_date");
  std::string status = Trimmed(aRequest, "body", "tr_type");
  // Without tr_type only a trade handed to the bank ("9") qualifies.
  if (status.empty()) status = stat::kSentToBank;
  Stmt st = aDb.Prepare(
      "SELECT t.serial_no, t.tr_acdt, t.tr_time, t.tr_code, COALESCE(c.tr_name, ''), t.org_code, "
      "COALESCE(o.org_name, ''), t.corp_code, COALESCE(p.cn_name, ''), t.user_code, COALESCE(u.user_name, ''), "
      "t.jnl_stat FROM trades t LEFT JOIN trade_codes c ON c.tr_code = t.tr_code "
      "LEFT JOIN organs o ON o.org_code = t.org_code LEFT JOIN corps p ON p.corp_code = t.corp_code "
      "LEFT JOIN users u ON u.corp_code = t.corp_code AND u.user_code = t.user_code WHERE t.serial_no = ?");
  st.Bind(1, serial);
  WorkFlowAnswer a;
  a.HasTable = true;
  // Eleven columns come from the query and the last four from LastActor. The jnl_stat column of
  // the query is read for filtering but not returned.
  a.Rows.Names = {"serial_no", "tr_acdt", "tr_time", "tr_code", "tr_name", "org_code", "org_name",
                  "vela_corp_no", "corp_cn_name", "user_no", "user_name", "VERIFY_NO", "VERIFY_NAME",
                  "AUTH_NO", "AUTH_NAME"};
  // An unknown serial answers with an empty table, not a refusal, unlike the other requests.
  if (!st.Step()) return a;
  if (st.Text(7) != aActor.Corp && aActor.Corp != seed::kBankCorpCode)
    Refuse(kNotAllowed, ky::Format("交易【%s】不属于本企业", serial.c_str()));
  const std::string acdt = st.Text(1);
  // The business dates are compared as text, which orders them correctly only when both sides have
  // the same fixed-width form. A trade outside the range or in another status also yields the
  // empty table.
  if (st.Text(11) != status || (!begin.empty() && acdt < begin) || (!end.empty() && acdt > end)) return a;
  std::vector<std::string> row;
  for (int c = 0; c < 11; ++c) row.push_back(st.Text(c));
  const auto [verifyNo, verifyName] = LastActor(aDb, serial, kOpCheckPass);
  const auto [authNo, authName] = LastActor(aDb, serial, kOpApprovePass);
  for (const std::string& v : {verifyNo, verifyName, authNo, authName}) row.push_back(v);
  a.Rows.Rows.push_back(std::move(row));
  return a;
}

} // namespace

void EnsureWorkFlowSchema(Db& aDb) { aDb.Exec(kSchema); }

// The five fixed codes always qualify. Any other code needs body deal_flag and a role of "1", "2"
// or "3". An entry code without deal_flag is left to WorkFlowEnters.
bool WorkFlowServes(Db& aDb, TKyXMLDoc& aRequest) {
  const std::string code = Trimmed(aRequest, "head", "tr_code");
  if (code == kAbortCode || code == kUndoCode || code == kConfirmCode || code == kFlowViewCode || code == kVoucherCode)
    return true;
  if (!aRequest.ChildNodeIsExists("body", "deal_flag")) return false;
  const char role = FlowRole(aDb, code);
  return role == '1' || role == '2' || role == '3';
}

// Also true for a deal_flag request on an entry code. RunWorkFlow sends such a request to Act, not
// to Enter.
bool WorkFlowEnters(Db& aDb, TKyXMLDoc& aRequest) {
  return FlowRole(aDb, Trimmed(aRequest, "head", "tr_code")) == '1';
}

WorkFlowAnswer RunWorkFlow(Db& aDb, TKyXMLDoc& aRequest, const std::string& aAccountingDate) {
  const std::string code = Trimmed(aRequest, "head", "tr_code");
  // The sender is looked up first, so an unknown user is refused even for the read-only requests.
  const Actor actor = FindActor(aDb, Trimmed(aRequest, "head", "vela_corp_no"), Trimmed(aRequest, "head", "user_no"));
  if (code == kFlowViewCode) return FlowView(aDb, aRequest, actor);
  if (code == kVoucherCode) return Voucher(aDb, aRequest, actor);

  // Everything up to Commit is one transaction, and a refusal thrown in between skips Commit.
  Transaction tx(aDb);
  WorkFlowAnswer answer;
  if (code == kAbortCode || code == kUndoCode || code == kConfirmCode || aRequest.ChildNodeIsExists("body", "deal_flag")) {
    // For a deal_flag request, the step passed here is replaced inside Act by Check or Approve. A
    // fixed code wins over deal_flag, so a void request that also carries deal_flag is a void.
    const Step step = code == kAbortCode ? Step::Abort : code == kUndoCode ? Step::Undo : Step::Confirm;
    const bool decision = code != kAbortCode && code != kUndoCode && code != kConfirmCode;
    const Trade t = Act(aDb, actor, Trimmed(aRequest, "body", "serial_no"), Trimmed(aRequest, "body", "tr_acdt"), code,
                        decision, Trimmed(aRequest, "body", "deal_flag"), step, Trimmed(aRequest, "body", "message"));
    answer.Head = {{"serial_no", t.SerialNo}, {"jnl_stat", t.Stat}};
  } else {
    answer = Enter(aDb, aRequest, actor, code, aAccountingDate);
  }
  tx.Commit();
  return answer;
}

// Sender, code and message are validated before the transaction opens. The message is checked
// because it is stored in the first flow row.
std::string InsertTrade(Db& aDb, const std::string& aCorpCode, const std::string& aUserCode,
                        const std::string& aTradeCode, const std::string& aAccountingDate,
                        const std::string& aFormDataFile, const std::string& aMessage) {
  const Actor actor = FindActor(aDb, aCorpCode, aUserCode);
  CheckEntry(aDb, actor, aTradeCode);
  CheckMessage(aMessage);
  Transaction tx(aDb);
  const std::string serial = InsertTradeRow(aDb, actor, aTradeCode, aAccountingDate, aFormDataFile, aMessage, "");
  tx.Commit();
  return serial;
}

// Any existing trade, of any corporation, stops the seeding. The inner scope ends that statement
// before the transaction starts.
void SeedWorkFlowTrades(Db& aDb, const std::string& aCorpCode, const std::string& aAccountingDate) {
  {
    Stmt any = aDb.Prepare("SELECT 1 FROM trades LIMIT 1");
    if (any.Step()) return;
  }
  // Users 0001, 0002 and 0003 of the corporation must exist, as clerk, reviewer and approver, or
  // the steps below are refused.
  const Actor clerk = FindActor(aDb, aCorpCode, "0001");
  const Actor reviewer = FindActor(aDb, aCorpCode, "0002");
  const Actor approver = FindActor(aDb, aCorpCode, "0003");
  Transaction tx(aDb);
  auto enter = [&](const char* aCode) {
    CheckEntry(aDb, clerk, aCode);
    return InsertTradeRow(aDb, clerk, aCode, aAccountingDate, "", "", "");
  };
  auto step = [&](const Actor& aActor, const std::string& aSerial, Step aStep, const char* aDealFlag = "") {
    const bool decision = aStep == Step::Check || aStep == Step::Approve;
    // A decision is sent with the trade's own entry code (role '1'), so the trade's status chooses
    // the step. Undo and Abort need no code.
    Act(aDb, aActor, aSerial, aAccountingDate, decision ? Trade(FindTrade(aDb, aSerial, "")).Code : "", decision,
        aDealFlag, aStep, "");
  };
  enter("586080");                                        // 待复核
  const std::string checked = enter("586071");
  step(reviewer, checked, Step::Check, "0");              // 待审批
  const std::string approved = enter("586073");
  step(reviewer, approved, Step::Check, "0");
  step(approver, approved, Step::Approve, "0");           // 已提交银行
  const std::string returned = enter("586072");
  step(reviewer, returned, Step::Check, "1");             // 已退回
  const std::string withdrawn = enter("586074");
  step(clerk, withdrawn, Step::Undo);                     // 已撤回
  const std::string voided = enter("586077");
  step(clerk, voided, Step::Abort);                       // 已作废
  tx.Commit();
}

// The refusal's code and extra text are dropped, and only its Info text reaches the caller.
std::string Bank::EnterTrade(const std::string& aCorpCode, const std::string& aUserCode, const std::string& aTradeCode) {
  std::lock_guard lock(FMutex);
  try {
    return InsertTrade(*FDb, aCorpCode, aUserCode, aTradeCode, AccountingDate(), "", "");
  } catch (const WorkFlowRefusal& r) {
    throw std::runtime_error(r.Info);
  }
}

void Bank::SeedTrades(const std::string& aCorpCode) {
  std::lock_guard lock(FMutex);
  try {
    // An empty corporation code seeds the default corporation seed::kCorpA.
    SeedWorkFlowTrades(*FDb, aCorpCode.empty() ? std::string(seed::kCorpA) : aCorpCode, AccountingDate());
  } catch (const WorkFlowRefusal& r) {
    throw std::runtime_error(r.Info);
  }
}

} // namespace kysim
