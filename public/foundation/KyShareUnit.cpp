#include "KyShareUnit.h"

TKySysConfig* gKySysConfig = nullptr;
TKyUserConfig* gKyUserConfig = nullptr;
TKySysParam* gKySysParam = nullptr;
TKyXMLDoc* gKyFormSet = nullptr;

TKyStrQuery* gKyPubCodeQuery = nullptr;
TKyStrQuery* gKyTradeCodeQuery = nullptr;
TKyStrQuery* gKyUserPopedomQuery = nullptr;
TKyStrQuery* gKyCorpAccount = nullptr;
TKyStrQuery* gKyCorpRelation = nullptr;
TKyStrQuery* gKyOftenAccount = nullptr;
TKyStrQuery* gKyPartnerAccount = nullptr;
TKyStrQuery* gKyUserAuthAccount = nullptr;
TKyStrQuery* gKyUserAccountBook = nullptr;
TKyStrQuery* gKyCorpOtherBankAccount = nullptr;
TKyStrQuery* gKyUserOtherBankAccount = nullptr;

TModuleFileInfoList gModuleFileInfoList;

std::mutex gLogCriticalSection;
