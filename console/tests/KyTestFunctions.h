// Functions of the test module package (tests and gallery only) added to the
// logged-in user's rights, as if the bank had granted them: they appear in
// the function tree and open real pages.
#pragma once

#include "KyShareUnit.h"
#include "KyStrQuery.h"

#include <string>

namespace kytest {

// aCode ("8888xx", see the test module package) named aName with the
// attribute string aAttribute, in group aGroup ("测试分组") and business
// aGroup + "88" ("测试业务").
inline void AddTestFunction(const std::string& aCode, const std::string& aName,
                            const std::string& aAttribute = "000000000000", const std::string& aGroup = "88") {
  TKyStrQuery& trades = *gKyTradeCodeQuery;
  trades.Append();
  trades.UpdateFieldValue("TR_CODE", trades.RecordCount(), aCode);
  trades.UpdateFieldValue("TR_NAME", trades.RecordCount(), aName);
  trades.UpdateFieldValue("ATTRIBUTE", trades.RecordCount(), aAttribute);
  TKyStrQuery& rights = *gKyUserPopedomQuery;
  rights.Append();
  const int r = rights.RecordCount();
  rights.UpdateFieldValue("TR_CODE", r, aCode);
  rights.UpdateFieldValue("TR_NAME", r, aName);
  rights.UpdateFieldValue("BUSI_CODE", r, aGroup + "88");
  rights.UpdateFieldValue("BUSI_NAME", r, "测试业务");
  rights.UpdateFieldValue("RESERVED1", r, aGroup);
  rights.UpdateFieldValue("RESERVED2", r, "测试分组");
}

} // namespace kytest
