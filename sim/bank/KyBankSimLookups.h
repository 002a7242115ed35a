// The look-ups behind the client's selection dialogs: accounts of the
// corporation and at other banks, exchange banks, banks, opening banks (the
// bank's branches and the national directory), corporations and organs.
// Each answers one table, checks its conditions again (the dialogs refuse
// some characters, a request need not come from a dialog) and keeps the
// asking user inside what it may see.
#pragma once

#include "KyBankSimTable.h"

#include <functional>
#include <string>
#include <string_view>

namespace kysim {

class Db;

// One look-up request: who asks and the body fields it carries.
struct LookupRequest {
  std::string TrCode;
  std::string Corp; // the sender's corporation (the bank's code for bank users)
  std::string User;
  std::function<std::string(const std::string& aName)> Field; // a body field's text, "" when absent
};

// A refusal: ret_code, ret_info, ext_info of the answer.
struct LookupRefusal {
  std::string Code;
  std::string Info;
  std::string Ext;
};

// ret_code of a refused condition.
inline constexpr char kBadCondition[] = "9998";
// What the dialogs' text conditions refuse; a request need not come from a
// dialog, so the bank refuses it again.
inline constexpr std::string_view kRefusedConditionChars = "&\"<>[]|-/";

// Body field aName of aRequest, trimmed. A character of aRefused refuses
// the request: "查询条件含有非法字符", ext_info the field's name.
std::string TextCondition(const LookupRequest& aRequest, const std::string& aName,
                          std::string_view aRefused = kRefusedConditionChars);
// The same for a field that may hold digits only.
std::string DigitCondition(const LookupRequest& aRequest, const std::string& aName);

// The handler of a look-up trade code, nullptr for other codes.
using LookupHandler = Table (*)(Db& aDb, const LookupRequest& aRequest);
LookupHandler FindLookup(const std::string& aTrCode);

// The look-ups, each in the file of its kind. Throw LookupRefusal.
Table LookupAccounts(Db& aDb, const LookupRequest& aRequest);          // 200079
Table LookupOtherBankAccounts(Db& aDb, const LookupRequest& aRequest); // 200790
Table LookupExchBanks(Db& aDb, const LookupRequest& aRequest);         // 200030
Table LookupNetBanks(Db& aDb, const LookupRequest& aRequest);          // 200022
Table LookupOpenBanks(Db& aDb, const LookupRequest& aRequest);         // 200017, 900900
Table LookupCorporations(Db& aDb, const LookupRequest& aRequest);      // 200016
Table LookupOrgans(Db& aDb, const LookupRequest& aRequest);            // 200015

// The seed data the look-ups and the shared dialogs read, written once with
// the rest of a new bank's state.
void SeedAccountLookups(Db& aDb); // currencies, account kinds and natures, products
void SeedBankDirectory(Db& aDb);  // bank types, provinces and cities, the bank directory
void SeedOrganLookups(Db& aDb);   // organ grades, organs
void SeedRateCodes(Db& aDb);      // rate types and base rate types

// The files the bank offers for download that the dialogs ask for (the
// service agreements under ClientData/), written into the file area when
// missing.
void WriteClientDataFiles(const std::string& aFileRoot);

} // namespace kysim
