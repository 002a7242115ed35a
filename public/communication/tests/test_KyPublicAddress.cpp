// The public-address look-up of the corporate console: the address is taken
// from the page's first <h2> only when it is an IP address, and the fetch
// against a small HTTP server on loopback gives the address, or fails with
// the system's message within its time-out and after a bounded read, however
// the server behaves.
#include "KyCommTestSupport.h"
#include "KyPublicAddress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
// Every failing fetch must put this text at the very start of its message, which the tests check
// with rfind(kFailure, 0) == 0; the specific reason follows it somewhere after.
constexpr const char* kFailure = "获取公网IP地址失败，失败原因：";

// An expected address of "" means nothing is taken. Per the cases, the first comma-separated entry
// counts after trimming blanks and line breaks. The tag must be a lowercase <h2> that opens before
// it closes, and the value must be a dotted IPv4 with four parts, each at most 255 and without
// leading zeros, or an IPv6 without a zone.
TEST(KyPublicAddressTest, OnlyAnIPAddressInTheFirstH2IsTaken) {
  const struct {
    const char* Page;
    const char* Address;
  } cases[] = {
      {"<html><body><h2>203.0.113.7</h2></body></html>", "203.0.113.7"},
      {"<h2>  1.2.3.4 , 5.6.7.8</h2>", "1.2.3.4"},   // behind a proxy: the first
      {"<h2>1.2.3.4,5.6.7.8</h2>", "1.2.3.4"},
      {"<h2>\r\n10.0.0.1\r\n</h2>", "10.0.0.1"},
      {"<h2>2001:db8::7</h2>", "2001:db8::7"},
      {"<h2>::ffff:192.0.2.1</h2>", "::ffff:192.0.2.1"},
      {"<h2>Your IP</h2><h2>1.2.3.4</h2>", ""},      // only the first <h2> counts
      {"<h2>1.2.3.4", ""},                           // never closed
      {"</h2>1.2.3.4<h2>", ""},
      {"<H2>1.2.3.4</H2>", ""},                      // the tag as the page writes it
      {"<h2></h2>", ""},
      {"<h2>256.1.1.1</h2>", ""},
      {"<h2>1.2.3</h2>", ""},
      {"<h2>01.2.3.4</h2>", ""},
      {"<h2>fe80::1%eth0</h2>", ""},
      {"<h2><script>alert(1)</script></h2>", ""},
      {"<h2>1.2.3.4 5.6.7.8</h2>", ""},
      {"no heading at all", ""},
      {"", ""},
  };
  // SCOPED_TRACE adds the page to any failure report, so the failing row can be told apart from
  // the others in the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page);
    EXPECT_EQ(ky::ExtractPublicAddress(c.Page), c.Address);
  }
}

// Reads the request head, then sends aAnswer; the request is kept.
std::function<void(int)> Answering(std::string aAnswer, std::string* aRequest = nullptr) {
  // Reads one byte at a time so it stops exactly at the blank line that ends the head and consumes
  // nothing past it. If recv fails or the client closes first, the loop ends with whatever part of
  // the head arrived, and the answer is still written.
  return [aAnswer = std::move(aAnswer), aRequest](int fd) {
    std::string request;
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) request += c;
    if (aRequest) *aRequest = request;
    kytest::WriteAll(fd, aAnswer);
  };
}

// A 200 answer with no Content-Length, so the body ends only when the server closes the
// connection.
std::string Page(const std::string& aBody) { return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + aBody; }

TEST(KyPublicAddressTest, FetchSendsAnHttp10GetAndTakesTheAddressFromTheBody) {
  std::string request;
  // The URL carries a query and a fragment. The request line must keep "?format=h2" but drop
  // "#top", and the Host header must name the host together with its port.
  kytest::RawServer server(Answering(Page("<html><h2>203.0.113.7</h2></html>"), &request));
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  // Both outputs start as "old", so the test shows a success overwrites the address and clears the
  // error.
  std::string address = "old", err = "old";
  ASSERT_EQ(ky::FetchPublicAddress("http://" + host + "/ip?format=h2#top", 3000, address, err), 0) << err;
  EXPECT_EQ(address, "203.0.113.7");
  EXPECT_EQ(err, "");
  EXPECT_EQ(request.rfind("GET /ip?format=h2 HTTP/1.0\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nHost: " + host + "\r\n"), std::string::npos) << request;
}

TEST(KyPublicAddressTest, EachAnswerGivesItsAddressOrFailsWithItsReason) {
  const struct {
    const char* What;
    std::string Answer;
    const char* Address;
    const char* Reason;
  } cases[] = {
      {"proxy list", Page("<h2>1.2.3.4,5.6.7.8</h2>"), "1.2.3.4", ""},
      {"by host name", Page("<h2>1.2.3.4</h2>"), "1.2.3.4", ""},
      {"kept alive after its Content-Length",
       "HTTP/1.1 200 OK\r\nContent-Length: 16\r\nConnection: keep-alive\r\n\r\n<h2>9.8.7.6</h2>", "9.8.7.6", ""},
      {"no <h2>", Page("<html><body>203.0.113.7</body></html>"), "", "页面中没有有效的IP地址"},
      {"garbage in <h2>", Page("<h2>localhost</h2>"), "", "页面中没有有效的IP地址"},
      {"not found", "HTTP/1.0 404 Not Found\r\n\r\n<h2>1.2.3.4</h2>", "", "404"},
      {"not HTTP", "<h2>1.2.3.4</h2>", "", "不是HTTP应答"},
      {"nothing", "", "", "没有返回数据"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    kytest::RawServer server(Answering(c.Answer));
    // Only the "by host name" case makes the fetch resolve localhost; every other case uses the
    // literal loopback address.
    const std::string host = std::string(c.What) == "by host name" ? "localhost" : "127.0.0.1";
    std::string address = "old", err;
    const auto start = Clock::now();
    const int rc = ky::FetchPublicAddress("http://" + host + ":" + std::to_string(server.Port()) + "/", 5000,
                                          address, err);
    // The time-out is 5000 ms but the limit is 2 s. Each answer must end the fetch through the
    // server's close or, in the keep-alive case, after its 16 Content-Length bytes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)); // nothing waits for the time-out
    EXPECT_EQ(address, c.Address);
    // An empty expected address marks a failure case: rc must then be -1 and the message must
    // start with kFailure.
    if (*c.Address) {
      EXPECT_EQ(rc, 0) << err;
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(err.rfind(kFailure, 0), 0u) << err;
      EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
    }
  }
}

TEST(KyPublicAddressTest, AServerThatStallsOrNeverEndsCostsAtMostTheTimeOutAndABoundedRead) {
  const struct {
    const char* What;
    std::function<void(int)> Script;
    const char* Reason;
  } cases[] = {
      {"never answers", [](int fd) { kytest::WaitForClose(fd); }, "超时"},
      {"answers a byte at a time",
       [](int fd) {
         // The answer is 44 head bytes, 16 for the heading and 1000 spaces, 1060 bytes in all. At
         // 20 ms a byte that is about 21 s, far past the 600 ms time-out, even though the address
         // itself arrives early.
         const std::string answer = Page("<h2>1.2.3.4</h2>" + std::string(1000, ' '));
         for (char c : answer) {
           // MSG_NOSIGNAL makes a send to a closed client fail instead of raising SIGPIPE, and the
           // script then stops.
           if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
       },
       "超时"},
      {"an endless page",
       [](int fd) {
         // Writes 4096-byte chunks until a write fails. The fetch must stop after a bounded read
         // and report no valid address rather than a time-out.
         const std::string head = "HTTP/1.0 200 OK\r\n\r\n", chunk(4096, 'x');
         if (!kytest::WriteAll(fd, head)) return;
         while (kytest::WriteAll(fd, chunk)) {
         }
       },
       "页面中没有有效的IP地址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    kytest::RawServer server(c.Script);
    std::string address, err;
    const auto start = Clock::now();
    EXPECT_EQ(ky::FetchPublicAddress("http://127.0.0.1:" + std::to_string(server.Port()) + "/", 600, address, err),
              -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(address, "");
    EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
  }
}

TEST(KyPublicAddressTest, RefusedConnectionsAndBadAddressesFailAndAnEmptyAddressSkips) {
  // A port nobody listens on: bound, then closed again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(probe);

  const struct {
    std::string Url;
    const char* Reason;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", "Connection refused"},
      {"https://127.0.0.1/", "不是http地址"},
      {"ftp://127.0.0.1/", "不是http地址"},
      {"http:///ip", "格式错误"},
      {"http://127.0.0.1:0/", "格式错误"},
      {"http://127.0.0.1:65536/", "格式错误"},
      {"http://127.0.0.1:/", "格式错误"},
      {"http://user@127.0.0.1/", "格式错误"},
      {"http://[::1/", "格式错误"},
      {"http://127.0.0.1/a b", "格式错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    std::string address = "old", err;
    EXPECT_EQ(ky::FetchPublicAddress(c.Url, 2000, address, err), -1);
    // A failure clears the address even when it held "old" before the call.
    EXPECT_EQ(address, "");
    EXPECT_EQ(err.rfind(kFailure, 0), 0u) << err;
    EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
  }

  // A URL that is empty or all blanks is not an error: the call returns 0 and clears both outputs.
  for (const char* skipped : {"", "   "}) {
    std::string address = "old", err = "old";
    EXPECT_EQ(ky::FetchPublicAddress(skipped, 2000, address, err), 0);
    EXPECT_EQ(address + err, "");
  }
}

} // namespace
