// The small lookups the console and the module forms make on the reference
// tables loaded at login: a function's name and attribute string from the
// trade-code table (gKyTradeCodeQuery: TR_CODE, TR_NAME, ATTRIBUTE), whether
// a function prints a voucher on this console, and a trade status's name
// from the public codes (gKyPubCodeQuery: DICTTYPE, SERINO, VALUE).
//
// Every lookup answers "" (or false) when its table is missing or holds no
// matching row; none moves the tables' current record and none throws.
#pragma once

#include "KyExport.h"

#include <string>

// TR_NAME of the first row whose TR_CODE equals aTradeCode.
KY_EXPORT std::string KyGetModuleName(const std::string& aTradeCode);

// ATTRIBUTE of the first row whose TR_CODE equals aTradeCode. Positions
// (from 1): 2 console kind, 3 privileged/ordinary users, 4 user kind,
// 8 shown in menus, 12 voucher printing ("1" bank, "2" corporate, "3" both).
KY_EXPORT std::string KyGetTradeAttribute(const std::string& aTradeCode);

// Whether the function aModuleCode (its first six characters are the trade
// code) prints a voucher on this console.
KY_EXPORT bool KyIsNeedPrintVoucher(const std::string& aModuleCode);

// The name of trade status aStatCode: category "13", or category "333" for
// the bank-side codes (two or more characters beginning with "2").
KY_EXPORT std::string KyGetTradeStatName(const std::string& aStatCode);

// The text (VALUE) of public code aCode (SERINO) of category aCodeType
// (DICTTYPE), aCode itself when there is none.
KY_EXPORT std::string KyGetPubCodeText(const std::string& aCodeType, const std::string& aCode);
// The code (SERINO) of the public-code text aText of category aCodeType,
// aText itself when there is none.
KY_EXPORT std::string KyGetPubCodeValue(const std::string& aCodeType, const std::string& aText);

namespace ky {

// The console-kind test: a bank console when the configured corporate code
// equals the bank's own (plain comparison); false without a configuration.
KY_EXPORT bool IsBankConsole();

} // namespace ky
