/*
 * Builds the opening-bank selection dialog on the bank look-up base: lists for bank type, province
 * and city above the number and name fields. Its request's bank_type joins the chosen type code
 * and city code. Init reads the caller's five strings, which the loader's setup callback sets. It
 * locks lists, finds the province of the caller's city through ProvinceOfCity, fills the cities
 * with one direct cbbProvinceChange call, and only then connects province changes to that same
 * refill. CheckCondition holds back a query until all three lists have a value. The field overload
 * writes the result through ky::SelectIntoField.
 */
#include "KyFormOpenBankSelect.h"

#include "KyCodeLoaders.h"
#include "KyFormFunction.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KySysParam.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QGridLayout>
#include <QSignalBlocker>

TfrmOpenBankSelect* frmOpenBankSelect = nullptr;

TfrmOpenBankSelect::TfrmOpenBankSelect()
    : TKyBankLookupDialog("frmOpenBankSelect", QStringLiteral("开户行选择"), "OpenBankSelect", 93,
                          QStringLiteral("bank_no"), QStringLiteral("bankname")) {
  // The fields in the order the user fills them: bank type alone on the
  // first row, the area on the second, number and name on the third.
  cbbBankType = AddCodeList(0, 0, QStringLiteral("所属银行:"), "cbbBankType", "76");
  cbbProvince = AddCodeList(1, 0, QStringLiteral("省    市:"), "cbbProvince", "9999");
  // The city list gets no code type here; cbbProvinceChange fills it from the selected province's
  // code during Init.
  cbbCity = AddCodeList(1, 1, QStringLiteral("市    区:"), "cbbCity", "");
  AddBankFields(2, 0, QStringLiteral("行    号:"), 2, 1, QStringLiteral("行    名:"));
  // Narrow enough that the widened name column of single selection
  // still fits beside the vertical scroll bar.
  AddBankColumns(QStringLiteral("行号"), QStringLiteral("行名"), 275);
}

// Scans gKyPubCodeQuery from row 1 to RecordCount and returns the DICTTYPE of the first row whose
// SERINO equals the city. FieldNo gives 0 for a missing column, so either column being absent
// yields "". With the gallery's codes, city 3320 sits under type 9330, so ProvinceOfCity("3320")
// returns "9330".
std::string TfrmOpenBankSelect::ProvinceOfCity(const std::string& aCityCode) {
  if (!gKyPubCodeQuery || aCityCode.empty()) return {};
  const TKyStrQuery& codes = *gKyPubCodeQuery;
  const int type = codes.FieldNo("DICTTYPE"), code = codes.FieldNo("SERINO");
  if (type == 0 || code == 0) return {};
  for (int r = 1; r <= codes.RecordCount(); ++r) {
    const std::string_view t = codes.GetFieldValueView(type, r);
    if (t.size() == 4 && t.front() == '9' && codes.GetFieldValueView(code, r) == aCityCode) return std::string(t);
  }
  return {};
}

QString TfrmOpenBankSelect::Init() {
  // The base Init runs first. If it reports an error, that error is returned before any list is
  // touched.
  QString error = TKyLookupDialog::Init();
  if (!error.isEmpty()) return error;
  try {
    const bool typeFixed = BankTypeLock == "0";
    const bool areaFixed = AreaMode == "0";
    ky::SetControlReadOnly(cbbBankType, typeFixed);
    ky::SetControlReadOnly(cbbProvince, areaFixed);
    ky::SetControlReadOnly(cbbCity, areaFixed);
    // With an empty bank type, the tests expect 301 to be shown.
    cbbBankType->SetValue(ky::Q(BankType));
    // Other modes skip the lookup and leave the province list on its first entry. When no province
    // is found, the same happens in modes "0" and "1". The blocker holds the province list's
    // signals while its value is set.
    if (AreaMode == "0" || AreaMode == "1") {
      const std::string province = ProvinceOfCity(CityCode);
      const QSignalBlocker quiet(cbbProvince);
      if (!province.empty()) cbbProvince->SetValue(ky::Q(province));
    }
    // Called directly because the province-change connection does not exist yet. It fills the
    // cities of whatever province is now selected.
    cbbProvinceChange();
    // Only area mode "0" selects the caller's city. Mode "1" keeps the first city the refill left
    // selected, so with city 3310 and parameter 197 at 0 the selection is 3320.
    if (areaFixed) cbbCity->SetValue(ky::Q(CityCode));
    // Only from now on: the lists filled above are not the user's changes.
    connect(cbbProvince, &QComboBox::currentIndexChanged, this, [this] { cbbProvinceChange(); });
    // Focus goes to the first list the user can change: the bank type, then the city, otherwise
    // the number field.
    FFirstFocus = !typeFixed ? static_cast<QWidget*>(cbbBankType)
                  : !areaFixed ? static_cast<QWidget*>(cbbCity)
                               : static_cast<QWidget*>(edtBankNo);
  } catch (const std::exception& e) {
    // Any exception thrown during setup becomes the returned error text and is passed to
    // StartInitFailure.
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
  }
  return error;
}

void TfrmOpenBankSelect::cbbProvinceChange() {
  // The selected province's code serves as the code type, so its cities are filled in.
  KyFillPubCodeToComboBox(ky::S(cbbProvince->Value()), *cbbCity, false, "", false);
  // The caller's own city is another opening bank's area unless parameter
  // 197 lets the user pick banks of that city too.
  if (AreaMode == "1" && gKySysParam && gKySysParam->GetBankCityMode() == 0) {
    const QString own = ky::Q(CityCode);
    // ReduceList keeps the codes for which the predicate holds. For province 9330 and city 3310,
    // the list 3310, 3320, 3330 becomes 3320, 3330.
    ReduceList(*cbbCity, [&own](const QString& aCode) { return aCode != own; });
  }
}

bool TfrmOpenBankSelect::CheckCondition() {
  // The lists are checked in screen order. The first empty one gets the message and the focus, and
  // false stops the query before any request is sent.
  for (const auto& [list, message] : {std::pair{cbbBankType, "请先选择所属银行！"}, std::pair{cbbProvince, "请先选择省市！"},
                                      std::pair{cbbCity, "请先选择市区！"}}) {
    if (list->Value().isEmpty()) {
      KyMessageInformation(message);
      list->setFocus();
      return false;
    }
  }
  return true;
}

void TfrmOpenBankSelect::AddRequestFields(TKyXMLDoc& aDoc) {
  // Type and city codes are joined with no separator. For example, 301 and 3310 give "3013310",
  // the prefix of that city's branch numbers.
  aDoc.AppendChildNode("body", "bank_type", ky::S(cbbBankType->Value() + cbbCity->Value()));
  AddBankNoAndName(aDoc);
}

int LoadOpenBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple, const std::string& aBankTypeLock,
                       const std::string& aBankType, const std::string& aAreaMode, const std::string& aCityCode,
                       const std::string& aQueryMode) {
  return ky::RunBankSelect(frmOpenBankSelect, "加载开户行选择窗体出错！", aBankNo, aBankName, aMultiple,
                           [&](TfrmOpenBankSelect& aDialog) {
                             // Trimming means " 0" still matches the lock "0" that Init compares
                             // against, and "0 " still matches area mode "0".
                             aDialog.BankTypeLock = ky::Trim(aBankTypeLock);
                             aDialog.BankType = ky::Trim(aBankType);
                             aDialog.AreaMode = ky::Trim(aAreaMode);
                             aDialog.CityCode = ky::Trim(aCityCode);
                             aDialog.QueryMode = ky::Trim(aQueryMode);
                           });
}

int KyLoadOpenBankSelect(std::string& aBankNo, std::string& aBankName, bool aMultiple,
                         const std::string& aBankTypeLock, const std::string& aBankType, const std::string& aAreaMode,
                         const std::string& aCityCode, const std::string& aQueryMode) {
  return LoadOpenBankSelect(aBankNo, aBankName, aMultiple, aBankTypeLock, aBankType, aAreaMode, aCityCode, aQueryMode);
}

int KyLoadOpenBankSelect(TRzEdit* aField, bool aMultiple, const std::string& aBankTypeLock,
                         const std::string& aBankType, const std::string& aAreaMode, const std::string& aCityCode,
                         const std::string& aQueryMode) {
  // The selected numbers become the field's hidden code and the names become its text. Cancelling
  // leaves the field unchanged.
  return ky::SelectIntoField(aField, [&](std::string& aNo, std::string& aName) {
    return LoadOpenBankSelect(aNo, aName, aMultiple, aBankTypeLock, aBankType, aAreaMode, aCityCode, aQueryMode);
  });
}
