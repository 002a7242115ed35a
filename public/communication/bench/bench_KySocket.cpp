// The TCP client against raw loopback sockets in the same run:
//   round trip: Initialize + SendAndRecv + Finalize through TKyClientSocket
//     vs a raw ping-pong of the same frames on one open connection
//     vs a raw connect + send + receive + close per request;
//     all three against the simulator's trade port.
//   256 MiB download and upload through the file protocol vs a raw copy of
//     the same bytes over one loopback connection (file to file).
#include "KyBankSimServer.h"
#include "KySocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 256 shifted left by 20 bits: 256 MiB.
constexpr std::int64_t kBigFile = 256ll << 20;
// Equal to TKyClientSocket::kRecvBlockSize, so the raw copy reads and writes in the protocol's
// packet size.
constexpr std::size_t kBlock = 102400;

// Created on first use with root/CORP inside: root is the server's file root, and CORP is the
// directory the remote paths name.
const fs::path& BenchDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kybench_socket_" + std::to_string(::getpid()));
    fs::create_directories(d / "root/CORP");
    return d;
  }();
  return dir;
}

const std::string& Request() {
  // Repeats fields until the text reaches 600 bytes, then closes it. The text is all ASCII, which
  // GB18030 encodes byte for byte, so converting it does not change its length.
  static const std::string r = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"gb2312\"?><ap><head>";
    while (s.size() < 600) s += "<field>value</field>";
    return s + "</head></ap>";
  }();
  return r;
}

kysim::FrameServer& Server() {
  static std::unique_ptr<kysim::FrameServer> server = [] {
    kysim::ServerOptions o;
    o.FileRoot = (BenchDir() / "root").string();
    // The handler returns each request unchanged, so every answer on the trade port is an echo of
    // the request.
    auto s = std::make_unique<kysim::FrameServer>(o, [](const std::string& aRequest) { return aRequest; });
    s->Start();
    return s;
  }();
  return *server;
}

const fs::path& BigRemote() {
  // Writes the file once, on first use, as 256 copies of a patterned 1 MiB block.
  static const fs::path p = [] {
    const fs::path f = BenchDir() / "root/CORP/big.bin";
    std::ofstream out(f, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (std::int64_t i = 0; i < kBigFile; i += static_cast<std::int64_t>(block.size()))
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return f;
  }();
  return p;
}

// Returns -1 when the connection is refused. TCP_NODELAY stops small frames from waiting on the
// peer's acknowledgement.
int ConnectTo(std::uint16_t aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(aPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into a failed send instead of a
// SIGPIPE.
bool SendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// False on an error, or when the peer closes before n bytes have arrived.
bool RecvAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The length counts the "00" prefix plus the request: a 600-byte request would give 0000000602,
// then 00, then the request.
std::string Frame() { return ky::FrameLengthText(static_cast<std::int64_t>(Request().size() + 2)) + "00" + Request(); }

// One raw exchange on an open connection: the frame out, the framed echo back.
bool RawExchange(int fd, const std::string& aFrame, std::string& aAnswer) {
  if (!SendAll(fd, aFrame.data(), aFrame.size())) return false;
  char len[11] = {};
  if (!RecvAll(fd, len, 10)) return false;
  // len has an eleventh zero byte, so stoul sees only the ten digits; the echo's stated length
  // sizes the answer.
  aAnswer.resize(std::stoul(len));
  return RecvAll(fd, aAnswer.data(), aAnswer.size());
}

// Each iteration builds, connects, exchanges and closes its own socket, the full cost a program
// pays per request.
void BM_ClientRoundTrip(benchmark::State& state) {
  const std::uint16_t port = Server().TradePort();
  for (auto _ : state) {
    TKyClientSocket s;
    s.SetHost("127.0.0.1");
    s.SetPort(port);
    std::string msg, detail, answer;
    if (s.Initialize(msg, detail) != 0 || s.SendAndRecv(Request(), answer, msg) != 0 || s.Finalize(msg, detail) != 0)
      state.SkipWithError(msg.c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ClientRoundTrip)->UseRealTime();

void BM_RawPingPongBaseline(benchmark::State& state) {
  // One connection serves every iteration, so only the frame exchange is timed.
  const int fd = ConnectTo(Server().TradePort());
  const std::string frame = Frame();
  std::string answer;
  for (auto _ : state) {
    if (!RawExchange(fd, frame, answer)) state.SkipWithError("raw exchange failed");
    benchmark::DoNotOptimize(answer);
  }
  ::close(fd);
}
BENCHMARK(BM_RawPingPongBaseline)->UseRealTime();

void BM_RawConnectRoundTripBaseline(benchmark::State& state) {
  const std::uint16_t port = Server().TradePort();
  const std::string frame = Frame();
  std::string answer;
  for (auto _ : state) {
    const int fd = ConnectTo(port);
    if (fd < 0 || !RawExchange(fd, frame, answer)) state.SkipWithError("raw exchange failed");
    ::close(fd);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_RawConnectRoundTripBaseline)->UseRealTime();

void BM_Download256MiB(benchmark::State& state) {
  // Called before the loop so that writing the file stays out of the timing.
  BigRemote();
  const fs::path target = BenchDir() / "down.bin";
  for (auto _ : state) {
    TKyClientSocket s;
    s.SetHost("127.0.0.1");
    s.SetPort(Server().FilePort());
    std::string msg, detail;
    if (s.Initialize(msg, detail) != 0 || s.RecvFile("CORP/big.bin", target.string(), msg) != 0 ||
        s.Finalize(msg, detail) != 0)
      state.SkipWithError(msg.c_str());
  }
  // Lets the report show throughput: iterations times 256 MiB.
  state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_Download256MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Upload256MiB(benchmark::State& state) {
  BigRemote();
  for (auto _ : state) {
    TKyClientSocket s;
    s.SetHost("127.0.0.1");
    s.SetPort(Server().FilePort());
    std::string msg, detail;
    // Uploads the same big file the download reads, to CORP/up.bin under the server's root.
    if (s.Initialize(msg, detail) != 0 || s.SendFile("CORP/up.bin", BigRemote().string(), msg) != 0 ||
        s.Finalize(msg, detail) != 0)
      state.SkipWithError(msg.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_Upload256MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A raw copy of the file over one loopback connection, read and written in
// the protocol's block size: the sender reads the file, the receiver writes
// it to disk.
void RawCopy(const fs::path& aFrom, const fs::path& aTo) {
  const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero so that bind picks a free one, which getsockname reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd, 1);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The sender accepts the one connection; the connect below can finish before accept, because
  // listen already queues it.
  std::thread sender([&] {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    const int in = ::open(aFrom.c_str(), O_RDONLY);
    std::vector<char> buf(kBlock);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
      if (!SendAll(fd, buf.data(), static_cast<std::size_t>(n))) break;
    ::close(in);
    ::close(fd);
  });
  const int fd = ConnectTo(ntohs(addr.sin_port));
  const int out = ::open(aTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(kBlock);
  // recv returns 0 once the sender closes after the last block, which ends the loop.
  for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;)
    if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) break;
  ::close(out);
  ::close(fd);
  sender.join();
  ::close(listenFd);
}

void BM_RawCopy256MiBBaseline(benchmark::State& state) {
  BigRemote();
  const fs::path target = BenchDir() / "raw.bin";
  for (auto _ : state) RawCopy(BigRemote(), target);
  state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_RawCopy256MiBBaseline)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Removes the benchmark directory with the big file and both copies; the error code keeps a
  // failed removal from throwing.
  fs::remove_all(BenchDir(), ec);
  return 0;
}
