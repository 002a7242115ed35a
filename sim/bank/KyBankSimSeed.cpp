/*
 * Creates and fills the bank simulator's SQLite database on first use, or checks the version of a
 * database that already exists. EnsureSchemaAndSeed is the entry point: when there is no
 * schema_version table it runs the kSchema script inside one Transaction, records kSchemaVersion
 * and calls the seeders in a fixed order. SeedCorporations writes organs, corporations and
 * accounts, and SeedUsers hashes each seed user's password and derives account rights from those
 * accounts. SeedTradeCodesAndRights then writes the function table and grants each user the
 * functions that match its console, privilege and role. TradeSeeds and UserSeeds are shared tables
 * that both seeders read, and DateAfterDays gives the users' password expiry dates.
 */
#include "KyBankSimSeed.h"

#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyBankSimKeys.h"
#include "KyBankSimLookups.h"
#include "KyUserEncryptRule.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace kysim {

namespace {

// EnsureSchemaAndSeed executes this as one script. accounts is keyed on (acno, cur_code), so one
// account number holds a row per currency, as 310001000100001 does for "01" and "14".
// cust_accounts, partner_accounts, ob_accounts, acc_rights, account_books and ob_acc_rights have
// no primary key, so repeated rows are accepted. trade_codes and rights do have keys, so a
// function code listed twice in TradeSeeds, or granted twice to one user, violates the primary
// key.
constexpr const char* kSchema = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE organs (
  org_code TEXT PRIMARY KEY, org_name TEXT NOT NULL, org_grade INTEGER NOT NULL,
  parent_code TEXT NOT NULL DEFAULT '');
CREATE TABLE corps (
  corp_code TEXT PRIMARY KEY, cn_name TEXT NOT NULL,
  org_code TEXT NOT NULL REFERENCES organs(org_code));
CREATE TABLE corp_relations (
  corp_code TEXT NOT NULL REFERENCES corps(corp_code),
  rel_corp_code TEXT NOT NULL REFERENCES corps(corp_code),
  PRIMARY KEY (corp_code, rel_corp_code));
CREATE TABLE accounts (
  acno TEXT NOT NULL, cur_code TEXT NOT NULL,
  corp_code TEXT NOT NULL REFERENCES corps(corp_code),
  acname TEXT NOT NULL, acno_stat TEXT NOT NULL, acno_kind TEXT NOT NULL,
  kindsflag TEXT NOT NULL, bank_no TEXT NOT NULL,
  org_code TEXT NOT NULL REFERENCES organs(org_code), acno_type TEXT NOT NULL,
  PRIMARY KEY (acno, cur_code));
CREATE TABLE cust_accounts (
  corp_code TEXT NOT NULL REFERENCES corps(corp_code),
  acno TEXT NOT NULL, acname TEXT NOT NULL, cur_code TEXT NOT NULL, bank_no TEXT NOT NULL);
CREATE TABLE partner_accounts (
  corp_code TEXT NOT NULL REFERENCES corps(corp_code),
  pay_acno TEXT NOT NULL, cur_code TEXT NOT NULL, rcv_acno TEXT NOT NULL,
  rcv_acname TEXT NOT NULL, rcv_bank_no TEXT NOT NULL);
CREATE TABLE ob_accounts (
  corp_code TEXT NOT NULL REFERENCES corps(corp_code),
  bank_code TEXT NOT NULL, cur_code TEXT NOT NULL, acno TEXT NOT NULL, acname TEXT NOT NULL,
  acno_stat TEXT NOT NULL, acno_kind TEXT NOT NULL, kindsflag TEXT NOT NULL,
  bank_no TEXT NOT NULL, bank_name TEXT NOT NULL, acno_type TEXT NOT NULL);
CREATE TABLE users (
  corp_code TEXT NOT NULL REFERENCES corps(corp_code),
  user_code TEXT NOT NULL, user_name TEXT NOT NULL,
  org_code TEXT NOT NULL REFERENCES organs(org_code),
  privilege_flag TEXT NOT NULL, check_mode TEXT NOT NULL, user_kind TEXT NOT NULL,
  pwd_salt TEXT NOT NULL, pwd_hash TEXT NOT NULL, pwd_iterations INTEGER NOT NULL,
  pwd_errors INTEGER NOT NULL DEFAULT 0, locked INTEGER NOT NULL DEFAULT 0,
  first_login INTEGER NOT NULL DEFAULT 0, pwd_expire TEXT NOT NULL DEFAULT '',
  last_login_time TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (corp_code, user_code));
CREATE TABLE acc_rights (
  corp_code TEXT NOT NULL, user_code TEXT NOT NULL, acno TEXT NOT NULL, cur_code TEXT NOT NULL,
  limit_type TEXT NOT NULL,
  FOREIGN KEY (corp_code, user_code) REFERENCES users(corp_code, user_code));
CREATE TABLE account_books (
  corp_code TEXT NOT NULL, user_code TEXT NOT NULL, acno TEXT NOT NULL, cur_code TEXT NOT NULL,
  as_acno TEXT NOT NULL, as_acname TEXT NOT NULL,
  FOREIGN KEY (corp_code, user_code) REFERENCES users(corp_code, user_code));
CREATE TABLE ob_acc_rights (
  corp_code TEXT NOT NULL, user_code TEXT NOT NULL, bank_code TEXT NOT NULL, acno TEXT NOT NULL,
  cur_code TEXT NOT NULL, limit_type TEXT NOT NULL,
  FOREIGN KEY (corp_code, user_code) REFERENCES users(corp_code, user_code));
CREATE TABLE ob_auth_banks (
  corp_code TEXT PRIMARY KEY REFERENCES corps(corp_code),
  trans_channel TEXT NOT NULL, bank_code_list TEXT NOT NULL);
CREATE TABLE pub_codes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  dicttype TEXT NOT NULL, serino TEXT NOT NULL, value TEXT NOT NULL);
CREATE TABLE trade_codes (
  tr_code TEXT PRIMARY KEY, tr_name TEXT NOT NULL, attribute TEXT NOT NULL,
  group_code TEXT NOT NULL, group_name TEXT NOT NULL, busi_code TEXT NOT NULL, busi_name TEXT NOT NULL,
  seq INTEGER NOT NULL);
CREATE TABLE rights (
  corp_code TEXT NOT NULL, user_code TEXT NOT NULL,
  tr_code TEXT NOT NULL REFERENCES trade_codes(tr_code),
  PRIMARY KEY (corp_code, user_code, tr_code),
  FOREIGN KEY (corp_code, user_code) REFERENCES users(corp_code, user_code));
)sql";

// Attribute string: position 2 console kind ("1" corporate, "2" bank only),
// 3 privileged/ordinary ("1" privileged users only, "2" ordinary only), 4
// role ("1" entry clerk, "2" reviewer, "3" approver), 8 "0" shown in menus,
// 12 voucher printing.
std::string Attribute(char aConsole, char aPrivilege, char aRole, bool aInMenu, char aVoucher) {
  // Starts from twelve '0' characters and overwrites by zero-based index, so position n in the
  // comment above is index n-1. For the fund purchase entry (console '1', privilege '0', role '1',
  // in menu, voucher '2') the result is "010100000002". The same function hidden from menus would
  // carry '1' at index 7.
  std::string a = "000000000000";
  a[1] = aConsole;
  a[2] = aPrivilege;
  a[3] = aRole;
  a[7] = aInMenu ? '0' : '1';
  a[11] = aVoucher;
  return a;
}

// A function group: the console shows one group tab per group of the
// functions a user may open from its menus (RESERVED1/RESERVED2 of the
// user's rights), and no tabs when there is only one.
struct MenuGroup {
  // Code and Name are stored in trade_codes.group_code and group_name, and BusiCode and BusiName
  // in busi_code and busi_name, on every function of the group.
  const char* Code;
  const char* Name;
  const char* BusiCode;
  const char* BusiName;
};

// Holds the console's own requests. Every one of them is seeded with InMenu false, so this group
// adds no functions that can be opened from menus.
constexpr MenuGroup kSystemGroup{"19", "系统管理", "1900", "系统功能"};
constexpr MenuGroup kFundGroup{"58", "在线理财", "5860", "在线基金"};
// Privileged corporate users only: they see two group tabs, the others one.
constexpr MenuGroup kAccountGroup{"20", "账户服务", "2007", "账户查询"};
// The bank console's one group.
constexpr MenuGroup kCustomerGroup{"30", "客户管理", "3001", "客户信息"};

// One row of trade_codes. Console, Privilege, Role, InMenu and Voucher feed Attribute and also
// drive the grant filter in SeedTradeCodesAndRights. There, Console '0', Privilege '0' and Role
// '0' each mean that any user passes that test.
struct TradeSeed {
  const char* Code;
  const char* Name;
  char Console;
  char Role;
  bool InMenu;
  char Voucher;
  const MenuGroup* Group;
  char Privilege = '0'; // attribute position 3
};

// The console's own requests (hidden from menus), the online-fund module's
// functions with their to-do variants (5861xx verify, 5862xx approve), and
// the account and customer functions of the other groups.
const std::vector<TradeSeed>& TradeSeeds() {
  // Built once, on the first call. The vector's order becomes trade_codes.seq, starting at 1 for
  // 190001, and each Code must be unique because tr_code is the primary key.
  static const std::vector<TradeSeed> seeds = {
      {"190001", "用户登录", '0', '0', false, '0', &kSystemGroup},
      {"190002", "用户签退", '0', '0', false, '0', &kSystemGroup},
      {"190003", "修改密码", '0', '0', false, '0', &kSystemGroup},
      {"888888", "通讯检测", '0', '0', false, '0', &kSystemGroup},
      {"200014", "账户信息查询", '0', '0', false, '0', &kSystemGroup},
      // The selection dialogs' look-ups.
      {"200079", "账户选择查询", '0', '0', false, '0', &kSystemGroup},
      {"200790", "跨行账户选择查询", '0', '0', false, '0', &kSystemGroup},
      {"200030", "交换行查询", '0', '0', false, '0', &kSystemGroup},
      {"200022", "银行查询", '0', '0', false, '0', &kSystemGroup},
      {"200017", "开户行查询", '0', '0', false, '0', &kSystemGroup},
      {"900900", "全国行名行号查询", '0', '0', false, '0', &kSystemGroup},
      {"200016", "企业选择查询", '0', '0', false, '0', &kSystemGroup},
      {"200015", "机构选择查询", '0', '0', false, '0', &kSystemGroup},
      {"200704", "他行授权银行查询", '1', '0', false, '0', &kSystemGroup},
      {"586091", "首页信息查询", '1', '0', false, '0', &kSystemGroup},
      {"586092", "最新公告查询", '1', '0', false, '0', &kSystemGroup},
      {"586085", "任务提醒查询", '0', '0', false, '0', &kSystemGroup},
      {"100040", "交易作废", '0', '0', false, '0', &kSystemGroup},
      {"130001", "交易确认", '0', '0', false, '0', &kSystemGroup},
      {"130000", "交易撤销", '0', '0', false, '0', &kSystemGroup},
      {"200076", "流程流转记录查询", '0', '0', false, '0', &kSystemGroup},
      {"201203", "交易凭证信息查询", '0', '0', false, '0', &kSystemGroup},
      {"586015", "证书状态查询", '0', '0', false, '0', &kSystemGroup},
      {"586014", "证书下载", '0', '0', false, '0', &kSystemGroup},
      {"586002", "证书更新确认", '0', '0', false, '0', &kSystemGroup},
      {"586077", "理财账户登记", '1', '1', true, '2', &kFundGroup},
      {"586177", "理财账户登记复核", '1', '2', false, '2', &kFundGroup},
      {"586277", "理财账户登记审批", '1', '3', false, '2', &kFundGroup},
      {"586076", "客户信息修改", '1', '1', true, '2', &kFundGroup},
      {"586176", "客户信息修改复核", '1', '2', false, '2', &kFundGroup},
      {"586276", "客户信息修改审批", '1', '3', false, '2', &kFundGroup},
      {"586080", "基金购买", '1', '1', true, '2', &kFundGroup},
      {"586180", "基金购买复核", '1', '2', false, '2', &kFundGroup},
      {"586280", "基金购买审批", '1', '3', false, '2', &kFundGroup},
      {"586074", "基金撤单", '1', '1', true, '2', &kFundGroup},
      {"586174", "基金撤单复核", '1', '2', false, '2', &kFundGroup},
      {"586274", "基金撤单审批", '1', '3', false, '2', &kFundGroup},
      {"586071", "基金赎回", '1', '1', true, '2', &kFundGroup},
      {"586171", "基金赎回复核", '1', '2', false, '2', &kFundGroup},
      {"586271", "基金赎回审批", '1', '3', false, '2', &kFundGroup},
      {"586072", "基金分红", '1', '1', true, '2', &kFundGroup},
      {"586172", "基金分红复核", '1', '2', false, '2', &kFundGroup},
      {"586272", "基金分红审批", '1', '3', false, '2', &kFundGroup},
      {"586073", "基金转换", '1', '1', true, '2', &kFundGroup},
      {"586173", "基金转换复核", '1', '2', false, '2', &kFundGroup},
      {"586273", "基金转换审批", '1', '3', false, '2', &kFundGroup},
      {"586062", "在线基金产品查询", '1', '0', true, '0', &kFundGroup},
      {"586068", "历史交易查询", '1', '0', true, '0', &kFundGroup},
      {"586066", "当前申请查询", '1', '0', true, '0', &kFundGroup},
      {"586065", "持仓基金查询", '1', '0', true, '0', &kFundGroup},
      {"586075", "客户信息查询", '1', '0', false, '0', &kFundGroup},
      {"586063", "基金产品详情查询", '1', '0', false, '0', &kFundGroup},
      {"586064", "产品折扣率查询", '1', '0', false, '0', &kFundGroup},
      {"586078", "理财账户查询", '1', '0', false, '0', &kFundGroup},
      {"586079", "TA列表查询", '1', '0', false, '0', &kFundGroup},
      {"200710", "账户余额查询", '1', '0', true, '0', &kAccountGroup, '1'},
      {"200711", "账户明细查询", '1', '0', true, '0', &kAccountGroup, '1'},
      {"300101", "企业客户查询", '2', '0', true, '0', &kCustomerGroup},
      {"300102", "企业用户查询", '2', '0', true, '0', &kCustomerGroup},
  };
  return seeds;
}

// One seeded user. Privilege "1"/"0" and Kind "0"/"1"/"2" are the codes that pub_codes types "19"
// and "20" name; Kind also picks the user's role and limit_type. DateAfterDays turns ExpireInDays
// into pwd_expire.
struct UserSeed {
  const char* Corp;
  const char* Code;
  const char* Name;
  const char* Organ;
  const char* Privilege;
  const char* CheckMode;
  const char* Kind;
  bool FirstLogin;
  int ExpireInDays;
};

// Also listed in corp_relations in both directions with corporation A, and given one user of its
// own.
constexpr const char* kCorpC = "10000000000000000003"; // a subsidiary related to corporation A

// Rebuilt on every call. SeedUsers and SeedTradeCodesAndRights each call it with the same options,
// so the users who receive rights are exactly the users inserted. Every user but the expiring one
// expires after PasswordValidDays; FirstLogin is set only for the first-login user, and CheckMode
// "1" only for the no-check user.
std::vector<UserSeed> UserSeeds(const BankOptions& aOptions) {
  const int valid = aOptions.PasswordValidDays;
  return {
      {seed::kBankCorpCode, seed::kBankUser, "郑管理", "0100", "1", "0", "2", false, valid},
      {seed::kCorpA, "0001", "张录入", "0101", "1", "0", "0", false, valid},
      {seed::kCorpA, "0002", "李复核", "0101", "0", "0", "1", false, valid},
      {seed::kCorpA, "0003", "王审批", "0101", "0", "0", "2", false, valid},
      {seed::kCorpA, seed::kExpiringUser, "赵到期", "0101", "0", "0", "0", false, seed::kExpiringDays},
      {seed::kCorpA, seed::kFirstLoginUser, "钱首登", "0101", "0", "0", "0", true, valid},
      {seed::kCorpA, seed::kNoCheckUser, "孙免检", "0101", "0", "1", "0", false, valid},
      {seed::kCorpB, "0001", "周录入", "0102", "1", "0", "0", false, valid},
      {kCorpC, "0001", "吴录入", "0101", "1", "0", "0", false, valid},
  };
}

// Fills pub_codes with one row per (dicttype, serino, value). AUTOINCREMENT assigns seq in
// insertion order.
void SeedPubCodes(Db& aDb) {
  Stmt ins = aDb.Prepare("INSERT INTO pub_codes (dicttype, serino, value) VALUES (?, ?, ?)");
  auto add = [&](const char* aType, const std::string& aCode, const std::string& aValue) {
    ins.BindAll(aType, aCode, aValue).Run();
  };
  // System parameters (221 "1": the bank's certificate service renews
  // certificates online; 224, the certificates' issuer, is the bank's code
  // as the users' certificates name it, so that the key list keeps them).
  const std::vector<std::pair<int, std::string>> params = {
      {99, "模拟银行"}, {114, "09:00"}, {115, "18:00"}, {116, "30"}, {120, seed::kBankCorpCode},
      {121, "2099-12-31"}, {147, "0"}, {190, "6"}, {191, "30"}, {197, "0"}, {199, "09:00"},
      {200, "17:00"}, {201, "60"}, {207, "1"}, {209, "1"}, {210, "1"}, {212, "0"},
      {215, "快捷菜单"}, {216, "0"}, {221, "1"}, {222, "15"}, {224, seed::kBankCorpCode},
      {235, "同意撤销"}, {236, "同意确认"}, {237, "复核通过"}, {238, "复核退回"},
      {239, "审批通过"}, {240, "审批退回"}, {241, "交易作废"}, {244, "1"}, {255, "0"},
      {264, "1"}, {275, "1"}, {278, "1"}, {326, "0"}, {512, "1"}, {516, "2"}, {518, "500"},
      {607, "09:00"}, {608, "16:00"}, {609, "60"},
  };
  // System parameters go under dicttype "0" with the number as its decimal text, so {221, "1"}
  // becomes the row ("0", "221", "1").
  for (const auto& [no, value] : params) add("0", std::to_string(no), value);
  // Currencies: type "12" is what the forms' currency lists and columns
  // show; its code "01" is also the parameters' local currency.
  const std::vector<std::pair<const char*, const char*>> currencies = {
      {"01", "人民币"}, {"13", "港币"}, {"14", "美元"}, {"38", "欧元"}};
  // These currency codes "01", "13", "14" and "38" are also the cur_code values that the seeded
  // accounts use.
  for (const auto& [code, name] : currencies) add("12", code, name);
  // Trade statuses of the work flow (KyBankSimWorkFlow.h): entry -> "0"
  // awaiting the check -> "1" awaiting the approval -> "9" handed to the bank
  // (final; the console offers the voucher here). A return from the check or
  // the approval gives "2" and an undo before the check "3", both back with
  // the entry clerk, who submits again ("0") or voids ("5", final). Category
  // "333" names what the bank then makes of a "9" trade.
  const std::vector<std::pair<const char*, const char*>> stats = {
      {"0", "待复核"}, {"1", "待审批"}, {"2", "已退回"}, {"3", "已撤回"}, {"5", "已作废"}, {"9", "已提交银行"}};
  for (const auto& [code, name] : stats) add("13", code, name);
  // The flow view's level (the acting user's kind) and operation.
  add("243", "0", "录入");
  add("243", "1", "复核");
  add("243", "2", "审批");
  const std::vector<std::pair<const char*, const char*>> ops = {
      {"0", "录入"}, {"1", "复核通过"}, {"2", "复核退回"}, {"3", "审批通过"}, {"4", "审批退回"},
      {"5", "撤回"}, {"6", "提交"}, {"7", "作废"}, {"8", "修改"}};
  for (const auto& [code, name] : ops) add("234", code, name);
  add("333", "20", "银行处理中");
  add("333", "21", "银行处理成功");
  add("333", "22", "银行处理失败");
  add("19", "0", "普通用户");
  add("19", "1", "特权用户");
  add("20", "0", "录入员");
  add("20", "1", "复核员");
  add("20", "2", "审批员");
  // Bank names are stored under type "198" by bank code. 102 and 105 are the codes that the
  // ob_accounts rows and the ob_auth_banks lists use.
  add("198", "102", "第一模拟银行");
  add("198", "103", "第二模拟银行");
  add("198", "104", "第三模拟银行");
  add("198", "105", "第四模拟银行");
  add("198", "301", "模拟银行");
  // The fund forms' lists: investor kinds, dividend modes, risk levels,
  // statement frequencies and delivery, fund kinds and states, identity
  // documents of persons and of institutions, charging modes.
  const std::vector<std::tuple<const char*, const char*, const char*>> fund = {
      {"304", "0", "企业法人"},     {"304", "1", "事业单位"},       {"304", "2", "社会团体"},
      {"305", "0", "红利再投资"},   {"305", "1", "现金分红"},       {"306", "1", "低风险"},
      {"306", "2", "中低风险"},     {"306", "3", "中风险"},         {"306", "4", "中高风险"},
      {"306", "5", "高风险"},       {"307", "0", "不寄送"},         {"307", "1", "按月"},
      {"307", "2", "按季"},         {"307", "3", "按年"},           {"391", "1", "邮寄"},
      {"391", "2", "电子邮件"},     {"391", "3", "传真"},           {"1033", "0", "股票型"},
      {"1033", "1", "债券型"},      {"1033", "2", "货币型"},        {"1033", "3", "混合型"},
      {"1034", "0", "正常开放"},    {"1034", "1", "发行"},          {"1034", "4", "停止交易"},
      {"1034", "5", "停止申购"},    {"1035", "0", "身份证"},        {"1035", "1", "护照"},
      {"1035", "2", "军官证"},      {"1035", "3", "港澳居民通行证"}, {"1036", "0", "组织机构代码证"},
      {"1036", "1", "营业执照"},    {"1036", "2", "统一社会信用代码证"}, {"1037", "A", "前端收费"},
      {"1037", "B", "后端收费"},
  };
  for (const auto& [type, code, name] : fund) add(type, code, name);
}

// Writes the function table, then the rights table from it. The rights rows reference users, so
// EnsureSchemaAndSeed runs SeedUsers before this.
void SeedTradeCodesAndRights(Db& aDb, const BankOptions& aOptions) {
  Stmt ins = aDb.Prepare(
      "INSERT INTO trade_codes (tr_code, tr_name, attribute, group_code, group_name, busi_code, busi_name, seq) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  // seq counts 1, 2, ... in TradeSeeds order, because ++seq binds the incremented value.
  int seq = 0;
  for (const TradeSeed& t : TradeSeeds()) {
    // Group fields are read through the pointer, so every TradeSeed must point at one of the
    // MenuGroup constants.
    ins.BindAll(t.Code, t.Name, Attribute(t.Console, t.Privilege, t.Role, t.InMenu, t.Voucher), t.Group->Code,
                t.Group->Name, t.Group->BusiCode, t.Group->BusiName, ++seq)
        .Run();
  }
  // Each user gets the functions of its console kind, its privilege and its
  // role.
  Stmt grant = aDb.Prepare("INSERT INTO rights (corp_code, user_code, tr_code) VALUES (?, ?, ?)");
  for (const UserSeed& u : UserSeeds(aOptions)) {
    // The corporation codes are compared as std::string because the fields are const char*;
    // comparing the pointers would test identity, not text.
    const bool bank = std::string(u.Corp) == seed::kBankCorpCode;
    const bool privileged = std::string(u.Privilege) == "1";
    // Maps the user kind onto the attribute's role digit: kind "0" gives '1' (entry clerk), "1"
    // gives '2' (reviewer) and "2" gives '3' (approver).
    const char role = static_cast<char>('1' + (u.Kind[0] - '0'));
    for (const TradeSeed& t : TradeSeeds()) {
      // The bank's own users skip corporate-console functions, and corporate users skip
      // bank-console ones; Console '0' passes both.
      if ((bank && t.Console == '1') || (!bank && t.Console == '2')) continue;
      // Privilege '0' passes every user. Corporation A's user "0001", who is privileged, therefore
      // gets 200710 and 200711, while "0002" does not.
      if ((t.Privilege == '1' && !privileged) || (t.Privilege == '2' && privileged)) continue;
      // Role '0' goes to every kind; any other role goes only to the matching kind. For example,
      // corporation A's "0002" has kind "1" and so role '2'. It receives every 5861xx verify
      // function, but none of the role '1' entry functions and none of the 5862xx approve
      // functions.
      if (t.Role != '0' && t.Role != role) continue;
      grant.BindAll(u.Corp, u.Code, t.Code).Run();
    }
  }
}

// Fixed sample data in one script: a head office '0100' (grade 1, no parent) with two branches
// under it, four corps rows, accounts in several currencies, payees, other-bank accounts and
// other-bank authorisations. The INSERT ... SELECT statements in SeedUsers read accounts and
// ob_accounts, so this must run first.
void SeedCorporations(Db& aDb) {
  aDb.Exec(R"sql(
INSERT INTO organs VALUES ('0100', '模拟银行总行', 1, '');
INSERT INTO organs VALUES ('0101', '模拟银行上海分行', 2, '0100');
INSERT INTO organs VALUES ('0102', '模拟银行北京分行', 2, '0100');
INSERT INTO corps VALUES ('00000000000000000000', '模拟银行', '0100');
INSERT INTO corps VALUES ('10000000000000000001', '上海甲实业有限公司', '0101');
INSERT INTO corps VALUES ('10000000000000000002', '北京乙贸易有限公司', '0102');
INSERT INTO corps VALUES ('10000000000000000003', '上海甲实业子公司', '0101');
INSERT INTO corp_relations VALUES ('10000000000000000001', '10000000000000000003');
INSERT INTO accounts VALUES ('310001000100001', '01', '10000000000000000001', '上海甲实业有限公司', '0', '1', '11000001101', '3013100', '0101', '1');
INSERT INTO accounts VALUES ('310001000100001', '14', '10000000000000000001', '上海甲实业有限公司', '0', '1', '10000000000', '3013100', '0101', '1');
INSERT INTO accounts VALUES ('310001000100002', '01', '10000000000000000001', '上海甲实业有限公司一般户', '0', '2', '01001100000', '3013100', '0101', '2');
INSERT INTO accounts VALUES ('310001000100003', '13', '10000000000000000001', '上海甲实业有限公司港币户', '0', '1', '10000000000', '3013100', '0101', '2');
INSERT INTO accounts VALUES ('310001000100004', '01', '10000000000000000001', '上海甲实业有限公司冻结户', '1', '1', '00100000000', '3013100', '0101', '2');
INSERT INTO accounts VALUES ('310001000100005', '01', '10000000000000000001', '上海甲实业有限公司北京户', '0', '3', '00010000100', '3011000', '0102', '3');
INSERT INTO accounts VALUES ('310001000300001', '01', '10000000000000000003', '上海甲实业子公司', '0', '1', '11000000000', '3013100', '0101', '1');
INSERT INTO accounts VALUES ('110002000200001', '01', '10000000000000000002', '北京乙贸易有限公司', '0', '1', '11001000000', '3011000', '0102', '1');
INSERT INTO accounts VALUES ('110002000200001', '14', '10000000000000000002', '北京乙贸易有限公司', '0', '1', '10000000000', '3011000', '0102', '1');
INSERT INTO accounts VALUES ('110002000200002', '38', '10000000000000000002', '北京乙贸易有限公司欧元户', '0', '1', '10000000000', '3011000', '0102', '2');
INSERT INTO cust_accounts VALUES ('10000000000000000001', '622200001111', '上海丙科技有限公司', '01', '1023100');
INSERT INTO cust_accounts VALUES ('10000000000000000001', '622200002222', '杭州丁制造有限公司', '01', '1053300');
INSERT INTO cust_accounts VALUES ('10000000000000000001', '622200003333', '上海戊商贸有限公司', '01', '3013100');
INSERT INTO cust_accounts VALUES ('10000000000000000001', '622200004444', '上海丙科技有限公司美元户', '14', '1023100');
INSERT INTO partner_accounts VALUES ('10000000000000000001', '310001000100001', '01', '310001000300001', '上海甲实业子公司', '3013100');
INSERT INTO partner_accounts VALUES ('10000000000000000001', '310001000100001', '01', '622200005555', '杭州己物流有限公司', '1053300');
INSERT INTO partner_accounts VALUES ('10000000000000000001', '310001000100002', '01', '622200006666', '北京庚能源有限公司', '1021000');
INSERT INTO ob_accounts VALUES ('10000000000000000001', '102', '01', '1001020300001', '上海甲实业有限公司第一模拟银行户', '0', '1', '10000000010', '102290000011', '第一模拟银行上海分行', '1');
INSERT INTO ob_accounts VALUES ('10000000000000000001', '105', '01', '1001050400002', '上海甲实业有限公司第四模拟银行户', '0', '2', '11000000000', '105290000021', '第四模拟银行上海分行', '2');
INSERT INTO ob_accounts VALUES ('10000000000000000001', '102', '14', '1001020300003', '上海甲实业有限公司第一模拟银行美元户', '1', '1', '01000000010', '102290000011', '第一模拟银行上海分行', '1');
INSERT INTO ob_accounts VALUES ('10000000000000000002', '105', '01', '1100050400001', '北京乙贸易有限公司第四模拟银行户', '0', '1', '10000000010', '105100000031', '第四模拟银行北京分行', '1');
INSERT INTO corp_relations VALUES ('10000000000000000003', '10000000000000000001');
INSERT INTO ob_auth_banks VALUES ('10000000000000000001', '1', '102/105/');
INSERT INTO ob_auth_banks VALUES ('10000000000000000002', '2', '105');
)sql");
}

// Inserts each seed user with a salted password hash, leaving pwd_errors, locked and
// last_login_time to their schema defaults. The script that follows gives every user one
// acc_rights row per account of its corporation, with limit_type '1100' for kind "0", '0110' for
// "1" and '0011' otherwise. It adds account books only for "01" accounts, each named by the
// account number plus "01" (310001000100001 gives 31000100010000101), and '1111' on every
// other-bank account. It then narrows corporation A's user "0001" on two accounts.
void SeedUsers(Db& aDb, const BankOptions& aOptions) {
  Stmt ins = aDb.Prepare(
      "INSERT INTO users (corp_code, user_code, user_name, org_code, privilege_flag, check_mode, user_kind, "
      "pwd_salt, pwd_hash, pwd_iterations, first_login, pwd_expire) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const UserSeed& u : UserSeeds(aOptions)) {
    std::string transformed;
    std::string reason;
    // The seed password is first transformed with the user code. If the transform is refused,
    // seeding stops with the reason in the message, and no row is written for that user.
    if (!ky::UserPassTransform(u.Code, aOptions.SeedPassword, transformed, reason))
      throw std::runtime_error("seed password: " + reason);
    // A new salt for each user, so users who share the seed password still get different hashes.
    const std::string salt = NewPasswordSalt();
    ins.BindAll(u.Corp, u.Code, u.Name, u.Organ, u.Privilege, u.CheckMode, u.Kind, salt,
                PasswordHash(salt, transformed, aOptions.PasswordIterations), aOptions.PasswordIterations,
                u.FirstLogin ? 1 : 0, DateAfterDays(u.ExpireInDays))
        .Run();
  }
  // Account rights, account books and other-bank rights of the corporate users.
  aDb.Exec(R"sql(
INSERT INTO acc_rights SELECT u.corp_code, u.user_code, a.acno, a.cur_code,
  CASE u.user_kind WHEN '0' THEN '1100' WHEN '1' THEN '0110' ELSE '0011' END
  FROM users u JOIN accounts a ON a.corp_code = u.corp_code;
INSERT INTO account_books SELECT u.corp_code, u.user_code, a.acno, a.cur_code, a.acno || '01', a.acname || '账簿一'
  FROM users u JOIN accounts a ON a.corp_code = u.corp_code WHERE a.cur_code = '01';
INSERT INTO ob_acc_rights SELECT u.corp_code, u.user_code, o.bank_code, o.acno, o.cur_code, '1111'
  FROM users u JOIN ob_accounts o ON o.corp_code = u.corp_code;
-- Narrower rights of the first entry clerk: no checking right on the general
-- account, and only the first right on the fourth bank's account.
UPDATE acc_rights SET limit_type = '1000'
  WHERE corp_code = '10000000000000000001' AND user_code = '0001' AND acno = '310001000100002';
UPDATE ob_acc_rights SET limit_type = '1000'
  WHERE corp_code = '10000000000000000001' AND user_code = '0001' AND acno = '1001050400002';
)sql");
}

} // namespace

// Today's local calendar date plus aDays, as eight digits "yyyyMMdd" with no separators. The time
// of day is dropped before adding, and sys_days arithmetic carries across month and year ends:
// adding 1 on the last day of December gives the first of January of the next year. A negative
// aDays goes back in time.
std::string DateAfterDays(int aDays) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r is the POSIX reentrant form, so the local time zone, not UTC, decides which day
  // counts as today.
  localtime_r(&t, &local);
  const year_month_day today{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                             day{static_cast<unsigned>(local.tm_mday)}};
  // A year_month_day built from sys_days is always a valid date, so the output never shows an
  // overflowing day.
  const year_month_day d{sys_days(today) + days(aDays)};
  // Eight digits and the terminator fit in 16 bytes for four-digit years.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

// Entry point, called with an open database. If a schema_version table exists, it only checks the
// stored version and returns, so an existing database keeps its data and the seed options are not
// applied again. Otherwise it creates and fills every table in one transaction.
void EnsureSchemaAndSeed(Db& aDb, const BankOptions& aOptions) {
  Stmt probe = aDb.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
  // count(*) always returns one row, so Int(0) is 0 or 1 here.
  probe.Step();
  if (probe.Int(0) != 0) {
    Stmt v = aDb.Prepare("SELECT version FROM schema_version");
    // No row, or a version other than kSchemaVersion, throws std::runtime_error, and the database
    // is not changed.
    if (!v.Step() || v.Int(0) != kSchemaVersion)
      throw std::runtime_error("database schema version " + (v.ColumnCount() ? v.Text(0) : std::string("?")) +
                               " is not " + std::to_string(kSchemaVersion));
    return;
  }
  // All creation and seeding run inside tx, and Commit is reached only after every step has
  // returned.
  Transaction tx(aDb);
  aDb.Exec(kSchema);
  aDb.Prepare("INSERT INTO schema_version (version) VALUES (?)").Bind(1, kSchemaVersion).Run();
  // The order matters: corporations and accounts come before users, whose rights are selected from
  // accounts, and users come before the trade rights that reference them.
  SeedCorporations(aDb);
  SeedPubCodes(aDb);
  SeedUsers(aDb, aOptions);
  SeedTradeCodesAndRights(aDb, aOptions);
  SeedAccountLookups(aDb);
  SeedBankDirectory(aDb);
  SeedOrganLookups(aDb);
  SeedRateCodes(aDb);
  tx.Commit();
}

} // namespace kysim
