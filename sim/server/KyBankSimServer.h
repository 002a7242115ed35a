// The network side of KyBankSim: the trade port and the file port of the
// bank's server, its certificate service, upgrade service and public-address
// page, speaking the system's frame (also inside TLS on the secure ports, and
// with or without the secure channel's HTTP head), and the faults the tests
// ask for. What a trade does is the bank's business (a
// TradeHandler); what the file port serves is a directory tree, one
// sub-directory per corporation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kysim {

// A fault injected into every connection of one port, for tests.
struct FaultPlan {
  enum class Kind {
    None,
    Stall,           // accept and read the request, never answer
    CloseAfterBytes, // answer, but close the connection after Bytes bytes of it
    RefusePacket,    // file port: answer the Packet-th upload data packet (1-based) with a refusal
    MalformedLength, // answer with a length field that is not a number
    GarbageAnswer,   // answer with bytes that are not an XML envelope
    HugeLength,      // answer with a length field far larger than any answer
    EmptySignData,   // trade port: the answer claims a signature (head "sign" "1") with an empty body "signdata"
    CorruptFile,     // file and upgrade ports: the file Name is served with its last byte flipped
  };
  Kind Kind = Kind::None;
  std::int64_t Bytes = 0;
  int Packet = 0;
  // CorruptFile: the remote name as clients give it ("/Upgrade/Plugin/a.so.gz")
  // or its place inside the served directory ("Plugin/a.so.gz"). A gzip file
  // so served still inflates up to its trailer, then fails its CRC; any file
  // fails its check code. Times counts the fetches of that file, not the
  // connections, so the manifest and other files stay whole.
  std::string Name;
  // Only the first Times connections are hit (0: all of them), so a client's
  // retry can be seen to succeed.
  int Times = 0;
};

// The kinds of fault as a type name: inside FaultPlan the member Kind hides
// the enumeration, so "FaultPlan::Kind x;" does not declare a variable.
using FaultKind = decltype(FaultPlan::Kind);

// Parses the command-line form of a fault: "stall", "close-after=N",
// "refuse-packet=K", "malformed-length", "garbage", "huge-length",
// "empty-signdata", "corrupt=NAME", each optionally followed by ",times=N".
// Throws
// std::invalid_argument.
FaultPlan ParseFaultPlan(const std::string& aText);

struct ServerOptions {
  std::string BindAddress = "127.0.0.1"; // loopback unless told otherwise
  std::uint16_t TradePort = 0;           // 0: an ephemeral port
  std::uint16_t FilePort = 0;
  std::string SyncProtChar = "00";
  std::string FileRoot;                  // the file area; remote "CORP/name" lies below it
  int TimeoutSeconds = 60;               // per read on a connection
  FaultPlan TradeFault;
  FaultPlan FileFault;
  // The secure ports: the same frames inside TLS (1.2 or later). Served only
  // when TlsCertFile is set; then TlsCAFile is required, and a client that
  // does not present a certificate issued by that CA is refused at the
  // handshake. Ports 0: ephemeral.
  std::string TlsCertFile; // the server's certificate (PEM, may hold its chain)
  std::string TlsKeyFile;  // its key (PEM)
  std::string TlsCAFile;   // the CA of the clients' certificates (PEM)
  std::uint16_t SecureTradePort = 0;
  std::uint16_t SecureFilePort = 0;
  // The certificate service: trade frames to CertHandler on a plain port and,
  // with the secure ports, a TLS port. Served only when CertHandler is set.
  // The console asks it before any login, when a key being renewed may hold
  // no certificate: its TLS port takes clients without a certificate too
  // (one that is presented must still be of TlsCAFile's CA), and the
  // requests' signatures are the service's business. No faults apply.
  std::function<std::string(const std::string& aRequest)> CertHandler;
  std::uint16_t CertPort = 0;
  std::uint16_t SecureCertPort = 0;
  // Called with every command the file port receives ("PUT CORP/a 0 102400"),
  // on the connection's thread, before it is carried out; for tests and the
  // server's trace. Must be thread-safe.
  std::function<void(const std::string& aCommand)> OnFileCommand;
  // The upgrade service: the file commands over the directory UpgradeRoot,
  // which clients name UpgradeRemoteDir (with or without a leading "/": the
  // installations' upgrade path is "/Upgrade"), so "/Upgrade/KyVersion.xml.gz"
  // is UpgradeRoot/KyVersion.xml.gz. Downloads only: "PUT" is refused.
  // Served only when UpgradeRoot is set; with the secure ports also on a TLS
  // port that, like the certificate service's, takes clients without a
  // certificate (the console checks its version before it opens the user's).
  std::string UpgradeRoot;
  std::string UpgradeRemoteDir = "Upgrade";
  std::uint16_t UpgradePort = 0;
  std::uint16_t SecureUpgradePort = 0;
  FaultPlan UpgradeFault;
  // The public-address page: every HTTP "GET" is answered with a page whose
  // "<h2>" holds the caller's address. Served when ServeHttp is set.
  bool ServeHttp = false;
  std::uint16_t HttpPort = 0;
};

// Takes the request text (UTF-8, the XML the client sent) and returns the
// answer text (UTF-8 XML). Called on the connection's thread; handlers must
// be thread-safe.
using TradeHandler = std::function<std::string(const std::string& aRequest)>;

class FrameServer {
public:
  FrameServer(ServerOptions aOptions, TradeHandler aHandler);
  ~FrameServer(); // stops
  FrameServer(const FrameServer&) = delete;
  FrameServer& operator=(const FrameServer&) = delete;

  // Binds both ports and starts serving; throws std::runtime_error with the
  // reason when a port cannot be bound.
  void Start();
  // Stops accepting, closes open connections and joins every thread.
  void Stop();

  std::uint16_t TradePort() const;
  std::uint16_t FilePort() const;
  // 0 when the secure ports are not served.
  std::uint16_t SecureTradePort() const;
  std::uint16_t SecureFilePort() const;
  // 0 when the certificate service is not served (or has no secure port).
  std::uint16_t CertPort() const;
  std::uint16_t SecureCertPort() const;
  // 0 when the upgrade service (its secure port) or the page is not served.
  std::uint16_t UpgradePort() const;
  std::uint16_t SecureUpgradePort() const;
  std::uint16_t HttpPort() const;

  // The TLS handshakes the secure ports completed: in full (the server's
  // signature, the client's certificate checked) or resumed from a session
  // of an earlier one (which proved its client certificate then). And the
  // subject of the client certificate of the latest one ("" without one).
  struct TlsCounts {
    std::uint64_t Full = 0;
    std::uint64_t Resumed = 0;
    std::string LastPeer;
  };
  TlsCounts Handshakes() const;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// The answer of the public-address page to one request head (the bytes up to
// and including the blank line): "GET" and "HEAD" of any target get the page
// "<html><body><h2>aCaller</h2></body></html>", other methods 405, a head
// that is not HTTP 400. Never throws.
std::string HttpPageAnswer(std::string_view aRequestHead, const std::string& aCaller);

// A listening TCP socket (close-on-exec, address reuse) on
// aBindAddress:aPort, 0 for an ephemeral port; aBound receives the port it
// got. Throws std::runtime_error with the reason.
int ListenTcp(const std::string& aBindAddress, std::uint16_t aPort, int aBacklog, std::uint16_t& aBound);

} // namespace kysim
