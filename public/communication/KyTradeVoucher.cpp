/*
 * Asks the bank for one trade's record and turns it into named report variables for a voucher. A
 * request with the common header names the trade by organisation, corporation, serial number and
 * trade date, and is submitted. The first returned row supplies the fields; its date and time are
 * reformatted with the program's separators when they have the fixed digit form. Five logo paths
 * in the resources directory follow the record's fields. Each failure returns -1 before anything
 * is added, so the caller's list changes only on success.
 */
#include "KyTradeVoucher.h"

#include "KyEnvelope.h"
#include "KyPubFunction.h"
#include "KyStrQuery.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <memory>

namespace {

constexpr char kVoucherTrade[] = "201203";

// Also true for an empty string, since find_first_not_of then finds nothing; the callers check the
// size first.
bool AllDigits(const std::string& aText) {
  return aText.find_first_not_of("0123456789") == std::string::npos;
}

// "yyyyMMdd" as year, month and day joined by the date separator; any other
// text as it came.
std::string DateText(const std::string& aDate) {
  // Only the shape is checked, not the range: "12345678" with separator '-' gives "1234-56-78",
  // while a seven-digit or non-digit text comes back unchanged.
  if (aDate.size() != 8 || !AllDigits(aDate)) return aDate;
  const char sep = ky::GetFormatSettings().DateSeparator;
  return aDate.substr(0, 4) + sep + aDate.substr(4, 2) + sep + aDate.substr(6, 2);
}

// "HHmmss" likewise with the time separator.
std::string TimeText(const std::string& aTime) {
  // Same rule as DateText: "123456" with ':' gives "12:34:56"; any text that is not six digits
  // passes through as it came.
  if (aTime.size() != 6 || !AllDigits(aTime)) return aTime;
  const char sep = ky::GetFormatSettings().TimeSeparator;
  return aTime.substr(0, 2) + sep + aTime.substr(2, 2) + sep + aTime.substr(4, 2);
}

} // namespace

int KyLoadTradeVoucherData(const TTradeSerialInfo& aSerialInfo, TRepVariableList& aVariables, std::string& aErrMsg,
                           std::string& aErrDetail) {
  aErrMsg.clear();
  aErrDetail.clear();
  std::unique_ptr<TKyXMLDoc> doc;
  std::string error;
  if (KyInitXMLHead(doc, error) != 0) {
    aErrMsg = "初始化报文头出错！";
    aErrDetail = error;
    return -1;
  }
  // The trade code goes into the header that KyInitXMLHead prepared. Begin and end date are both
  // the trade's own date, so the search covers that one day.
  doc->UpdateChildNodeText("head", "tr_code", kVoucherTrade);
  for (const auto& [name, value] : {std::pair<const char*, std::string>{"org_code", aSerialInfo.OrgCode},
                                    {"vela_corp_no", aSerialInfo.CorpCode},
                                    {"serial_no", aSerialInfo.SerialNo},
                                    {"begin_date", aSerialInfo.TradeDate},
                                    {"end_date", aSerialInfo.TradeDate},
                                    {"tr_type", "9"}})
    doc->AppendChildNode("body", name, value);

  std::unique_ptr<TKyStrQuery> rows;
  std::string msg, detail;
  if (KySubmitTrade(doc, rows, msg, detail, nullptr, true, nullptr, nullptr) != 0) {
    aErrMsg = "加载凭证公共参数出错！";
    // The detail is joined under the message only when there is one, so aErrDetail never ends in a
    // bare newline; aErrMsg carries this function's own text.
    aErrDetail = detail.empty() ? msg : msg + "\n" + detail;
    return -1;
  }
  // A missing query and an empty one are treated alike; either means the bank returned no record
  // for the trade.
  if (!rows || rows->RecordCount() == 0) {
    aErrMsg = "交易记录信息不存在！";
    return -1;
  }
  // Every variable is read from record 1 of the answer.
  const auto field = [&](const char* aName) { return rows->GetFieldValue(aName, 1); };
  TRepVariableList add = {
      {"PubSerialNo", field("serial_no")},      {"PubTradeDate", DateText(field("tr_acdt"))},
      {"PubTradeTime", TimeText(field("tr_time"))}, {"PubTradeCode", field("tr_code")},
      {"PubTradeName", field("tr_name")},       {"PubOrgCode", field("org_code")},
      {"PubOrgName", field("org_name")},        {"PubCorpCode", field("vela_corp_no")},
      {"PubCorpName", field("corp_cn_name")},   {"PubUserCode", field("user_no")},
      {"PubUserName", field("user_name")},      {"PubVerifyCode", field("VERIFY_NO")},
      {"PubVerifyName", field("VERIFY_NAME")},  {"PubAuditingCode", field("AUTH_NO")},
      {"PubAuditingName", field("AUTH_NAME")},  {"PubRePrint", aSerialInfo.RePrint},
  };
  // The logo file names are appended to this path as they stand.
  const std::string res = KyGetResPath();
  add.push_back({"PubLogoFileName", res + "ReportLogo.png"});
  // Adds PubLogoFileName2 to PubLogoFileName5 with ReportLogo2.png to ReportLogo5.png, after the
  // unnumbered first logo.
  for (int i = 2; i <= 5; ++i)
    add.push_back({"PubLogoFileName" + std::to_string(i), res + "ReportLogo" + std::to_string(i) + ".png"});
  // This is the only write to aVariables and it comes after every step that can fail, so a failure
  // leaves the list untouched.
  aVariables.insert(aVariables.end(), add.begin(), add.end());
  return 0;
}
