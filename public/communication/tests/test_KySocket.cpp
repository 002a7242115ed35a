// The frame and the request/answer exchange of the TCP client, against the
// bank's simulator and against scripted raw sockets.
#include "KyBankSimServer.h"
#include "KyCommTestSupport.h"
#include "KyEncoding.h"
#include "KySocket.h"

#include <chrono>
#include <mutex>
#include <vector>

using namespace kytest;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since t on the steady clock, used to bound how long a blocking call took.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class SocketTest : public CommDirTest {
protected:
  // Connects a client to 127.0.0.1:aPort with a short time-out.
  void Open(TKyClientSocket& s, std::uint16_t aPort, int aTimeoutMs = 1000) {
    s.SetHost("127.0.0.1");
    s.SetPort(aPort);
    std::string msg, detail;
    // ASSERT_EQ in a void helper returns only from Open, not from the calling test, which then
    // goes on with an unconnected client.
    ASSERT_EQ(s.Initialize(msg, detail), 0) << msg << " " << detail;
    // The time-out is set after Initialize because Initialize loads the time-out from
    // configuration (see InitializeTakesTimeoutAndPrefixFromConfiguration) and would overwrite an
    // earlier value.
    s.SetTimeout(aTimeoutMs);
  }

  // The trade handler answers "BIG n" with exactly n bytes of "0,1,2,..." and echoes anything else
  // after "echo:"; e.g. "BIG 5" builds "0,1,2," and cuts it to "0,1,2".
  std::unique_ptr<kysim::FrameServer> StartSim(kysim::FaultPlan aTradeFault = {}) {
    kysim::ServerOptions o;
    o.TradeFault = aTradeFault;
    o.TimeoutSeconds = 5;
    auto server = std::make_unique<kysim::FrameServer>(o, [](const std::string& aRequest) {
      if (aRequest.rfind("BIG ", 0) == 0) {
        std::string big;
        for (int i = 0; big.size() < std::stoul(aRequest.substr(4)); ++i) big += std::to_string(i) + ",";
        return big.substr(0, std::stoul(aRequest.substr(4)));
      }
      return "echo:" + aRequest;
    });
    server->Start();
    return server;
  }
};

// The wire frame is a 10-digit byte count, the two-character prefix "00", then the GB18030 body,
// and the count covers prefix plus body: "abc" gives 2 + 3 = 5, so "0000000005" "00" "abc".
TEST_F(SocketTest, RequestGoesOutInOneFrameWithPrefixAndGb18030Length) {
  struct Case {
    std::string Request, Wire;
  };
  const std::vector<Case> cases = {
      {"abc", "000000000500abc"},
      // Two Chinese characters are four GB18030 bytes.
      {"中文", "000000000600" + ky::ToGB18030("中文")},
  };
  for (const Case& c : cases) {
    std::string wire;
    // The script reads one request frame into wire, replies with a 3-byte answer and waits for the
    // client to hang up; since the frame is read before the reply is sent, wire is complete once
    // SendAndRecv has its answer.
    RawServer raw([&](int fd) {
      std::string body;
      ReadFrame(fd, wire, body);
      WriteAll(fd, "0000000003xyz");
      WaitForClose(fd);
    });
    TKyClientSocket s;
    Open(s, raw.Port());
    std::string answer, msg;
    EXPECT_EQ(s.SendAndRecv(c.Request, answer, msg), 0) << msg;
    EXPECT_EQ(answer, "xyz");
    std::string err, detail;
    EXPECT_EQ(s.Finalize(err, detail), 0);
    EXPECT_EQ(wire, c.Wire) << c.Request;
  }
}

// Each reply starts with a 10-character length: blanks count as padding or zero, a NUL byte ends
// the answer text, and non-digits, a sign, or an oversized count fail with -1. In "stream ends
// early", 10 bytes are promised, only 3 arrive, and then the server's script ends.
TEST_F(SocketTest, AnswerLengthField) {
  struct Case {
    const char* Name;
    std::string Reply; // bytes the server sends after reading the request
    int Result;
    std::string Answer;
    std::string Message; // start of the message
  };
  const std::vector<Case> cases = {
      {"zeros", "0000000000", 0, "", ""},
      {"blanks", "          ", 0, "", ""},
      {"plain", "0000000005hello", 0, "hello", ""},
      {"blank padded", "       005hello", 0, "hello", ""},
      {"zero byte ends the text", std::string("0000000005he\0lo", 15), 0, "he", ""},
      {"GB18030 answer", "0000000004" + ky::ToGB18030("中文"), 0, "中文", ""},
      {"not a number", "12AB56789Xhello", -1, "", "接收数据出错, 错误原因: "},
      {"negative", "-000000005hello", -1, "", "接收数据出错, 错误原因: "},
      {"beyond any answer", "9999999999hello", -1, "", "接收数据出错, 错误原因: "},
      {"stream ends early", "0000000010hel", -1, "", "接收数据出错, 返回值: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RawServer raw([&](int fd) {
      std::string wire, body;
      ReadFrame(fd, wire, body);
      WriteAll(fd, c.Reply);
    });
    TKyClientSocket s;
    Open(s, raw.Port());
    // Presetting answer and msg to "stale" shows that SendAndRecv resets both, whether it succeeds
    // or fails.
    std::string answer = "stale", msg = "stale";
    EXPECT_EQ(s.SendAndRecv("req", answer, msg), c.Result);
    EXPECT_EQ(answer, c.Answer);
    // rfind(prefix, 0) == 0 is a starts-with test; success cases have an empty prefix that always
    // matches, so the next check requires msg to be empty.
    EXPECT_EQ(msg.rfind(c.Message, 0), 0u) << msg;
    if (c.Result == 0) {
      EXPECT_TRUE(msg.empty());
    }
  }
}

TEST_F(SocketTest, ExchangeWithSimulatorJoinsLargeAnswers) {
  auto server = StartSim();
  // The answers, up to 350000 bytes, including 102401 and 102402, must come back whole and match
  // the simulator's BIG sequence, rebuilt here the same way.
  for (const std::size_t size : {std::size_t{10}, std::size_t{102401}, std::size_t{102402}, std::size_t{350000}}) {
    TKyClientSocket s;
    Open(s, server->TradePort());
    std::string answer, msg;
    ASSERT_EQ(s.SendAndRecv("BIG " + std::to_string(size), answer, msg), 0) << msg;
    std::string expected;
    for (int i = 0; expected.size() < size; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(answer, expected.substr(0, size));
    std::string err, detail;
    EXPECT_EQ(s.Finalize(err, detail), 0);
    // Finalize leaves the client reporting itself disconnected.
    EXPECT_FALSE(s.GetConnected());
  }
  TKyClientSocket s;
  Open(s, server->TradePort());
  std::string answer, msg;
  ASSERT_EQ(s.SendAndRecv("<ap>交易成功</ap>", answer, msg), 0) << msg;
  EXPECT_EQ(answer, "echo:<ap>交易成功</ap>");
  // The same connection serves a second request; an empty request is refused with -1 and a fixed
  // message.
  EXPECT_EQ(s.SendAndRecv("", answer, msg), -1);
  EXPECT_EQ(msg, "交易报文数据不能为空！");
}

// The time-out must limit the whole receive, not each single read.
TEST_F(SocketTest, TimeOutBoundsTheWholeReceive) {
  // No answer at all.
  {
    kysim::FaultPlan stall;
    stall.Kind = kysim::FaultPlan::Kind::Stall;
    auto server = StartSim(stall);
    TKyClientSocket s;
    Open(s, server->TradePort(), 300);
    const auto t0 = Clock::now();
    std::string answer, msg;
    EXPECT_EQ(s.SendAndRecv("abc", answer, msg), -1);
    EXPECT_EQ(msg, "接收数据超时, 无数据");
    // With a 300 ms time-out, 10 ms of slack allows for timer granularity; the message with the
    // "无数据" suffix is the one for no bytes at all.
    EXPECT_GE(MsSince(t0), 290);
    EXPECT_LT(MsSince(t0), 2000);
  }
  // Part of an answer, then silence; and a server that trickles a byte every
  // 50 ms, each read returning data, but never completes in time.
  const std::vector<std::function<void(int)>> scripts = {
      [](int fd) { WriteAll(fd, "0000000100" + std::string(20, 'x')); },
      [](int fd) {
        WriteAll(fd, "0000000100");
        // Forty bytes at 50 ms intervals take about 2000 ms, well past the 400 ms limit, and each
        // read returns data, so only a limit on the total receive can end it before 1500 ms.
        for (int i = 0; i < 40; ++i) {
          // The trickle stops once the client has closed and a write fails.
          if (!WriteAll(fd, "x")) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      },
  };
  for (const auto& script : scripts) {
    RawServer raw([&](int fd) {
      std::string wire, body;
      ReadFrame(fd, wire, body);
      script(fd);
      WaitForClose(fd);
    });
    TKyClientSocket s;
    Open(s, raw.Port(), 400);
    const auto t0 = Clock::now();
    std::string answer, msg;
    EXPECT_EQ(s.SendAndRecv("abc", answer, msg), -1);
    EXPECT_EQ(msg, "接收数据超时");
    EXPECT_GE(MsSince(t0), 390);
    EXPECT_LT(MsSince(t0), 1500);
    std::string err, detail;
    EXPECT_EQ(s.Finalize(err, detail), 0);
  }
}

TEST_F(SocketTest, ConnectFailures) {
  TKyClientSocket s;
  // The ".invalid" domain never resolves, so Initialize fails at the DNS step with that step's
  // detail text.
  s.SetHost("no-such-host.invalid");
  s.SetPort(30010);
  std::string msg = "stale", detail = "stale";
  EXPECT_EQ(s.Initialize(msg, detail), -1);
  EXPECT_EQ(msg, "建立通讯连接出错！");
  EXPECT_EQ(detail, "DNS域名解析出错，域名：no-such-host.invalid");
  EXPECT_FALSE(s.GetConnected());

  // A refused connection, then the server appears: the second Initialize
  // really connects instead of reporting success over the dead socket.
  RawServer raw([](int fd) { WaitForClose(fd); });
  const std::uint16_t port = raw.Port();
  TKyClientSocket t;
  t.SetHost("127.0.0.1");
  // The server is already listening on its own port before this attempt, so the retry below has
  // somewhere to connect.
  t.SetPort(1); // nothing listens on port 1
  EXPECT_EQ(t.Initialize(msg, detail), -1);
  EXPECT_EQ(msg, "建立通讯连接出错！");
  EXPECT_FALSE(detail.empty());
  t.SetPort(port);
  // The same object, after a refused connection, must open a new connection on its second
  // Initialize.
  EXPECT_EQ(t.Initialize(msg, detail), 0) << detail;
  EXPECT_TRUE(t.GetConnected());
  EXPECT_EQ(t.Finalize(msg, detail), 0);
}

TEST_F(SocketTest, FinalizeAfterServerClosed) {
  // The server closes at once: the client learns it when it sends or reads,
  // and Finalize still ends cleanly (and SIGPIPE does not end the process).
  RawServer raw([](int) {});
  TKyClientSocket s;
  Open(s, raw.Port());
  // The pause lets the server's close reach the client before it sends.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string answer, msg;
  // 4 << 20 is 4194304 bytes, so the send runs into the closed peer rather than fitting wholly
  // into the local send buffer.
  const std::string big(4 << 20, 'a');
  EXPECT_EQ(s.SendAndRecv(big, answer, msg), -1);
  EXPECT_FALSE(s.GetConnected());
  // After the failure the client is disconnected and further requests fail, yet Finalize returns 0
  // and clears err and detail.
  EXPECT_EQ(s.SendAndRecv("abc", answer, msg), -1);
  std::string err = "stale", detail = "stale";
  EXPECT_EQ(s.Finalize(err, detail), 0);
  EXPECT_TRUE(err.empty());
  EXPECT_TRUE(detail.empty());
}

TEST_F(SocketTest, InitializeTakesTimeoutAndPrefixFromConfiguration) {
  // The configured time-out is in seconds and becomes milliseconds, 7 to 7000; with prefix "AB"
  // the frame for "x" counts 2 + 1 = 3 bytes.
  config->SetTimeout(7);
  config->SetSyncProtChar("AB");
  std::string wire;
  RawServer raw([&](int fd) {
    std::string body;
    ReadFrame(fd, wire, body);
    WriteAll(fd, "0000000002ok");
  });
  TKyClientSocket s;
  s.SetHost("127.0.0.1");
  s.SetPort(raw.Port());
  std::string msg, detail;
  ASSERT_EQ(s.Initialize(msg, detail), 0);
  EXPECT_EQ(s.GetTimeout(), 7000);
  EXPECT_EQ(s.GetSyncProtChar(), "AB");
  std::string answer;
  ASSERT_EQ(s.SendAndRecv("x", answer, msg), 0);
  EXPECT_EQ(wire, "0000000003ABx");
  // A second Initialize refreshes the settings and keeps the connection.
  config->SetTimeout(9);
  ASSERT_EQ(s.Initialize(msg, detail), 0);
  EXPECT_EQ(s.GetTimeout(), 9000);
  EXPECT_TRUE(s.GetConnected());
  EXPECT_EQ(s.Finalize(msg, detail), 0);

  // With no global configuration, Initialize still applies the defaults, 60000 ms and "00", even
  // though its connection fails and its result is ignored.
  gKySysConfig = nullptr;
  TKyClientSocket d;
  d.SetHost("no-such-host.invalid");
  d.Initialize(msg, detail);
  EXPECT_EQ(d.GetTimeout(), 60000);
  EXPECT_EQ(d.GetSyncProtChar(), "00");
}

// Each fault has Times = 1, so only the first connection to a fresh simulator is affected and the
// second must get the normal echo. CloseAfterBytes 12 cuts the answer frame, which is at least the
// 10-digit count plus "echo:abc", and GarbageAnswer still returns 0 but with different text.
TEST_F(SocketTest, SimulatorFaultsGiveCleanErrors) {
  using K = kysim::FaultKind;
  struct Case {
    K Kind;
    std::int64_t Bytes;
    int Result;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {K::MalformedLength, 0, -1, "接收数据出错, 错误原因: "},
      {K::HugeLength, 0, -1, "接收数据出错, 错误原因: "},
      {K::CloseAfterBytes, 12, -1, "接收数据出错, 返回值: 0"},
      {K::GarbageAnswer, 0, 0, ""},
  };
  for (const Case& c : cases) {
    kysim::FaultPlan plan;
    plan.Kind = c.Kind;
    plan.Bytes = c.Bytes;
    plan.Times = 1;
    auto server = StartSim(plan);
    for (int connection = 1; connection <= 2; ++connection) {
      TKyClientSocket s;
      Open(s, server->TradePort());
      std::string answer, msg;
      const int r = s.SendAndRecv("abc", answer, msg);
      if (connection == 1) {
        EXPECT_EQ(r, c.Result) << static_cast<int>(c.Kind);
        EXPECT_EQ(msg.rfind(c.Message, 0), 0u) << msg;
        if (c.Kind == K::GarbageAnswer) {
          EXPECT_NE(answer, "echo:abc");
        }
      } else {
        // Only the first connection is hit.
        EXPECT_EQ(r, 0) << msg;
        EXPECT_EQ(answer, "echo:abc");
      }
      std::string err, detail;
      EXPECT_EQ(s.Finalize(err, detail), 0);
    }
  }
}

// Stop must return within a second even while a client is connected and has sent only 8 of the 10
// length digits.
TEST_F(SocketTest, SimulatorStopsPromptlyWithStalledClients) {
  auto server = StartSim();
  // A client that connects and sends half a frame, then nothing.
  TKyClientSocket s;
  Open(s, server->TradePort());
  std::string msg;
  EXPECT_EQ(s.SendBuf("00000001", 8, msg), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto t0 = Clock::now();
  server->Stop();
  EXPECT_LT(MsSince(t0), 1000);
}

// A fault plan is a kind name, an "=number" only for kinds that take one, and an optional
// ",times=number"; values not given stay 0. Every bad text throws std::invalid_argument: empty,
// unknown or truncated names, a missing, non-numeric, negative or zero value, a value on a kind
// that takes none, or an unknown key.
TEST(FaultPlanText, Parses) {
  using K = kysim::FaultKind;
  struct Case {
    const char* Text;
    K Kind;
    std::int64_t Bytes;
    int Packet, Times;
  };
  const std::vector<Case> good = {
      {"stall", K::Stall, 0, 0, 0},
      {"close-after=1234", K::CloseAfterBytes, 1234, 0, 0},
      {"refuse-packet=2,times=1", K::RefusePacket, 0, 2, 1},
      {"malformed-length", K::MalformedLength, 0, 0, 0},
      {"garbage,times=3", K::GarbageAnswer, 0, 0, 3},
      {"huge-length", K::HugeLength, 0, 0, 0},
  };
  for (const Case& c : good) {
    const kysim::FaultPlan p = kysim::ParseFaultPlan(c.Text);
    EXPECT_EQ(p.Kind, c.Kind) << c.Text;
    EXPECT_EQ(p.Bytes, c.Bytes) << c.Text;
    EXPECT_EQ(p.Packet, c.Packet) << c.Text;
    EXPECT_EQ(p.Times, c.Times) << c.Text;
  }
  for (const char* bad : {"", "stal", "close-after", "close-after=x", "close-after=-1", "refuse-packet=0",
                          "stall,times", "stall,times=2x", "stall,every=2", "stall=1"}) {
    EXPECT_THROW(kysim::ParseFaultPlan(bad), std::invalid_argument) << bad;
  }
}

// A socket pair stands in for the network: SendBuf and RecvBuf move exact byte counts, RecvBuf
// fails after at least a second when fewer bytes arrive than asked, and SendText refuses empty
// text and sends GB18030, two bytes for "中".
TEST(ServerClientSocket, ExactReceiveAndTimeOut) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  TKyServerClientSocket peer(pair[0], 1);
  EXPECT_EQ(peer.SendBuf("hello", 5), 5);
  std::string got;
  ASSERT_TRUE(ReadExact(pair[1], got, 5));
  EXPECT_EQ(got, "hello");

  WriteAll(pair[1], "abcdef");
  char buf[16] = {};
  EXPECT_EQ(peer.RecvBuf(buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "abcdef");

  WriteAll(pair[1], "ab");
  const auto t0 = Clock::now();
  EXPECT_EQ(peer.RecvBuf(buf, 6), -1);
  EXPECT_EQ(peer.GetErrorText(), "接收数据超时");
  EXPECT_GE(MsSince(t0), 1000);

  EXPECT_EQ(peer.SendText(""), -1);
  EXPECT_EQ(peer.SendText("中"), 2);
  ASSERT_TRUE(ReadExact(pair[1], got, 2));
  EXPECT_EQ(got, ky::ToGB18030("中"));
  ::close(pair[0]);
  ::close(pair[1]);
}

} // namespace
