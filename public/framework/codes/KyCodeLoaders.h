// The forms' list controls filled from the reference tables loaded at login:
// the codes of one public-code type into a combo box, check list, list box or
// code selector, and the accounts (or corporations) a form may offer into a
// code selector. The tables are read by KyRefTables (foundation); here the
// lists are put into the controls.
//
// Filter arguments that are empty after trimming are not applied. A code
// selector's two lists are replaced in one step and then cleaned by the
// control's own removal of invalid characters.
#pragma once

#include "KyExport.h"
#include "KyRefTables.h"

#include <string>

class TRzComboBox;
class TRzCheckList;
class TRzListBox;
class TKyCodeSelect;

// Items and values cleared; with aShowAll aAllText first with an empty
// value; then per code of aCodeType its text, or code + the control's
// ItemSplit + text with aShowCode, valued with the code. The combo box
// cleans its texts of refused characters. The first entry is selected.
KY_EXPORT void KyFillPubCodeToComboBox(const std::string& aCodeType, TRzComboBox& aCombo, bool aShowAll,
                                       const std::string& aAllText, bool aShowCode);
KY_EXPORT void KyFillPubCodeToCheckList(const std::string& aCodeType, TRzCheckList& aList, bool aShowAll,
                                        const std::string& aAllText, bool aShowCode);
KY_EXPORT void KyFillPubCodeToListBox(const std::string& aCodeType, TRzListBox& aList, bool aShowAll,
                                      const std::string& aAllText, bool aShowCode);
// Codes and texts of aCodeType as the selector's codes and names.
KY_EXPORT void KyFillPubCodeToCodeSelect(const std::string& aCodeType, TKyCodeSelect& aSelect);

// The corporation's accounts (acno / acname): corporation, currency, status,
// any of the kinds of aKindsFlag, account kind, and all rights of
// aLimitType for the signed-on user.
KY_EXPORT void KyLoadCorpAccount(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aCurrCode,
                                 const std::string& aLimitType, const std::string& aKindsFlag,
                                 const std::string& aAccKind, const std::string& aAccStat);
// The same, leaving out the accounts whose field aExcludeField equals
// aExcludeValue (when given).
KY_EXPORT void KyLoadCorpAccountByCol(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aCurrCode,
                                      const std::string& aLimitType, const std::string& aKindsFlag,
                                      const std::string& aExcludeValue, const std::string& aExcludeField,
                                      const std::string& aAccKind, const std::string& aAccStat);
// The corporations having such an account, each once (code / name).
KY_EXPORT void KyLoadCorpByAuthAccount(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aCurrCode,
                                       const std::string& aLimitType, const std::string& aKindsFlag,
                                       const std::string& aAccKind, const std::string& aAccStat);
// The combo-box form: items and values cleared, no "all" entry; each
// corporation as an item valued with its code.
KY_EXPORT void KyLoadCorpByAuthAccount(TRzComboBox& aCombo, const std::string& aCorpNo, const std::string& aCurrCode,
                                       const std::string& aLimitType, const std::string& aKindsFlag,
                                       const std::string& aAccKind, const std::string& aAccStat);
// Frequently used payee accounts (acno / acname) and the partner accounts
// paying from aPayAccNo (rcv_acno / rcv_acname), by currency, bank type and
// area (modes: see ky::TPayeeFilter). aReserved is not read.
KY_EXPORT void KyLoadOftenAccount(TKyCodeSelect& aSelect, const std::string& aPayAccNo, const std::string& aCurrCode,
                                  const std::string& aBankTypeMode, const std::string& aBankTypeCode,
                                  const std::string& aAreaMode, const std::string& aAreaCode,
                                  const std::string& aReserved = std::string());
KY_EXPORT void KyLoadPartnerAccount(TKyCodeSelect& aSelect, const std::string& aPayAccNo, const std::string& aCurrCode,
                                    const std::string& aBankTypeMode, const std::string& aBankTypeCode,
                                    const std::string& aAreaMode, const std::string& aAreaCode,
                                    const std::string& aReserved = std::string());
// The user's account book of an account (AS_ACNO / AS_ACNAME).
KY_EXPORT void KyLoadUserAccountBook(TKyCodeSelect& aSelect, const std::string& aAccNo, const std::string& aCurrCode);
// The corporation's accounts at other banks (acno / acname).
KY_EXPORT void KyLoadOtherBankAccount(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aBankCode,
                                      const std::string& aCurrCode, const std::string& aLimitType,
                                      const std::string& aKindsFlag, const std::string& aAccKind,
                                      const std::string& aAccStat);

namespace ky {
// Replaces the selector's lists by aList and cleans them.
KY_EXPORT void PutCodeNames(TKyCodeSelect& aSelect, const TCodeNameList& aList);
} // namespace ky
