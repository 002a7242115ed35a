// The frame of every exchange with the bank's server and the blocking TCP
// client that carries requests, answers and file transfers on the plain
// channel.
//
// Frame: ten ASCII digits giving the number of bytes that follow, then the
// synchronisation prefix (SyncProtChar, "00" when empty), then the payload.
// Text payloads travel as GB18030 (the program's UTF-8 is converted at this
// boundary); the length counts GB18030 bytes.
//
// A TKyClientSocket lives for one exchange: create, set host and port,
// Initialize (connects), one SendAndRecv / SendFile / RecvFile, Finalize,
// destroy. Every operation returns 0 (or a count) on success and a negative
// value on failure, with the user's message (and the reason, where there are
// two outputs) in output strings that are cleared on entry; nothing throws.
#pragma once

#include "KyExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Progress of a file transfer: bytes done so far, bytes in all.
using TOnFileProcess = std::function<void(std::int64_t aRealSize, std::int64_t aTotalSize)>;

class KY_EXPORT TKyClientSocket {
public:
  // Fixed buffer sizes of the protocol.
  static constexpr std::int64_t kRecvBlockSize = 102400;   // per socket read, per file packet
  static constexpr std::int64_t kAnswerChunkSize = 102401; // per answer chunk
  // An answer length above this is refused with the receive error instead of
  // being allocated: no answer of the server comes near it.
  static constexpr std::int64_t kMaxAnswerSize = 512ll * 1024 * 1024;

  TKyClientSocket();
  ~TKyClientSocket();
  TKyClientSocket(const TKyClientSocket&) = delete;
  TKyClientSocket& operator=(const TKyClientSocket&) = delete;

  const std::string& GetHost() const { return FHost; }
  void SetHost(const std::string& aHost) { FHost = aHost; }
  std::uint32_t GetPort() const { return FPort; }
  void SetPort(std::uint32_t aPort) { FPort = aPort; }
  // Milliseconds; Initialize sets it from the configuration.
  std::int32_t GetTimeout() const { return FTimeout; }
  void SetTimeout(std::int32_t aTimeout) { FTimeout = aTimeout; }
  const std::string& GetSyncProtChar() const { return FSyncProtChar; }
  bool GetConnected() const { return FConnected; }
  const TOnFileProcess& GetOnFileProcess() const { return FOnFileProcess; }
  void SetOnFileProcess(TOnFileProcess aHandler) { FOnFileProcess = std::move(aHandler); }

  int Initialize(std::string& aErrMsg, std::string& aErrDetail);
  int Finalize(std::string& aErrMsg, std::string& aErrDetail);
  int Connect(std::string& aErrMsg);
  // Takes over a socket that is already connected (a socket pair in a test
  // or a fuzz target); the object owns and closes it from then on.
  void Attach(int aSocket);
  int DisConnect(std::string& aErrMsg);

  int SendBuf(const void* aBuffer, std::int64_t aCount, std::string& aErrMsg);
  int RecvBuf(void* aBuffer, std::int64_t aCount, std::string& aErrMsg);
  // One framed request (UTF-8 text), one framed answer (returned as UTF-8).
  int SendAndRecv(const std::string& aRequest, std::string& aAnswer, std::string& aErrMsg);

  // File transfer on this connection: up to three attempts, resuming.
  int SendFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg);
  int RecvFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg);
  // One attempt: 0 done, -1 failed before anything was exchanged, -2 failed
  // after the exchange started (resumable from aOffset + aDone).
  int _SendFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::int64_t aOffset,
                std::int64_t& aDone, std::string& aErrMsg);
  int _RecvFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::int64_t aOffset,
                std::int64_t& aDone, std::string& aErrMsg);

  // Length field, prefix (GB18030) and payload, ready for one SendBuf.
  std::string BuildFrame(std::string_view aPayload) const;

private:
  void ClientSocketDisConnect();

  std::string FHost;
  std::int32_t FTimeout = 60000;
  std::uint32_t FPort = 0;
  std::string FSyncProtChar = "00";
  int FSocket = -1;
  bool FConnected = false;
  TOnFileProcess FOnFileProcess;
};

namespace ky {

// The ten-digit length field of a frame.
std::string FrameLengthText(std::int64_t aLength);
// Reads a length field strictly: blanks around, then only decimal digits (the
// text ends at a zero byte). False, with aLength -1, for anything else.
bool ParseFrameLength(std::string_view aField, std::int64_t& aLength);
// True when the field holds nothing but blanks (or zero bytes).
bool IsBlankFrameLength(std::string_view aField);
// "接收数据出错, 错误原因: %s"
std::string ReceiveErrorText(const std::string& aReason);

} // namespace ky

// Server-side peer of one accepted connection (exported for servers built
// on the library; the client programs do not use it).
class KY_EXPORT TKyServerClientSocket {
public:
  TKyServerClientSocket(int aSocket, int aTimeoutSeconds);
  void GetClientInfo();
  const std::string& GetRemoteAddress() const { return FRemoteAddress; }
  int GetRemotePort() const { return FRemotePort; }
  const std::string& GetErrorText() const { return FErrorText; }

  int SendBuf(const void* aBuffer, int aCount);
  int RecvBuf(void* aBuffer, int aCount);
  int SendText(const std::string& aText);
  std::string RecvText();

private:
  int FSocket;
  std::string FRemoteAddress;
  int FRemotePort = 0;
  int FTimeout;
  std::string FErrorText;
};
