// The bank's test certificate authority: a CA key and certificate, the
// server certificate of the secure ports, and users' certificates as
// PKCS#12 soft tokens for the BiSafe stand-in.
//
// Subject of a user certificate, in this order:
//   C=CN, O=<bank code>, OU=<corporation or organisation code>, CN=<user code>
// and, when given, the user's name as the "name" attribute (2.5.4.41). The
// certificate plug-in reads the codes from these fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kysim {

struct CAFiles {
  std::string CertFile; // PEM
  std::string KeyFile;  // PEM, unencrypted: a test CA only
};

// Creates a CA in aDir (ca.pem, ca.key); throws std::runtime_error.
CAFiles CreateTestCA(const std::string& aDir, const std::string& aCommonName = "KyBankSim Test CA");

// A server certificate for 127.0.0.1 and localhost (plus aExtraNames, DNS
// names or IP addresses) signed by aCA, written as PEM certificate and key.
void IssueServerCert(const CAFiles& aCA, const std::string& aCertFile, const std::string& aKeyFile,
                     const std::vector<std::string>& aExtraNames = {});

struct UserCertOptions {
  std::string BankCode;
  std::string CorpCode;
  std::string UserCode;
  std::string UserName;                       // optional
  std::int64_t NotBeforeSeconds = -3600;      // relative to now
  std::int64_t NotAfterSeconds = 365 * 86400; // relative to now
  bool KeyOnly = false;                       // a token that holds a key but no certificate
  // Absolute validity (seconds since the epoch), used instead of the
  // relative one when not 0: certificates that end on a given day, whatever
  // the time the key takes to make.
  std::int64_t NotBeforeTime = 0;
  std::int64_t NotAfterTime = 0;
};

// A user's key and certificate as a PKCS#12 file protected by aPassword;
// the certificate is also written as PEM to aCertPemFile when it is not
// empty. Throws std::runtime_error.
void IssueUserToken(const CAFiles& aCA, const UserCertOptions& aUser, const std::string& aP12File,
                    const std::string& aPassword, const std::string& aCertPemFile = {});

// One soft token of the BiSafe token directory: <aTokenDir>/<aIndex>/
// holding token.p12, cert.pem, name and serial.
void WriteSoftToken(const std::string& aTokenDir, int aIndex, const std::string& aName, const std::string& aSerial,
                    const CAFiles& aCA, const UserCertOptions& aUser, const std::string& aPin);

} // namespace kysim
