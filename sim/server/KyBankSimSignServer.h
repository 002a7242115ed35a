// The Koal signing server of KyBankSim: the service the Koal channel asks
// for the signature of each request. It holds one signing identity (a
// certificate of the bank's test CA and its key) and answers each request on
// its own TCP connection:
//   request  "<msg>...<msg_id>1040|1005</msg_id>...<msg_body>
//             <origin_data_len>N</origin_data_len><origin_data>N bytes
//             </origin_data></msg_body></msg>" (unframed, GB18030, read
//             until "</msg>")
//   answer   the same head, and in "msg_body" either "signed_data" (CMS
//            SignedData, Base64: attached for "1040", detached for "1005",
//            SHA-256, with the signer's certificate) or "error_no":
//            -6810 the request is malformed, -6811 attached signing failed,
//            -6813 detached signing failed.
// The data are taken as the N bytes after "<origin_data>", exactly as the
// client counted them: the client sends its source as markup, which is not
// taken apart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kysim {

struct CAFiles;
struct UserCertOptions;

struct SignServerOptions {
  std::string BindAddress = "127.0.0.1";
  std::uint16_t Port = 0;   // 0: an ephemeral port
  std::string CertFile;     // the signing identity: certificate (PEM)
  std::string KeyFile;      // and its key (PEM)
  int TimeoutSeconds = 60;  // for reading one request
  // Called with each request's message id before it is answered (tests).
  std::function<void(const std::string& aMessageId)> OnRequest;
};

// The answer to one request (bytes up to "</msg>"); never throws.
std::string SignServerAnswer(const std::string& aRequest, const std::string& aCertFile, const std::string& aKeyFile);

class SignServer {
public:
  explicit SignServer(SignServerOptions aOptions);
  ~SignServer(); // stops
  SignServer(const SignServer&) = delete;
  SignServer& operator=(const SignServer&) = delete;

  // Binds and serves; throws std::runtime_error when the port cannot be
  // bound or the identity cannot be read.
  void Start();
  void Stop();
  std::uint16_t Port() const;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Issues a signing identity for aUser from aCA, written as PEM certificate
// and key (the key readable by its owner only), replacing what is there.
// Throws std::runtime_error.
void IssueSignIdentity(const CAFiles& aCA, const UserCertOptions& aUser, const std::string& aCertFile,
                       const std::string& aKeyFile);

} // namespace kysim
