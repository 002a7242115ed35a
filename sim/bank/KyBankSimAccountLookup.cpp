#include "KyBankSimLookups.h"

#include "KyError.h"

namespace kysim {

Table LookupAccounts(Db&, const LookupRequest& aRequest) {
  throw LookupRefusal{"9999", ky::Format("交易码%s暂不支持", aRequest.TrCode.c_str()), ""};
}

Table LookupOtherBankAccounts(Db&, const LookupRequest& aRequest) {
  throw LookupRefusal{"9999", ky::Format("交易码%s暂不支持", aRequest.TrCode.c_str()), ""};
}

void SeedAccountLookups(Db&) {}

} // namespace kysim
