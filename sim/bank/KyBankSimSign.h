// The bank's side of the request signatures of the secure channel: the
// signing rules the installations it writes carry, and the check of a signed
// request against the test CA.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace kysim {

struct CAFiles;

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

// What the check of a signed request found out besides the restored text.
struct SignedRequest {
  std::string Text;          // head "sign" "0", no "signdata", attached values back in place
  bool Detached = false;     // the signature carried no content
  std::string SignerSubject; // "C=CN, O=..., OU=..., CN=..." as the client's library prints it
  std::string SignerSerial;  // upper-case hexadecimal
  std::string SignerOU;      // the corporation (or organisation) code of the certificate
  std::string SignerCN;      // the user code of the certificate
};

// VerifySignedRequest with the signer and the signature's mode. With
// aAnyValidityTime a certificate outside its validity period still vouches
// (the certificate service renews expired certificates).
SignedRequest CheckSignedRequest(const std::string& aRequest, const std::string& aCAFile,
                                 bool aAnyValidityTime = false);

// A subject as the client's security library prints it ("C=CN, O=...,
// OU=..., CN=...", UTF-8), so that texts the client sends can be compared.
std::string SubjectText(const X509_NAME* aName);
// One field of a name (the first entry with aNid), UTF-8; "" when absent.
std::string NameField(const X509_NAME* aName, int aNid);
// The local date ("yyyyMMdd") of a certificate time, as the client shows a
// certificate's dates; "" when the time does not read.
std::string CertLocalDate(const ASN1_TIME* aTime);

// The bank's signature on its answers: a signing certificate of its own,
// issued by the test CA when the signer is made, so that clients verify the
// answers against the root certificate they already trust.
class AnswerSigner {
public:
  // Throws std::runtime_error when the certificate cannot be made.
  explicit AnswerSigner(const CAFiles& aCA);
  ~AnswerSigner();
  AnswerSigner(const AnswerSigner&) = delete;
  AnswerSigner& operator=(const AnswerSigner&) = delete;

  // aAnswer signed by the "SignVerify" rule of its trade: attached mode
  // empties the named elements and carries their values in the signature,
  // detached mode covers their texts; then body "signdata" and head "sign"
  // "1". An answer whose trade has no rule, or that lacks a named element (a
  // refusal carries no body), goes out unchanged: the client passes an
  // unsigned answer on as it is. Throws std::runtime_error.
  std::string Sign(const std::string& aAnswer, bool aDetached) const;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

} // namespace kysim
