/*
 * TCP plumbing for the framed request/answer exchange, on the client side and for a connection
 * accepted on the server side. TKyClientSocket::Initialize refreshes the time-out and sync prefix
 * from gKySysConfig, then opens a non-blocking socket and connects. SendAndRecv builds a frame of
 * a ten-digit length, the GB18030 prefix and the GB18030 request, then reads a ten-byte length and
 * that many answer bytes back. SendBuf and RecvBuf loop over non-blocking calls, waiting with poll
 * inside FTimeout milliseconds counted from the start of the call. A reset or closed peer clears
 * FConnected, after which Finalize only frees the descriptor. TKyServerClientSocket polls with
 * MSG_DONTWAIT and reports its errors through FErrorText.
 */
#include "KySocket.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyPubFunction.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so changes to the wall clock do not stretch or cut a time-out.
std::int64_t ElapsedMs(Clock::time_point aStart) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - aStart).count();
}

std::string ErrnoText(int aErr) { return std::strerror(aErr); }

// Waits for aEvents on aSocket; 1 ready, 0 timed out, -1 failed (errno set).
int WaitFor(int aSocket, short aEvents, std::int64_t aTimeoutMs) {
  // A spent budget becomes a single poll with time-out 0, which reports 0 when nothing is ready
  // yet.
  if (aTimeoutMs < 0) aTimeoutMs = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
  for (;;) {
    pollfd p{aSocket, aEvents, 0};
    const std::int64_t left =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // The wait is capped at 1<<30 ms so the cast to int cannot overflow; after EINTR the remainder
    // is recomputed from the fixed deadline, so interruptions do not lengthen the wait.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    // Any positive count means ready; that also covers POLLERR or POLLHUP, whose cause the caller
    // learns from the next call or SO_ERROR.
    if (r <= 0) return r;
    return 1;
  }
}

} // namespace

namespace ky {

// Pads on the left and keeps the rightmost ten characters, e.g. 123 gives "0000000123".
std::string FrameLengthText(std::int64_t aLength) {
  const std::string text = "0000000000" + std::to_string(aLength);
  return text.substr(text.size() - 10);
}

// After trimming, one to ten decimal digits are accepted, which always fits in int64: "  42" gives
// 42, while "12a", "" and eleven digits fail with aLength -1.
bool ParseFrameLength(std::string_view aField, std::int64_t& aLength) {
  // The text ends at the first zero byte, as a C string would.
  const std::size_t zero = aField.find('\0');
  if (zero != std::string_view::npos) aField = aField.substr(0, zero);
  const std::string_view digits = ky::TrimView(aField);
  aLength = -1;
  if (digits.empty() || digits.size() > 10) return false;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  aLength = value;
  return true;
}

// True for all blanks or a field beginning with a zero byte, such as ten NULs.
bool IsBlankFrameLength(std::string_view aField) {
  const std::size_t zero = aField.find('\0');
  if (zero != std::string_view::npos) aField = aField.substr(0, zero);
  return ky::TrimView(aField).empty();
}

std::string ReceiveErrorText(const std::string& aReason) { return ky::Format("接收数据出错, 错误原因: %s", aReason.c_str()); }

} // namespace ky

// ---------------------------------------------------------------------------
// TKyClientSocket

TKyClientSocket::TKyClientSocket() = default;

TKyClientSocket::~TKyClientSocket() {
  if (FSocket >= 0) ::close(FSocket);
}

// The settings are refreshed on every call, even when the socket is already open; the early return
// below does not look at FConnected.
int TKyClientSocket::Initialize(std::string& aErrMsg, std::string& aErrDetail) {
  const int settings = ky::ServiceCall(aErrMsg, aErrDetail, "初始化系统参数出错！", [&] {
    if (gKySysConfig) {
      const std::int64_t ms = static_cast<std::int64_t>(gKySysConfig->GetTimeout()) * 1000;
      // SysOption seconds become milliseconds clamped to [0, INT32_MAX], e.g. 30 gives 30000.
      FTimeout = static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, INT32_MAX));
      FSyncProtChar = gKySysConfig->GetSyncProtChar();
    } else {
      FTimeout = 60 * 1000;
      FSyncProtChar = "00";
    }
    if (FSyncProtChar.empty()) FSyncProtChar = "00";
  });
  // A non-zero result means ServiceCall has already filled aErrMsg and aErrDetail.
  if (settings != 0) return -1;
  if (FSocket >= 0) return 0;

  // Non-blocking, so connect and every read and write return at once and all waiting goes through
  // WaitFor.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    aErrMsg = "初始化通讯库出错";
    aErrDetail = ErrnoText(errno);
    return -1;
  }
  FSocket = s;
  KyWriteLog(ltCommunicate, "初始化通讯库成功", ky::Format("%s:%u", FHost.c_str(), FPort));

  std::string connectMsg;
  if (Connect(connectMsg) != 0) {
    aErrMsg = "建立通讯连接出错！";
    aErrDetail = connectMsg;
    KyWriteLog(ltCommunicate, aErrMsg, aErrDetail);
    // A socket that never connected is released, so that a later Initialize
    // really connects instead of reporting success over a dead socket.
    ::close(FSocket);
    FSocket = -1;
    return -1;
  }
  KyWriteLog(ltCommunicate, "建立通讯连接成功", ky::Format("%s:%u", FHost.c_str(), FPort));
  return 0;
}

// When the peer closed earlier, the flag is already false and the descriptor is just closed;
// otherwise DisConnect shuts it down.
int TKyClientSocket::Finalize(std::string& aErrMsg, std::string& aErrDetail) {
  aErrMsg.clear();
  aErrDetail.clear();
  if (!FConnected) {
    // The peer closed the connection before: only the socket is left to free.
    if (FSocket >= 0) {
      ::close(FSocket);
      FSocket = -1;
    }
    return 0;
  }
  std::string msg;
  if (DisConnect(msg) != 0) {
    aErrMsg = "断开通讯连接出错！";
    aErrDetail = msg;
    return -1;
  }
  KyWriteLog(ltCommunicate, "断开通讯连接成功", "");
  KyWriteLog(ltCommunicate, "卸载通讯库成功", "");
  return 0;
}

// The host is resolved to dotted IPv4 text first; a port above 65535 is rejected because the cast
// for htons would wrap it.
int TKyClientSocket::Connect(std::string& aErrMsg) {
  aErrMsg.clear();
  std::string ip;
  if (!KyHostToIP(FHost, ip)) {
    aErrMsg = ky::Format("DNS域名解析出错，域名：%s", FHost.c_str());
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(FPort));
  if (FPort > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    aErrMsg = ky::Format("Socket Error: invalid address %s:%u", ip.c_str(), FPort);
    FConnected = false;
    return -1;
  }
  int r = ::connect(FSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int err = r == 0 ? 0 : errno;
  // EINPROGRESS is the normal answer of a non-blocking connect; once POLLOUT is ready, SO_ERROR
  // holds the real outcome.
  if (r != 0 && (err == EINPROGRESS || err == EINTR)) {
    const int w = WaitFor(FSocket, POLLOUT, FTimeout);
    // No writability within FTimeout is reported as ETIMEDOUT.
    if (w == 0) {
      err = ETIMEDOUT;
    } else if (w < 0) {
      err = errno;
    } else {
      socklen_t len = sizeof err;
      if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
  }
  if (err != 0) {
    aErrMsg = ky::Format("Socket Error # %d %s (%s:%u)", err, ErrnoText(err).c_str(), ip.c_str(), FPort);
    FConnected = false;
    return -1;
  }
  // Its result is ignored; it disables Nagle so a small frame goes out without delay.
  const int one = 1;
  ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  FConnected = true;
  return 0;
}

int TKyClientSocket::DisConnect(std::string& aErrMsg) {
  aErrMsg.clear();
  // The flag is cleared first, so even a failing close leaves the object marked disconnected with
  // FSocket -1.
  FConnected = false;
  if (FSocket < 0) return 0;
  ::shutdown(FSocket, SHUT_RDWR);
  const int r = ::close(FSocket);
  FSocket = -1;
  // An interrupted close counts as success.
  if (r != 0 && errno != EINTR) {
    aErrMsg = ErrnoText(errno);
    return -1;
  }
  return 0;
}

// Takes over an existing descriptor, closing the previous one unless it is the same, and forces
// O_NONBLOCK so the poll-based loops apply.
void TKyClientSocket::Attach(int aSocket) {
  if (FSocket >= 0 && FSocket != aSocket) ::close(FSocket);
  FSocket = aSocket;
  ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL) | O_NONBLOCK);
  FConnected = true;
}

void TKyClientSocket::ClientSocketDisConnect() { FConnected = false; }

// MSG_NOSIGNAL turns a broken pipe into EPIPE instead of a signal; the whole write shares one
// FTimeout budget.
int TKyClientSocket::SendBuf(const void* aBuffer, std::int64_t aCount, std::string& aErrMsg) {
  aErrMsg.clear();
  if (FSocket < 0 || !FConnected) {
    aErrMsg = "发送数据出错, 错误原因: 通讯连接已断开";
    return -1;
  }
  const char* p = static_cast<const char*>(aBuffer);
  std::int64_t sent = 0;
  const auto start = Clock::now();
  while (sent < aCount) {
    const ssize_t n = ::send(FSocket, p + sent, static_cast<std::size_t>(aCount - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    const int err = errno;
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      // The stream's write time-out bounds the whole write.
      const int w = WaitFor(FSocket, POLLOUT, FTimeout - ElapsedMs(start));
      if (w > 0) continue;
      if (w < 0) {
        aErrMsg = ky::Format("发送数据出错, 错误原因: %s", ErrnoText(errno).c_str());
        return -1;
      }
      // The budget ran out: the loop ends with sent short of aCount, which is reported below as a
      // size mismatch.
      break;
    }
    // These errors mark the connection lost, so Finalize will only close the descriptor.
    if (err == EPIPE || err == ECONNRESET || err == ENOTCONN) ClientSocketDisConnect();
    aErrMsg = ky::Format("发送数据出错, 错误原因: %s", ErrnoText(err).c_str());
    return -1;
  }
  if (sent != aCount) {
    aErrMsg = ky::Format("发送数据大小不正确, 发送长度: %lld, 实际发送长度: %lld", static_cast<long long>(aCount),
                         static_cast<long long>(sent));
    return -1;
  }
  return 0;
}

int TKyClientSocket::RecvBuf(void* aBuffer, std::int64_t aCount, std::string& aErrMsg) {
  aErrMsg.clear();
  const auto start = Clock::now();
  if (FSocket < 0) {
    aErrMsg = "接收数据出错, 返回值: -1";
    return -1;
  }
  // A zero or negative count succeeds without waiting.
  if (aCount <= 0) return 0;
  // The first byte may take the full FTimeout and its absence gets its own message; later stalls
  // share the remainder.
  const int w = WaitFor(FSocket, POLLIN, FTimeout);
  if (w <= 0) {
    aErrMsg = w == 0 ? "接收数据超时, 无数据" : ky::ReceiveErrorText(ErrnoText(errno));
    return -1;
  }
  char* dest = static_cast<char*>(aBuffer);
  std::int64_t received = 0;
  while (received < aCount) {
    const std::int64_t want = std::min<std::int64_t>(aCount - received, kRecvBlockSize);
    const ssize_t n = ::recv(FSocket, dest + received, static_cast<std::size_t>(want), 0);
    if (n > 0) {
      received += n;
      continue;
    }
    const int err = errno;
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      // Each read waits at most what is left of the Timeout since the receive
      // began, so a server that trickles data cannot hold the caller forever.
      const std::int64_t left = FTimeout - ElapsedMs(start);
      if (left <= 0 || WaitFor(FSocket, POLLIN, left) == 0) {
        aErrMsg = "接收数据超时";
        return -1;
      }
      continue;
    }
    // n == 0 is an orderly close by the peer; the message shows the raw return value, 0 or -1.
    if (n == 0 || err == ECONNRESET) ClientSocketDisConnect();
    aErrMsg = ky::Format("接收数据出错, 返回值: %d", static_cast<int>(n));
    return -1;
  }
  if (received != aCount) {
    aErrMsg = ky::Format("接收数据大小不正确, 待接收大小: %lld, 总接收大小: %lld", static_cast<long long>(aCount),
                         static_cast<long long>(received));
    return -1;
  }
  return 0;
}

// The length counts the bytes after conversion: prefix "00" and a 5-byte payload give "0000000007"
// + "00" + payload, 17 bytes in all.
std::string TKyClientSocket::BuildFrame(std::string_view aPayload) const {
  const std::string prefix = ky::ToGB18030(FSyncProtChar);
  std::string frame;
  frame.reserve(10 + prefix.size() + aPayload.size());
  frame += ky::FrameLengthText(static_cast<std::int64_t>(prefix.size() + aPayload.size()));
  frame += prefix;
  frame.append(aPayload.data(), aPayload.size());
  return frame;
}

int TKyClientSocket::SendAndRecv(const std::string& aRequest, std::string& aAnswer, std::string& aErrMsg) {
  aAnswer.clear();
  aErrMsg.clear();
  if (aRequest.empty()) {
    aErrMsg = "交易报文数据不能为空！";
    return -1;
  }
  try {
    const std::string frame = BuildFrame(ky::ToGB18030(aRequest));
    if (SendBuf(frame.data(), static_cast<std::int64_t>(frame.size()), aErrMsg) != 0) return -1;
    KyWriteLog(ltCommunicate, "发送交易请求报文数据成功",
               ky::Format("%s%s%s", frame.substr(0, 10).c_str(), FSyncProtChar.c_str(), aRequest.c_str()));

    // Zeroed past the ten bytes read, so std::string(lengthBuf) stops at most after the field when
    // it is logged or quoted.
    char lengthBuf[101] = {};
    if (RecvBuf(lengthBuf, 10, aErrMsg) != 0) return -1;
    const std::string_view field(lengthBuf, 10);
    std::int64_t remaining = 0;
    if (!ky::ParseFrameLength(field, remaining)) {
      // Ten blanks are an empty answer; anything else that is not a plain
      // number would be read as a length nobody can trust.
      if (!ky::IsBlankFrameLength(field)) {
        aErrMsg = ky::ReceiveErrorText(ky::Format("应答报文长度错误 [%s]", std::string(lengthBuf).c_str()));
        return -1;
      }
      remaining = 0;
    }
    // An oversized length is refused before any buffer is sized for it.
    if (remaining > kMaxAnswerSize) {
      aErrMsg = ky::ReceiveErrorText(ky::Format("应答报文长度错误 [%s]", std::string(lengthBuf).c_str()));
      return -1;
    }
    KyWriteLog(ltCommunicate, "接收交易应答报文长度成功", ky::FromGB18030(std::string(lengthBuf)));

    std::string answer;
    std::vector<char> chunk(static_cast<std::size_t>(kAnswerChunkSize));
    while (remaining > 0) {
      const std::int64_t want = std::min(remaining, kAnswerChunkSize);
      // Zeroed first so strnlen never sees bytes left over from the previous chunk.
      std::fill_n(chunk.data(), want, '\0');
      if (RecvBuf(chunk.data(), want, aErrMsg) != 0) return -1;
      // The answer is text: a zero byte ends what this chunk contributes.
      answer.append(chunk.data(), ::strnlen(chunk.data(), static_cast<std::size_t>(want)));
      remaining -= want;
    }
    // The answer is converted back from GB18030 only once it is complete, so a multi-byte
    // character split across chunks stays intact.
    aAnswer = ky::FromGB18030(answer);
    KyWriteLog(ltCommunicate, "接收交易应答报文数据成功", aAnswer);
    return 0;
  } catch (const std::exception& e) {
    aAnswer.clear();
    aErrMsg = ky::ReceiveErrorText(e.what());
    return -1;
  }
}

// ---------------------------------------------------------------------------
// TKyServerClientSocket

TKyServerClientSocket::TKyServerClientSocket(int aSocket, int aTimeoutSeconds)
    : FSocket(aSocket), FTimeout(aTimeoutSeconds * 1000) {}

// Leaves an empty address and port 0 when getpeername fails or the peer is not IPv4.
void TKyServerClientSocket::GetClientInfo() {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  FRemoteAddress.clear();
  FRemotePort = 0;
  if (::getpeername(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  FRemoteAddress = text;
  FRemotePort = ntohs(addr.sin_port);
}

// A single send: a partial write is not continued but reported as a size mismatch, and success
// returns aCount.
int TKyServerClientSocket::SendBuf(const void* aBuffer, int aCount) {
  FErrorText.clear();
  ssize_t n;
  do {
    n = ::send(FSocket, aBuffer, static_cast<std::size_t>(std::max(aCount, 0)), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    FErrorText = ky::Format("发送数据出错, 错误原因: %s", ErrnoText(errno).c_str());
    return -1;
  }
  // Reached with n < 0 only for EAGAIN, meaning the buffer was full; n == 0 also lands here.
  if (n <= 0) {
    FErrorText = ky::Format("发送大小小于等于零, 实际发送大小: %s", std::to_string(n).c_str());
    return -1;
  }
  if (n != aCount) {
    FErrorText = ky::Format("发送数据大小不正确, 发送长度: %d, 实际发送长度: %d", aCount, static_cast<int>(n));
    return -1;
  }
  return aCount;
}

// Polls with MSG_DONTWAIT and sleeps 100 ms whenever nothing is available; the time-out is checked
// only then, counted from the start of the call.
int TKyServerClientSocket::RecvBuf(void* aBuffer, int aCount) {
  FErrorText.clear();
  const auto start = Clock::now();
  char* dest = static_cast<char*>(aBuffer);
  int total = 0;
  while (total < aCount) {
    const int want = std::min<int>(aCount - total, static_cast<int>(TKyClientSocket::kRecvBlockSize));
    const ssize_t n = ::recv(FSocket, dest + total, static_cast<std::size_t>(want), MSG_DONTWAIT);
    if (n > 0) {
      total += static_cast<int>(n);
      continue;
    }
    // Zero bytes means the peer closed, even with part of the data already read.
    if (n == 0) {
      FErrorText = ky::ReceiveErrorText("连接已关闭");
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      FErrorText = ky::ReceiveErrorText(ErrnoText(errno));
      return -1;
    }
    if (ElapsedMs(start) > FTimeout) {
      FErrorText = "接收数据超时";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (total != aCount) {
    FErrorText = ky::Format("接收数据大小不正确, 待接收大小: %d, 总接收大小: %d", aCount, total);
    return -1;
  }
  return total;
}

int TKyServerClientSocket::SendText(const std::string& aText) {
  FErrorText.clear();
  // Empty text fails without setting FErrorText.
  if (aText.empty()) return -1;
  // Conversion and send run inside ky::ServiceCall, which uses the given format for FErrorText.
  return ky::ServiceCall(FErrorText, "发送数据出错, 错误原因: %s", [&] {
    const std::string bytes = ky::ToGB18030(aText);
    return SendBuf(bytes.data(), static_cast<int>(bytes.size()));
  });
}

// Drains only what is already buffered and never waits; the first EAGAIN, close or error ends the
// loop without any distinction, so an empty result may simply mean nothing has arrived.
std::string TKyServerClientSocket::RecvText() {
  FErrorText.clear();
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(FSocket, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  try {
    return ky::FromGB18030(bytes);
  } catch (const std::exception& e) {
    // A conversion failure yields an empty string with FErrorText set.
    FErrorText = ky::ReceiveErrorText(e.what());
    return {};
  }
}
