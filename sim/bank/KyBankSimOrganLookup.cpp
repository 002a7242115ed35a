// The corporation (200016) and organ (200015) look-ups, and the organ
// grades, organs and core-customer numbers they read.
//
// Who sees what: the bank's users see every corporation and every organ;
// a corporation's users see their own corporation and its related ones,
// and their corporation's organ with those below it. "grade_limit" "1"
// narrows the organs further to the asking user's organ and those below.
#include "KyBankSimLookups.h"

#include "KyBankSim.h"
#include "KyBankSimDb.h"
#include "KyError.h"
#include "KyText.h"

#include <set>
#include <string_view>
#include <utility>

namespace kysim {

namespace {

constexpr char kUnknownUser[] = "0001";

// The asking user: the bank's own, or a corporation's, with the organs that
// bound what it may see.
struct Asker {
  bool Bank = false;
  std::string UserOrgan;
  std::string CorpOrgan;
};

Asker WhoAsks(Db& aDb, const LookupRequest& aRequest) {
  Stmt st = aDb.Prepare(
      "SELECT u.org_code, c.org_code FROM users u JOIN corps c ON c.corp_code = u.corp_code "
      "WHERE u.corp_code = ? AND u.user_code = ?");
  st.BindAll(aRequest.Corp, aRequest.User);
  if (!st.Step()) throw LookupRefusal{kUnknownUser, ky::Format("用户【%s】不存在", aRequest.User.c_str()), ""};
  return {aRequest.Corp == seed::kBankCorpCode, st.Text(0), st.Text(1)};
}

} // namespace

Table LookupCorporations(Db& aDb, const LookupRequest& aRequest) {
  const std::string corpCode = DigitCondition(aRequest, "vela_corp_no");
  const std::string hostCustNo = DigitCondition(aRequest, "host_cust_no");
  const std::string corpName = TextCondition(aRequest, "corp_cn_name");
  // Organ codes joined by "/": the one character the list may hold that the
  // other conditions refuse.
  const std::string orgList = TextCondition(aRequest, "org_code_list", "&\"<>[]|-");
  std::set<std::string> organs;
  for (std::string_view part : ky::SplitView(orgList, '/'))
    if (std::string code = ky::Trim(part); !code.empty()) organs.insert(std::move(code));
  // The codes trimmed, once each, between "/" (empty: any organ).
  std::string organList;
  for (const std::string& code : organs) organList += (organList.empty() ? "" : "/") + code;
  const Asker asker = WhoAsks(aDb, aRequest);

  // The bank's own entry among the corporations is not a customer.
  return QueryTable(
      aDb,
      "SELECT c.corp_code AS vela_corp_no, c.cn_name AS corp_cn_name, COALESCE(o.org_name, '') AS ORG_NAME, "
      "c.org_code AS ORG_CODE, c.host_cust_no AS host_cust_no "
      "FROM corps c LEFT JOIN organs o ON o.org_code = c.org_code "
      "WHERE c.corp_code <> ?1 "
      "AND (?2 = '1' OR c.corp_code = ?3 OR c.corp_code IN "
      "(SELECT rel_corp_code FROM corp_relations WHERE corp_code = ?3)) "
      "AND (?4 = '' OR substr(c.corp_code, 1, length(?4)) = ?4) "
      "AND (?5 = '' OR substr(c.host_cust_no, 1, length(?5)) = ?5) "
      "AND (?6 = '' OR instr(c.cn_name, ?6) > 0) "
      "AND (?7 = '' OR instr('/' || ?7 || '/', '/' || c.org_code || '/') > 0) "
      "ORDER BY c.corp_code",
      {seed::kBankCorpCode, asker.Bank ? "1" : "0", aRequest.Corp, corpCode, hostCustNo, corpName, organList});
}

Table LookupOrgans(Db& aDb, const LookupRequest& aRequest) {
  const std::string orgCode = TextCondition(aRequest, "org_code");
  const std::string orgName = TextCondition(aRequest, "org_name");
  const std::string orgGrade = TextCondition(aRequest, "org_grade");
  const bool gradeLimit = ky::Trim(aRequest.Field("grade_limit")) == "1";
  const Asker asker = WhoAsks(aDb, aRequest);

  // ?1/?2: the corporation's organ bounds a corporate user; ?3/?4: the
  // user's own organ bounds a limited look-up.
  return QueryTable(
      aDb,
      "WITH RECURSIVE "
      "corp_scope(code) AS (SELECT org_code FROM organs WHERE org_code = ?2 "
      "UNION SELECT o.org_code FROM organs o JOIN corp_scope s ON o.parent_code = s.code), "
      "user_scope(code) AS (SELECT org_code FROM organs WHERE org_code = ?4 "
      "UNION SELECT o.org_code FROM organs o JOIN user_scope s ON o.parent_code = s.code) "
      "SELECT org_code, org_name, CAST(org_grade AS TEXT) AS org_grade, CAST(org_isn AS TEXT) AS org_isn "
      "FROM organs "
      "WHERE (?1 = '0' OR org_code IN (SELECT code FROM corp_scope)) "
      "AND (?3 = '0' OR org_code IN (SELECT code FROM user_scope)) "
      "AND (?5 = '' OR substr(org_code, 1, length(?5)) = ?5) "
      "AND (?6 = '' OR instr(org_name, ?6) > 0) "
      "AND (?7 = '' OR CAST(org_grade AS TEXT) = ?7) "
      "ORDER BY org_code",
      {asker.Bank ? "0" : "1", asker.CorpOrgan, gradeLimit ? "1" : "0", asker.UserOrgan, orgCode, orgName, orgGrade});
}

void SeedOrganLookups(Db& aDb) {
  aDb.Exec(R"sql(
ALTER TABLE organs ADD COLUMN org_isn INTEGER NOT NULL DEFAULT 0;
ALTER TABLE corps ADD COLUMN host_cust_no TEXT NOT NULL DEFAULT '';
INSERT INTO pub_codes (dicttype, serino, value) VALUES ('9', '1', '总行');
INSERT INTO pub_codes (dicttype, serino, value) VALUES ('9', '2', '分行');
INSERT INTO pub_codes (dicttype, serino, value) VALUES ('9', '3', '支行');
INSERT INTO organs (org_code, org_name, org_grade, parent_code) VALUES
  ('0103', '模拟银行广州分行', 2, '0100'),
  ('0111', '模拟银行上海浦东支行', 3, '0101'),
  ('0112', '模拟银行上海徐汇支行', 3, '0101'),
  ('0121', '模拟银行北京海淀支行', 3, '0102'),
  ('0131', '模拟银行广州天河支行', 3, '0103');
UPDATE organs SET org_isn = rowid;
INSERT INTO corps (corp_code, cn_name, org_code) VALUES
  ('10000000000000000004', '上海辛电子有限公司', '0111'),
  ('10000000000000000005', '北京壬咨询有限公司', '0121');
UPDATE corps SET host_cust_no = '88' || substr(corp_code, 11) WHERE corp_code <> '00000000000000000000';
)sql");
}

} // namespace kysim
