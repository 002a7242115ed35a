/*
 * Produces CMS signatures for requests arriving over TCP. SignServerAnswer checks a request's
 * message id and counted origin data, signs them with a PEM certificate and key, and wraps either
 * the Base64 signature or an error number in the answer envelope. SigningKey keeps parsed pairs in
 * a process-wide cache under one lock, so every caller shares them. SignServer::Impl runs one
 * thread that accepts connections one at a time, reads a request up to "</msg>", answers it and
 * closes the connection. IssueSignIdentity turns the CA's PKCS#12 token into the PEM files that
 * Start probes before it binds.
 */
#include "KyBankSimSignServer.h"

#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyFileStamp.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kysim {

namespace {

// Checked only after a read is appended, so the buffer can pass this size by up to one 4096-byte
// read before ReadRequest gives up.
constexpr std::size_t kMaxRequest = 4 * 1024 * 1024;
constexpr char kMsgEnd[] = "</msg>";

// The text between the first aOpen and the aClose after it; false when
// either is missing.
bool Between(const std::string& aText, const std::string& aOpen, const std::string& aClose, std::size_t& aFrom,
             std::string& aOut) {
  // Both searches start at position 0; aFrom is output only, and it is set even when aClose is
  // missing.
  const std::size_t a = aText.find(aOpen);
  if (a == std::string::npos) return false;
  aFrom = a + aOpen.size();
  const std::size_t b = aText.find(aClose, aFrom);
  if (b == std::string::npos) return false;
  aOut = aText.substr(aFrom, b - aFrom);
  return true;
}

std::string Answer(const std::string& aMessageId, const std::string& aBody) {
  // The id and body go in unescaped; the type, serial and version are fixed.
  return "<?xml version=\"1.0\" encoding=\"gb2312\"?><msg><msg_head><msg_type>0</msg_type><msg_id>" + aMessageId +
         "</msg_id><msg_sn>0</msg_sn><version>1</version></msg_head><msg_body>" + aBody + "</msg_body></msg>";
}

std::string ErrorAnswer(const std::string& aMessageId, int aCode) {
  return Answer(aMessageId, "<error_no>" + std::to_string(aCode) + "</error_no>");
}

bool IsDigits(const std::string& aText) {
  // At most nine digits, so std::stoul cannot overflow: "999999999" passes, "1234567890" fails.
  return !aText.empty() && aText.size() <= 9 && aText.find_first_not_of("0123456789") == std::string::npos;
}

// The signing certificate and key, read once per pair of files and again
// when either file changes, not for every request. A shared pair is only
// read from (CMS_add1_signer takes its own references).
struct SigningPair {
  // The stamps of the files as they were when last read.
  ky::FileStamp CertStamp, KeyStamp;
  X509* Cert = nullptr;
  EVP_PKEY* Key = nullptr;
};

// aCert and aKey with a reference each (to be freed by the caller); both
// null when the files cannot be read.
void SigningKey(const std::string& aCertFile, const std::string& aKeyFile, X509*& aCert, EVP_PKEY*& aKey) {
  static std::mutex lock;
  static auto* pairs = new std::map<std::string, SigningPair>; // lives as long as the process
  aCert = nullptr;
  aKey = nullptr;
  const std::optional<ky::FileStamp> certStamp = ky::StampOf(aCertFile);
  const std::optional<ky::FileStamp> keyStamp = ky::StampOf(aKeyFile);
  // A file that cannot be stamped yields nulls and leaves the cache untouched.
  if (!certStamp || !keyStamp) return;
  const std::lock_guard guard(lock);
  SigningPair& p = (*pairs)[aCertFile + "\n" + aKeyFile];
  // A failed parse leaves a null in the entry, so the next call reads the files again even if they
  // are unchanged.
  if (!p.Cert || !p.Key || p.CertStamp != *certStamp || p.KeyStamp != *keyStamp) {
    X509_free(p.Cert);
    EVP_PKEY_free(p.Key);
    BIO* certIn = BIO_new_file(aCertFile.c_str(), "rb");
    BIO* keyIn = BIO_new_file(aKeyFile.c_str(), "rb");
    p.Cert = certIn ? PEM_read_bio_X509(certIn, nullptr, nullptr, nullptr) : nullptr;
    p.Key = keyIn ? PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyIn);
    BIO_free(certIn);
    p.CertStamp = *certStamp;
    p.KeyStamp = *keyStamp;
  }
  if (!p.Cert || !p.Key) return;
  // Each caller owns one reference, so a later reload can free the cached objects while a signer
  // still holds the old ones.
  X509_up_ref(p.Cert);
  EVP_PKEY_up_ref(p.Key);
  aCert = p.Cert;
  aKey = p.Key;
}

// The CMS signature of aData, Base64; empty when signing fails.
std::string Sign(const std::string& aData, bool aDetached, const std::string& aCertFile, const std::string& aKeyFile) {
  std::string out;
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  SigningKey(aCertFile, aKeyFile, cert, key);
  BIO* data = BIO_new_mem_buf(aData.data(), static_cast<int>(aData.size()));
  // CMS_PARTIAL defers finishing until the signer is added; CMS_DETACHED leaves the content out of
  // the structure.
  const unsigned flags = CMS_BINARY | CMS_PARTIAL | (aDetached ? CMS_DETACHED : 0u);
  CMS_ContentInfo* cms = cert && key && data ? CMS_sign(nullptr, nullptr, nullptr, data, flags) : nullptr;
  // The memory buffer is rewound so that CMS_final reads the data from its first byte.
  if (cms && CMS_add1_signer(cms, cert, key, EVP_sha256(), CMS_BINARY) && BIO_reset(data) >= 0 &&
      CMS_final(cms, data, nullptr, flags)) {
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    if (n > 0) {
      // Four characters per three bytes, rounded up, plus the NUL that EVP_EncodeBlock writes: n =
      // 100 gives 137, then resized to 136.
      std::string b64(static_cast<std::size_t>(4 * ((n + 2) / 3)) + 1, '\0');
      const int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, n);
      b64.resize(static_cast<std::size_t>(m));
      out = b64;
    }
    OPENSSL_free(der);
  }
  CMS_ContentInfo_free(cms);
  BIO_free(data);
  EVP_PKEY_free(key);
  X509_free(cert);
  // Clears this thread's OpenSSL error queue so a failure here does not show up in a later call.
  ERR_clear_error();
  return out;
}

bool SendAll(int aFd, const std::string& aData) {
  std::size_t done = 0;
  while (done < aData.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; a return of 0
    // also counts as failure.
    const ssize_t n = ::send(aFd, aData.data() + done, aData.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace

std::string SignServerAnswer(const std::string& aRequest, const std::string& aCertFile, const std::string& aKeyFile) {
  std::size_t at = 0;
  std::string id, lengthText, ignored;
  // With no id there is nothing to echo, so the error carries an empty id.
  if (!Between(aRequest, "<msg_id>", "</msg_id>", at, id)) return ErrorAnswer("", -6810);
  if (id != "1040" && id != "1005") return ErrorAnswer(id, -6810);
  if (!Between(aRequest, "<origin_data_len>", "</origin_data_len>", at, lengthText) || !IsDigits(lengthText))
    return ErrorAnswer(id, -6810);
  // IsDigits has already ruled out any text that std::stoul could reject.
  const std::size_t length = static_cast<std::size_t>(std::stoul(lengthText));
  const std::string open = "<origin_data>";
  // Searched from the start of the request, not after the length tag.
  const std::size_t from = aRequest.find(open);
  if (from == std::string::npos) return ErrorAnswer(id, -6810);
  const std::size_t start = from + open.size();
  // Exactly the counted bytes, closed right after.
  if (length == 0 || start + length > aRequest.size() || aRequest.compare(start + length, 14, "</origin_data>") != 0)
    return ErrorAnswer(id, -6810);
  const bool detached = id == "1005";
  const std::string signature = Sign(aRequest.substr(start, length), detached, aCertFile, aKeyFile);
  // Which error number is sent depends on the mode, not on why signing failed.
  if (signature.empty()) return ErrorAnswer(id, detached ? -6813 : -6811);
  return Answer(id, "<signed_data>" + signature + "</signed_data>");
}

struct SignServer::Impl {
  SignServerOptions Options;
  int Listen = -1;
  std::uint16_t Port = 0;
  std::atomic<bool> Stopping{false};
  std::thread Thread;

  // Reads one request up to its closing tag; false on time-out, a closed
  // connection or an oversized request.
  bool ReadRequest(int aFd, std::string& aOut) {
    // One deadline covers the whole request, not each read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Options.TimeoutSeconds);
    char buf[4096];
    while (!Stopping) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{aFd, POLLIN, 0};
      // The 100 ms wait lets Stop be noticed within a tenth of a second.
      const int r = ::poll(&p, 1, 100);
      if (r < 0 && errno != EINTR) return false;
      if (r <= 0) continue;
      const ssize_t n = ::recv(aFd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      aOut.append(buf, static_cast<std::size_t>(n));
      if (aOut.find(kMsgEnd) != std::string::npos) {
        // Any bytes after the first "</msg>" are dropped.
        aOut.resize(aOut.find(kMsgEnd) + std::strlen(kMsgEnd));
        return true;
      }
      if (aOut.size() > kMaxRequest) return false;
    }
    return false;
  }

  void Serve(int aFd) {
    std::string request;
    if (!ReadRequest(aFd, request)) {
      // A request that never ends is answered as malformed, when it can be.
      if (!request.empty() && !Stopping) SendAll(aFd, ErrorAnswer("", -6810));
      return;
    }
    std::size_t at = 0;
    std::string id;
    // The id may stay empty; OnRequest then receives "".
    Between(request, "<msg_id>", "</msg_id>", at, id);
    if (Options.OnRequest) Options.OnRequest(id);
    SendAll(aFd, SignServerAnswer(request, Options.CertFile, Options.KeyFile));
  }

  void Run() {
    // Connections are served strictly in turn, so a slow client holds up the others for up to
    // TimeoutSeconds.
    while (!Stopping) {
      pollfd p{Listen, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Serve(fd);
      ::close(fd);
    }
  }
};

SignServer::SignServer(SignServerOptions aOptions) : FImpl(std::make_unique<Impl>()) {
  FImpl->Options = std::move(aOptions);
}

SignServer::~SignServer() { Stop(); }

void SignServer::Start() {
  Impl& s = *FImpl;
  // Calling Start again while listening does nothing.
  if (s.Listen >= 0) return;
  {
    // The identity must sign before the port is offered.
    const std::string probe = Sign("probe", true, s.Options.CertFile, s.Options.KeyFile);
    if (probe.empty())
      throw std::runtime_error("signing server: cannot sign with " + s.Options.CertFile + " / " + s.Options.KeyFile);
  }
  try {
    s.Listen = ListenTcp(s.Options.BindAddress, s.Options.Port, 16, s.Port);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("signing server: ") + e.what());
  }
  // Reset so that Start after Stop serves again.
  s.Stopping = false;
  // The thread keeps a reference to Impl; the destructor calls Stop, which joins the thread before
  // Impl is freed.
  s.Thread = std::thread([&s] { s.Run(); });
}

void SignServer::Stop() {
  Impl& s = *FImpl;
  if (s.Listen < 0) return;
  s.Stopping = true;
  // The thread is joined before the socket is closed, so Run never polls a closed descriptor.
  if (s.Thread.joinable()) s.Thread.join();
  ::close(s.Listen);
  s.Listen = -1;
}

std::uint16_t SignServer::Port() const { return FImpl->Port; }

void IssueSignIdentity(const CAFiles& aCA, const UserCertOptions& aUser, const std::string& aCertFile,
                       const std::string& aKeyFile) {
  namespace fs = std::filesystem;
  // The CA hands out PKCS#12 files: one with a password of the moment,
  // taken apart at once.
  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no random bytes for the signing identity");
  std::string password;
  // Each random byte's low four bits pick one hex digit, giving a 16-character password.
  for (const unsigned char b : random) password += "0123456789abcdef"[b & 15];
  const std::string p12 = aKeyFile + ".p12.tmp";
  IssueUserToken(aCA, aUser, p12, password);
  BIO* in = BIO_new_file(p12.c_str(), "rb");
  PKCS12* pk = in ? d2i_PKCS12_bio(in, nullptr) : nullptr;
  BIO_free(in);
  std::error_code ec;
  // The token is deleted right after it is read, whether or not it parsed.
  fs::remove(p12, ec);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  const bool parsed = pk && PKCS12_parse(pk, password.c_str(), &key, &cert, nullptr) == 1 && key && cert;
  PKCS12_free(pk);
  bool written = false;
  if (parsed) {
    const std::string keyTmp = aKeyFile + ".tmp", certTmp = aCertFile + ".tmp";
    // The key's temporary file is created under umask 077 so only its owner can read it; the old
    // mask is restored before the certificate file is created.
    const mode_t old = ::umask(077);
    BIO* k = BIO_new_file(keyTmp.c_str(), "wb");
    ::umask(old);
    BIO* c = BIO_new_file(certTmp.c_str(), "wb");
    written = k && c && PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
              PEM_write_bio_X509(c, cert) == 1;
    BIO_free(k);
    BIO_free(c);
    if (written) {
      // The key is renamed first; an error in either rename makes the call fail.
      fs::rename(keyTmp, aKeyFile, ec);
      if (!ec) fs::rename(certTmp, aCertFile, ec);
      written = !ec;
    }
    // After a successful rename these removals find nothing to remove.
    fs::remove(keyTmp, ec);
    fs::remove(certTmp, ec);
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  ERR_clear_error();
  if (!written) throw std::runtime_error("cannot write the signing identity " + aCertFile);
}

} // namespace kysim
