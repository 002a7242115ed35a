// A signed round trip over the BiSafe channel against the plain round trip
// of the same request, in the same run, both against the bank simulator's
// certificate service (in this process):
//   signed: the channel's SendAndRecv of a certificate-status request (trade
//     586015): attached signature of the request, TLS connection and
//     handshake with the user's certificate, the bank's check of the
//     signature and its signed answer, the client's verification and
//     restore of the answer;
//   plain (baseline): the same request text through TKyClientSocket to the
//     service's plain port (Initialize + SendAndRecv + Finalize). The bank
//     refuses it there, unsigned, after the same parse and lookup.
// The signed benchmark also reports its ratio to the plain round trip,
// timed in the same run ("x_plain"), and to the bare cryptography of one
// exchange ("x_bare": against the resumed exchange below, as the channel
// resumes every request after a session's first; "x_bare_full" against the
// full one).
//   bare exchange (baseline): plain OpenSSL with the same certificates, each
//     context made once: a TLS handshake over loopback with the client's
//     certificate (full, or resumed from the previous exchange's session),
//     the client's CMS signature of the request verified by the server, the
//     server's signature of the answer verified by the client.
// BM_SignedSession: 1,000 signed requests in a row on one channel session;
//   the last hundred against the first hundred ("growth") and the resident
//   memory before and after ("rss_growth_kb").
#include "KyBankSim.h"
#include "KyBankSimCA.h"
#include "KyBankSimServer.h"
#include "KyEnvelope.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySocket.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"

#include <benchmark/benchmark.h>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The corporation named by both the installation and the request; the bare tokens issued in
// ReadToken carry the same code.
constexpr char kCorpA[] = "10000000000000000001";
// PIN of the user's certificate token written into the installation; the security module is given
// it again before the import below.
constexpr char kCertPassword[] = "bench-pin";

// Everything World builds once: the temporary directory, the test CA, the server's certificate
// files, the simulated bank with its frame server, and the request text every benchmark sends.
struct Setup {
  fs::path Dir;
  kysim::CAFiles CA;
  fs::path ServerCert, ServerKey;
  std::unique_ptr<kysim::Bank> Bank;
  std::unique_ptr<kysim::FrameServer> Server;
  std::string Request;
};

// Built on the first call and never freed, so the bank and its server keep running through every
// benchmark of the run. main removes the directory afterwards by the same pid-based name.
Setup& World() {
  static Setup* world = [] {
    auto* w = new Setup;
    // The process id keeps concurrent runs apart; remove_all clears anything left under the same
    // name.
    w->Dir = fs::temp_directory_path() / ("kybench_signed_" + std::to_string(::getpid()));
    fs::remove_all(w->Dir);
    const fs::path caDir = w->Dir / "bank" / "ca";
    const kysim::CAFiles ca = kysim::CreateTestCA(caDir.string());
    // The server certificate is issued by the test CA, so a client that trusts that CA accepts the
    // server in the TLS handshake.
    kysim::IssueServerCert(ca, (caDir / "server.pem").string(), (caDir / "server.key").string());
    w->CA = ca;
    w->ServerCert = caDir / "server.pem";
    w->ServerKey = caDir / "server.key";
    // The installation copies the vendor libraries under their own names.
    const fs::path bisafe = w->Dir / "bisafe";
    fs::create_directories(bisafe);
    // copy_file with default options throws if the target exists; the fresh directory made above
    // keeps that from happening.
    fs::copy_file(KY_SSLCLIENT_SO, bisafe / "sslclient.so");
    fs::copy_file(KY_KEYCHECK_SO, bisafe / "keycheck.so");

    kysim::BankOptions bank;
    bank.DataDir = (w->Dir / "bank").string();
    bank.PasswordIterations = 1000;
    bank.SignatureCAFile = ca.CertFile;
    bank.CAKeyFile = ca.KeyFile;
    w->Bank = std::make_unique<kysim::Bank>(bank);

    kysim::ServerOptions server;
    server.FileRoot = w->Bank->FileRoot();
    server.TlsCertFile = (caDir / "server.pem").string();
    server.TlsKeyFile = (caDir / "server.key").string();
    server.TlsCAFile = ca.CertFile;
    // Both round trips below reach this certificate service, the plain one on CertPort and the
    // signed one on SecureCertPort.
    server.CertHandler = w->Bank->CertServiceHandler();
    w->Server = std::make_unique<kysim::FrameServer>(server, w->Bank->Handler());
    w->Server->Start();

    kysim::InstallOptions install;
    install.Home = (w->Dir / "home").string();
    install.CorpCode = kCorpA;
    install.SecureTradePort = w->Server->SecureTradePort();
    install.SecureFilePort = w->Server->SecureFilePort();
    install.SecureCertPort = w->Server->SecureCertPort();
    install.CertPassword = kCertPassword;
    install.CAFile = ca.CertFile;
    install.CAKeyFile = ca.KeyFile;
    install.BiSafeDir = bisafe.string();
    install.SecuCertFile = KY_SECUCERT_SO;
    w->Bank->WriteInstallation(install);

    ::setenv("KY_HOME", install.Home.c_str(), 1);
    KyShareUnitLoad();
    std::string error;
    if (KySysInit(error) != 0) throw std::runtime_error(error);
    TKySecurity* security = KySecurity();
    std::string msg, detail;
    TTokenInfoList tokens;
    // The first token found is the one imported; an empty list counts as a failure, since no
    // certificate would be there to sign with.
    if (security->Initialize(msg, detail) != 0 || security->GetTokenInfo(tokens, msg, detail) != 0 || tokens.empty())
      throw std::runtime_error(msg + " " + detail);
    // Set before ImportCertInfo, which is handed only the token.
    security->SetCertPassword(kCertPassword);
    if (security->ImportCertInfo(tokens[0], msg, detail) != 0) throw std::runtime_error(msg + " " + detail);

    std::unique_ptr<TKyXMLDoc> doc;
    gKySysConfig->SetUserCode("0001");
    if (KyInitXMLHead(doc, msg) != 0) throw std::runtime_error(msg);
    doc->UpdateChildNodeText("head", "tr_code", "586015");
    doc->AppendChildNode("body", "org_code", gKySysConfig->GetOrganCode());
    doc->AppendChildNode("body", "vela_corp_no", kCorpA);
    doc->AppendChildNode("body", "user_no", "0001");
    // Built once; every benchmark in this file sends this same text.
    w->Request = doc->GetXMLText();
    return w;
  }();
  return *world;
}

// A fresh socket per call, so each trip includes connect and close. The refusal of the unsigned
// request still arrives as an answer, so only a transport or frame failure throws. Finalize's
// result is not checked.
void PlainRoundTrip(const std::string& aRequest, std::string& aAnswer) {
  TKyClientSocket socket;
  socket.SetHost("127.0.0.1");
  socket.SetPort(World().Server->CertPort());
  std::string msg, detail;
  if (socket.Initialize(msg, detail) != 0 || socket.SendAndRecv(aRequest, aAnswer, msg) != 0)
    throw std::runtime_error(msg);
  socket.Finalize(msg, detail);
}

// Any non-zero result throws, which aborts the run instead of recording a benchmark error.
void SignedRoundTrip(const std::string& aRequest, std::string& aAnswer) {
  std::string msg;
  if (KySecurity()->SendAndRecv("127.0.0.1", World().Server->SecureCertPort(), aRequest, aAnswer, msg) != 0)
    throw std::runtime_error(msg);
}

void BM_PlainRoundTripBaseline(benchmark::State& state) {
  const std::string& request = World().Request;
  std::string answer;
  for (auto _ : state) {
    PlainRoundTrip(request, answer);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_PlainRoundTripBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Declared here because BM_SignedRoundTrip uses them before the bare section defines them.
void BareExchange(bool aResume, const std::string& aRequest);
double TimeOf(int aRounds, const std::function<void()>& aTrip);

void BM_SignedRoundTrip(benchmark::State& state) {
  const std::string& request = World().Request;
  std::string answer;
  // One untimed trip first, both to open the channel's session and to confirm that the answer was
  // verified and restored before anything is measured.
  SignedRoundTrip(request, answer);
  // The answer came signed and was verified: its status is back in place.
  if (TKyXMLDoc(answer).GetChildNodeText("body", "stat") != "0") {
    state.SkipWithError("the signed answer was not restored");
    return;
  }
  for (auto _ : state) {
    SignedRoundTrip(request, answer);
    benchmark::DoNotOptimize(answer);
  }
  using Clock = std::chrono::steady_clock;
  // The ratio phase runs after Google Benchmark's timed loop: kRounds trips of each kind, timed
  // here by hand.
  constexpr int kRounds = 50;
  // Returns the total seconds of kRounds trips, unlike TimeOf, which returns the mean per trip.
  auto time = [&](auto aTrip) {
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) aTrip(request, answer);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Plain runs first and signed second, in the same run, so both see the same machine state.
  const double plain = time(PlainRoundTrip);
  const double signedTime = time(SignedRoundTrip);
  // Both totals cover the same number of trips, so their quotient is the per-trip ratio; a zero
  // plain time gives 0 instead of a division by zero.
  state.counters["x_plain"] = plain > 0 ? signedTime / plain : 0;
  const double bareFull = TimeOf(kRounds, [&] { BareExchange(false, request); });
  // One resumed exchange first stores a session, so every timed resumed round below actually
  // resumes.
  BareExchange(true, request);
  const double bareResumed = TimeOf(kRounds, [&] { BareExchange(true, request); });
  // signedTime is a total and TimeOf a mean, so dividing by kRounds makes both per trip. For
  // example, 0.5 s over 50 trips against a 2 ms bare exchange gives 0.01 / 0.002 = 5.
  state.counters["x_bare"] = signedTime / kRounds / bareResumed;
  state.counters["x_bare_full"] = signedTime / kRounds / bareFull;
}
BENCHMARK(BM_SignedRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);


// --- the bare cryptography of one exchange ---------------------------------

struct Bare {
  // Built once by BareWorld and never freed. Server and Client are the two TLS contexts, and the
  // client context presents UserCert.
  SSL_CTX* Server = nullptr;
  SSL_CTX* Client = nullptr;
  EVP_PKEY* UserKey = nullptr;
  X509* UserCert = nullptr;
  EVP_PKEY* BankKey = nullptr;
  X509* BankCert = nullptr;
  // Holds only the test CA's root; both sides check CMS signatures against it.
  X509_STORE* Roots = nullptr;
  // Listening socket on a system-chosen loopback port; Port holds its number.
  int Listener = -1;
  std::uint16_t Port = 0;
  // The latest resumable session. Each resumed exchange frees it and keeps the session it ended
  // with.
  SSL_SESSION* Session = nullptr;
};

// Issues a new PKCS#12 token for aUser under the test CA and reads its key and certificate back
// with the same password. The caller then holds aKey and aCert; BareWorld keeps them for the life
// of the process.
void ReadToken(const kysim::CAFiles& aCA, const fs::path& aFile, const std::string& aUser, EVP_PKEY*& aKey, X509*& aCert) {
  kysim::IssueUserToken(aCA, {"", "10000000000000000001", aUser, "", -3600, 86400}, aFile.string(), "bare");
  BIO* in = BIO_new_file(aFile.c_str(), "rb");
  PKCS12* p12 = d2i_PKCS12_bio(in, nullptr);
  // Throws on a token that does not decode or does not open with the password.
  if (!p12 || PKCS12_parse(p12, "bare", &aKey, &aCert, nullptr) != 1) throw std::runtime_error("bare token");
  PKCS12_free(p12);
  BIO_free(in);
}

// Built on first use, after World, so the bare certificates come from the same CA and the bare
// server presents the simulator's own server certificate.
Bare& BareWorld() {
  static Bare* b = [] {
    auto* x = new Bare;
    const Setup& w = World();
    ReadToken(w.CA, w.Dir / "bare-user.p12", "0001", x->UserKey, x->UserCert);
    ReadToken(w.CA, w.Dir / "bare-bank.p12", "bank", x->BankKey, x->BankCert);
    x->Roots = X509_STORE_new();
    BIO* ca = BIO_new_file(w.CA.CertFile.c_str(), "rb");
    X509* root = PEM_read_bio_X509(ca, nullptr, nullptr, nullptr);
    BIO_free(ca);
    // The store takes its own reference to root, so freeing root below leaves both stores usable.
    X509_STORE_add_cert(x->Roots, root);

    x->Server = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(x->Server, w.ServerCert.c_str());
    SSL_CTX_use_PrivateKey_file(x->Server, w.ServerKey.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_load_verify_locations(x->Server, w.CA.CertFile.c_str(), nullptr);
    // The server demands a client certificate, matching the handshake with the user's certificate
    // in the signed trip.
    SSL_CTX_set_verify(x->Server, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // One ticket per handshake is enough, since the client keeps only the latest session.
    SSL_CTX_set_num_tickets(x->Server, 1);
    static const unsigned char context[] = "bare";
    // OpenSSL will not resume a session on a server that verifies client certificates unless a
    // session id context is set.
    SSL_CTX_set_session_id_context(x->Server, context, sizeof context - 1);

    x->Client = SSL_CTX_new(TLS_client_method());
    X509_STORE_add_cert(SSL_CTX_get_cert_store(x->Client), root);
    SSL_CTX_set_verify(x->Client, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_use_certificate(x->Client, x->UserCert);
    SSL_CTX_use_PrivateKey(x->Client, x->UserKey);
    X509_free(root);

    // Port 0 lets the system choose a port; ListenTcp reports the chosen number in Port.
    x->Listener = kysim::ListenTcp("127.0.0.1", 0, 16, x->Port);
    return x;
  }();
  return *b;
}

// Makes an attached signature in DER: the content travels inside, so the verifier gets the text
// back from the signature alone. CMS_BINARY leaves line endings untouched.
std::string CmsSign(EVP_PKEY* aKey, X509* aCert, const std::string& aText) {
  BIO* in = BIO_new_mem_buf(aText.data(), static_cast<int>(aText.size()));
  CMS_ContentInfo* cms = CMS_sign(aCert, aKey, nullptr, in, CMS_BINARY);
  unsigned char* der = nullptr;
  const int n = i2d_CMS_ContentInfo(cms, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  return out;
}

// Checks the signature against the CA roots and returns the signed content; a bad signature or
// undecodable input throws.
std::string CmsVerify(X509_STORE* aRoots, const std::string& aDer) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(aDer.data());
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(aDer.size()));
  BIO* out = BIO_new(BIO_s_mem());
  if (!cms || CMS_verify(cms, nullptr, aRoots, nullptr, out, CMS_BINARY) != 1) throw std::runtime_error("bare verify");
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  std::string text(data, static_cast<std::size_t>(n));
  BIO_free(out);
  CMS_ContentInfo_free(cms);
  return text;
}

// One framed message: ten digits of length, then the bytes.
std::string ReadFrame(SSL* aSsl) {
  // Eleven bytes, so the ten digits stay zero-terminated for atol.
  char length[11] = {};
  std::string bytes;
  // A short read of the length gives an empty frame, which CmsVerify then rejects because it does
  // not decode.
  if (SSL_read(aSsl, length, 10) != 10) return bytes;
  bytes.resize(static_cast<std::size_t>(std::atol(length)));
  std::size_t got = 0;
  // Loops because SSL_read may return less than asked. A failed read stops early and leaves the
  // rest of the buffer zero-filled.
  while (got < bytes.size()) {
    const int n = SSL_read(aSsl, bytes.data() + got, static_cast<int>(bytes.size() - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

void WriteFrame(SSL* aSsl, const std::string& aBytes) {
  char head[16];
  // %010zu pads to exactly ten digits: 1234 bytes gives 0000001234. Only those ten bytes are
  // written, without the terminator.
  std::snprintf(head, sizeof head, "%010zu", aBytes.size());
  SSL_write(aSsl, head, 10);
  SSL_write(aSsl, aBytes.data(), static_cast<int>(aBytes.size()));
}

// Repeats a handshake step for as long as OpenSSL asks for more reading or writing. Returns true
// only when the step reports 1, and false on any other error.
bool Drive(SSL* aSsl, int (*aStep)(SSL*)) {
  for (;;) {
    const int r = aStep(aSsl);
    if (r == 1) return true;
    const int e = SSL_get_error(aSsl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
  }
}

// One exchange: the server side on a thread of its own, as the bank's.
void BareExchange(bool aResume, const std::string& aRequest) {
  Bare& b = BareWorld();
  // Takes b by reference; that stays valid because BareWorld never frees it, and join below ends
  // each exchange before b is touched again.
  std::thread server([&b] {
    // Accepts exactly one connection, so each BareExchange call pairs one server thread with one
    // client connect.
    const int fd = ::accept4(b.Listener, nullptr, nullptr, SOCK_CLOEXEC);
    SSL* ssl = SSL_new(b.Server);
    SSL_set_fd(ssl, fd);
    // Only a completed handshake is answered: the request is verified, and the recovered text is
    // signed back as the answer.
    if (Drive(ssl, SSL_accept)) {
      const std::string text = CmsVerify(b.Roots, ReadFrame(ssl));
      WriteFrame(ssl, CmsSign(b.BankKey, b.BankCert, text));
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(b.Port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bare connect");
  SSL* ssl = SSL_new(b.Client);
  SSL_set_fd(ssl, fd);
  // A session is offered only when resuming and one is stored, so the first resumed call, like a
  // full one, does a full handshake.
  if (aResume && b.Session) SSL_set_session(ssl, b.Session);
  if (!Drive(ssl, SSL_connect)) throw std::runtime_error("bare handshake");
  WriteFrame(ssl, CmsSign(b.UserKey, b.UserCert, aRequest));
  // The verified answer is dropped; only the cost of verifying it is measured.
  CmsVerify(b.Roots, ReadFrame(ssl));
  // Under TLS 1.3 the session ticket arrives after the handshake, so the session is taken only
  // after the answer has been read.
  if (aResume) {
    SSL_SESSION_free(b.Session);
    b.Session = SSL_get1_session(ssl);
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
  server.join();
}

// Mean seconds per trip, unlike the total that the lambda in BM_SignedRoundTrip returns.
double TimeOf(int aRounds, const std::function<void()>& aTrip) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < aRounds; ++i) aTrip();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / aRounds;
}

void BM_BareExchangeFull(benchmark::State& state) {
  const std::string& request = World().Request;
  for (auto _ : state) BareExchange(false, request);
}
BENCHMARK(BM_BareExchangeFull)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareExchangeResumed(benchmark::State& state) {
  const std::string& request = World().Request;
  // A warm-up exchange stores a session first, so every timed iteration resumes.
  BareExchange(true, request);
  for (auto _ : state) BareExchange(true, request);
}
BENCHMARK(BM_BareExchangeResumed)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Resident set in KiB from the second field of /proc/self/statm, which counts pages; 0 when the
// file can't be read. With 4096-byte pages, 2500 pages give 10000 KiB.
long ResidentKb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs once. The trip before the inner loop opens the session, so the thousand counted trips all
// use it.
void BM_SignedSession(benchmark::State& state) {
  const std::string& request = World().Request;
  std::string answer;
  constexpr int kRequests = 1000;
  double first = 0, last = 0;
  long rssBefore = 0, rssAfter = 0;
  for (auto _ : state) {
    SignedRoundTrip(request, answer); // the session's first: a full handshake
    rssBefore = ResidentKb();
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;
    for (int i = 1; i <= kRequests; ++i) {
      SignedRoundTrip(request, answer);
      // Marks at 100, 900 and 1000: first covers trips 1 to 100 and last covers 901 to 1000. The
      // span from 101 to 900 moves the mark but is not kept.
      if (i == 100 || i == kRequests - 100 || i == kRequests) {
        const auto now = std::chrono::steady_clock::now();
        const double span = std::chrono::duration<double>(now - mark).count();
        if (i == 100) first = span;
        if (i == kRequests) last = span;
        mark = now;
      }
    }
    rssAfter = ResidentKb();
  }
  state.counters["first100_ms"] = first * 1e3;
  state.counters["last100_ms"] = last * 1e3;
  state.counters["growth"] = first > 0 ? last / first : 0;
  // Resident growth across the thousand counted trips only, not the session's first trip.
  state.counters["rss_growth_kb"] = static_cast<double>(rssAfter - rssBefore);
  // The server's handshake counts run from its start, so they include every earlier benchmark in
  // the run.
  const kysim::FrameServer::TlsCounts counts = World().Server->Handshakes();
  state.counters["resumed"] = static_cast<double>(counts.Resumed);
  state.counters["full"] = static_cast<double>(counts.Full);
}
BENCHMARK(BM_SignedSession)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
// Stray options end the program before any setup runs; afterwards the directory World created is
// removed by the same pid-based name, and a failed removal is ignored.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("kybench_signed_" + std::to_string(::getpid())), ec);
  return 0;
}
