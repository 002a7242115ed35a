// TKyAccountLookupDialog: what the account and the cross-bank account
// selection dialogs share on top of the look-up base. Both look for the
// corporation's accounts by number, currency, name, kind, corporation and
// product, take the caller's TAccountInfo as their starting values and give
// the chosen accounts back in it (several joined: codes by "/", names by
// ";").
#pragma once

#include "KyDialogParts.h"
#include "KyExport.h"
#include "KyLookupDialog.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "RzEdit.h"

#include <memory>
#include <string>
#include <vector>

class TKyXMLDoc;

class KY_EXPORT TKyAccountLookupDialog : public TKyLookupDialog {
  Q_OBJECT
public:
  using TKyLookupDialog::TKyLookupDialog;

  // The caller's values on the way in, the choice on the way out.
  TAccountInfo AccountInfo;

  TRzEdit* edtAccNo = nullptr;
  TRzComboBox* cbbCurrType = nullptr;
  TRzEdit* edtAccName = nullptr;
  TRzComboBox* cbbAccKind = nullptr;
  TRzButtonEdit* edtCorpName = nullptr;
  TRzComboBox* cbbProduct = nullptr;

  // The corporation's text became blank: it names no corporation any more.
  void edtCorpNameChange();
  // The find button of "所属企业": one corporation, chosen in the
  // corporation dialog.
  void edtCorpNameAltBtnClick();

protected:
  // Builds the fields both dialogs have, at the grid places given as
  // {row, pair}; the product list is labelled aProductLabel.
  struct Place {
    int Row;
    int Pair;
  };
  void AddAccountFields(Place aAccNo, Place aCurrType, Place aAccName, Place aAccKind, Place aCorp, Place aProduct,
                        const QString& aProductLabel);
  // The grid columns both dialogs have, in three groups a dialog may add to
  // after each: the columns shown ("户名" aNameWidth wide), the further
  // ones the user may show (the opening bank's name from aBankNameField),
  // and the codes' columns, never shown.
  void AddShownColumns(int aNameWidth);
  void AddFurtherColumns(const QString& aBankNameField);
  void AddCodeColumns();
  // A column the user may show but that starts hidden.
  int AddFurtherColumn(const QString& aCaption, const QString& aField, int aWidth,
                       const QString& aCodeType = QString());

  // Init steps 4 and 5 on the fields both dialogs have: the caller's
  // number, name, currency, kind and corporation, then the products its
  // flag string allows (aFlaggedProducts: the product codes that stand for
  // a flag position).
  void ApplyCallerValues();
  void ApplyProductFlags(const std::vector<QString>& aFlaggedProducts);

  // A list that must have a selection: false (the user told aMessage, the
  // list focused) when it has none.
  static bool Selected(TRzComboBox* aList, const char* aMessage);

  // The body fields in the order both trades begin with.
  void AddCommonFields(TKyXMLDoc& aDoc) const;

  // Fills the fourteen fields both dialogs give back from aRows; aBankNameField
  // is the bank name's answer field.
  void TakeAccountResults(const std::vector<int>& aRows, const QString& aBankNameField);
  // A name field over aRows: the public-code names of aField's codes of
  // type aCodeType, each followed by aSeparator, the last one removed.
  std::string JoinedNames(const std::vector<int>& aRows, const QString& aField, const std::string& aCodeType,
                          char aSeparator) const;

  std::string NothingChosenMessage() const override { return "请先选择账户！"; }
  QWidget* FirstFocus() const override;
};

namespace ky {

// The loader of both account dialogs: a Dialog on aAccountInfo (the caller's
// values in, the choice out when confirmed), one account or several; the
// chosen AccNo into aField when given. 0 when the user confirmed a choice,
// -1 otherwise; a dialog that cannot be shown is reported with aLoadMessage.
template <class Dialog>
int LoadAccountLookup(Dialog*& aGlobal, const char* aLoadMessage, TRzEdit* aField, TAccountInfo& aAccountInfo,
                      bool aMultiple) {
  const int rc = RunLookup(
      aGlobal, aLoadMessage, aMultiple, [&](Dialog& aDialog) { aDialog.AccountInfo = aAccountInfo; },
      [&](Dialog& aDialog) { aAccountInfo = aDialog.AccountInfo; });
  if (rc == 0 && aField) aField->setText(Q(aAccountInfo.AccNo));
  return rc;
}

} // namespace ky
