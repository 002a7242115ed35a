// The common data of a trade's voucher: what the bank recorded of a trade it
// was handed (who entered, checked and approved it, when, for which
// corporation), fetched as report variables for the voucher's template.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <string>

// Asks the bank (trade "201203") for the trade aSerialInfo names (its
// OrgCode, CorpCode, SerialNo, TradeDate; status "9") and appends to
// aVariables, in this order: PubSerialNo, PubTradeDate, PubTradeTime (with
// the date and time separators), PubTradeCode, PubTradeName, PubOrgCode,
// PubOrgName, PubCorpCode, PubCorpName, PubUserCode, PubUserName,
// PubVerifyCode, PubVerifyName, PubAuditingCode, PubAuditingName,
// PubRePrint (the record's own), PubLogoFileName .. PubLogoFileName5 (the
// logos' full paths in the resources directory). 0, or -1 with aErrMsg
// ("交易记录信息不存在！" when the bank knows no such trade) and aErrDetail;
// aVariables is then unchanged.
KY_EXPORT int KyLoadTradeVoucherData(const TTradeSerialInfo& aSerialInfo, TRepVariableList& aVariables,
                                     std::string& aErrMsg, std::string& aErrDetail);
