// Process-wide objects of the library: configuration, user settings,
// parameters, form settings and the reference tables the console fills at
// login. The library's load step creates them and its unload step frees
// them, explicitly and in a fixed order; modules only read them.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"
#include "KyLogApi.h"

#include <mutex>

class TKySysConfig;
class TKyUserConfig;
class TKySysParam;
class TKyXMLDoc;
class TKyStrQuery;

KY_EXPORT extern TKySysConfig* gKySysConfig;         // configuration and the logged-in user's details
KY_EXPORT extern TKyUserConfig* gKyUserConfig;       // the user's personal settings
KY_EXPORT extern TKySysParam* gKySysParam;           // system parameters from the server
KY_EXPORT extern TKyXMLDoc* gKyFormSet;              // per-form settings

KY_EXPORT extern TKyStrQuery* gKyPubCodeQuery;       // public codes
KY_EXPORT extern TKyStrQuery* gKyTradeCodeQuery;     // trade codes with trade attributes
KY_EXPORT extern TKyStrQuery* gKyUserPopedomQuery;   // the functions the user may open
KY_EXPORT extern TKyStrQuery* gKyCorpAccount;        // the corporation's accounts
KY_EXPORT extern TKyStrQuery* gKyCorpRelation;       // related corporations
KY_EXPORT extern TKyStrQuery* gKyOftenAccount;       // frequently used payee accounts
KY_EXPORT extern TKyStrQuery* gKyPartnerAccount;     // partner accounts
KY_EXPORT extern TKyStrQuery* gKyUserAuthAccount;    // accounts the user is authorised for
KY_EXPORT extern TKyStrQuery* gKyUserAccountBook;    // the user's account book
KY_EXPORT extern TKyStrQuery* gKyCorpOtherBankAccount; // the corporation's accounts at other banks
KY_EXPORT extern TKyStrQuery* gKyUserOtherBankAccount; // the user's accounts at other banks

KY_EXPORT extern TModuleFileInfoList gModuleFileInfoList; // module catalogue

// Serialises log writes from any thread.
KY_EXPORT extern std::mutex gLogCriticalSection;

// Library load: the log lock, gAppPath, an empty gKyFormSet and the eleven
// empty reference tables, in that order. KyPublic runs it when it is loaded;
// programs that link the foundation statically call it first thing.
KY_EXPORT void KyShareUnitLoad();
// Library unload: the reference tables and gKyFormSet in reverse order, then
// the configuration objects, and the module catalogue is cleared.
KY_EXPORT void KyShareUnitUnload();

// Loads the configuration and creates the configuration objects; 0 when the
// system is ready, -1 with the message otherwise. Every program calls it
// before anything else and ends when it fails.
KY_EXPORT int KySysInit(std::string& aErrorMessage);
