// The account look-ups of the selection dialogs: the corporation's accounts
// at this bank (200079) and at other banks (200790), with the public codes
// their lists and columns name.
#include "KyBankSimLookups.h"

#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyError.h"
#include "KyText.h"

#include <set>
#include <string_view>
#include <vector>

namespace kysim {

namespace {

constexpr char kNotOwnData[] = "0030";

// The body fields of both look-ups, trimmed; a field holding a refused
// character refuses the whole request.
struct AccountConditions {
  std::string AccNo, CurrCode, AccName, AccKind, AccType, ProductType, BankCode, CorpCode;
};

AccountConditions ReadConditions(const LookupRequest& aRequest) {
  auto field = [&](const char* aName) { return TextCondition(aRequest, aName); };
  AccountConditions c;
  c.AccNo = field("acno");
  c.CurrCode = field("cur_code");
  c.AccName = field("acname");
  c.AccKind = field("ac_kind");
  c.AccType = field("ac_type");
  c.ProductType = field("product_type");
  c.BankCode = field("bank_code");
  c.CorpCode = field("vela_corp_no");
  return c;
}

// The flag position of a product code: "01" to "11" are positions 1 to 11
// of an account's flag string; other products are not signed up account by
// account and filter nothing ("").
std::string FlagPosition(const std::string& aProduct) {
  static const std::set<std::string> kFlagged = {"01", "02", "03", "04", "05", "06",
                                                 "07", "08", "09", "10", "11"};
  return kFlagged.count(aProduct) ? std::to_string(std::stoi(aProduct)) : std::string();
}

// A corporate user sees the accounts of its own corporation and of the
// corporations related to it; naming any other corporation is refused. The
// bank's users see every corporation's accounts. The answer's scope as SQL
// parameters.
struct AccountScope {
  std::string Bank; // "1" for the bank's users
  std::string Corp; // the corporation asked about, "" for all the sender may see
};

AccountScope Scope(Db& aDb, const LookupRequest& aRequest, const std::string& aCorpCode) {
  const bool bank = aRequest.Corp == seed::kBankCorpCode;
  if (!bank && !aCorpCode.empty() && aCorpCode != aRequest.Corp) {
    Stmt related =
        aDb.Prepare("SELECT count(*) FROM corp_relations WHERE corp_code = ? AND rel_corp_code = ?");
    related.BindAll(aRequest.Corp, aCorpCode);
    related.Step();
    if (related.Int(0) == 0)
      throw LookupRefusal{kNotOwnData, ky::Format("无权查询企业【%s】的账户", aCorpCode.c_str()),
                          ky::Format("企业%s", aRequest.Corp.c_str())};
  }
  return {bank ? "1" : "0", aCorpCode};
}

// The conditions both look-ups share, over the table aliased "a" (its
// corp_code and kindsflag columns), with the parameters ?1 to ?9 of
// CommonParams.
constexpr char kCommonWhere[] =
    "(?1 = '' OR instr(a.acno, ?1) > 0) AND (?2 = '' OR a.cur_code = ?2) AND (?3 = '' OR instr(a.acname, ?3) > 0) "
    "AND (?4 = '' OR a.acno_kind = ?4) AND (?5 = '' OR a.acno_type = ?5) "
    "AND (?6 = '' OR substr(a.kindsflag, ?6, 1) = '1') "
    "AND (CASE WHEN ?7 <> '' THEN a.corp_code = ?7 "
    "     ELSE ?8 = '1' OR a.corp_code = ?9 OR a.corp_code IN "
    "       (SELECT rel_corp_code FROM corp_relations WHERE corp_code = ?9) END) ";

std::vector<std::string> CommonParams(const AccountConditions& aC, const AccountScope& aScope,
                                      const LookupRequest& aRequest) {
  return {aC.AccNo,   aC.CurrCode, aC.AccName, aC.AccKind,   aC.AccType, FlagPosition(aC.ProductType),
          aScope.Corp, aScope.Bank,   aRequest.Corp};
}

void AddCodes(Stmt& aIns, const char* aType, std::initializer_list<std::pair<const char*, const char*>> aCodes) {
  for (const auto& [code, name] : aCodes) aIns.BindAll(aType, code, name).Run();
}

} // namespace

Table LookupAccounts(Db& aDb, const LookupRequest& aRequest) {
  const AccountConditions c = ReadConditions(aRequest);
  const auto scope = Scope(aDb, aRequest, c.CorpCode);
  return QueryTable(aDb,
                    std::string("SELECT a.acno AS ACNO, a.cur_code AS CUR_CODE, a.acname AS ACNAME, "
                                "c.cn_name AS CORP_CN_NAME, o.org_name AS ORG_NAME, a.bank_no AS BANK_NO, "
                                "o.org_name AS BANKNAME, a.acno_kind AS ACNO_KIND, a.acno_type AS ACNO_TYPE, "
                                "a.corp_code AS VELA_CORP_NO, a.org_code AS ORG_CODE "
                                "FROM accounts a JOIN corps c ON c.corp_code = a.corp_code "
                                "JOIN organs o ON o.org_code = a.org_code WHERE ") +
                        kCommonWhere + "ORDER BY a.corp_code, a.acno, a.cur_code",
                    CommonParams(c, scope, aRequest));
}

Table LookupOtherBankAccounts(Db& aDb, const LookupRequest& aRequest) {
  const AccountConditions c = ReadConditions(aRequest);
  const auto scope = Scope(aDb, aRequest, c.CorpCode);
  std::vector<std::string> params = CommonParams(c, scope, aRequest);
  params.push_back(c.BankCode);
  // The corporation's organ keeps its accounts at other banks.
  return QueryTable(aDb,
                    std::string("SELECT a.acno AS ACNO, a.cur_code AS CUR_CODE, a.acname AS ACNAME, "
                                "c.cn_name AS CORP_CN_NAME, o.org_name AS ORG_NAME, a.bank_no AS BANK_NO, "
                                "a.bank_name AS BANK_NAME, a.acno_kind AS ACNO_KIND, a.acno_type AS ACNO_TYPE, "
                                "a.corp_code AS VELA_CORP_NO, c.org_code AS ORG_CODE, a.bank_code AS BANK_CODE, "
                                "a.kindsflag AS VELA_KINDSFLAG "
                                "FROM ob_accounts a JOIN corps c ON c.corp_code = a.corp_code "
                                "JOIN organs o ON o.org_code = c.org_code WHERE ") +
                        kCommonWhere + "AND (?10 = '' OR a.bank_code = ?10) ORDER BY a.corp_code, a.rowid",
                    params);
}

void SeedAccountLookups(Db& aDb) {
  Stmt ins = aDb.Prepare("INSERT INTO pub_codes (dicttype, serino, value) VALUES (?, ?, ?)");
  // Account kinds (accounts.acno_kind) and natures (accounts.acno_type).
  AddCodes(ins, "25", {{"1", "活期账户"}, {"2", "定期账户"}, {"3", "通知存款账户"}});
  AddCodes(ins, "26", {{"1", "基本存款账户"}, {"2", "一般存款账户"}, {"3", "专用存款账户"}});
  // The products an account can be signed up for: position k of an
  // account's flag string (kindsflag) stands for product k, written with two
  // digits; "99" is offered to every account, without a flag.
  AddCodes(ins, "78",
           {{"01", "账户查询"},
            {"02", "转账支付"},
            {"03", "代发工资"},
            {"04", "代理报销"},
            {"05", "资金归集"},
            {"06", "票据池"},
            {"07", "电子对账"},
            {"08", "现金池"},
            {"09", "在线理财"},
            {"10", "跨行资金管理"},
            {"11", "银企直连"},
            {"99", "增值服务"}});
}

} // namespace kysim
