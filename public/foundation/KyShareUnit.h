// Process-wide objects of the library: configuration, user settings,
// parameters, form settings and the reference tables the console fills at
// login. The library's load step creates them and its unload step frees
// them, explicitly and in a fixed order; modules only read them.
#pragma once

#include "KyGlobalVariable.h"
#include "KyLogApi.h"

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

// Library load: the log lock, gAppPath, an empty gKyFormSet and the eleven
// empty reference tables, in that order. KyPublic runs it when it is loaded;
// programs that link the foundation statically call it first thing.
void KyShareUnitLoad();
// Library unload: the reference tables and gKyFormSet in reverse order, then
// the configuration objects, and the module catalogue is cleared.
void KyShareUnitUnload();

// Loads the configuration and creates the configuration objects; 0 when the
// system is ready, -1 with the message otherwise. Every program calls it
// before anything else and ends when it fails.
int KySysInit(std::string& aErrorMessage);
