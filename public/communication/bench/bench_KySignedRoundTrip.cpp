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
// timed in the same run ("x_plain").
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

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kCorpA[] = "10000000000000000001";
constexpr char kCertPassword[] = "bench-pin";

struct Setup {
  fs::path Dir;
  std::unique_ptr<kysim::Bank> Bank;
  std::unique_ptr<kysim::FrameServer> Server;
  std::string Request;
};

Setup& World() {
  static Setup* world = [] {
    auto* w = new Setup;
    w->Dir = fs::temp_directory_path() / ("kybench_signed_" + std::to_string(::getpid()));
    fs::remove_all(w->Dir);
    const fs::path caDir = w->Dir / "bank" / "ca";
    const kysim::CAFiles ca = kysim::CreateTestCA(caDir.string());
    kysim::IssueServerCert(ca, (caDir / "server.pem").string(), (caDir / "server.key").string());
    // The installation copies the vendor libraries under their own names.
    const fs::path bisafe = w->Dir / "bisafe";
    fs::create_directories(bisafe);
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
    if (security->Initialize(msg, detail) != 0 || security->GetTokenInfo(tokens, msg, detail) != 0 || tokens.empty())
      throw std::runtime_error(msg + " " + detail);
    security->SetCertPassword(kCertPassword);
    if (security->ImportCertInfo(tokens[0], msg, detail) != 0) throw std::runtime_error(msg + " " + detail);

    std::unique_ptr<TKyXMLDoc> doc;
    gKySysConfig->SetUserCode("0001");
    if (KyInitXMLHead(doc, msg) != 0) throw std::runtime_error(msg);
    doc->UpdateChildNodeText("head", "tr_code", "586015");
    doc->AppendChildNode("body", "org_code", gKySysConfig->GetOrganCode());
    doc->AppendChildNode("body", "vela_corp_no", kCorpA);
    doc->AppendChildNode("body", "user_no", "0001");
    w->Request = doc->GetXMLText();
    return w;
  }();
  return *world;
}

void PlainRoundTrip(const std::string& aRequest, std::string& aAnswer) {
  TKyClientSocket socket;
  socket.SetHost("127.0.0.1");
  socket.SetPort(World().Server->CertPort());
  std::string msg, detail;
  if (socket.Initialize(msg, detail) != 0 || socket.SendAndRecv(aRequest, aAnswer, msg) != 0)
    throw std::runtime_error(msg);
  socket.Finalize(msg, detail);
}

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

void BM_SignedRoundTrip(benchmark::State& state) {
  const std::string& request = World().Request;
  std::string answer;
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
  constexpr int kRounds = 50;
  auto time = [&](auto aTrip) {
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) aTrip(request, answer);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const double plain = time(PlainRoundTrip);
  const double signedTime = time(SignedRoundTrip);
  state.counters["x_plain"] = plain > 0 ? signedTime / plain : 0;
}
BENCHMARK(BM_SignedRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("kybench_signed_" + std::to_string(::getpid())), ec);
  return 0;
}
