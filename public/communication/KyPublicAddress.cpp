/*
 * Learns the machine's public address by fetching a small page over plain HTTP/1.0 and reading the
 * address out of its first h2 element. FetchPublicAddress drives the whole chain: parse the URL,
 * resolve the host, connect, send the request, read the answer, check the status, extract the
 * address. Every step shares one Deadline, so the time-out bounds the sum of all steps rather than
 * each one. Each step reports failure by raising ky::Error. FetchPublicAddress turns that into its
 * return code and message through ServiceCall.
 */
#include "KyPublicAddress.h"

#include "KyError.h"
#include "KyText.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutMs = 5000;

// Port stays "80" and Path stays "/" unless the URL names them.
struct Url {
  std::string Host;     // without brackets
  std::string HostText; // as written in the URL (brackets kept), for the Host header
  std::string Port = "80";
  std::string Path = "/";
};

// Splits "http://host[:port]/path". Throws ky::Error for anything else.
Url ParseUrl(std::string_view aUrl) {
  constexpr std::string_view kScheme = "http://";
  if (aUrl.size() < kScheme.size() || !ky::SameTextAZ(aUrl.substr(0, kScheme.size()), kScheme))
    ky::Raise(ky::Format("地址%s不是http地址", std::string(aUrl).c_str()));
  std::string_view rest = aUrl.substr(kScheme.size());
  const std::size_t slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  Url url;
  if (slash != std::string_view::npos) {
    std::string_view path = rest.substr(slash);
    path = path.substr(0, path.find('#'));
    url.Path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  }
  auto bad = [&] { ky::Raise(ky::Format("地址%s格式错误", std::string(aUrl).c_str())); };
  std::string_view port;
  bool hasPort = false;
  // For "[::1]:8080", Host is "::1" and HostText is "[::1]". The text in brackets must parse as an
  // IPv6 address.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) bad();
    url.Host = authority.substr(1, close - 1);
    url.HostText = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') bad();
      port = after.substr(1);
      hasPort = true;
    }
    in6_addr a6{};
    if (::inet_pton(AF_INET6, url.Host.c_str(), &a6) != 1) bad();
  } else {
    // Without brackets the first colon ends the host. A bare "::1" therefore leaves an empty host
    // and is rejected below.
    const std::size_t colon = authority.find(':');
    url.Host = authority.substr(0, colon);
    url.HostText = url.Host;
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      hasPort = true;
    }
  }
  // Rejecting "@" refuses user-info in the authority. Rejecting whitespace keeps the Host header
  // on one line.
  if (url.Host.empty() || url.Host.find_first_of("@ \t\r\n") != std::string::npos) bad();
  if (hasPort) {
    // Written with a colon: decimal digits, 1..65535.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) bad();
    const int value = std::stoi(std::string(port));
    if (value < 1 || value > 65535) bad();
    // The port is normalised: ":080" becomes "80". The default port 80 is left out of the Host
    // header.
    url.Port = std::to_string(value);
    if (value != 80) url.HostText += ":" + url.Port;
  }
  // Control characters and spaces in the path would split the request line or start new header
  // lines.
  for (char c : url.Path)
    if (static_cast<unsigned char>(c) <= 0x20) bad();
  return url;
}

class Deadline {
public:
  explicit Deadline(int aTimeoutMs) : FEnd(Clock::now() + std::chrono::milliseconds(aTimeoutMs)) {}
  Clock::time_point End() const { return FEnd; }
  // Clamped at 0 once the end has passed, so a poll with the remaining time returns at once
  // instead of blocking.
  int RemainingMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FEnd - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

private:
  Clock::time_point FEnd;
};

using AddrList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// A host name is resolved on a thread of its own, since the resolver knows
// no time-out of ours; when the time is up the look-up is given up and the
// thread finishes by itself later, holding its own state.
AddrList Resolve(const Url& aUrl, const Deadline& aDeadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // A numeric host resolves at once without a thread. The flag is cleared again before the name
  // lookup.
  hints.ai_flags |= AI_NUMERICHOST;
  if (::getaddrinfo(aUrl.Host.c_str(), aUrl.Port.c_str(), &hints, &found) == 0) return AddrList(found, freeaddrinfo);
  hints.ai_flags &= ~AI_NUMERICHOST;

  struct Lookup {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    int Result = 0;
    addrinfo* Found = nullptr;
    ~Lookup() {
      if (Found) ::freeaddrinfo(Found);
    }
  };
  // Both the thread and this function hold the state. If the wait below times out, the thread's
  // copy keeps it alive, and the Lookup destructor frees any result nobody took.
  auto lookup = std::make_shared<Lookup>();
  // Host, port and hints are copied because aUrl may be gone by the time the lookup finishes.
  std::thread([lookup, hints, host = aUrl.Host, port = aUrl.Port] {
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    std::lock_guard lock(lookup->Mutex);
    lookup->Result = rc;
    lookup->Found = res;
    lookup->Finished = true;
    lookup->Done.notify_all();
  }).detach();
  std::unique_lock lock(lookup->Mutex);
  if (!lookup->Done.wait_until(lock, aDeadline.End(), [&] { return lookup->Finished; }))
    ky::Raise(ky::Format("解析域名%s超时", aUrl.Host.c_str()));
  if (lookup->Result != 0)
    ky::Raise(ky::Format("解析域名%s出错: %s", aUrl.Host.c_str(), ::gai_strerror(lookup->Result)));
  AddrList list(lookup->Found, freeaddrinfo);
  // Ownership moves to the returned list; clearing Found keeps the Lookup destructor from freeing
  // it a second time.
  lookup->Found = nullptr;
  return list;
}

// Owns one descriptor and closes it when non-negative. A failed socket() call (-1) is therefore
// never closed, and copies are forbidden so no descriptor is closed twice.
class Socket {
public:
  explicit Socket(int aFd) : FFd(aFd) {}
  ~Socket() {
    if (FFd >= 0) ::close(FFd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Fd() const { return FFd; }

private:
  int FFd;
};

// Waits for aEvents until the deadline: true when ready, false when the
// time is up. Throws on a poll failure.
bool WaitFor(int aFd, short aEvents, const Deadline& aDeadline) {
  for (;;) {
    pollfd p{aFd, aEvents, 0};
    // On EINTR the loop polls again with the time that is left, not the full time-out.
    const int r = ::poll(&p, 1, aDeadline.RemainingMs());
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) ky::Raise(ky::Format("Socket Error # %d %s", errno, std::strerror(errno)));
  }
}

std::string AddressText(const sockaddr* aAddr) {
  char text[INET6_ADDRSTRLEN] = "?";
  char port[8] = "";
  ::getnameinfo(aAddr, aAddr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in), text,
                sizeof text, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  return aAddr->sa_family == AF_INET6 ? ky::Format("[%s]:%s", text, port) : ky::Format("%s:%s", text, port);
}

// A connected socket to the first address that answers before the deadline.
std::unique_ptr<Socket> Connect(const addrinfo* aList, const Deadline& aDeadline) {
  std::string failure = "没有可用的地址";
  for (const addrinfo* a = aList; a; a = a->ai_next) {
    // The socket is non-blocking, so connect returns at once and the wait is bounded by the
    // deadline.
    auto s = std::make_unique<Socket>(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int err = s->Fd() < 0 ? errno : 0;
    if (!err && ::connect(s->Fd(), a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS || err == EINTR) {
        if (!WaitFor(s->Fd(), POLLOUT, aDeadline)) {
          err = ETIMEDOUT;
        } else {
          socklen_t len = sizeof err;
          // Once the socket is writable, SO_ERROR holds the connection's outcome: 0 means
          // connected.
          if (::getsockopt(s->Fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (!err) return s;
    failure = ky::Format("Socket Error # %d %s (%s)", err, std::strerror(err), AddressText(a->ai_addr).c_str());
    // Addresses are tried in resolver order. Each failed socket is closed as the loop moves on,
    // and only the last failure is reported. With an empty list the error is the "no usable
    // address" text.
    if (aDeadline.RemainingMs() == 0) break;
  }
  ky::Raise(failure);
}

void SendAll(int aFd, const std::string& aData, const Deadline& aDeadline) {
  std::size_t sent = 0;
  while (sent < aData.size()) {
    // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error instead of a SIGPIPE signal.
    const ssize_t n = ::send(aFd, aData.data() + sent, aData.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(aFd, POLLOUT, aDeadline)) ky::Raise("发送请求超时");
      continue;
    }
    ky::Raise(ky::Format("发送请求出错: %s", std::strerror(errno)));
  }
}

// Where the head of an answer ends (after its blank line); npos while it
// has not ended.
std::size_t HeadEnd(const std::string& aAnswer) {
  const std::size_t crlf = aAnswer.find("\r\n\r\n");
  const std::size_t lf = aAnswer.find("\n\n");
  // Whichever blank line comes first ends the head. "A\r\n\r\nB" gives 5, and "A\n\nB" gives 3.
  if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 < lf)) return crlf + 4;
  return lf == std::string::npos ? std::string::npos : lf + 2;
}

// The Content-Length of a head, or -1 when it names none.
long long ContentLength(std::string_view aHead) {
  for (std::string_view line : ky::SplitView(aHead, '\n')) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !ky::SameTextAZ(ky::TrimView(line.substr(0, colon)), "Content-Length"))
      continue;
    const std::string_view value = ky::TrimView(line.substr(colon + 1));
    // More than 12 digits, or anything but digits, counts as no length. That keeps stoll in range.
    if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    return std::stoll(std::string(value));
  }
  return -1;
}

// The answer as far as it goes, up to kMaxPublicAddressAnswer bytes: until
// the server closes, the body named by Content-Length is complete, or the
// limit is reached.
std::string ReadAnswer(int aFd, const Deadline& aDeadline) {
  std::string answer;
  char buf[4096];
  while (answer.size() < ky::kMaxPublicAddressAnswer) {
    // Each read is capped by the room left under the limit, so the answer never exceeds
    // kMaxPublicAddressAnswer.
    const ssize_t n = ::recv(aFd, buf, std::min(sizeof buf, ky::kMaxPublicAddressAnswer - answer.size()), 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!WaitFor(aFd, POLLIN, aDeadline)) ky::Raise("读取页面超时");
        continue;
      }
      ky::Raise(ky::Format("读取页面出错: %s", std::strerror(errno)));
    }
    answer.append(buf, static_cast<std::size_t>(n));
    if (const std::size_t end = HeadEnd(answer); end != std::string::npos) {
      const long long length = ContentLength(std::string_view(answer).substr(0, end));
      // Stops once the body holds Content-Length bytes. Without that header, reading goes on until
      // the server closes, the limit is reached or the deadline passes.
      if (length >= 0 && answer.size() - end >= static_cast<unsigned long long>(length)) break;
    }
  }
  return answer;
}

// The body of a successful (2xx) answer. Throws for anything else.
std::string_view Body(const std::string& aAnswer) {
  const std::size_t end = HeadEnd(aAnswer);
  if (aAnswer.empty()) ky::Raise("服务器没有返回数据");
  // The status line ends at the first CR or LF. Its second field must be a three-digit code.
  const std::string_view status = std::string_view(aAnswer).substr(0, aAnswer.find_first_of("\r\n"));
  const auto fields = ky::SplitView(status, ' ');
  if (fields.size() < 2 || !ky::StartsWith(fields[0], "HTTP/") || fields[1].size() != 3 ||
      fields[1].find_first_not_of("0123456789") != std::string_view::npos)
    ky::Raise("服务器返回的不是HTTP应答");
  if (fields[1].front() != '2') ky::Raise(ky::Format("服务器返回%s", std::string(ky::TrimView(status)).c_str()));
  // The view points into aAnswer, which must outlive it. An answer with no blank line gives an
  // empty body, and so no address.
  return end == std::string::npos ? std::string_view() : std::string_view(aAnswer).substr(end);
}

bool IsIPAddress(const std::string& aText) {
  in_addr a4{};
  in6_addr a6{};
  return ::inet_pton(AF_INET, aText.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, aText.c_str(), &a6) == 1;
}

} // namespace

namespace ky {

std::string ExtractPublicAddress(std::string_view aPage) {
  const std::size_t open = aPage.find("<h2>");
  if (open == std::string_view::npos) return {};
  const std::size_t start = open + 4;
  const std::size_t close = aPage.find("</h2>", start);
  if (close == std::string_view::npos) return {};
  std::string_view inner = aPage.substr(start, close - start);
  // Inner text that is not an address yields "": "<h2>unknown</h2>" gives "".
  inner = inner.substr(0, inner.find(','));
  const std::string address(TrimView(inner));
  return IsIPAddress(address) ? address : std::string();
}

int FetchPublicAddress(const std::string& aUrl, int aTimeoutMs, std::string& aAddress, std::string& aErrMsg) {
  // Cleared first, so every failure and the blank-URL case leave the address empty.
  aAddress.clear();
  return ServiceCall(aErrMsg, "获取公网IP地址失败，失败原因：%s", [&] {
    const std::string urlText = Trim(aUrl);
    if (urlText.empty()) return;
    const Url url = ParseUrl(urlText);
    const Deadline deadline(aTimeoutMs > 0 ? aTimeoutMs : kDefaultTimeoutMs);
    const AddrList addresses = Resolve(url, deadline);
    const std::unique_ptr<Socket> socket = Connect(addresses.get(), deadline);
    // HTTP/1.0 with Connection: close makes the server close after its answer, which ends
    // ReadAnswer when no Content-Length is given.
    SendAll(socket->Fd(),
            "GET " + url.Path + " HTTP/1.0\r\nHost: " + url.HostText +
                "\r\nAccept: text/html, */*\r\nConnection: close\r\n\r\n",
            deadline);
    const std::string answer = ReadAnswer(socket->Fd(), deadline);
    std::string address = ExtractPublicAddress(Body(answer));
    if (address.empty()) Raise("页面中没有有效的IP地址");
    aAddress = std::move(address);
  });
}

} // namespace ky
