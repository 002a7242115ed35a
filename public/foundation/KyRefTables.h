// The readers of the reference tables loaded at login that the forms' list
// controls are filled from: the codes of one public-code type, the bit-flag
// test of account kinds and rights, and the accounts (or corporations) a form
// may offer, each as a list of code/name pairs in table order.
//
// Field names are matched ignoring case (a..z); values are compared exactly.
// A filter argument that is empty after trimming is not applied; the others
// are compared trimmed. A missing or empty table, or a missing field, simply
// yields nothing; no reader throws and none moves a table's current record.
// The Qt side (public/framework/codes) puts these lists into the controls.
#pragma once

#include "KyExport.h"
#include "KyModuleLookup.h" // KyGetPubCodeText, KyGetPubCodeValue

#include <string>
#include <vector>

// Fills two plain string lists with the codes of aCodeType (gKyPubCodeQuery,
// DICTTYPE): both are cleared; with aShowAll, aAllText comes first with an
// empty value; then per row, in table order, SERINO + " | " + VALUE with
// aShowCode, else VALUE, and SERINO as the value. aValues may be null.
KY_EXPORT void KyFillPubCodeToList(const std::string& aCodeType, std::vector<std::string>& aItems,
                                   std::vector<std::string>* aValues, bool aShowAll, const std::string& aAllText,
                                   bool aShowCode);

// Flag strings of "0" and "1": position n is kind or right n, a position
// beyond the end counts as "0". True when aMask sets no position; otherwise
// in any-mode whether aFlags has at least one of aMask's positions, in
// all-mode whether it has all of them.
KY_EXPORT bool KyCheckLimitFlag(const std::string& aMask, const std::string& aFlags, bool aAnyMode);

// Whether the corporate account (gKyCorpAccount: acno, cur_code, arguments
// trimmed) has any of the kinds of aMask in its vela_kindsflag; false when
// there is no such account.
KY_EXPORT bool KyCheckProductFlag(const std::string& aAccNo, const std::string& aCurrCode, const std::string& aMask);

// Whether gKyCorpAccount holds the account (acno, cur_code; trimmed).
KY_EXPORT bool KyCoprAccountExists(const std::string& aAccNo, const std::string& aCurrCode);

// Whether gKyPartnerAccount holds a row paying from the account (pay_acno,
// cur_code; trimmed).
KY_EXPORT bool KyIsPartnerPayAccNo(const std::string& aAccNo, const std::string& aCurrCode);

namespace ky {

struct TCodeName {
  std::string Code;
  std::string Name;
};
using TCodeNameList = std::vector<TCodeName>;

// SERINO / VALUE of every row of public-code type aCodeType, in table order.
KY_EXPORT TCodeNameList PubCodeList(const std::string& aCodeType);

// The filters of the corporate accounts (gKyCorpAccount).
struct TCorpAccountFilter {
  std::string CorpNo;    // vela_corp_no
  std::string CurrCode;  // cur_code
  std::string LimitType; // rights the signed-on user must hold (all of them), gKyUserAuthAccount
  std::string KindsFlag; // kinds the account must have (any of them), vela_kindsflag
  std::string AccKind;   // acno_kind
  std::string AccStat;   // acno_stat
  // Rows whose field ExcludeField equals ExcludeValue are left out (when
  // ExcludeValue is given).
  std::string ExcludeValue;
  std::string ExcludeField;
};

// acno / acname of the corporate accounts that pass the filter.
KY_EXPORT TCodeNameList CorpAccountList(const TCorpAccountFilter& aFilter);

// The corporations having an account that passes the filter, each once: the
// user's own as the configured corporate code and CorpName, the others named
// by the first gKyCorpRelation row that names them (vela_corp_no with
// corp_cn_name, or rel_vela_corp_no with REL_CORP_CN_NAME); a corporation
// named nowhere is left out.
KY_EXPORT TCodeNameList CorpByAuthAccountList(const TCorpAccountFilter& aFilter);

// The payee filters of the frequently used and the partner accounts. Bank
// numbers: characters 1-3 the bank type, 4-7 the area. Modes: "0" the
// payer's bank type / area only, "1" (area) every area but the payer's, "2"
// BankTypeCode / AreaCode only. The payer is PayAccNo/CurrCode in
// gKyCorpAccount; a test against a payer that is not found, or against an
// empty code, is not applied.
struct TPayeeFilter {
  std::string PayAccNo;
  std::string CurrCode;
  std::string BankTypeMode;
  std::string BankTypeCode;
  std::string AreaMode;
  std::string AreaCode;
};

// acno / acname of gKyOftenAccount (PayAccNo is only the payer).
KY_EXPORT TCodeNameList OftenAccountList(const TPayeeFilter& aFilter);
// rcv_acno / rcv_acname of gKyPartnerAccount paying from PayAccNo.
KY_EXPORT TCodeNameList PartnerAccountList(const TPayeeFilter& aFilter);

// AS_ACNO / AS_ACNAME of gKyUserAccountBook for the account (ACNO,
// CUR_CODE; each when given).
KY_EXPORT TCodeNameList UserAccountBookList(const std::string& aAccNo, const std::string& aCurrCode);

// acno / acname of gKyCorpOtherBankAccount: CorpNo, BankCode, CurrCode,
// KindsFlag (all of its kinds), AccKind, AccStat; an ordinary user
// (PrivilegeFlag "0") also needs, when LimitType is given, a row of
// gKyUserOtherBankAccount granting him all of LimitType on the account.
struct TOtherBankAccountFilter {
  std::string CorpNo;
  std::string BankCode;
  std::string CurrCode;
  std::string LimitType;
  std::string KindsFlag;
  std::string AccKind;
  std::string AccStat;
};
KY_EXPORT TCodeNameList OtherBankAccountList(const TOtherBankAccountFilter& aFilter);

// The bank codes of a "bank_code_list" ("102/105/"): cut at each "/" while
// more than one character remains; a single character after the last "/" is
// no code.
KY_EXPORT std::vector<std::string> SplitBankCodeList(const std::string& aList);

} // namespace ky
