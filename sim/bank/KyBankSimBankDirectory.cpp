// The bank directory behind the exchange-bank, bank and opening-bank
// selection dialogs: the local exchange banks (200030), the banks of the
// national directory by number and name (200022), the bank's own branches
// (200017) and the whole national directory (900900) by bank type and city.
//
// The directory is public reference data: every signed-on user, of the bank
// or of a corporation, may read all of it, so the look-ups narrow by the
// conditions only. The conditions are checked again here (a request need not
// come from the dialogs) and reach SQL as bound parameters only; numbers are
// matched by their leading digits, names by any part, without LIKE, so no
// character of the user's text acts as a wildcard.
#include "KyBankSimDb.h"
#include "KyBankSimLookups.h"
#include "KyBankSimTable.h"

#include "KyError.h"
#include "KyText.h"

#include <array>
#include <string>
#include <vector>

namespace kysim {

namespace {

// The bank types (public code type "76") as the directory's numbers begin
// with them; "301" is this bank, the others the banks it exchanges with
// (the same codes and names as the other-bank list, type "198").
struct BankType {
  const char* Code;
  const char* Name;
  int Districts; // branches below the city branch per city
};
constexpr std::array<BankType, 5> kBankTypes{{
    {"301", "模拟银行", 3},
    {"102", "第一模拟银行", 1},
    {"103", "第二模拟银行", 2},
    {"104", "第三模拟银行", 1},
    {"105", "第四模拟银行", 1},
}};

// Provinces and their cities. The opening-bank dialog finds a city's
// province by looking for the public code whose TYPE is four characters
// long, begins with "9" and whose CODE is the city; it lists a province's
// cities as the codes whose TYPE is the province's code. So each province
// is a row of type "9999" (the province list) whose code, "9" and three
// digits, is at the same time the type of its cities' rows; the cities
// carry the four-digit city codes of the national bank numbers, which never
// begin with "9", so no city is mistaken for a province.
struct City {
  const char* Code;
  const char* Name;  // as the list shows it
  const char* Short; // as branch names use it
  std::array<const char*, 3> Districts;
};
struct Province {
  const char* Code;
  const char* Name;
  std::array<City, 3> Cities;
};
constexpr std::array<Province, 2> kProvinces{{
    {"9330",
     "浙江省",
     {{{"3310", "杭州市", "杭州", {"西湖", "滨江", "上城"}},
       {"3320", "宁波市", "宁波", {"海曙", "江北", "鄞州"}},
       {"3330", "温州市", "温州", {"鹿城", "瓯海", "龙湾"}}}}},
    {"9320",
     "江苏省",
     {{{"3010", "南京市", "南京", {"玄武", "鼓楼", "建邺"}},
       {"3020", "无锡市", "无锡", {"梁溪", "滨湖", "新吴"}},
       {"3050", "苏州市", "苏州", {"姑苏", "工业园区", "吴中"}}}}},
}};

// The last digit of a bank number: a weighted sum of the eleven before it.
char CheckDigit(const std::string& aFirst11) {
  int sum = 0;
  for (std::size_t i = 0; i < aFirst11.size(); ++i) sum += (aFirst11[i] - '0') * (i % 2 == 0 ? 3 : 7);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string BankNo(const std::string& aType, const std::string& aCity, int aBranch) {
  const std::string first = aType + aCity + ky::Format("%04d", aBranch);
  return first + CheckDigit(first);
}

} // namespace

void SeedBankDirectory(Db& aDb) {
  aDb.Exec(R"sql(
CREATE TABLE bank_directory (
  bank_no TEXT PRIMARY KEY, bank_name TEXT NOT NULL,
  bank_type TEXT NOT NULL, city_code TEXT NOT NULL,
  own INTEGER NOT NULL);
CREATE TABLE exch_banks (bank_no TEXT PRIMARY KEY, bank_name TEXT NOT NULL);
)sql");
  Stmt code = aDb.Prepare("INSERT INTO pub_codes (dicttype, serino, value) VALUES (?, ?, ?)");
  for (const BankType& t : kBankTypes) code.BindAll("76", t.Code, t.Name).Run();
  for (const Province& p : kProvinces) code.BindAll("9999", p.Code, p.Name).Run();
  for (const Province& p : kProvinces)
    for (const City& c : p.Cities) code.BindAll(p.Code, c.Code, c.Name).Run();

  // Per bank and city the city branch ("分行营业部", branch 1) and district
  // branches; the city branches also take part in the local exchange.
  Stmt bank = aDb.Prepare(
      "INSERT INTO bank_directory (bank_no, bank_name, bank_type, city_code, own) VALUES (?, ?, ?, ?, ?)");
  Stmt exch = aDb.Prepare("INSERT INTO exch_banks (bank_no, bank_name) VALUES (?, ?)");
  for (const BankType& t : kBankTypes) {
    const int own = std::string(t.Code) == "301" ? 1 : 0;
    for (const Province& p : kProvinces)
      for (const City& c : p.Cities) {
        const std::string head = std::string(t.Name) + c.Short + "分行营业部";
        bank.BindAll(BankNo(t.Code, c.Code, 1), head, t.Code, c.Code, own).Run();
        for (int d = 0; d < t.Districts; ++d)
          bank.BindAll(BankNo(t.Code, c.Code, 11 + d), std::string(t.Name) + c.Short + c.Districts[d] + "支行", t.Code,
                       c.Code, own)
              .Run();
        // Exchange numbers: city, "0", bank type, the member's number.
        exch.BindAll(std::string(c.Code) + "0" + t.Code + "0001", head).Run();
      }
  }
}

namespace {

// The exchange banks and the banks: by number and name, one of them given.
// aTable is one of the two tables named below, never request text.
Table NoOrNameLookup(Db& aDb, const LookupRequest& aRequest, const char* aTable, const char* aBlankMessage) {
  const std::string no = TextCondition(aRequest, "bank_no");
  const std::string name = TextCondition(aRequest, "bank_name");
  if (no.empty() && name.empty()) throw LookupRefusal{kBadCondition, aBlankMessage, ""};
  return QueryTable(aDb,
                    std::string("SELECT bank_no AS BANK_NO, bank_name AS BANK_NAME FROM ") + aTable +
                        " WHERE (?1 = '' OR substr(bank_no, 1, length(?1)) = ?1) "
                        "AND (?2 = '' OR instr(bank_name, ?2) > 0) ORDER BY bank_no",
                    {no, name});
}

} // namespace

Table LookupExchBanks(Db& aDb, const LookupRequest& aRequest) {
  return NoOrNameLookup(aDb, aRequest, "exch_banks", "交换行号、交换行名必须至少输入一项");
}

Table LookupNetBanks(Db& aDb, const LookupRequest& aRequest) {
  return NoOrNameLookup(aDb, aRequest, "bank_directory", "行号、行名必须至少输入一项");
}

// 200017 the bank's own branches, 900900 the national directory. "bank_type"
// is the bank type followed by the city code; a type alone takes all its
// cities.
Table LookupOpenBanks(Db& aDb, const LookupRequest& aRequest) {
  const std::string type = TextCondition(aRequest, "bank_type");
  const std::string no = TextCondition(aRequest, "bank_no");
  const std::string name = TextCondition(aRequest, "bank_name");
  const std::string ownOnly = aRequest.TrCode == "900900" ? "0" : "1";
  return QueryTable(aDb,
                    "SELECT bank_no, bank_name AS bankname FROM bank_directory "
                    "WHERE (?4 = '0' OR own = 1) "
                    "AND (?1 = '' OR substr(bank_type || city_code, 1, length(?1)) = ?1) "
                    "AND (?2 = '' OR substr(bank_no, 1, length(?2)) = ?2) AND (?3 = '' OR instr(bank_name, ?3) > 0) "
                    "ORDER BY bank_no",
                    {type, no, name, ownOnly});
}

} // namespace kysim
