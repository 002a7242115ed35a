// The opening-bank selection dialog: the bank's own branches (trade 200017)
// or, in query mode "1", the national directory (900900), by bank type,
// province and city, number and name. The caller may fix the bank type and
// the area: the bank-type lock "0" keeps the given type; area mode "0"
// keeps the province and city of the given city, "1" starts in that city's
// province (offering the city itself only when system parameter 197 allows
// it), any other mode leaves the area to the user.
#pragma once

#include "KyBankLookupDialog.h"
#include "KyExport.h"

#include <string>

class TRzComboBox;
class TRzEdit;

class KY_EXPORT TfrmOpenBankSelect : public TKyBankLookupDialog {
  Q_OBJECT
public:
  TfrmOpenBankSelect();

  // The caller's five strings (trimmed by the loader).
  std::string BankTypeLock;
  std::string BankType;
  std::string AreaMode;
  std::string CityCode;
  std::string QueryMode;

  TRzComboBox* cbbBankType = nullptr;
  TRzComboBox* cbbProvince = nullptr;
  TRzComboBox* cbbCity = nullptr;

  // The base Init, then the locks, the caller's bank type and area, and the
  // focus.
  QString Init() override;
  // The cities of the selected province (no "all" entry, the first one
  // selected); in area mode "1" without parameter 197 the caller's city is
  // left out.
  void cbbProvinceChange();

  // The province (its code, a public-code type of four characters beginning
  // with "9") whose cities include aCityCode; "" when there is none.
  static std::string ProvinceOfCity(const std::string& aCityCode);

protected:
  std::string TradeCode() const override { return QueryMode == "1" ? "900900" : "200017"; }
  void AddRequestFields(TKyXMLDoc& aDoc) override;
  bool CheckCondition() override;
  std::string NothingChosenMessage() const override { return "请先选择开户行！"; }
  QWidget* FirstFocus() const override { return FFirstFocus; }

private:
  QWidget* FFirstFocus = nullptr;
};

// The dialog while it is shown, nullptr otherwise.
KY_EXPORT extern TfrmOpenBankSelect* frmOpenBankSelect;

// The chosen opening bank's number and name (in multiple selection the
// numbers joined by "/", the names by ";"). aBankTypeLock, aBankType,
// aAreaMode, aCityCode and aQueryMode as TfrmOpenBankSelect reads them. 0
// when the user confirmed a choice, -1 otherwise (both strings unchanged).
KY_EXPORT int LoadOpenBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple,
                                 const std::string& aBankTypeLock, const std::string& aBankType,
                                 const std::string& aAreaMode, const std::string& aCityCode,
                                 const std::string& aQueryMode);
KY_EXPORT int KyLoadOpenBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple,
                                   const std::string& aBankTypeLock, const std::string& aBankType,
                                   const std::string& aAreaMode, const std::string& aCityCode,
                                   const std::string& aQueryMode);
// The same into a text field of the caller: hidden code := the number(s),
// text := the name(s).
KY_EXPORT int KyLoadOpenBankSelect(TRzEdit* aField, bool aMultiple, const std::string& aBankTypeLock,
                                   const std::string& aBankType, const std::string& aAreaMode,
                                   const std::string& aCityCode, const std::string& aQueryMode);
