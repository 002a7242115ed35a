// The BiSafe security library: a TLS channel with the user's certificate,
// CMS signatures with the user's key, and soft tokens standing for USB keys.
// One caller thread at a time is assumed (the secure channel is used from
// the user-interface thread only); the state is still kept under a lock so
// that a stray call from another thread cannot tear it.
#include "sslclient.h"

#include "BiSafeText.h"
#include "KyFileStamp.h"
#include "KyOpenSslText.h"
#include "KySoftToken.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <iconv.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#define KY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kIoTimeoutMs = 60 * 1000;

using Credential = ky::soft::Credential;

// Which file the user's key (or certificate file) came from, as it was then:
// a key taken out or replaced behind the library's back is noticed at the
// next exchange instead of being used from memory.
struct KeyFile {
  std::string Path;
  int Missing = SSLCLIENT_ERR_NO_TOKEN; // the code when it is gone
  std::optional<ky::FileStamp> Stamp; // nothing when it could not be read
};

struct State {
  std::mutex Lock;
  bool Initialized = false;
  Credential User;
  KeyFile UserFile;
  // Decoded once per session (user and roots imported), not per exchange:
  // the TLS context with the user's certificate and the roots, the last
  // session of each server (host:port) for resumption, the roots as a
  // verification store. Dropped whenever the user or the roots change.
  SSL_CTX* Ctx = nullptr;
  std::map<std::string, SSL_SESSION*> Sessions;
  X509_STORE* VerifyStore = nullptr;
  // Why the user's key is gone, once it was found taken out or replaced
  // ("" while it is not): nothing is signed and no full handshake made with
  // it any more; a session it proved earlier may still be resumed.
  std::string KeyLost;
  int KeyLostCode = 0;
  std::vector<X509*> Roots;
  std::map<std::string, std::string> Modules; // module name -> token directory
  sslclient_pin_callback PinCallback = nullptr;
  int ProxyType = 0;
  std::string LastError;
};

// Never destroyed: a library may be unloaded or the process may end after
// OpenSSL has cleaned up, and freeing certificates then is not safe.
State& G() {
  static State* s = new State;
  return *s;
}

struct Connection {
  int Fd = -1;
  SSL_CTX* Ctx = nullptr; // a reference to the session's context
  SSL* Ssl = nullptr;
  std::string Server;     // host:port, the key of its session
};

// Records the failure's text for sslclient_lasterror and returns its code.
int Fail(int aCode, const std::string& aText) {
  std::string text = aText;
  const std::string ssl = ky::OpenSslErrorText();
  if (!ssl.empty()) text += " (" + ssl + ")";
  std::lock_guard lock(G().Lock);
  G().LastError = text;
  return aCode;
}

// The same, for callers that already hold the state's lock.
int FailLocked(int aCode, const std::string& aText) {
  G().LastError = aText;
  const std::string ssl = ky::OpenSslErrorText();
  if (!ssl.empty()) G().LastError += " (" + ssl + ")";
  return aCode;
}

const char kNotInitialized[] = "the library is not initialized";
const char kNoUserCert[] = "no user certificate imported";

// Forgets what was decoded for the session. The caller holds the lock.
void DropSessionLocked() {
  State& st = G();
  SSL_CTX_free(st.Ctx); // connections still open keep their own reference
  st.Ctx = nullptr;
  for (auto& [server, session] : st.Sessions) SSL_SESSION_free(session);
  st.Sessions.clear();
  X509_STORE_free(st.VerifyStore);
  st.VerifyStore = nullptr;
}

// Records the file the user's key now comes from. The caller holds the lock.
void SetUserFileLocked(const std::string& aPath, int aMissing) {
  KeyFile& f = G().UserFile;
  f.Path = aPath;
  f.Missing = aMissing;
  f.Stamp = ky::StampOf(aPath);
}

// Whether the user's key file is as it was imported. When it is not, the
// key and certificate are forgotten (and the TLS context that held them)
// and KeyLost says why. The caller holds the lock.
bool UserKeyIntactLocked() {
  State& st = G();
  if (st.UserFile.Path.empty()) return st.KeyLost.empty();
  const std::optional<ky::FileStamp> now = ky::StampOf(st.UserFile.Path);
  const bool gone = !now;
  if (!gone && now == st.UserFile.Stamp) return true;
  st.KeyLost = (gone ? "the key is no longer present: " : "the key was changed: ") + st.UserFile.Path;
  st.KeyLostCode = gone ? st.UserFile.Missing : SSLCLIENT_ERR_CERT;
  st.User.Clear();
  st.UserFile = {};
  SSL_CTX_free(st.Ctx); // it holds the key
  st.Ctx = nullptr;
  return false;
}

void ClearError() {
  ERR_clear_error();
  std::lock_guard lock(G().Lock);
  G().LastError.clear();
}

X509_STORE* NewStore() {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  for (X509* root : G().Roots) X509_STORE_add_cert(store, root);
  return store;
}

// A PKCS#12 file into a credential; a wrong password fails with
// aWrongPassword (the caller tells a certificate file from a key).
int LoadPkcs12(const std::string& aFile, const char* aPassword, Credential& aOut, int aWrongPassword) {
  ky::soft::Credential read;
  std::string reason;
  int code = 0;
  switch (ky::soft::ReadPkcs12(aFile, aPassword ? aPassword : "", read, reason)) {
  case ky::soft::ReadResult::Ok: break;
  case ky::soft::ReadResult::WrongPassword: code = aWrongPassword; break;
  case ky::soft::ReadResult::NoCertificate:
  case ky::soft::ReadResult::Mismatch: code = SSLCLIENT_ERR_NO_CERT; break;
  default: code = SSLCLIENT_ERR_FILE; break;
  }
  if (code != 0) return Fail(code, reason);
  aOut = std::move(read);
  return 0;
}

std::string NameText(const X509_NAME* aName) { return ky::BiSafeToAnsi(ky::soft::NameText(aName)); }

using ky::soft::LocalTimeText;
using ky::soft::SerialText;

const EVP_MD* HashOf(int aFlag) {
  switch (aFlag) {
  case 1: return EVP_sha1();
  case 3: return EVP_sha256();
  case 4: return EVP_sha384();
  case 5: return EVP_sha512();
  default: return nullptr;
  }
}

using ky::soft::Base64;
using ky::soft::Unbase64;

// Signs aSource with the user's key; the Base64 text in aOut.
int Sign(const char* aSource, int aLength, int aHashFlag, bool aDetached, std::string& aOut) {
  if (!aSource || aLength < 0) return Fail(SSLCLIENT_ERR_PARAM, "no source to sign");
  const EVP_MD* md = HashOf(aHashFlag);
  if (!md) return Fail(SSLCLIENT_ERR_HASH, "unsupported SignHashFlag " + std::to_string(aHashFlag));
  std::lock_guard lock(G().Lock);
  if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  if (!UserKeyIntactLocked()) return FailLocked(G().KeyLostCode, G().KeyLost);
  if (!G().User.Cert) return FailLocked(SSLCLIENT_ERR_CERT, kNoUserCert);
  BIO* in = BIO_new_mem_buf(aSource, aLength);
  const unsigned flags = CMS_BINARY | CMS_PARTIAL | (aDetached ? CMS_DETACHED : 0u);
  CMS_ContentInfo* cms = in ? CMS_sign(nullptr, nullptr, G().User.Chain, in, flags) : nullptr;
  int rc = SSLCLIENT_ERR_SIGN;
  if (cms && CMS_add1_signer(cms, G().User.Cert, G().User.Key, md, CMS_BINARY) && BIO_reset(in) >= 0 &&
      CMS_final(cms, in, nullptr, flags)) {
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    if (n > 0) {
      aOut = Base64(der, n);
      rc = 0;
    }
    OPENSSL_free(der);
  }
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  return rc;
}

// Verifies a signature against the imported roots; the signed content goes
// to aContent (attached) or is checked against aDetached.
int Verify(const char* aSignature, int aSignatureLength, const std::string* aDetached, std::string& aContent,
           std::string& aSubject, std::string& aSerial) {
  std::string der;
  if (!aSignature || aSignatureLength <= 0 || !Unbase64(aSignature, aSignatureLength, der))
    return Fail(SSLCLIENT_ERR_VERIFY, "the signature is not Base64");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (!cms) return Fail(SSLCLIENT_ERR_VERIFY, "the signature is not a CMS SignedData");
  X509_STORE* store = nullptr;
  {
    std::lock_guard lock(G().Lock);
    if (G().Initialized && !G().Roots.empty()) {
      if (!G().VerifyStore) G().VerifyStore = NewStore();
      store = G().VerifyStore;
      if (store) X509_STORE_up_ref(store);
    }
  }
  if (!store) {
    CMS_ContentInfo_free(cms);
    return Fail(SSLCLIENT_ERR_CERT, "no root certificate imported");
  }
  BIO* content = aDetached ? BIO_new_mem_buf(aDetached->data(), static_cast<int>(aDetached->size())) : nullptr;
  BIO* out = BIO_new(BIO_s_mem());
  int rc = 0;
  if (CMS_verify(cms, nullptr, store, content, out, CMS_BINARY) != 1) {
    rc = Fail(SSLCLIENT_ERR_VERIFY, "signature not valid");
  } else {
    STACK_OF(X509)* signers = CMS_get0_signers(cms);
    X509* signer = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    if (signer) {
      aSubject = NameText(X509_get_subject_name(signer));
      aSerial = SerialText(signer);
    }
    sk_X509_free(signers);
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    aContent.assign(data, static_cast<std::size_t>(n));
  }
  BIO_free(out);
  BIO_free(content);
  X509_STORE_free(store);
  CMS_ContentInfo_free(cms);
  return rc;
}

// Waits for the socket while OpenSSL wants it; false on time-out.
bool WaitFor(int aFd, int aSslError) {
  pollfd p{aFd, static_cast<short>(aSslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int r = ::poll(&p, 1, kIoTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// OpenSSL writes to the socket with write(): a server that went away must
// not end the caller's process with SIGPIPE. The signal is blocked for the
// call and, if the call raised it, taken off again.
class NoSigPipe {
public:
  NoSigPipe() {
    sigemptyset(&FPipe);
    sigaddset(&FPipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
  }
  ~NoSigPipe() {
    if (!FWasPending) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec none{0, 0};
        while (sigtimedwait(&FPipe, nullptr, &none) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  NoSigPipe(const NoSigPipe&) = delete;
  NoSigPipe& operator=(const NoSigPipe&) = delete;

private:
  sigset_t FPipe;
  sigset_t FOld;
  bool FWasPending = false;
};

bool IsIpLiteral(const char* aHost) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, aHost, buf) == 1 || ::inet_pton(AF_INET6, aHost, buf) == 1;
}

// Keeps each new session the server hands out (a TLS 1.3 ticket arrives
// after the handshake, with the answer) as the one to resume with next time
// — but only while the context it was made in is still the session's.
int KeepSession(SSL* aSsl, SSL_SESSION* aSession) {
  const auto* conn = static_cast<const Connection*>(SSL_get_app_data(aSsl));
  std::lock_guard lock(G().Lock);
  if (!conn || G().Ctx != SSL_get_SSL_CTX(aSsl)) return 0;
  SSL_SESSION*& kept = G().Sessions[conn->Server];
  SSL_SESSION_free(kept);
  kept = aSession;
  return 1; // the session is ours now
}

// The TLS context of the session: made at the first handshake after the
// user or the roots were imported. The caller holds the lock. nullptr with
// the failure recorded.
SSL_CTX* SessionContextLocked(int& aCode) {
  State& st = G();
  if (st.Ctx) return st.Ctx;
  aCode = SSLCLIENT_ERR_HANDSHAKE;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    FailLocked(aCode, "cannot create the TLS context");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, KeepSession);
  // The roots as the session's verification store, shared with Verify.
  if (!st.VerifyStore) st.VerifyStore = NewStore();
  if (!st.VerifyStore) {
    SSL_CTX_free(ctx);
    FailLocked(aCode, "cannot create the TLS context");
    return nullptr;
  }
  SSL_CTX_set1_cert_store(ctx, st.VerifyStore);
  if (st.User.Cert) {
    if (SSL_CTX_use_certificate(ctx, st.User.Cert) != 1 || SSL_CTX_use_PrivateKey(ctx, st.User.Key) != 1) {
      SSL_CTX_free(ctx);
      aCode = SSLCLIENT_ERR_CERT;
      FailLocked(aCode, "the user's certificate cannot be used");
      return nullptr;
    }
    for (int i = 0; st.User.Chain && i < sk_X509_num(st.User.Chain); ++i)
      SSL_CTX_add1_chain_cert(ctx, sk_X509_value(st.User.Chain, i));
  }
  st.Ctx = ctx;
  return ctx;
}

} // namespace

KY_EXPORT int sslclient_initialize(int /*aLogLevel*/) {
  ClearError();
  std::lock_guard lock(G().Lock);
  G().Initialized = true;
  return 0;
}

KY_EXPORT int sslclient_finalize(void) {
  std::lock_guard lock(G().Lock);
  State& s = G();
  DropSessionLocked();
  s.User.Clear();
  s.UserFile = {};
  s.KeyLost.clear();
  for (X509* root : s.Roots) X509_free(root);
  s.Roots.clear();
  s.Modules.clear();
  s.PinCallback = nullptr;
  s.ProxyType = 0;
  s.Initialized = false;
  return 0;
}

KY_EXPORT int sslclient_importClientCert(const char* aCertFile, const char* aPassword) {
  ClearError();
  if (!aCertFile || !*aCertFile) return Fail(SSLCLIENT_ERR_PARAM, "no certificate file");
  {
    std::lock_guard lock(G().Lock);
    if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  }
  Credential c;
  const int rc = LoadPkcs12(aCertFile, aPassword, c, SSLCLIENT_ERR_PASSWORD);
  if (rc != 0) return rc;
  std::lock_guard lock(G().Lock);
  G().User = std::move(c);
  SetUserFileLocked(aCertFile, SSLCLIENT_ERR_CERT);
  G().KeyLost.clear();
  DropSessionLocked();
  return 0;
}

KY_EXPORT int sslclient_importCACert(const char* aCAFile) {
  ClearError();
  if (!aCAFile || !*aCAFile) return Fail(SSLCLIENT_ERR_PARAM, "no root certificate file");
  {
    std::lock_guard lock(G().Lock);
    if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  }
  BIO* bio = BIO_new_file(aCAFile, "rb");
  if (!bio) return Fail(SSLCLIENT_ERR_FILE, std::string("cannot open ") + aCAFile);
  std::vector<X509*> certs;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.push_back(cert);
  BIO_free(bio);
  ERR_clear_error(); // the end of the file reads as an error
  if (certs.empty()) return Fail(SSLCLIENT_ERR_FILE, std::string("no PEM certificate in ") + aCAFile);
  std::lock_guard lock(G().Lock);
  G().Roots.insert(G().Roots.end(), certs.begin(), certs.end());
  DropSessionLocked();
  return 0;
}

KY_EXPORT int sslclient_addmodule(const char* aModuleName, const char* aLibraryFile) {
  ClearError();
  if (!aModuleName || !*aModuleName || !aLibraryFile || !*aLibraryFile)
    return Fail(SSLCLIENT_ERR_PARAM, "module name and library file are needed");
  std::lock_guard lock(G().Lock);
  if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  G().Modules[aModuleName] = aLibraryFile;
  return 0;
}

KY_EXPORT int sslclient_setPinCallback(sslclient_pin_callback aCallback) {
  ClearError();
  std::lock_guard lock(G().Lock);
  if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  G().PinCallback = aCallback;
  return 0;
}

KY_EXPORT int sslclient_authmodule(const char* aModuleName) {
  ClearError();
  if (!aModuleName) return Fail(SSLCLIENT_ERR_PARAM, "no module name");
  std::string dir;
  sslclient_pin_callback callback = nullptr;
  {
    std::lock_guard lock(G().Lock);
    if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
    const auto it = G().Modules.find(aModuleName);
    if (it == G().Modules.end()) return FailLocked(SSLCLIENT_ERR_MODULE, std::string("unknown module ") + aModuleName);
    dir = it->second;
    callback = G().PinCallback;
  }
  const std::string file = dir + "/token.p12";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return Fail(SSLCLIENT_ERR_NO_TOKEN, "the key is not present: " + dir);
  if (!callback) return Fail(SSLCLIENT_ERR_PIN, "no PIN callback set");
  // The callback is called outside the lock: it may call back into us.
  const char* pin = callback(nullptr, nullptr, nullptr, nullptr);
  Credential c;
  const int rc = LoadPkcs12(file, pin ? pin : "", c, SSLCLIENT_ERR_PIN);
  if (rc != 0) return rc;
  std::lock_guard lock(G().Lock);
  G().User = std::move(c);
  SetUserFileLocked(file, SSLCLIENT_ERR_NO_TOKEN);
  G().KeyLost.clear();
  DropSessionLocked();
  return 0;
}

KY_EXPORT int sslclient_delmodule(const char* aModuleName) {
  ClearError();
  if (!aModuleName) return Fail(SSLCLIENT_ERR_PARAM, "no module name");
  std::lock_guard lock(G().Lock);
  if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  G().Modules.erase(aModuleName);
  return 0;
}

KY_EXPORT int sslclient_setproxy(int aType, const char* /*aHost*/, int /*aPort*/, const char* /*aUser*/,
                                 const char* /*aPassword*/) {
  ClearError();
  std::lock_guard lock(G().Lock);
  if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  // The proxy's password is not kept: only the direct connection is served.
  G().ProxyType = aType;
  return 0;
}

KY_EXPORT int sslclient_connect(const char* aHost, int aPort, void** aHandle) {
  ClearError();
  if (aHandle) *aHandle = nullptr;
  if (!aHost || !*aHost || !aHandle || aPort <= 0 || aPort > 65535)
    return Fail(SSLCLIENT_ERR_PARAM, "host, port and handle are needed");
  {
    std::lock_guard lock(G().Lock);
    if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
    if (G().ProxyType != 0) return FailLocked(SSLCLIENT_ERR_PROXY, "proxy type " + std::to_string(G().ProxyType) + " not supported");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(aPort);
  if (::getaddrinfo(aHost, port.c_str(), &hints, &list) != 0 || !list)
    return Fail(SSLCLIENT_ERR_CONNECT, std::string("cannot resolve ") + aHost);
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      r = ::poll(&p, 1, kIoTimeoutMs) > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
    }
    if (r != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd < 0) return Fail(SSLCLIENT_ERR_CONNECT, std::string("cannot connect to ") + aHost + ":" + port);
  // A request is a few small TLS records (the handshake's last flight, then
  // the frame); with Nagle's algorithm each would wait for the server's
  // delayed acknowledgement.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *aHandle = new Connection{fd, nullptr, nullptr, std::string(aHost) + ":" + std::to_string(aPort)};
  return 0;
}

KY_EXPORT int sslclient_handshake(void* aHandle, const char* aHost) {
  ClearError();
  auto* conn = static_cast<Connection*>(aHandle);
  if (!conn || conn->Fd < 0 || conn->Ssl || !aHost || !*aHost) return Fail(SSLCLIENT_ERR_PARAM, "no connection or host");
  SSL_SESSION* session = nullptr;
  {
    std::lock_guard lock(G().Lock);
    if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
    if (G().Roots.empty()) return FailLocked(SSLCLIENT_ERR_CERT, "no root certificate imported");
    const bool keyIntact = UserKeyIntactLocked();
    if (const auto it = G().Sessions.find(conn->Server); it != G().Sessions.end()) {
      session = it->second;
      SSL_SESSION_up_ref(session);
    } else if (!keyIntact) {
      // A full handshake would need the key.
      return FailLocked(G().KeyLostCode, G().KeyLost);
    }
    int code = 0;
    SSL_CTX* ctx = SessionContextLocked(code);
    if (!ctx) {
      SSL_SESSION_free(session);
      return code;
    }
    SSL_CTX_up_ref(ctx);
    conn->Ctx = ctx;
  }
  SSL_CTX* ctx = conn->Ctx;
  SSL* ssl = SSL_new(ctx);
  if (!ssl) return Fail(SSLCLIENT_ERR_HANDSHAKE, "cannot create the TLS session");
  conn->Ssl = ssl;
  SSL_set_fd(ssl, conn->Fd);
  SSL_set_app_data(ssl, conn);
  if (session) {
    // Resumed, the server skips its signature and the certificate checks:
    // the session proved the same user's certificate when it was made.
    SSL_set_session(ssl, session);
    SSL_SESSION_free(session);
  }
  const NoSigPipe guard;
  if (IsIpLiteral(aHost)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), aHost);
  } else {
    SSL_set_tlsext_host_name(ssl, aHost);
    SSL_set1_host(ssl, aHost);
  }
  for (;;) {
    const int r = SSL_connect(ssl);
    if (r == 1) return 0;
    const int e = SSL_get_error(ssl, r);
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && WaitFor(conn->Fd, e)) continue;
    if (session) {
      // Never offered again: the next handshake is a full one.
      std::lock_guard lock(G().Lock);
      if (const auto it = G().Sessions.find(conn->Server); it != G().Sessions.end()) {
        SSL_SESSION_free(it->second);
        G().Sessions.erase(it);
      }
    }
    const long verify = SSL_get_verify_result(ssl);
    std::string reason = "TLS handshake with " + std::string(aHost) + " failed";
    if (verify != X509_V_OK) reason += ": " + std::string(X509_verify_cert_error_string(verify));
    return Fail(SSLCLIENT_ERR_HANDSHAKE, reason);
  }
}

KY_EXPORT int sslclient_send(void* aHandle, const char* aData, int aCount) {
  ClearError();
  auto* conn = static_cast<Connection*>(aHandle);
  if (!conn || !conn->Ssl || (!aData && aCount > 0) || aCount < 0)
    return -Fail(SSLCLIENT_ERR_PARAM, "no TLS connection or data");
  const NoSigPipe guard;
  int sent = 0;
  while (sent < aCount) {
    const int r = SSL_write(conn->Ssl, aData + sent, aCount - sent);
    if (r > 0) {
      sent += r;
      continue;
    }
    const int e = SSL_get_error(conn->Ssl, r);
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && WaitFor(conn->Fd, e)) continue;
    Fail(SSLCLIENT_ERR_CONNECT, "sending failed after " + std::to_string(sent) + " bytes");
    return sent > 0 ? sent : -1;
  }
  return sent;
}

KY_EXPORT int sslclient_recv(void* aHandle, char* aBuffer, int aCount) {
  ClearError();
  auto* conn = static_cast<Connection*>(aHandle);
  if (!conn || !conn->Ssl || !aBuffer || aCount <= 0) return -Fail(SSLCLIENT_ERR_PARAM, "no TLS connection or buffer");
  const NoSigPipe guard; // a read may answer a key update
  for (;;) {
    const int r = SSL_read(conn->Ssl, aBuffer, aCount);
    if (r > 0) return r;
    const int e = SSL_get_error(conn->Ssl, r);
    if (e == SSL_ERROR_ZERO_RETURN) {
      Fail(SSLCLIENT_ERR_CONNECT, "the server closed the connection");
      return 0;
    }
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (WaitFor(conn->Fd, e)) continue;
      Fail(SSLCLIENT_ERR_CONNECT, "no data within the time-out");
      return -1;
    }
    Fail(SSLCLIENT_ERR_CONNECT, "receiving failed");
    return -1;
  }
}

KY_EXPORT int sslclient_disconn(void* aHandle) {
  ClearError();
  auto* conn = static_cast<Connection*>(aHandle);
  if (!conn) return Fail(SSLCLIENT_ERR_PARAM, "no connection");
  if (conn->Ssl) {
    const NoSigPipe guard;
    SSL_shutdown(conn->Ssl); // one try: the server's answer is not awaited
    SSL_free(conn->Ssl);
  }
  SSL_CTX_free(conn->Ctx);
  if (conn->Fd >= 0) ::close(conn->Fd);
  delete conn;
  ERR_clear_error();
  return 0;
}

KY_EXPORT int sslclient_attachsign(const char* aSource, int aLength, int aHashFlag, char* aSignature) {
  ClearError();
  if (!aSignature) return Fail(SSLCLIENT_ERR_PARAM, "no output buffer");
  aSignature[0] = '\0';
  std::string sig;
  const int rc = Sign(aSource, aLength, aHashFlag, false, sig);
  if (rc != 0) return rc == SSLCLIENT_ERR_SIGN ? Fail(rc, "attached signing failed") : rc;
  if (!ky::BiSafeCopyOut(sig, aSignature, SSLCLIENT_ATTACH_SIG_SIZE(aLength)))
    return Fail(SSLCLIENT_ERR_BUFFER, "the signature does not fit its buffer");
  return 0;
}

KY_EXPORT int sslclient_detachsign(const char* aSource, int aLength, int aHashFlag, char* aSignature) {
  ClearError();
  if (!aSignature) return Fail(SSLCLIENT_ERR_PARAM, "no output buffer");
  aSignature[0] = '\0';
  std::string sig;
  const int rc = Sign(aSource, aLength, aHashFlag, true, sig);
  if (rc != 0) return rc == SSLCLIENT_ERR_SIGN ? Fail(rc, "detached signing failed") : rc;
  if (!ky::BiSafeCopyOut(sig, aSignature, SSLCLIENT_DETACH_SIG_SIZE))
    return Fail(SSLCLIENT_ERR_BUFFER, "the signature does not fit its buffer");
  return 0;
}

KY_EXPORT int sslclient_attachverify(const char* aSignature, int aSignatureLength, char* aSource, char* aCert,
                                     char* aField) {
  ClearError();
  if (!aSource || !aCert || !aField) return Fail(SSLCLIENT_ERR_PARAM, "no output buffers");
  // The source buffer is sized from the signature's length and may be empty.
  const long long sourceSize = SSLCLIENT_ATTACH_SRC_SIZE(aSignatureLength);
  if (sourceSize > 0) aSource[0] = '\0';
  aCert[0] = aField[0] = '\0';
  std::string content, subject, serial;
  const int rc = Verify(aSignature, aSignatureLength, nullptr, content, subject, serial);
  if (rc != 0) return rc;
  if (!ky::BiSafeCopyOut(content, aSource, sourceSize) || !ky::BiSafeCopyOut(subject, aCert, SSLCLIENT_CERT_SIZE) ||
      !ky::BiSafeCopyOut(serial, aField, SSLCLIENT_FIELD_SIZE)) {
    if (sourceSize > 0) aSource[0] = '\0';
    aCert[0] = aField[0] = '\0';
    return Fail(SSLCLIENT_ERR_BUFFER, "the verified data does not fit its buffers");
  }
  return 0;
}

KY_EXPORT int sslclient_detachverify(const char* aSource, int aLength, const char* aSignature, int aSignatureLength,
                                     char* aCert, char* aField) {
  ClearError();
  if (!aCert || !aField || (!aSource && aLength > 0) || aLength < 0) return Fail(SSLCLIENT_ERR_PARAM, "no source or output buffers");
  aCert[0] = aField[0] = '\0';
  const std::string source(aSource ? aSource : "", static_cast<std::size_t>(aLength));
  std::string content, subject, serial;
  const int rc = Verify(aSignature, aSignatureLength, &source, content, subject, serial);
  if (rc != 0) return rc;
  if (!ky::BiSafeCopyOut(subject, aCert, SSLCLIENT_CERT_SIZE) || !ky::BiSafeCopyOut(serial, aField, SSLCLIENT_FIELD_SIZE)) {
    aCert[0] = aField[0] = '\0';
    return Fail(SSLCLIENT_ERR_BUFFER, "the signer's data does not fit its buffers");
  }
  return 0;
}

KY_EXPORT int sslclient_getusercertinfo(char* aSubject, char* aSerialNo, char* aIssuer, char* aStartDate,
                                        char* aEndDate) {
  ClearError();
  char* outs[] = {aSubject, aSerialNo, aIssuer, aStartDate, aEndDate};
  for (char* out : outs) {
    if (!out) return Fail(SSLCLIENT_ERR_PARAM, "no output buffers");
    out[0] = '\0';
  }
  std::string texts[5];
  {
    std::lock_guard lock(G().Lock);
    if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
    const X509* cert = G().User.Cert;
    if (!cert) return FailLocked(SSLCLIENT_ERR_CERT, kNoUserCert);
    texts[0] = NameText(X509_get_subject_name(cert));
    texts[1] = SerialText(cert);
    texts[2] = NameText(X509_get_issuer_name(cert));
    texts[3] = LocalTimeText(X509_get0_notBefore(cert));
    texts[4] = LocalTimeText(X509_get0_notAfter(cert));
  }
  const long long sizes[] = {SSLCLIENT_SUBJECT_SIZE, SSLCLIENT_SERIAL_SIZE, SSLCLIENT_ISSUER_SIZE, SSLCLIENT_DATE_SIZE,
                             SSLCLIENT_DATE_SIZE};
  for (int i = 0; i < 5; ++i) {
    if (!ky::BiSafeCopyOut(texts[i], outs[i], sizes[i])) {
      for (char* out : outs) out[0] = '\0';
      return Fail(SSLCLIENT_ERR_BUFFER, "the certificate's data does not fit its buffers");
    }
  }
  return 0;
}

KY_EXPORT int sslclient_lasterror(char* aBuffer) {
  if (!aBuffer) return SSLCLIENT_ERR_PARAM;
  std::lock_guard lock(G().Lock);
  // A long text is cut at the buffer's end rather than lost.
  const std::string& text = G().LastError;
  std::size_t n = std::min<std::size_t>(text.size(), SSLCLIENT_ERROR_SIZE - 1);
  std::memcpy(aBuffer, text.data(), n);
  aBuffer[n] = '\0';
  return 0;
}

// ---------------------------------------------------------------------------
// Key operations

namespace {

namespace fs = std::filesystem;

std::string AnsiToUtf8(const std::string& aAnsi) {
  iconv_t cd = ::iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return aAnsi;
  std::string out(aAnsi.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(aAnsi.data());
  std::size_t inLeft = aAnsi.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = ::iconv(cd, &in, &inLeft, &dst, &outLeft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return aAnsi;
  out.resize(out.size() - outLeft);
  return out;
}

std::string ReadSmallFile(const fs::path& aFile) {
  std::string text;
  FILE* f = std::fopen(aFile.c_str(), "rb");
  if (!f) return text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536) text.append(buf, n);
  std::fclose(f);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The token directory of a registered module, and the PIN callback.
int ModuleDir(const char* aModuleName, std::string& aDir, sslclient_pin_callback* aCallback = nullptr) {
  if (!aModuleName || !*aModuleName) return Fail(SSLCLIENT_ERR_PARAM, "no module name");
  std::lock_guard lock(G().Lock);
  if (!G().Initialized) return FailLocked(SSLCLIENT_ERR_NOT_INITIALIZED, kNotInitialized);
  const auto it = G().Modules.find(aModuleName);
  if (it == G().Modules.end()) return FailLocked(SSLCLIENT_ERR_MODULE, std::string("unknown module ") + aModuleName);
  aDir = it->second;
  if (aCallback) *aCallback = G().PinCallback;
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(aDir) / "token.p12", ec))
    return FailLocked(SSLCLIENT_ERR_NO_TOKEN, "the key is not present: " + aDir);
  return 0;
}

// The PIN for a key operation, asked outside the lock.
int CallbackPin(sslclient_pin_callback aCallback, std::string& aPin) {
  if (!aCallback) return Fail(SSLCLIENT_ERR_PIN, "no PIN callback set");
  const char* pin = aCallback(nullptr, nullptr, nullptr, nullptr);
  aPin = pin ? pin : "";
  return 0;
}

// A key's contents: the private key and, when present, its certificate.
struct TokenContents {
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
  STACK_OF(X509)* Chain = nullptr;
  std::string FriendlyName;
  TokenContents() = default;
  TokenContents(const TokenContents&) = delete;
  TokenContents& operator=(const TokenContents&) = delete;
  ~TokenContents() {
    EVP_PKEY_free(Key);
    X509_free(Cert);
    sk_X509_pop_free(Chain, X509_free);
  }
};

int ReadToken(const fs::path& aDir, const std::string& aPin, TokenContents& aOut) {
  const std::string file = (aDir / "token.p12").string();
  BIO* bio = BIO_new_file(file.c_str(), "rb");
  if (!bio) return Fail(SSLCLIENT_ERR_NO_TOKEN, "cannot open " + file);
  PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
  BIO_free(bio);
  if (!p12) return Fail(SSLCLIENT_ERR_FILE, "not a PKCS#12 file: " + file);
  if (!PKCS12_verify_mac(p12, aPin.c_str(), -1)) {
    PKCS12_free(p12);
    return Fail(SSLCLIENT_ERR_PIN, "wrong PIN for " + file);
  }
  const int ok = PKCS12_parse(p12, aPin.c_str(), &aOut.Key, &aOut.Cert, &aOut.Chain);
  PKCS12_free(p12);
  if (!ok || !aOut.Key) return Fail(SSLCLIENT_ERR_FILE, "cannot read the key in " + file);
  if (aOut.Cert) {
    int len = 0;
    if (const unsigned char* alias = X509_alias_get0(aOut.Cert, &len); alias && len > 0)
      aOut.FriendlyName.assign(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(len));
  }
  return 0;
}

// Writes a file beside its final place and renames it over: a failure
// leaves the key as it was.
bool ReplaceFile(const fs::path& aFile, const std::string& aBytes) {
  const fs::path tmp = aFile.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < aBytes.size()) {
    const ssize_t n = ::write(fd, aBytes.data() + done, aBytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == aBytes.size() && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  std::error_code ec;
  fs::rename(tmp, aFile, ec);
  if (ec) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The library itself rewrote the token in aDir (a new PIN, a renewal): when
// it is the user's, its new state is the one to compare with, and the
// session's TLS state is made afresh.
void NoteTokenRewritten(const fs::path& aDir) {
  const std::string file = (aDir / "token.p12").string();
  std::lock_guard lock(G().Lock);
  if (G().UserFile.Path != file) return;
  SetUserFileLocked(file, SSLCLIENT_ERR_NO_TOKEN);
  DropSessionLocked();
}

int WriteToken(const fs::path& aDir, const std::string& aPin, EVP_PKEY* aKey, X509* aCert, STACK_OF(X509)* aChain,
               const std::string& aFriendlyName) {
  PKCS12* p12 = PKCS12_create(aPin.c_str(), aFriendlyName.empty() ? nullptr : aFriendlyName.c_str(), aKey, aCert,
                              aChain, 0, 0, 0, 0, 0);
  if (!p12) return Fail(SSLCLIENT_ERR_FILE, "cannot build the key's PKCS#12 data");
  unsigned char* der = nullptr;
  const int n = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  if (n <= 0) return Fail(SSLCLIENT_ERR_FILE, "cannot encode the key's PKCS#12 data");
  const std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  if (!ReplaceFile(aDir / "token.p12", bytes)) return Fail(SSLCLIENT_ERR_FILE, "cannot write " + (aDir / "token.p12").string());
  NoteTokenRewritten(aDir);
  return 0;
}

// The key's public copy of its certificate follows what the key holds.
void WritePublicCopy(const fs::path& aDir, X509* aCert) {
  std::error_code ec;
  if (!aCert) {
    fs::remove(aDir / "cert.pem", ec);
    return;
  }
  BIO* mem = BIO_new(BIO_s_mem());
  if (!mem) return;
  if (PEM_write_bio_X509(mem, aCert)) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    if (!ReplaceFile(aDir / "cert.pem", std::string(data, static_cast<std::size_t>(n)))) fs::remove(aDir / "cert.pem", ec);
  }
  BIO_free(mem);
}

// "C=CN, O=..., CN=..." (UTF-8) into a name; "\" escapes the next
// character. False on a field without "=" or with an unknown type.
bool ParseSubject(const std::string& aText, X509_NAME* aName) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c == '\\' && i + 1 < aText.size()) {
      fields.back() += aText[++i];
    } else if (c == ',') {
      fields.emplace_back();
      while (i + 1 < aText.size() && aText[i + 1] == ' ') ++i;
    } else if (c == '+') {
      // A multi-valued entry (" + ") is taken as separate fields.
      while (!fields.back().empty() && fields.back().back() == ' ') fields.back().pop_back();
      fields.emplace_back();
      while (i + 1 < aText.size() && aText[i + 1] == ' ') ++i;
    } else {
      fields.back() += c;
    }
  }
  int count = 0;
  for (const std::string& f : fields) {
    const std::size_t eq = f.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const std::string type = f.substr(0, eq);
    const std::string value = f.substr(eq + 1);
    if (!X509_NAME_add_entry_by_txt(aName, type.c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()),
                                    -1, 0))
      return false;
    ++count;
  }
  return count > 0;
}

} // namespace

KY_EXPORT int sslclient_GetTokenSN(const char* aModuleName, char* aSerial) {
  ClearError();
  if (!aSerial) return Fail(SSLCLIENT_ERR_PARAM, "no output buffer");
  aSerial[0] = '\0';
  std::string dir;
  if (const int rc = ModuleDir(aModuleName, dir); rc != 0) return rc;
  const std::string serial = ReadSmallFile(fs::path(dir) / "serial");
  if (!ky::BiSafeCopyOut(ky::BiSafeToAnsi(serial), aSerial, SSLCLIENT_TOKEN_SN_SIZE))
    return Fail(SSLCLIENT_ERR_BUFFER, "the key's serial number does not fit its buffer");
  return 0;
}

KY_EXPORT int sslclient_GetCertDN(const char* aModuleName, char* aSubject) {
  ClearError();
  if (!aSubject) return Fail(SSLCLIENT_ERR_PARAM, "no output buffer");
  aSubject[0] = '\0';
  std::string dir;
  if (const int rc = ModuleDir(aModuleName, dir); rc != 0) return rc;
  // Only the public copy is read: the list of keys is shown before any
  // PIN is known.
  const fs::path copy = fs::path(dir) / "cert.pem";
  std::error_code ec;
  if (!fs::is_regular_file(copy, ec)) return Fail(SSLCLIENT_ERR_NO_CERT, "the key holds no certificate: " + dir);
  BIO* bio = BIO_new_file(copy.c_str(), "rb");
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!cert) return Fail(SSLCLIENT_ERR_FILE, "cannot read " + copy.string());
  const std::string subject = NameText(X509_get_subject_name(cert));
  X509_free(cert);
  if (!ky::BiSafeCopyOut(subject, aSubject, SSLCLIENT_SUBJECT_SIZE))
    return Fail(SSLCLIENT_ERR_BUFFER, "the subject does not fit its buffer");
  return 0;
}

KY_EXPORT int sslclient_ChangPinForToken(const char* aModuleName, const char* aOldPin, const char* aNewPin) {
  ClearError();
  if (!aOldPin || !aNewPin || !*aNewPin) return Fail(SSLCLIENT_ERR_PARAM, "the old and a new PIN are needed");
  std::string dir;
  if (const int rc = ModuleDir(aModuleName, dir); rc != 0) return rc;
  TokenContents token;
  if (const int rc = ReadToken(dir, aOldPin, token); rc != 0) return rc;
  return WriteToken(dir, aNewPin, token.Key, token.Cert, token.Chain, token.FriendlyName);
}

KY_EXPORT int sslclient_DeleteObject(const char* aModuleName) {
  ClearError();
  std::string dir;
  sslclient_pin_callback callback = nullptr;
  if (const int rc = ModuleDir(aModuleName, dir, &callback); rc != 0) return rc;
  std::string pin;
  if (const int rc = CallbackPin(callback, pin); rc != 0) return rc;
  TokenContents token;
  if (const int rc = ReadToken(dir, pin, token); rc != 0) return rc;
  if (const int rc = WriteToken(dir, pin, token.Key, nullptr, nullptr, token.FriendlyName); rc != 0) return rc;
  WritePublicCopy(dir, nullptr);
  std::lock_guard lock(G().Lock);
  G().User.Clear();
  return 0;
}

KY_EXPORT int sslclient_RequestP10(const char* aModuleName, const char* aSubject, char* aRequest) {
  ClearError();
  if (!aRequest) return Fail(SSLCLIENT_ERR_PARAM, "no output buffer");
  aRequest[0] = '\0';
  if (!aSubject || !*aSubject) return Fail(SSLCLIENT_ERR_PARAM, "no subject");
  std::string dir;
  sslclient_pin_callback callback = nullptr;
  if (const int rc = ModuleDir(aModuleName, dir, &callback); rc != 0) return rc;
  std::string pin;
  if (const int rc = CallbackPin(callback, pin); rc != 0) return rc;
  TokenContents token;
  if (const int rc = ReadToken(dir, pin, token); rc != 0) return rc;

  X509_NAME* name = X509_NAME_new();
  if (!name || !ParseSubject(AnsiToUtf8(aSubject), name)) {
    X509_NAME_free(name);
    return Fail(SSLCLIENT_ERR_PARAM, std::string("not a subject: ") + aSubject);
  }
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509_REQ* req = X509_REQ_new();
  std::string pem;
  if (key && req && X509_REQ_set_version(req, 0) && X509_REQ_set_subject_name(req, name) &&
      X509_REQ_set_pubkey(req, key) && X509_REQ_sign(req, key, EVP_sha256()) > 0) {
    BIO* mem = BIO_new(BIO_s_mem());
    if (mem && PEM_write_bio_X509_REQ(mem, req)) {
      char* data = nullptr;
      const long n = BIO_get_mem_data(mem, &data);
      pem.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(mem);
  }
  X509_REQ_free(req);
  X509_NAME_free(name);
  int rc = 0;
  if (pem.empty()) {
    rc = Fail(SSLCLIENT_ERR_SIGN, "cannot build the certificate request");
  } else if (static_cast<long long>(pem.size()) + 1 > SSLCLIENT_P10_SIZE) {
    rc = Fail(SSLCLIENT_ERR_BUFFER, "the certificate request does not fit its buffer");
  } else {
    // The request is handed out only once the new key is safely on the key.
    rc = WriteToken(dir, pin, key, nullptr, nullptr, token.FriendlyName);
    if (rc == 0) {
      WritePublicCopy(dir, nullptr);
      ky::BiSafeCopyOut(pem, aRequest, SSLCLIENT_P10_SIZE);
      std::lock_guard lock(G().Lock);
      G().User.Clear();
    }
  }
  EVP_PKEY_free(key);
  return rc;
}

KY_EXPORT int sslclient_importPublicCertToToken(const char* aTokenName, const char* aModuleName, const char* aCertData) {
  ClearError();
  if (!aTokenName || !aCertData || !*aCertData) return Fail(SSLCLIENT_ERR_PARAM, "key name and certificate are needed");
  std::string dir;
  sslclient_pin_callback callback = nullptr;
  if (const int rc = ModuleDir(aModuleName, dir, &callback); rc != 0) return rc;
  std::string name = ReadSmallFile(fs::path(dir) / "name");
  if (name.empty()) name = fs::path(dir).filename().string();
  if (ky::BiSafeToAnsi(name) != aTokenName)
    return Fail(SSLCLIENT_ERR_NO_TOKEN, std::string("the module's key is not ") + aTokenName);
  BIO* bio = BIO_new_mem_buf(aCertData, -1);
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!cert) return Fail(SSLCLIENT_ERR_CERT, "not a PEM certificate");
  std::string pin;
  int rc = CallbackPin(callback, pin);
  TokenContents token;
  if (rc == 0) rc = ReadToken(dir, pin, token);
  if (rc == 0 && X509_check_private_key(cert, token.Key) != 1)
    rc = Fail(SSLCLIENT_ERR_CERT, "the certificate does not belong to the key's private key");
  if (rc == 0) rc = WriteToken(dir, pin, token.Key, cert, nullptr, token.FriendlyName);
  if (rc == 0) {
    WritePublicCopy(dir, cert);
    std::lock_guard lock(G().Lock);
    G().User.Clear();
    G().User.Key = token.Key;
    G().User.Cert = cert;
    token.Key = nullptr;
    cert = nullptr;
  }
  X509_free(cert);
  return rc;
}
