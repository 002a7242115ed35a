// The bank's side of the request signatures of the secure channel: the
// signing rules the installations it writes carry, and the check of a signed
// request against the test CA.
#pragma once

#include <string>

namespace kysim {

// The signing rules (the plain text of an installation's KySecurity.xml).
// The bank restores attached signatures by the same rules, so an
// installation and its bank always agree on them.
std::string SigningRulesText();

// A request with head "sign" "1": its body "signdata" (CMS, Base64) must
// verify against the CA in aCAFile. An attached signature's values are
// written back into the elements the "Sign" rule of the trade names; a
// detached one must cover those elements' texts. Returns the request with
// head "sign" "0" and no "signdata" (the answer echoes the head, and answers
// are not signed). Throws std::runtime_error with the reason.
std::string VerifySignedRequest(const std::string& aRequest, const std::string& aCAFile);

} // namespace kysim
