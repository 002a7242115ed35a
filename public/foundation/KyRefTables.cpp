/*
 * Reads the reference tables loaded at login row by row and turns them into code/name lists and
 * yes/no answers for the forms. TRows binds a table's fields by name once and then reads any cell
 * by field and row number, so no reader moves a table's current record. TFilter, TCorpTest and
 * TPayeeTest hold the trimmed filter arguments and decide, row by row, which rows pass. Every list
 * reader runs inside Guarded and every predicate inside its own try, so an exception from the
 * tables becomes an empty list or false.
 */
#include "KyRefTables.h"

#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KyText.h"

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <string_view>

namespace {

// Reads rows of one table by field number, the fields looked up once by name
// (ignoring case). A field the table lacks reads as "" in every row; rows are
// read by number, so the table's current record never moves.
template <std::size_t N>
class TRows {
public:
  // An empty name leaves its slot at 0, which Get reads as "" in every row. A null table leaves
  // all slots at 0 and Count at 0, so loops over it do nothing.
  TRows(const TKyStrQuery* aQuery, const std::array<const char*, N>& aNames) : FQuery(aQuery) {
    FFields.fill(0);
    if (!FQuery) return;
    for (std::size_t i = 0; i < N; ++i)
      if (*aNames[i]) FFields[i] = FQuery->FieldNo(aNames[i]);
  }
  int Count() const { return FQuery ? FQuery->RecordCount() : 0; }
  // The loops of this file pass row numbers 1..Count.
  std::string_view Get(std::size_t aField, int aRow) const {
    return FFields[aField] ? FQuery->GetFieldValueView(FFields[aField], aRow) : std::string_view();
  }

private:
  const TKyStrQuery* FQuery;
  std::array<int, N> FFields;
};

// A filter: applied when not empty after trimming, then compared trimmed.
struct TFilter {
  explicit TFilter(const std::string& a) : Value(ky::Trim(a)) {}
  bool Given() const { return !Value.empty(); }
  // The field itself is not trimmed, so a field value with surrounding spaces never matches a
  // given filter.
  bool Passes(std::string_view aField) const { return Value.empty() || aField == Value; }
  std::string Value;
};

// A mask without any '1' imposes no test in KyCheckLimitFlag.
bool HasOne(const std::string& a) { return a.find('1') != std::string::npos; }

std::string ConfigCorpCode() { return gKySysConfig ? gKySysConfig->GetCorpCode() : std::string(); }
std::string ConfigUserCode() { return gKySysConfig ? gKySysConfig->GetUserCode() : std::string(); }

// The bank type (characters 1-3) and the area (4-7) of a bank number.
std::string BankType(std::string_view aBankNo) { return std::string(aBankNo.substr(0, 3)); }
// This is characters 4-7, or fewer when the number is shorter: "12345" gives "45". Three
// characters or fewer give "", which makes TPayeeTest skip its area tests.
std::string Area(std::string_view aBankNo) {
  return aBankNo.size() > 3 ? std::string(aBankNo.substr(3, 4)) : std::string();
}

// The first row of gKyCorpAccount with that account and currency (both
// compared as given); its row number, 0 when none.
enum CorpField { cCorp, cAcno, cCur, cName, cStat, cKind, cFlags, cBankNo };
using TCorpRows = TRows<8>;
TCorpRows CorpRows() {
  return TCorpRows(gKyCorpAccount,
                   {"vela_corp_no", "acno", "cur_code", "acname", "acno_stat", "acno_kind", "vela_kindsflag", "bank_no"});
}
// Returns the first match, so a repeated account/currency row after it is never seen. 0 is free to
// mean "not found" because rows start at 1.
int FindCorpAccount(const TCorpRows& aRows, const std::string& aAccNo, const std::string& aCurrCode) {
  for (int r = 1; r <= aRows.Count(); ++r)
    if (aRows.Get(cAcno, r) == aAccNo && aRows.Get(cCur, r) == aCurrCode) return r;
  return 0;
}

// Whether the signed-on user holds all rights of aLimitType on the account
// (gKyUserAuthAccount).
bool UserHoldsRights(const std::string& aLimitType, std::string_view aAcno, std::string_view aCur) {
  // The user is looked up anew and the whole rights table is scanned on each call, which means
  // once per candidate account in TCorpTest.
  const TRows<5> auth(gKyUserAuthAccount, {"vela_corp_no", "user_no", "acno", "cur_code", "limit_type"});
  const std::string corp = ConfigCorpCode(), user = ConfigUserCode();
  // A row counts only in all-mode: every position set in aLimitType must also be set in its
  // limit_type.
  for (int r = 1; r <= auth.Count(); ++r)
    if (auth.Get(0, r) == corp && auth.Get(1, r) == user && auth.Get(2, r) == aAcno && auth.Get(3, r) == aCur &&
        KyCheckLimitFlag(aLimitType, std::string(auth.Get(4, r)), false))
      return true;
  return false;
}

// The tests of the corporate-account loaders on row aRow, in their order.
struct TCorpTest {
  // ExcludeField is declared before FExcluded, so it is already trimmed when FExcluded binds the
  // field by that name. An empty ExcludeField binds nothing; the field then reads "", which never
  // equals a given ExcludeValue, so no row is excluded.
  explicit TCorpTest(const ky::TCorpAccountFilter& a)
      : Corp(a.CorpNo), Cur(a.CurrCode), Stat(a.AccStat), Kind(a.AccKind), Limit(a.LimitType), Kinds(a.KindsFlag),
        Exclude(a.ExcludeValue), ExcludeField(ky::Trim(a.ExcludeField)), FExcluded(gKyCorpAccount, {ExcludeField.c_str()}) {}

  // Plain field comparisons run first and the rights scan of UserHoldsRights runs last, so that
  // scan only happens for rows that passed everything else. KindsFlag uses any-mode here: one
  // shared kind is enough.
  bool Passes(const TCorpRows& aRows, int aRow) const {
    if (!Corp.Passes(aRows.Get(cCorp, aRow)) || !Cur.Passes(aRows.Get(cCur, aRow)) ||
        !Stat.Passes(aRows.Get(cStat, aRow)))
      return false;
    if (Kinds.Given() && !KyCheckLimitFlag(Kinds.Value, std::string(aRows.Get(cFlags, aRow)), true)) return false;
    if (Exclude.Given() && FExcluded.Get(0, aRow) == Exclude.Value) return false;
    if (!Kind.Passes(aRows.Get(cKind, aRow))) return false;
    if (Limit.Given() && !UserHoldsRights(Limit.Value, aRows.Get(cAcno, aRow), aRows.Get(cCur, aRow))) return false;
    return true;
  }

  TFilter Corp, Cur, Stat, Kind, Limit, Kinds, Exclude;
  std::string ExcludeField;
  TRows<1> FExcluded; // the field named ExcludeField ("" reads as no field)
};

// The payee loaders' bank-type and area tests of one bank number.
class TPayeeTest {
public:
  explicit TPayeeTest(const ky::TPayeeFilter& a)
      : FPayAcc(a.PayAccNo), FCur(a.CurrCode), FTypeMode(ky::Trim(a.BankTypeMode)), FTypeCode(ky::Trim(a.BankTypeCode)),
        FAreaMode(ky::Trim(a.AreaMode)), FAreaCode(ky::Trim(a.AreaCode)) {
    const auto payerMode = [](const std::string& m) { return m == "0" || m == "1"; };
    // The payer's bank number is looked up only when a mode compares against the payer, using the
    // trimmed PayAccNo and CurrCode. When no row matches, FPayerType and FPayerArea stay empty and
    // the payer comparisons in Passes are skipped.
    if (payerMode(FTypeMode) || payerMode(FAreaMode)) {
      const TCorpRows rows = CorpRows();
      if (const int r = FindCorpAccount(rows, FPayAcc.Value, FCur.Value)) {
        FPayerType = BankType(rows.Get(cBankNo, r));
        FPayerArea = Area(rows.Get(cBankNo, r));
      }
    }
  }

  const TFilter& PayAcc() const { return FPayAcc; }
  const TFilter& Cur() const { return FCur; }

  // Example with a payer bank number of "1234567" (type "123", area "4567"). Under area mode "1",
  // a payee "1239999" passes and a payee "1234567" fails. A payee number of three characters or
  // fewer has no area and passes every area test.
  bool Passes(std::string_view aBankNo) const {
    if (!FTypeMode.empty()) {
      const std::string type = BankType(aBankNo);
      if (!type.empty()) {
        // Type mode "1" has no test here, so it lets every bank type through.
        if (FTypeMode == "0" && !FPayerType.empty() && type != FPayerType) return false;
        if (FTypeMode == "2" && !FTypeCode.empty() && type != FTypeCode) return false;
      }
    }
    // The area is read whenever an area mode is given: modes "0" and "1"
    // compare it with the payer's and need no AreaCode.
    if (!FAreaMode.empty()) {
      const std::string area = Area(aBankNo);
      if (!area.empty()) {
        if (FAreaMode == "0" && !FPayerArea.empty() && area != FPayerArea) return false;
        if (FAreaMode == "1" && !FPayerArea.empty() && area == FPayerArea) return false;
        if (FAreaMode == "2" && !FAreaCode.empty() && area != FAreaCode) return false;
      }
    }
    return true;
  }

private:
  TFilter FPayAcc, FCur;
  std::string FTypeMode, FTypeCode, FAreaMode, FAreaCode;
  std::string FPayerType, FPayerArea;
};

template <typename F>
ky::TCodeNameList Guarded(F&& aRead) {
  try {
    return aRead();
  } catch (const std::exception&) {
    return {};
  }
}

} // namespace

void KyFillPubCodeToList(const std::string& aCodeType, std::vector<std::string>& aItems,
                         std::vector<std::string>* aValues, bool aShowAll, const std::string& aAllText,
                         bool aShowCode) {
  // Both lists are cleared first, so when aValues is given they stay index-aligned: item i has
  // value i, and the "all" entry gets an empty value.
  aItems.clear();
  if (aValues) aValues->clear();
  if (aShowAll) {
    aItems.push_back(aAllText);
    if (aValues) aValues->emplace_back();
  }
  // Each Code is used to build the item text before it is moved into aValues.
  for (ky::TCodeName& c : ky::PubCodeList(aCodeType)) {
    aItems.push_back(aShowCode ? c.Code + " | " + c.Name : c.Name);
    if (aValues) aValues->push_back(std::move(c.Code));
  }
}

// Example with the mask "0101". The flags "0100" pass in any-mode, since position 1 is set, but
// fail in all-mode, since position 3 is "0". The flags "01" fail in both modes, because position 3
// lies past their end. Only a '1' counts, in the mask and in aFlags alike.
bool KyCheckLimitFlag(const std::string& aMask, const std::string& aFlags, bool aAnyMode) {
  if (!HasOne(aMask)) return true;
  for (std::size_t i = 0; i < aMask.size(); ++i) {
    if (aMask[i] != '1') continue;
    const bool set = i < aFlags.size() && aFlags[i] == '1';
    if (aAnyMode && set) return true;
    if (!aAnyMode && !set) return false;
  }
  // Reached when no mask position decided the result: in any-mode none of them was set, in
  // all-mode all of them were.
  return !aAnyMode;
}

bool KyCheckProductFlag(const std::string& aAccNo, const std::string& aCurrCode, const std::string& aMask) {
  try {
    const TCorpRows rows = CorpRows();
    const int r = FindCorpAccount(rows, ky::Trim(aAccNo), ky::Trim(aCurrCode));
    // The account's kinds are matched in any-mode. A missing account gives r == 0 and so false.
    return r && KyCheckLimitFlag(aMask, std::string(rows.Get(cFlags, r)), true);
  } catch (const std::exception&) {
    return false;
  }
}

bool KyCoprAccountExists(const std::string& aAccNo, const std::string& aCurrCode) {
  try {
    return FindCorpAccount(CorpRows(), ky::Trim(aAccNo), ky::Trim(aCurrCode)) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool KyIsPartnerPayAccNo(const std::string& aAccNo, const std::string& aCurrCode) {
  try {
    const TRows<2> rows(gKyPartnerAccount, {"pay_acno", "cur_code"});
    const std::string acno = ky::Trim(aAccNo), cur = ky::Trim(aCurrCode);
    for (int r = 1; r <= rows.Count(); ++r)
      if (rows.Get(0, r) == acno && rows.Get(1, r) == cur) return true;
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

namespace ky {

TCodeNameList PubCodeList(const std::string& aCodeType) {
  return Guarded([&] {
    TCodeNameList out;
    // Rows are matched exactly against aCodeType, which is not trimmed here.
    const TRows<3> rows(gKyPubCodeQuery, {"DICTTYPE", "SERINO", "VALUE"});
    for (int r = 1; r <= rows.Count(); ++r)
      if (rows.Get(0, r) == aCodeType) out.push_back({std::string(rows.Get(1, r)), std::string(rows.Get(2, r))});
    return out;
  });
}

TCodeNameList CorpAccountList(const TCorpAccountFilter& aFilter) {
  return Guarded([&] {
    TCodeNameList out;
    const TCorpRows rows = CorpRows();
    const TCorpTest test(aFilter);
    for (int r = 1; r <= rows.Count(); ++r)
      if (test.Passes(rows, r)) out.push_back({std::string(rows.Get(cAcno, r)), std::string(rows.Get(cName, r))});
    return out;
  });
}

TCodeNameList CorpByAuthAccountList(const TCorpAccountFilter& aFilter) {
  return Guarded([&] {
    TCodeNameList out;
    const TCorpRows rows = CorpRows();
    const TRows<4> relations(gKyCorpRelation, {"vela_corp_no", "corp_cn_name", "rel_vela_corp_no", "REL_CORP_CN_NAME"});
    const TCorpTest test(aFilter);
    const std::string ownCorp = ConfigCorpCode();
    for (int r = 1; r <= rows.Count(); ++r) {
      const std::string corp(rows.Get(cCorp, r));
      // A corporation already in the list is skipped before its filters are tested. Each
      // corporation therefore appears once, at the position of its first passing account.
      if (std::any_of(out.begin(), out.end(), [&](const TCodeName& c) { return c.Code == corp; })) continue;
      if (!test.Passes(rows, r)) continue;
      // The signed-on user's own corporation is named from the configuration, not from
      // gKyCorpRelation. Without a configuration it is looked up in the relations like any other.
      if (gKySysConfig && corp == ownCorp) {
        out.push_back({ownCorp, gKySysConfig->GetCorpName()});
        continue;
      }
      // The first relation row naming the corporation in either column wins; within one row the
      // vela_corp_no column is checked first. When no row names it, the corporation is not listed.
      for (int k = 1; k <= relations.Count(); ++k) {
        if (relations.Get(0, k) == corp) {
          out.push_back({corp, std::string(relations.Get(1, k))});
          break;
        }
        if (relations.Get(2, k) == corp) {
          out.push_back({corp, std::string(relations.Get(3, k))});
          break;
        }
      }
    }
    return out;
  });
}

TCodeNameList OftenAccountList(const TPayeeFilter& aFilter) {
  return Guarded([&] {
    TCodeNameList out;
    const TPayeeTest test(aFilter);
    const TRows<4> rows(gKyOftenAccount, {"acno", "acname", "cur_code", "bank_no"});
    // PayAccNo filters no row here; it only feeds the payer lookup inside TPayeeTest.
    for (int r = 1; r <= rows.Count(); ++r)
      if (test.Cur().Passes(rows.Get(2, r)) && test.Passes(rows.Get(3, r)))
        out.push_back({std::string(rows.Get(0, r)), std::string(rows.Get(1, r))});
    return out;
  });
}

TCodeNameList PartnerAccountList(const TPayeeFilter& aFilter) {
  return Guarded([&] {
    TCodeNameList out;
    const TPayeeTest test(aFilter);
    const TRows<5> rows(gKyPartnerAccount, {"pay_acno", "cur_code", "rcv_acno", "rcv_acname", "rcv_bank_no"});
    // Unlike the frequently used accounts, partner rows are also filtered by their pay_acno.
    for (int r = 1; r <= rows.Count(); ++r)
      if (test.PayAcc().Passes(rows.Get(0, r)) && test.Cur().Passes(rows.Get(1, r)) && test.Passes(rows.Get(4, r)))
        out.push_back({std::string(rows.Get(2, r)), std::string(rows.Get(3, r))});
    return out;
  });
}

TCodeNameList UserAccountBookList(const std::string& aAccNo, const std::string& aCurrCode) {
  return Guarded([&] {
    TCodeNameList out;
    const TFilter acno(aAccNo), cur(aCurrCode);
    const TRows<4> rows(gKyUserAccountBook, {"ACNO", "CUR_CODE", "AS_ACNO", "AS_ACNAME"});
    for (int r = 1; r <= rows.Count(); ++r)
      if (acno.Passes(rows.Get(0, r)) && cur.Passes(rows.Get(1, r)))
        out.push_back({std::string(rows.Get(2, r)), std::string(rows.Get(3, r))});
    return out;
  });
}

TCodeNameList OtherBankAccountList(const TOtherBankAccountFilter& aFilter) {
  return Guarded([&] {
    TCodeNameList out;
    const TFilter corp(aFilter.CorpNo), bank(aFilter.BankCode), cur(aFilter.CurrCode), limit(aFilter.LimitType),
        kinds(aFilter.KindsFlag), kind(aFilter.AccKind), stat(aFilter.AccStat);
    const TRows<8> rows(gKyCorpOtherBankAccount, {"vela_corp_no", "bank_code", "cur_code", "acno", "acname",
                                                  "acno_stat", "acno_kind", "vela_kindsflag"});
    const TRows<6> rights(gKyUserOtherBankAccount,
                          {"vela_corp_no", "user_no", "bank_code", "acno", "cur_code", "limit_type"});
    // Only a user whose PrivilegeFlag is "0" is checked against gKyUserOtherBankAccount. Any other
    // flag, or no configuration at all, skips the rights test.
    const bool ordinary = gKySysConfig && gKySysConfig->GetPrivilegeFlag() == "0";
    const std::string ownCorp = ConfigCorpCode(), user = ConfigUserCode();
    // A rights row must match the signed-on corporation and user, plus the row's bank code,
    // account and currency. It must also grant all of LimitType.
    auto granted = [&](int aRow) {
      for (int k = 1; k <= rights.Count(); ++k)
        if (rights.Get(0, k) == ownCorp && rights.Get(1, k) == user && rights.Get(2, k) == rows.Get(1, aRow) &&
            rights.Get(3, k) == rows.Get(3, aRow) && rights.Get(4, k) == rows.Get(2, aRow) &&
            KyCheckLimitFlag(limit.Value, std::string(rights.Get(5, k)), false))
          return true;
      return false;
    };
    for (int r = 1; r <= rows.Count(); ++r) {
      if (!corp.Passes(rows.Get(0, r)) || !bank.Passes(rows.Get(1, r)) || !cur.Passes(rows.Get(2, r))) continue;
      // KindsFlag uses all-mode here: the account must have every kind in the mask, unlike
      // CorpAccountList's any-mode.
      if (kinds.Given() && !KyCheckLimitFlag(kinds.Value, std::string(rows.Get(7, r)), false)) continue;
      if (!kind.Passes(rows.Get(6, r)) || !stat.Passes(rows.Get(5, r))) continue;
      if (ordinary && limit.Given() && !granted(r)) continue;
      out.push_back({std::string(rows.Get(3, r)), std::string(rows.Get(4, r))});
    }
    return out;
  });
}

std::vector<std::string> SplitBankCodeList(const std::string& aList) {
  std::vector<std::string> codes;
  std::string_view rest = aList;
  // Example: "102/105/9" gives "102" and "105". After the last slash only "9" remains, a single
  // character, so the loop stops before reading it.
  while (rest.size() > 1) {
    const std::size_t slash = rest.find('/');
    const std::string_view code = rest.substr(0, slash);
    // "102//105": an empty code between two slashes names no bank.
    if (!code.empty()) codes.emplace_back(code);
    // Without a further slash, the code just taken was the whole rest, so the walk ends.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return codes;
}

} // namespace ky
