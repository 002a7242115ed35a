// Process-wide objects of the library: configuration, user settings,
// parameters, form settings and the reference tables the console fills at
// login. The library's load step creates them and its unload step frees
// them, explicitly and in a fixed order; modules only read them.
#pragma once

#include "KyGlobalVariable.h"

#include <mutex>

class TKySysConfig;
class TKyUserConfig;
class TKySysParam;
class TKyXMLDoc;
class TKyStrQuery;

extern TKySysConfig* gKySysConfig;         // configuration and the logged-in user's details
extern TKyUserConfig* gKyUserConfig;       // the user's personal settings
extern TKySysParam* gKySysParam;           // system parameters from the server
extern TKyXMLDoc* gKyFormSet;              // per-form settings

extern TKyStrQuery* gKyPubCodeQuery;       // public codes
extern TKyStrQuery* gKyTradeCodeQuery;     // trade codes with trade attributes
extern TKyStrQuery* gKyUserPopedomQuery;   // the functions the user may open
extern TKyStrQuery* gKyCorpAccount;        // the corporation's accounts
extern TKyStrQuery* gKyCorpRelation;       // related corporations
extern TKyStrQuery* gKyOftenAccount;       // frequently used payee accounts
extern TKyStrQuery* gKyPartnerAccount;     // partner accounts
extern TKyStrQuery* gKyUserAuthAccount;    // accounts the user is authorised for
extern TKyStrQuery* gKyUserAccountBook;    // the user's account book
extern TKyStrQuery* gKyCorpOtherBankAccount; // the corporation's accounts at other banks
extern TKyStrQuery* gKyUserOtherBankAccount; // the user's accounts at other banks

extern TModuleFileInfoList gModuleFileInfoList; // module catalogue

// Serialises log writes from any thread.
extern std::mutex gLogCriticalSection;
