#include "KyBankSimLookups.h"

#include "KyError.h"

namespace kysim {

Table LookupExchBanks(Db&, const LookupRequest& aRequest) {
  throw LookupRefusal{"9999", ky::Format("交易码%s暂不支持", aRequest.TrCode.c_str()), ""};
}

Table LookupNetBanks(Db&, const LookupRequest& aRequest) {
  throw LookupRefusal{"9999", ky::Format("交易码%s暂不支持", aRequest.TrCode.c_str()), ""};
}

Table LookupOpenBanks(Db&, const LookupRequest& aRequest) {
  throw LookupRefusal{"9999", ky::Format("交易码%s暂不支持", aRequest.TrCode.c_str()), ""};
}

void SeedBankDirectory(Db&) {}

} // namespace kysim
