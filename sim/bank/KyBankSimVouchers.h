// The voucher templates the bank installs with the client, one per fund
// trade ("Ky" + trade code + ".fr3" in the report directory), in the report
// layer's template format.
//
// A voucher prints the trade's common data (the Pub... variables the client
// fetches with trade 201203) and the trade's own fields, which the trade's
// form passes as variables named by their labels without the colon and the
// blanks ("基金代码", "购买金额", "户名", ...). Printed on half an A4 sheet.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kysim {

// File name and template text of every voucher.
std::vector<std::pair<std::string, std::string>> VoucherTemplates();

// The fields of trade aTradeCode's voucher, in print order (none for a trade
// without a voucher).
std::vector<std::string> VoucherFields(const std::string& aTradeCode);

} // namespace kysim
