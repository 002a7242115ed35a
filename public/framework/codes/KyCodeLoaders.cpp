/*
 * Fills the forms' list controls from code-and-name lists. Each public function turns its string
 * arguments into a filter, asks the matching ky list function (PubCodeList, CorpAccountList,
 * OftenAccountList and so on) for a TCodeNameList, and puts that list into the control. Every
 * code-selector fill goes through ky::PutCodeNames, which splits the list into parallel code and
 * name lists, sets both, then cleans them. Check lists and list boxes take the same split lists
 * through their own FillCodeItems. The combo boxes are cleared and filled item by item. No state
 * is kept between calls.
 */
#include "KyCodeLoaders.h"

#include "KyCodeSelect.h"
#include "RzCheckList.h"
#include "RzComboBox.h"
#include "RzListBox.h"


namespace {

// QString::fromStdString reads the bytes as UTF-8, so the lists' texts must already be UTF-8.
QString Q(const std::string& a) { return QString::fromStdString(a); }

// Appends in list order, so index i of aCodes and index i of aNames describe the same entry. It
// never clears either list, so callers pass fresh, empty lists. Reserving the size up front avoids
// regrowth on long account lists.
void Split(const ky::TCodeNameList& aList, QStringList& aCodes, QStringList& aNames) {
  aCodes.reserve(static_cast<qsizetype>(aList.size()));
  aNames.reserve(static_cast<qsizetype>(aList.size()));
  for (const ky::TCodeName& c : aList) {
    aCodes << Q(c.Code);
    aNames << Q(c.Name);
  }
}

// Only the six common fields are set here. ExcludeValue and ExcludeField stay default-constructed
// unless KyLoadCorpAccountByCol sets them afterwards.
ky::TCorpAccountFilter CorpFilter(const std::string& aCorpNo, const std::string& aCurrCode,
                                  const std::string& aLimitType, const std::string& aKindsFlag,
                                  const std::string& aAccKind, const std::string& aAccStat) {
  ky::TCorpAccountFilter f;
  f.CorpNo = aCorpNo;
  f.CurrCode = aCurrCode;
  f.LimitType = aLimitType;
  f.KindsFlag = aKindsFlag;
  f.AccKind = aAccKind;
  f.AccStat = aAccStat;
  return f;
}

ky::TPayeeFilter PayeeFilter(const std::string& aPayAccNo, const std::string& aCurrCode,
                             const std::string& aBankTypeMode, const std::string& aBankTypeCode,
                             const std::string& aAreaMode, const std::string& aAreaCode) {
  // Positional initialisation: the arguments must follow TPayeeFilter's field order. All six are
  // strings, so reordering the struct's fields would swap values without a compile error.
  return {aPayAccNo, aCurrCode, aBankTypeMode, aBankTypeCode, aAreaMode, aAreaCode};
}

// Shared by the check list and the list box. It compiles for any control whose FillCodeItems takes
// the code list, the text list, the show-all flag, the "all" text and the show-code flag in that
// order.
template <typename TList>
void FillList(const std::string& aCodeType, TList& aList, bool aShowAll, const std::string& aAllText, bool aShowCode) {
  QStringList codes, texts;
  Split(ky::PubCodeList(aCodeType), codes, texts);
  aList.FillCodeItems(codes, texts, aShowAll, Q(aAllText), aShowCode);
}

} // namespace

void KyFillPubCodeToComboBox(const std::string& aCodeType, TRzComboBox& aCombo, bool aShowAll,
                             const std::string& aAllText, bool aShowCode) {
  // Clearing first makes a refill replace the old items rather than append to them.
  aCombo.ClearItems();
  if (aShowAll) aCombo.AddItemValue(Q(aAllText), QString());
  for (const ky::TCodeName& c : ky::PubCodeList(aCodeType))
    aCombo.AddItemValue(aShowCode ? Q(c.Code) + aCombo.ItemSplit() + Q(c.Name) : Q(c.Name), Q(c.Code));
  // Cleaning runs once, after the "all" entry and every code are added, so it covers all the
  // texts.
  aCombo.RemoveInvalidChars();
  // Index 0 is the "all" entry when aShowAll is set, otherwise the first code. With no codes and
  // no "all" entry nothing is selected.
  if (aCombo.count() > 0) aCombo.setCurrentIndex(0);
}

void KyFillPubCodeToCheckList(const std::string& aCodeType, TRzCheckList& aList, bool aShowAll,
                              const std::string& aAllText, bool aShowCode) {
  FillList(aCodeType, aList, aShowAll, aAllText, aShowCode);
}

void KyFillPubCodeToListBox(const std::string& aCodeType, TRzListBox& aList, bool aShowAll,
                            const std::string& aAllText, bool aShowCode) {
  FillList(aCodeType, aList, aShowAll, aAllText, aShowCode);
}

void KyFillPubCodeToCodeSelect(const std::string& aCodeType, TKyCodeSelect& aSelect) {
  ky::PutCodeNames(aSelect, ky::PubCodeList(aCodeType));
}

void KyLoadCorpAccount(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aCurrCode,
                       const std::string& aLimitType, const std::string& aKindsFlag, const std::string& aAccKind,
                       const std::string& aAccStat) {
  ky::PutCodeNames(aSelect,
                   ky::CorpAccountList(CorpFilter(aCorpNo, aCurrCode, aLimitType, aKindsFlag, aAccKind, aAccStat)));
}

void KyLoadCorpAccountByCol(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aCurrCode,
                            const std::string& aLimitType, const std::string& aKindsFlag,
                            const std::string& aExcludeValue, const std::string& aExcludeField,
                            const std::string& aAccKind, const std::string& aAccStat) {
  // Starts from the same filter as KyLoadCorpAccount and adds only the exclusion pair.
  ky::TCorpAccountFilter f = CorpFilter(aCorpNo, aCurrCode, aLimitType, aKindsFlag, aAccKind, aAccStat);
  f.ExcludeValue = aExcludeValue;
  f.ExcludeField = aExcludeField;
  ky::PutCodeNames(aSelect, ky::CorpAccountList(f));
}

void KyLoadCorpByAuthAccount(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aCurrCode,
                             const std::string& aLimitType, const std::string& aKindsFlag,
                             const std::string& aAccKind, const std::string& aAccStat) {
  ky::PutCodeNames(aSelect, ky::CorpByAuthAccountList(
                                CorpFilter(aCorpNo, aCurrCode, aLimitType, aKindsFlag, aAccKind, aAccStat)));
}

// Unlike KyFillPubCodeToComboBox, this adds no "all" entry, does not clean refused characters and
// does not set a current index.
void KyLoadCorpByAuthAccount(TRzComboBox& aCombo, const std::string& aCorpNo, const std::string& aCurrCode,
                             const std::string& aLimitType, const std::string& aKindsFlag,
                             const std::string& aAccKind, const std::string& aAccStat) {
  aCombo.ClearItems();
  for (const ky::TCodeName& c :
       ky::CorpByAuthAccountList(CorpFilter(aCorpNo, aCurrCode, aLimitType, aKindsFlag, aAccKind, aAccStat)))
    aCombo.AddCodeItem(Q(c.Code), Q(c.Name));
}

// The trailing unnamed parameter is accepted but not read. The same holds for
// KyLoadPartnerAccount.
void KyLoadOftenAccount(TKyCodeSelect& aSelect, const std::string& aPayAccNo, const std::string& aCurrCode,
                        const std::string& aBankTypeMode, const std::string& aBankTypeCode,
                        const std::string& aAreaMode, const std::string& aAreaCode, const std::string&) {
  ky::PutCodeNames(aSelect, ky::OftenAccountList(
                                PayeeFilter(aPayAccNo, aCurrCode, aBankTypeMode, aBankTypeCode, aAreaMode, aAreaCode)));
}

void KyLoadPartnerAccount(TKyCodeSelect& aSelect, const std::string& aPayAccNo, const std::string& aCurrCode,
                          const std::string& aBankTypeMode, const std::string& aBankTypeCode,
                          const std::string& aAreaMode, const std::string& aAreaCode, const std::string&) {
  ky::PutCodeNames(aSelect, ky::PartnerAccountList(PayeeFilter(aPayAccNo, aCurrCode, aBankTypeMode, aBankTypeCode,
                                                               aAreaMode, aAreaCode)));
}

void KyLoadUserAccountBook(TKyCodeSelect& aSelect, const std::string& aAccNo, const std::string& aCurrCode) {
  ky::PutCodeNames(aSelect, ky::UserAccountBookList(aAccNo, aCurrCode));
}

void KyLoadOtherBankAccount(TKyCodeSelect& aSelect, const std::string& aCorpNo, const std::string& aBankCode,
                            const std::string& aCurrCode, const std::string& aLimitType,
                            const std::string& aKindsFlag, const std::string& aAccKind, const std::string& aAccStat) {
  // Brace initialisation by position: the seven arguments must match the order of the filter's
  // fields.
  ky::PutCodeNames(aSelect,
                   ky::OtherBankAccountList({aCorpNo, aBankCode, aCurrCode, aLimitType, aKindsFlag, aAccKind, aAccStat}));
}

namespace ky {

// All selector loaders end here. The selector receives both lists in one SetLists call, so its
// codes and names never differ in length; cleaning follows on the lists as set.
void PutCodeNames(TKyCodeSelect& aSelect, const TCodeNameList& aList) {
  QStringList codes, names;
  Split(aList, codes, names);
  aSelect.SetLists(codes, names);
  aSelect.RemoveInvalidChars();
}

} // namespace ky
