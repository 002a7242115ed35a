#include "KyBankSimStartPage.h"

#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyBankSimWorkFlow.h"

#include "KyError.h"

#include <string>

namespace kysim {

namespace {

// True when sqlite_master lists a table of that name; the name is bound as a parameter, not pasted
// into the SQL.
bool TableExists(Db& aDb, const char* aName) {
  Stmt st = aDb.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.Bind(1, aName);
  return st.Step();
}

} // namespace

void EnsureStartPageSchema(Db& aDb) {
  // Both tables are created and seeded in one transaction, and only when missing, so rows that
  // already exist are never seeded again.
  Transaction tx(aDb);
  if (!TableExists(aDb, "notices")) {
    aDb.Exec("CREATE TABLE notices (seq INTEGER PRIMARY KEY AUTOINCREMENT, info TEXT NOT NULL)");
    // Newest first. The start page turns web addresses into links.
    const char* notices[] = {
        "关于在线基金业务开通的公告：即日起企业客户可通过现金管理平台办理基金购买、赎回、转换和撤单，"
        "业务指南请见 https://www.example.com/cms/fund-guide.html ，如有疑问请联系您的客户经理。",
        "系统维护通知：本行将于本周六22:00至周日02:00进行系统升级维护，期间暂停网上交易，敬请谅解。",
        "安全提示：请妥善保管您的USBKey和登录密码，不要将其交给他人使用；离开电脑时请锁定控制台。",
    };
    Stmt ins = aDb.Prepare("INSERT INTO notices (info) VALUES (?)");
    // Rows are inserted in array order, so seq rises with it, and Notices, which orders by seq,
    // shows the first entry first.
    for (const char* n : notices) ins.Bind(1, n).Run();
  }
  if (!TableExists(aDb, "task_messages")) {
    aDb.Exec(
        "CREATE TABLE task_messages (seq INTEGER PRIMARY KEY AUTOINCREMENT, corp_code TEXT NOT NULL,"
        " data TEXT NOT NULL, tr_code TEXT NOT NULL)");
    aDb.Prepare("INSERT INTO task_messages (corp_code, data, tr_code) VALUES (?, ?, ?)")
        .BindAll(seed::kCorpA, "您持有的基金已完成本期分红，请查看持仓基金的最新份额。", "586065")
        .Run();
  }
  tx.Commit();
}

Table TodoItems(Db& aDb, const std::string& aCorp, const std::string& aUser, char aUserKind) {
  // Reviewer ("1") and approver ("2") act on every trade of the corporation
  // in their status; an entry clerk ("0") re-edits only his own.
  Table trades = QueryTable(
      aDb,
      "SELECT t.tr_code, c.tr_name, count(*) FROM trades t JOIN trade_codes c ON c.tr_code = t.tr_code "
      "WHERE t.corp_code = ?1 AND ((?3 = '1' AND t.jnl_stat = ?4) OR (?3 = '2' AND t.jnl_stat = ?5) "
      "OR (?3 = '0' AND t.user_code = ?2 AND t.jnl_stat IN (?6, ?7))) "
      "GROUP BY t.tr_code, c.tr_name ORDER BY min(c.seq), t.tr_code",
      {aCorp, aUser, std::string(1, aUserKind), stat::kAwaitCheck, stat::kAwaitApproval, stat::kReturned,
       stat::kWithdrawn});
  Table items;
  items.Names = {"info", "tr_code"};
  for (const auto& row : trades.Rows) {
    const std::string& code = row[0];
    const std::string& name = row[1];
    const int count = std::stoi(row[2]);
    std::string function = code;
    std::string info;
    if (aUserKind == '0') {
      function += "E";
      info = ky::Format("%s：%d笔交易已退回或撤回，待修改后重新提交", name.c_str(), count);
    } else {
      // The check and approval variants differ from the entry in the
      // fourth digit (586080: 586180, 586280).
      if (function.size() >= 4) function[3] = aUserKind;
      info = ky::Format("%s：%d笔交易待%s", name.c_str(), count, aUserKind == '1' ? "复核" : "审批");
    }
    items.Rows.push_back({info, function});
  }
  return items;
}

Table Notices(Db& aDb) { return QueryTable(aDb, "SELECT info AS Info FROM notices ORDER BY seq"); }

Table TaskMessages(Db& aDb, const std::string& aCorp) {
  return QueryTable(aDb, "SELECT data, tr_code FROM task_messages WHERE corp_code = ? ORDER BY seq", {aCorp});
}

} // namespace kysim
