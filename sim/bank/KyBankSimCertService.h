// The bank's certificate service: the online renewal of the users'
// certificates, on ports of its own. The console reaches it before any
// login, so no session vouches for a request: the request's signature does.
//
//   888888  probe, open to anyone
//   586015  certificate status: body "stat" "0" when the user may renew
//           online (table cert_status, column renew_online; a user without
//           a row may). Signed by the user's certificate.
//   586014  certificate download: a certificate of the test CA for the
//           PKCS#10 in body "cert_req", whose subject must be body "cert_dn",
//           the user's own. Signed by the user's certificate, or, since the
//           key has already dropped its certificate when the console asks
//           for the new one (the vendor library's certificate request
//           replaces the key pair), following within kRenewalWindowSeconds a
//           signed 586015 of that user and certificate; each such status
//           query admits one download. Anything else is refused.
//   586002  confirmation, signed with the new certificate: records the
//           renewal.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class TKyXMLDoc;

namespace kysim {

class Db;
struct BankOptions;
struct SignedRequest;

// The outcome of one certificate trade: body fields, or a refusal.
struct CertReply {
  std::vector<std::pair<std::string, std::string>> Body;
  bool Refused = false;
  std::string Code, Info, Ext;
};

inline constexpr int kRenewalWindowSeconds = 600;

class CertService {
public:
  // Creates its table in aDb when missing. aDb is used under the bank's lock.
  CertService(Db& aDb, const BankOptions& aOptions);
  ~CertService();
  CertService(const CertService&) = delete;
  CertService& operator=(const CertService&) = delete;

  // aRequest: the request as verified (attached values restored); aSigned:
  // what its signature showed, null when it came unsigned.
  CertReply Handle(TKyXMLDoc& aRequest, const SignedRequest* aSigned);
  // Whether the user may renew online (the "stat" of 586015: "0" allowed,
  // "1" refused).
  void SetRenewOnline(const std::string& aCorp, const std::string& aUser, bool aAllowed);
  // The validity (local dates "yyyyMMdd", not before and not after) of the
  // last certificate the service issued the user; both empty when none.
  std::pair<std::string, std::string> IssuedValidity(const std::string& aCorp, const std::string& aUser);

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// The service of a bank, made on first use.
CertService& CertServiceFor(Db& aDb, const BankOptions& aOptions, std::unique_ptr<CertService>& aService);

} // namespace kysim
