#include "KyBankSimServer.h"

#include "KyEncoding.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kysim {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kPacketSize = 102400;
constexpr std::int64_t kMaxTradeFrame = 64ll * 1024 * 1024;
// Upload packets carry at most 102400 bytes; a little room for the prefix.
constexpr std::int64_t kMaxFileFrame = kPacketSize + 4096;

bool ParseInt(std::string_view aText, std::int64_t& aValue) {
  if (aText.empty()) return false;
  const auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), aValue);
  return ec == std::errc() && end == aText.data() + aText.size();
}

// "name offset count" of GET and PUT: the numbers are the last two words, so
// a name may itself hold blanks. nullptr when well formed, else the refusal.
const char* ParseRange(const std::string& aArgs, std::string& aName, std::int64_t& aOffset, std::int64_t& aCount) {
  const std::size_t b2 = aArgs.rfind(' ');
  const std::size_t b1 = b2 == std::string::npos || b2 == 0 ? std::string::npos : aArgs.rfind(' ', b2 - 1);
  if (b1 == std::string::npos || !ParseInt(std::string_view(aArgs).substr(b1 + 1, b2 - b1 - 1), aOffset) ||
      !ParseInt(std::string_view(aArgs).substr(b2 + 1), aCount))
    return "ERR 命令格式错误";
  if (aOffset < 0) return "ERR 偏移量无效";
  if (aCount < 0) return "ERR 数据长度无效";
  aName = aArgs.substr(0, b1);
  return nullptr;
}

// Writes one upload packet at aOffset, so that the file holds exactly the
// bytes acknowledged so far; the file and the directories are created here,
// with the first bytes. A failed write takes back what it created.
std::string WritePacket(const fs::path& aPath, std::string_view aData, std::int64_t aOffset) {
  std::error_code ec;
  fs::path firstNewDir;
  for (fs::path d = aPath.parent_path(); !d.empty() && !fs::exists(d, ec); d = d.parent_path()) firstNewDir = d;
  auto takeBack = [&](bool aCreatedFile) {
    if (aCreatedFile) ::unlink(aPath.c_str());
    if (!firstNewDir.empty()) fs::remove_all(firstNewDir, ec);
  };
  fs::create_directories(aPath.parent_path(), ec);
  bool created = false;
  int fd = ::open(aPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(aPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  if (fd < 0) {
    takeBack(false);
    return "ERR 文件创建失败";
  }
  struct stat st {};
  const auto size = static_cast<std::int64_t>(aData.size());
  const bool written = ::fstat(fd, &st) == 0 && (st.st_size == aOffset || ::ftruncate(fd, aOffset) == 0) &&
                       ::pwrite(fd, aData.data(), aData.size(), aOffset) == size;
  ::close(fd);
  if (written) return "OK";
  takeBack(created);
  return "ERR 文件写入失败";
}

std::string LengthField(std::int64_t aLength) {
  const std::string text = "0000000000" + std::to_string(aLength);
  return text.substr(text.size() - 10);
}

// Waits until aFd is ready for aEvents; false on time-out or error.
bool WaitReady(int aFd, short aEvents, int aTimeoutMs) {
  for (;;) {
    pollfd p{aFd, aEvents, 0};
    const int r = ::poll(&p, 1, aTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// One accepted connection: reads with a per-read time-out, writes that can
// be cut short after a number of bytes (the CloseAfterBytes fault).
class Connection {
public:
  Connection(int aFd, int aTimeoutMs, SSL* aSsl = nullptr) : FFd(aFd), FTimeoutMs(aTimeoutMs), FSsl(aSsl) {}

  void LimitOutput(std::int64_t aBytes) { FBudget = aBytes; }

  bool ReadExact(char* aBuf, std::int64_t aCount) {
    if (FSsl) return TlsReadExact(aBuf, aCount);
    while (aCount > 0) {
      const ssize_t n = ::recv(FFd, aBuf, static_cast<std::size_t>(aCount), MSG_DONTWAIT);
      if (n > 0) {
        aBuf += n;
        aCount -= n;
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!WaitReady(FFd, POLLIN, FTimeoutMs)) return false;
    }
    return true;
  }

  // A frame strictly as the client sends it: ten digits, then that many bytes.
  bool ReadFrame(std::string& aBody, std::int64_t aMaxLength) {
    char field[10];
    if (!ReadExact(field, 10)) return false;
    std::int64_t length = 0;
    for (const char c : field) {
      if (c < '0' || c > '9') return false;
      length = length * 10 + (c - '0');
    }
    if (length > aMaxLength) return false;
    aBody.resize(static_cast<std::size_t>(length));
    return ReadExact(aBody.data(), length);
  }

  bool Write(const char* aData, std::int64_t aCount) {
    bool cut = false;
    if (FBudget >= 0 && aCount > FBudget) {
      aCount = FBudget;
      cut = true;
    }
    if (FBudget >= 0) FBudget -= aCount;
    if (FSsl) {
      if (!TlsWrite(aData, aCount)) return false;
      aCount = 0;
    }
    while (aCount > 0) {
      const ssize_t n = ::send(FFd, aData, static_cast<std::size_t>(aCount), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        aData += n;
        aCount -= n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(FFd, POLLOUT, FTimeoutMs)) continue;
      return false;
    }
    if (cut) ::shutdown(FFd, SHUT_RDWR);
    return !cut;
  }
  bool Write(const std::string& aData) { return Write(aData.data(), static_cast<std::int64_t>(aData.size())); }

  // Holds the connection without answering until the client (or Stop) ends it.
  void Stall() {
    char sink[4096];
    if (FSsl) {
      for (;;) {
        const int n = SSL_read(FSsl, sink, sizeof sink);
        if (n > 0) continue;
        if (SSL_get_error(FSsl, n) != SSL_ERROR_WANT_READ) return;
        WaitReady(FFd, POLLIN, 1000);
      }
    }
    for (;;) {
      const ssize_t n = ::recv(FFd, sink, sizeof sink, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
      if (n < 0 && errno == EAGAIN) WaitReady(FFd, POLLIN, 1000);
    }
  }

private:
  // The TLS socket is non-blocking: OpenSSL may hold decrypted bytes that a
  // poll on the socket would not see, so the socket is polled only when
  // OpenSSL asks for it.
  bool TlsWait(int aError) {
    return (aError == SSL_ERROR_WANT_READ || aError == SSL_ERROR_WANT_WRITE) &&
           WaitReady(FFd, aError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, FTimeoutMs);
  }
  // Bytes read, or 0 at the end of the stream, on time-out or on error.
  int TlsRead(char* aBuf, int aCount) {
    for (;;) {
      const int n = SSL_read(FSsl, aBuf, aCount);
      if (n > 0) return n;
      if (!TlsWait(SSL_get_error(FSsl, n))) return 0;
    }
  }
  bool TlsReadExact(char* aBuf, std::int64_t aCount) {
    while (aCount > 0) {
      const int n = TlsRead(aBuf, static_cast<int>(std::min<std::int64_t>(aCount, 1 << 20)));
      if (n <= 0) return false;
      aBuf += n;
      aCount -= n;
    }
    return true;
  }
  bool TlsWrite(const char* aData, std::int64_t aCount) {
    while (aCount > 0) {
      const int n = SSL_write(FSsl, aData, static_cast<int>(std::min<std::int64_t>(aCount, 1 << 20)));
      if (n > 0) {
        aData += n;
        aCount -= n;
      } else if (!TlsWait(SSL_get_error(FSsl, n))) {
        return false;
      }
    }
    return true;
  }

  int FFd;
  int FTimeoutMs;
  SSL* FSsl;
  std::int64_t FBudget = -1;
};

// The secure channel may put an HTTP request head in front of a trade
// request ("POST /KYVELA_TRADE ...") or of a file command ("POST
// /KYVELA_FILE ..." with the marker "KYLIANVELA" after the blank line); the
// payload is what follows. Unwrapped payloads pass as they are.
std::string_view Unwrap(std::string_view aBody, std::string_view aPath, std::string_view aMarker) {
  const std::string start = "POST " + std::string(aPath) + " ";
  if (aBody.substr(0, start.size()) != start) return aBody;
  const std::size_t blank = aBody.find("\r\n\r\n");
  if (blank == std::string_view::npos) return aBody;
  std::string_view payload = aBody.substr(blank + 4);
  if (!aMarker.empty() && payload.substr(0, aMarker.size()) == aMarker) payload.remove_prefix(aMarker.size());
  return payload;
}

// The answer as a faulty server sends it: head "sign" "1" with an empty
// body "signdata". An answer that is no document goes out as it is.
std::string ClaimSignature(const std::string& aAnswer) {
  try {
    TKyXMLDoc doc(aAnswer);
    if (!doc.GetPathNode("head") || !doc.GetPathNode("body")) return aAnswer;
    if (doc.UpdateChildNodeText("head", "sign", "1") != 0) doc.AppendChildNode("head", "sign", "1");
    if (doc.UpdateChildNodeText("body", "signdata", "") != 0) doc.AppendChildNode("body", "signdata", "");
    return doc.GetXMLText();
  } catch (const std::exception&) {
    return aAnswer;
  }
}

struct FaultState {
  FaultPlan Plan;
  std::atomic<int> Hits{0};
  // Whether the connection that just arrived is one the fault hits.
  bool Claim() {
    if (Plan.Kind == FaultPlan::Kind::None) return false;
    // A corrupted file counts its own fetches (ClaimFetch).
    if (Plan.Kind == FaultPlan::Kind::CorruptFile) return true;
    return ClaimFetch();
  }
  bool ClaimFetch() { return Plan.Times <= 0 || Hits.fetch_add(1) < Plan.Times; }
};

} // namespace

FaultPlan ParseFaultPlan(const std::string& aText) {
  FaultPlan plan;
  if (ky::TrimView(aText).empty()) throw std::invalid_argument("empty fault (\"none\" for no fault)");
  const auto parts = ky::SplitView(aText, ',');
  auto number = [&](std::string_view aValue, const char* aWhat) {
    std::int64_t v = 0;
    if (!ParseInt(aValue, v) || v < 0 || v > 0x7fffffff)
      throw std::invalid_argument(std::string("invalid number for ") + aWhat + ": " + std::string(aValue));
    return v;
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = ky::TrimView(parts[i]);
    const std::size_t eq = part.find('=');
    const std::string_view key = part.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    const bool hasValue = eq != std::string_view::npos;
    if (i > 0) {
      if (key != "times" || !hasValue) throw std::invalid_argument("unknown fault option: " + std::string(part));
      plan.Times = static_cast<int>(number(value, "times"));
      continue;
    }
    if (key == "none" && !hasValue) {
      plan.Kind = FaultPlan::Kind::None;
    } else if (key == "stall" && !hasValue) {
      plan.Kind = FaultPlan::Kind::Stall;
    } else if (key == "close-after" && hasValue) {
      plan.Kind = FaultPlan::Kind::CloseAfterBytes;
      plan.Bytes = number(value, "close-after");
    } else if (key == "refuse-packet" && hasValue) {
      plan.Kind = FaultPlan::Kind::RefusePacket;
      plan.Packet = static_cast<int>(number(value, "refuse-packet"));
      if (plan.Packet < 1) throw std::invalid_argument("refuse-packet counts from 1");
    } else if (key == "malformed-length" && !hasValue) {
      plan.Kind = FaultPlan::Kind::MalformedLength;
    } else if (key == "garbage" && !hasValue) {
      plan.Kind = FaultPlan::Kind::GarbageAnswer;
    } else if (key == "huge-length" && !hasValue) {
      plan.Kind = FaultPlan::Kind::HugeLength;
    } else if (key == "empty-signdata" && !hasValue) {
      plan.Kind = FaultPlan::Kind::EmptySignData;
    } else if (key == "corrupt" && hasValue && !ky::TrimView(value).empty()) {
      plan.Kind = FaultPlan::Kind::CorruptFile;
      plan.Name = std::string(ky::TrimView(value));
    } else {
      throw std::invalid_argument("unknown fault: " + std::string(part));
    }
  }
  return plan;
}

namespace {

// What a listening port serves.
enum class PortKind { Trade, File, Cert, Upgrade, Http };

// A directory the file commands serve.
struct FileArea {
  fs::path Root;         // canonical; empty: nothing is served
  std::string RemoteDir; // the name clients give it ("" on the file port, where names start below the root)
  bool ReadOnly = false; // "PUT" is refused
};

constexpr std::size_t kMaxHttpHead = 8192;

// The caller's address as text; "" when it cannot be read.
std::string PeerAddress(int aFd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(aFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  else if (addr.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
  return text;
}

std::string HttpResponse(const char* aStatus, const std::string& aBody, bool aWithBody,
                         const char* aExtraHeader = nullptr) {
  std::string r = std::string("HTTP/1.1 ") + aStatus + "\r\nContent-Type: text/html\r\nContent-Length: " +
                  std::to_string(aBody.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  if (aExtraHeader) r += std::string(aExtraHeader) + "\r\n";
  r += "\r\n";
  if (aWithBody) r += aBody;
  return r;
}

} // namespace

std::string HttpPageAnswer(std::string_view aRequestHead, const std::string& aCaller) {
  const std::string bad = HttpResponse("400 Bad Request", "<html><body><p>Bad Request</p></body></html>", true);
  // A complete head ends with a blank line.
  const bool complete = (aRequestHead.size() >= 4 && aRequestHead.substr(aRequestHead.size() - 4) == "\r\n\r\n") ||
                        (aRequestHead.size() >= 2 && aRequestHead.substr(aRequestHead.size() - 2) == "\n\n");
  if (!complete) return bad;
  std::string_view line = aRequestHead.substr(0, aRequestHead.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // METHOD SP target SP HTTP/1.x
  const std::size_t b1 = line.find(' ');
  const std::size_t b2 = b1 == std::string_view::npos ? b1 : line.find(' ', b1 + 1);
  if (b1 == 0 || b2 == std::string_view::npos || b2 == b1 + 1) return bad;
  const std::string_view method = line.substr(0, b1);
  const std::string_view version = line.substr(b2 + 1);
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') return bad;
  for (const char c : method)
    if (c < 'A' || c > 'Z') return bad;
  for (const char c : line.substr(b1 + 1, b2 - b1 - 1))
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return bad;
  if (method != "GET" && method != "HEAD")
    return HttpResponse("405 Method Not Allowed", "<html><body><p>Method Not Allowed</p></body></html>", true,
                        "Allow: GET, HEAD");
  return HttpResponse("200 OK", "<html><body><h2>" + aCaller + "</h2></body></html>", method == "GET");
}

struct FrameServer::Impl {
  ServerOptions Options;
  TradeHandler Handler;
  std::string Prefix; // GB18030 bytes of SyncProtChar
  FileArea Files;     // the file port's
  FileArea Upgrades;  // the upgrade service's
  SSL_CTX* Tls = nullptr; // set while the secure ports are served
  struct Listener {
    PortKind Kind;
    bool Secure;
    int Fd = -1;
    std::uint16_t Port = 0;
    std::thread Accept;
  };
  std::list<Listener> Listeners; // a list: the accepting threads hold their element
  int Wake[2] = {-1, -1};
  std::atomic<bool> Running{false};
  std::mutex Lock;
  std::set<int> Open;
  struct Worker {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  std::list<Worker> Workers;
  FaultState TradeFault;
  FaultState FileFault;
  FaultState UpgradeFault;
  mutable std::mutex TlsLock;
  TlsCounts Handshakes;

  void AddListener(PortKind aKind, bool aSecure, std::uint16_t aPort);
  std::uint16_t PortOf(PortKind aKind, bool aSecure) const;
  FaultState* FaultOf(PortKind aKind);
  void AcceptLoop(Listener& aListener);
  void Serve(int aFd, PortKind aKind, bool aFaulty, bool aSecure);
  void CreateTls();
  // Counts a completed handshake, in full or resumed, and its peer.
  void CountHandshake(SSL* aSsl);
  void CloseListeners();
  void ServeTrade(Connection& aConn, bool aFaulty, const TradeHandler& aHandler);
  void ServeFile(Connection& aConn, const FileArea& aArea, FaultState& aFault, bool aFaulty);
  void ServeHttp(Connection& aConn, int aFd);
  bool Resolve(const FileArea& aArea, const std::string& aName, fs::path& aPath) const;
  bool Answer(Connection& aConn, const std::string& aText, FaultKind aFault);
  void SendFileData(Connection& aConn, const fs::path& aPath, std::int64_t aOffset, std::int64_t aCount,
                    FaultKind aFault, bool aCorrupt = false);
  bool IsCorrupted(const FileArea& aArea, const FaultPlan& aPlan, const fs::path& aPath) const;
};

int ListenTcp(const std::string& aBindAddress, std::uint16_t aPort, int aBacklog, std::uint16_t& aBound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(aPort);
  if (::inet_pton(AF_INET, aBindAddress.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("invalid bind address: " + aBindAddress);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, aBacklog) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on " + aBindAddress + ":" + std::to_string(aPort) + ": " + reason);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  aBound = ntohs(addr.sin_port);
  return fd;
}


void FrameServer::Impl::AddListener(PortKind aKind, bool aSecure, std::uint16_t aPort) {
  Listener& l = Listeners.emplace_back();
  l.Kind = aKind;
  l.Secure = aSecure;
  l.Fd = ListenTcp(Options.BindAddress, aPort, 128, l.Port);
}

std::uint16_t FrameServer::Impl::PortOf(PortKind aKind, bool aSecure) const {
  for (const Listener& l : Listeners)
    if (l.Kind == aKind && l.Secure == aSecure) return l.Port;
  return 0;
}

FaultState* FrameServer::Impl::FaultOf(PortKind aKind) {
  switch (aKind) {
  case PortKind::Trade: return &TradeFault;
  case PortKind::File: return &FileFault;
  case PortKind::Upgrade: return &UpgradeFault;
  default: return nullptr; // no faults on the certificate service and the page
  }
}

void FrameServer::Impl::AcceptLoop(Listener& aListener) {
  for (;;) {
    pollfd p[2] = {{aListener.Fd, POLLIN, 0}, {Wake[0], POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN) || !Running) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(aListener.Fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the pending connection stays readable, so wait
      // a little instead of spinning on it.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FaultState* fault = FaultOf(aListener.Kind);
    const bool faulty = fault && fault->Claim();
    std::lock_guard lock(Lock);
    // Threads of connections that ended are joined here, so a long run of
    // short exchanges does not pile them up.
    for (auto it = Workers.begin(); it != Workers.end();) {
      if (*it->Done) {
        it->Thread.join();
        it = Workers.erase(it);
      } else {
        ++it;
      }
    }
    Open.insert(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    Workers.push_back({std::thread([this, fd, kind = aListener.Kind, faulty, done, secure = aListener.Secure] {
                         Serve(fd, kind, faulty, secure);
                         *done = true;
                       }),
                       done});
  }
}

void FrameServer::Impl::Serve(int aFd, PortKind aKind, bool aFaulty, bool aSecure) {
  SSL* ssl = nullptr;
  try {
    if (aSecure) {
      // OpenSSL writes to the socket with write(): a client that went away
      // must not take the process down with SIGPIPE. The thread is this
      // connection's own, so the mask dies with it.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      ::fcntl(aFd, F_SETFL, ::fcntl(aFd, F_GETFL) | O_NONBLOCK);
      ssl = SSL_new(Tls);
      if (!ssl || SSL_set_fd(ssl, aFd) != 1) throw std::runtime_error("TLS session");
      if (aKind == PortKind::Cert || aKind == PortKind::Upgrade) {
        // A certificate is asked for, not required; one that is presented
        // may be outside its validity: the certificate service renews
        // expired certificates, and the version check comes before that.
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        X509_VERIFY_PARAM_set_flags(SSL_get0_param(ssl), X509_V_FLAG_NO_CHECK_TIME);
      }
      // A session resumes only on the kind of port that made it: one of the
      // certificate service (certificates out of date allowed) never opens
      // the trade port.
      const std::string context = "KyBankSim." + std::to_string(static_cast<int>(aKind));
      SSL_set_session_id_context(ssl, reinterpret_cast<const unsigned char*>(context.data()),
                                 static_cast<unsigned>(context.size()));
      const int timeoutMs = Options.TimeoutSeconds * 1000;
      for (;;) {
        const int r = SSL_accept(ssl);
        if (r == 1) {
          CountHandshake(ssl);
          break;
        }
        const int e = SSL_get_error(ssl, r);
        // A client without an acceptable certificate ends here.
        if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) ||
            !WaitReady(aFd, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, timeoutMs))
          throw std::runtime_error("TLS handshake");
      }
    }
    Connection conn(aFd, Options.TimeoutSeconds * 1000, ssl);
    const FaultState* fault = FaultOf(aKind);
    if (aFaulty && fault && fault->Plan.Kind == FaultPlan::Kind::CloseAfterBytes) conn.LimitOutput(fault->Plan.Bytes);
    switch (aKind) {
    case PortKind::Trade: ServeTrade(conn, aFaulty, Handler); break;
    case PortKind::Cert: ServeTrade(conn, false, Options.CertHandler); break;
    case PortKind::File: ServeFile(conn, Files, FileFault, aFaulty); break;
    case PortKind::Upgrade: ServeFile(conn, Upgrades, UpgradeFault, aFaulty); break;
    case PortKind::Http: ServeHttp(conn, aFd); break;
    }
  } catch (const std::exception&) {
    // A connection that fails ends; the server goes on.
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ERR_clear_error(); // the thread's OpenSSL error queue
  std::lock_guard lock(Lock);
  Open.erase(aFd);
  ::close(aFd);
}

void FrameServer::Impl::ServeTrade(Connection& aConn, bool aFaulty, const TradeHandler& aHandler) {
  const FaultKind fault = aFaulty ? TradeFault.Plan.Kind : FaultPlan::Kind::None;
  std::string body;
  while (Running && aConn.ReadFrame(body, kMaxTradeFrame)) {
    if (fault == FaultPlan::Kind::Stall) return aConn.Stall();
    const std::size_t skip = std::min(Prefix.size(), body.size());
    const std::string request = ky::FromGB18030(Unwrap(std::string_view(body).substr(skip), "/KYVELA_TRADE", {}));
    std::string answerText = aHandler ? aHandler(request) : std::string();
    if (fault == FaultPlan::Kind::EmptySignData) answerText = ClaimSignature(answerText);
    const std::string answer = ky::ToGB18030(answerText);
    switch (fault) {
    case FaultPlan::Kind::MalformedLength:
      aConn.Write("12AB56789X" + answer);
      return;
    case FaultPlan::Kind::GarbageAnswer: {
      const std::string garbage("\x01\x02not an envelope\x7f<<", 20);
      aConn.Write(LengthField(static_cast<std::int64_t>(garbage.size())) + garbage);
      return;
    }
    case FaultPlan::Kind::HugeLength:
      aConn.Write("9999999999" + answer.substr(0, 16));
      return;
    default:
      // Trade answers go without the prefix: the client hands the whole body
      // to the XML layer.
      if (!aConn.Write(LengthField(static_cast<std::int64_t>(answer.size())) + answer)) return;
    }
  }
}


void FrameServer::Impl::ServeHttp(Connection& aConn, int aFd) {
  // The head, up to its blank line; small, so read byte by byte.
  std::string head;
  while (head.size() < kMaxHttpHead) {
    char c = 0;
    if (!aConn.ReadExact(&c, 1)) return;
    head += c;
    if (head.ends_with("\r\n\r\n") || head.ends_with("\n\n")) break;
  }
  aConn.Write(HttpPageAnswer(head, PeerAddress(aFd)));
}

bool FrameServer::Impl::Resolve(const FileArea& aArea, const std::string& aName, fs::path& aPath) const {
  if (aArea.Root.empty() || aName.empty()) return false;
  std::string_view name = aName;
  if (!aArea.RemoteDir.empty()) {
    // "/Upgrade/a" and "Upgrade/a" both name the area's "a".
    if (name.front() == '/') name.remove_prefix(1);
    const std::string dir = aArea.RemoteDir + "/";
    if (name.substr(0, dir.size()) != dir) return false;
    name.remove_prefix(dir.size());
  }
  if (name.empty() || name.front() == '/') return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
  for (const std::string_view segment : ky::SplitView(name, '/'))
    if (segment.empty() || segment == "." || segment == "..") return false;
  // Names are GB18030 on the wire and UTF-8 here; the file area keeps them as
  // UTF-8 names.
  const fs::path path = aArea.Root / fs::path(std::string(name));
  std::error_code ec;
  // A link inside the area must not lead out of it.
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const auto rel = real.lexically_relative(aArea.Root);
  if (rel.empty() || *rel.begin() == "..") return false;
  aPath = real;
  return true;
}

bool FrameServer::Impl::Answer(Connection& aConn, const std::string& aText, FaultKind aFault) {
  const std::string text = ky::ToGB18030(aText);
  switch (aFault) {
  case FaultPlan::Kind::MalformedLength:
    return aConn.Write("12AB56789X" + Prefix + text);
  case FaultPlan::Kind::GarbageAnswer: {
    const std::string garbage = Prefix + std::string("\x01garbage\xff", 9);
    return aConn.Write(LengthField(static_cast<std::int64_t>(garbage.size())) + garbage);
  }
  case FaultPlan::Kind::HugeLength:
    return aConn.Write("9999999999" + Prefix + text);
  default:
    return aConn.Write(LengthField(static_cast<std::int64_t>(Prefix.size() + text.size())) + Prefix + text);
  }
}

// Whether aPath is the file a CorruptFile plan names, given either as
// clients name it or by its place inside the area.
bool FrameServer::Impl::IsCorrupted(const FileArea& aArea, const FaultPlan& aPlan, const fs::path& aPath) const {
  fs::path named;
  if (Resolve(aArea, aPlan.Name, named) && named == aPath) return true;
  return !aArea.RemoteDir.empty() && Resolve(aArea, aArea.RemoteDir + "/" + aPlan.Name, named) && named == aPath;
}

void FrameServer::Impl::SendFileData(Connection& aConn, const fs::path& aPath, std::int64_t aOffset,
                                     std::int64_t aCount, FaultKind aFault, bool aCorrupt) {
  const int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    Answer(aConn, "ERR 文件不存在", aFault);
    return;
  }
  if (aOffset > st.st_size) {
    ::close(fd);
    Answer(aConn, "ERR 偏移量大于文件长度", aFault);
    return;
  }
  const std::int64_t count = std::min<std::int64_t>(aCount, st.st_size - aOffset);
  if (!Answer(aConn, "OK " + std::to_string(count), aFault)) {
    ::close(fd);
    return;
  }
  const std::size_t head = 10 + Prefix.size();
  std::vector<char> packet(head + kPacketSize);
  std::memcpy(packet.data() + 10, Prefix.data(), Prefix.size());
  for (std::int64_t sent = 0; sent < count;) {
    const std::int64_t want = std::min(kPacketSize, count - sent);
    const ssize_t n = ::pread(fd, packet.data() + head, static_cast<std::size_t>(want), aOffset + sent);
    if (n <= 0) break; // the file shrank under us: the client sees the stream end
    // The stored data's last byte, flipped in what goes out only.
    const std::int64_t last = st.st_size - 1 - (aOffset + sent);
    if (aCorrupt && last >= 0 && last < n) packet[head + static_cast<std::size_t>(last)] ^= 0xFF;
    const std::string length = LengthField(static_cast<std::int64_t>(Prefix.size()) + n);
    std::memcpy(packet.data(), length.data(), 10);
    if (!aConn.Write(packet.data(), static_cast<std::int64_t>(head) + n)) break;
    sent += n;
  }
  ::close(fd);
}

void FrameServer::Impl::ServeFile(Connection& aConn, const FileArea& aArea, FaultState& aFault, bool aFaulty) {
  const FaultPlan& plan = aFault.Plan;
  const bool corrupt = aFaulty && plan.Kind == FaultPlan::Kind::CorruptFile;
  // A corrupted file is the only fault of its connections: answers stay whole.
  const FaultKind fault = aFaulty && !corrupt ? plan.Kind : FaultPlan::Kind::None;
  const bool stall = fault == FaultPlan::Kind::Stall;
  int packetNo = 0;
  std::string body, packet; // commands and data packets, each buffer reused
  while (Running && aConn.ReadFrame(body, kMaxFileFrame)) {
    if (stall) return aConn.Stall();
    const std::size_t skip = std::min(Prefix.size(), body.size());
    std::string command;
    try {
      command = ky::FromGB18030(Unwrap(std::string_view(body).substr(skip), "/KYVELA_FILE", "KYLIANVELA"));
    } catch (const std::exception&) {
      if (!Answer(aConn, "ERR 命令无效", fault)) return;
      continue;
    }
    if (Options.OnFileCommand && &aArea == &Files) Options.OnFileCommand(command);

    const std::size_t blank = command.find(' ');
    const std::string verb = command.substr(0, blank);
    const std::string args = blank == std::string::npos ? std::string() : command.substr(blank + 1);
    if (verb == "QUIT" && args.empty()) return;

    if (verb == "SIZE") {
      fs::path path;
      std::error_code ec;
      if (!Resolve(aArea, args, path)) {
        if (!Answer(aConn, "ERR 文件名无效", fault)) return;
      } else if (!fs::is_regular_file(path, ec)) {
        if (!Answer(aConn, "ERR 文件不存在", fault)) return;
      } else if (!Answer(aConn, "OK " + std::to_string(fs::file_size(path, ec)), fault)) {
        return;
      }
      continue;
    }

    if (verb != "GET" && verb != "PUT") {
      if (!Answer(aConn, "ERR 命令无效", fault)) return;
      continue;
    }
    if (verb == "PUT" && aArea.ReadOnly) {
      if (!Answer(aConn, "ERR 升级服务器不接受上传文件", fault)) return;
      continue;
    }
    // "PUT"/"GET" name offset count. Each refusal says what is wrong.
    std::string name;
    std::int64_t offset = 0, count = 0;
    fs::path path;
    if (const char* refusal = ParseRange(args, name, offset, count); refusal) {
      if (!Answer(aConn, refusal, fault)) return;
      continue;
    }
    if (!Resolve(aArea, name, path)) {
      if (!Answer(aConn, "ERR 文件名无效", fault)) return;
      continue;
    }

    if (verb == "GET") {
      SendFileData(aConn, path, offset, count, fault,
                   corrupt && IsCorrupted(aArea, plan, path) && aFault.ClaimFetch());
      continue;
    }

    // PUT. Nothing is created before the bytes are in hand: a refused upload
    // leaves neither an empty file nor a directory behind, and an existing
    // file keeps its bytes.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      if (!Answer(aConn, "ERR 不是普通文件", fault)) return;
      continue;
    }
    const std::int64_t size = exists ? st.st_size : 0;
    if (offset == 0 && count == 0) {
      // An empty file: announced alone, no answer expected.
      std::error_code ec;
      fs::create_directories(path.parent_path(), ec);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      continue;
    }
    if (count > kPacketSize) {
      if (!Answer(aConn, "ERR 数据长度超过102400字节", fault)) return;
      continue;
    }
    if (offset > size) {
      if (!Answer(aConn, "ERR 偏移量大于文件长度", fault)) return;
      continue;
    }
    if (!Answer(aConn, "OK", fault) || !aConn.ReadFrame(packet, kMaxFileFrame)) return;
    ++packetNo;
    const std::int64_t bytes = static_cast<std::int64_t>(packet.size()) - static_cast<std::int64_t>(Prefix.size());
    std::string reply = "OK";
    if (bytes != count) {
      reply = "ERR 数据包长度错误";
    } else if (fault == FaultPlan::Kind::RefusePacket && packetNo == plan.Packet) {
      reply = "ERR 文件内容接收失败";
    } else {
      reply = WritePacket(path, std::string_view(packet).substr(Prefix.size()), offset);
    }
    if (!Answer(aConn, reply, fault)) return;
  }
}

FrameServer::FrameServer(ServerOptions aOptions, TradeHandler aHandler) : FImpl(std::make_unique<Impl>()) {
  FImpl->Options = std::move(aOptions);
  FImpl->Handler = std::move(aHandler);
  FImpl->TradeFault.Plan = FImpl->Options.TradeFault;
  FImpl->FileFault.Plan = FImpl->Options.FileFault;
  FImpl->UpgradeFault.Plan = FImpl->Options.UpgradeFault;
}

FrameServer::~FrameServer() { Stop(); }

void FrameServer::Start() {
  Impl& d = *FImpl;
  if (d.Running) return;
  const std::string sync = d.Options.SyncProtChar.empty() ? std::string("00") : d.Options.SyncProtChar;
  d.Prefix = ky::ToGB18030(sync);
  auto area = [](const std::string& aDir, const char* aWhat, FileArea& aArea) {
    std::error_code ec;
    fs::create_directories(aDir, ec);
    aArea.Root = fs::canonical(aDir, ec);
    if (ec) throw std::runtime_error(std::string(aWhat) + " not usable: " + aDir);
  };
  d.Files = {};
  d.Upgrades = {};
  if (!d.Options.FileRoot.empty()) area(d.Options.FileRoot, "file area", d.Files);
  if (!d.Options.UpgradeRoot.empty()) {
    area(d.Options.UpgradeRoot, "upgrade directory", d.Upgrades);
    std::string_view dir = ky::TrimView(d.Options.UpgradeRemoteDir);
    while (!dir.empty() && dir.front() == '/') dir.remove_prefix(1);
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    d.Upgrades.RemoteDir = std::string(dir);
    d.Upgrades.ReadOnly = true;
  }
  d.Listeners.clear();
  try {
    d.AddListener(PortKind::Trade, false, d.Options.TradePort);
    d.AddListener(PortKind::File, false, d.Options.FilePort);
    if (!d.Options.TlsCertFile.empty()) {
      d.CreateTls();
      d.AddListener(PortKind::Trade, true, d.Options.SecureTradePort);
      d.AddListener(PortKind::File, true, d.Options.SecureFilePort);
    }
    if (d.Options.CertHandler) {
      d.AddListener(PortKind::Cert, false, d.Options.CertPort);
      if (d.Tls) d.AddListener(PortKind::Cert, true, d.Options.SecureCertPort);
    }
    if (!d.Upgrades.Root.empty()) {
      d.AddListener(PortKind::Upgrade, false, d.Options.UpgradePort);
      if (d.Tls) d.AddListener(PortKind::Upgrade, true, d.Options.SecureUpgradePort);
    }
    if (d.Options.ServeHttp) d.AddListener(PortKind::Http, false, d.Options.HttpPort);
    if (::pipe2(d.Wake, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  } catch (...) {
    d.CloseListeners();
    throw;
  }
  d.Running = true;
  for (Impl::Listener& l : d.Listeners) l.Accept = std::thread([&d, &l] { d.AcceptLoop(l); });
}

void FrameServer::Impl::CreateTls() {
  if (Options.TlsKeyFile.empty() || Options.TlsCAFile.empty())
    throw std::runtime_error("the secure ports need the server key and the clients' CA");
  Tls = SSL_CTX_new(TLS_server_method());
  if (!Tls) throw std::runtime_error("cannot create the TLS context");
  SSL_CTX_set_min_proto_version(Tls, TLS1_2_VERSION);
  auto fail = [](const std::string& aWhat) {
    ERR_clear_error();
    throw std::runtime_error(aWhat);
  };
  if (SSL_CTX_use_certificate_chain_file(Tls, Options.TlsCertFile.c_str()) != 1)
    fail("cannot use the server certificate " + Options.TlsCertFile);
  if (SSL_CTX_use_PrivateKey_file(Tls, Options.TlsKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(Tls) != 1)
    fail("cannot use the server key " + Options.TlsKeyFile);
  if (SSL_CTX_load_verify_locations(Tls, Options.TlsCAFile.c_str(), nullptr) != 1)
    fail("cannot read the clients' CA " + Options.TlsCAFile);
  if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(Options.TlsCAFile.c_str()))
    SSL_CTX_set_client_CA_list(Tls, names);
  SSL_CTX_set_verify(Tls, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  // Every exchange is a connection of its own: a ticket after each
  // handshake lets the client's next one resume instead of paying for the
  // server's signature and the certificate checks again. The session keeps
  // the client certificate it was made with; each connection sets its port
  // kind's session id context before its handshake.
  SSL_CTX_set_num_tickets(Tls, 1);
}

void FrameServer::Impl::CountHandshake(SSL* aSsl) {
  std::string peer;
  if (const X509* cert = SSL_get0_peer_certificate(aSsl)) {
    char text[512] = {};
    X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text - 1);
    peer = text;
  }
  const std::lock_guard lock(TlsLock);
  ++(SSL_session_reused(aSsl) ? Handshakes.Resumed : Handshakes.Full);
  Handshakes.LastPeer = std::move(peer);
}


void FrameServer::Impl::CloseListeners() {
  for (Listener& l : Listeners) {
    if (l.Fd >= 0) ::close(l.Fd);
    l.Fd = -1; // the port numbers stay readable
  }
  for (int* fd : {&Wake[0], &Wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  SSL_CTX_free(Tls);
  Tls = nullptr;
}

void FrameServer::Stop() {
  Impl& d = *FImpl;
  if (!d.Running.exchange(false)) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t w = ::write(d.Wake[1], &byte, 1);
  for (Impl::Listener& l : d.Listeners)
    if (l.Accept.joinable()) l.Accept.join();
  std::list<Impl::Worker> workers;
  {
    std::lock_guard lock(d.Lock);
    // Stalled or slow clients must not hold the server: their sockets are
    // shut down, which wakes every thread blocked on them.
    for (const int fd : d.Open) ::shutdown(fd, SHUT_RDWR);
    workers.swap(d.Workers);
  }
  for (auto& w : workers) w.Thread.join();
  d.CloseListeners();
}

std::uint16_t FrameServer::TradePort() const { return FImpl->PortOf(PortKind::Trade, false); }
std::uint16_t FrameServer::FilePort() const { return FImpl->PortOf(PortKind::File, false); }
std::uint16_t FrameServer::SecureTradePort() const { return FImpl->PortOf(PortKind::Trade, true); }
std::uint16_t FrameServer::SecureFilePort() const { return FImpl->PortOf(PortKind::File, true); }
std::uint16_t FrameServer::CertPort() const { return FImpl->PortOf(PortKind::Cert, false); }
std::uint16_t FrameServer::SecureCertPort() const { return FImpl->PortOf(PortKind::Cert, true); }
FrameServer::TlsCounts FrameServer::Handshakes() const {
  const std::lock_guard lock(FImpl->TlsLock);
  return FImpl->Handshakes;
}

std::uint16_t FrameServer::UpgradePort() const { return FImpl->PortOf(PortKind::Upgrade, false); }
std::uint16_t FrameServer::SecureUpgradePort() const { return FImpl->PortOf(PortKind::Upgrade, true); }
std::uint16_t FrameServer::HttpPort() const { return FImpl->PortOf(PortKind::Http, false); }

} // namespace kysim
