/*
 * Provides the public upload and download entry points and the plain-socket form of
 * TKyClientSocket's file methods. Transfer prepares the local side, takes host and port from the
 * system configuration and sends the transfer either through the shared security adapter or
 * through its own TKyClientSocket. An upgrade download uses the upgrade server; all other
 * transfers use the file port of the trade server. On the plain socket, each attempt that
 * RunFileAttempts makes builds a SocketLink from the socket's current prefix and progress handler.
 * Without a handler from the caller, progress only runs ky::ProcessMessages.
 */
#include "KyFileTransfer.h"

#include "KyFileCommands.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyMessagePump.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// The plain socket as a link of the file commands.
class SocketLink final : public ky::FileCommandLink {
public:
  // The socket is held by reference, so the link lives only inside one _SendFile or _RecvFile
  // call; the prefix and handler are copied into the public fields the commands read.
  explicit SocketLink(TKyClientSocket& aSocket, std::string aSyncProtChar, TOnFileProcess aProgress)
      : FSocket(aSocket) {
    SyncProtChar = std::move(aSyncProtChar);
    Progress = std::move(aProgress);
  }
  int SendBuf(const void* aBuffer, std::int64_t aCount, std::string& aErrMsg) override {
    return FSocket.SendBuf(aBuffer, aCount, aErrMsg);
  }
  int RecvBuf(void* aBuffer, std::int64_t aCount, std::string& aErrMsg) override {
    return FSocket.RecvBuf(aBuffer, aCount, aErrMsg);
  }
  std::string CommandFrame(const std::string& aCommand) const override { return FSocket.BuildFrame(aCommand); }

private:
  TKyClientSocket& FSocket;
};

} // namespace

// ---------------------------------------------------------------------------
// The file commands on the plain channel

int TKyClientSocket::SendFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg) {
  // RunFileAttempts supplies each attempt's offset and adds up the done bytes it reports.
  return ky::RunFileAttempts(
      true, aRemoteFile,
      [&](std::int64_t aOffset, std::int64_t& aDone, std::string& aErr) {
        return _SendFile(aRemoteFile, aLocalFile, aOffset, aDone, aErr);
      },
      aErrMsg);
}

int TKyClientSocket::RecvFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg) {
  return ky::RunFileAttempts(
      false, aRemoteFile,
      [&](std::int64_t aOffset, std::int64_t& aDone, std::string& aErr) {
        return _RecvFile(aRemoteFile, aLocalFile, aOffset, aDone, aErr);
      },
      aErrMsg);
}

int TKyClientSocket::_SendFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::int64_t aOffset,
                               std::int64_t& aDone, std::string& aErrMsg) {
  // A new link is built for each attempt, so each one copies the socket's prefix and handler as
  // they are at that moment.
  SocketLink link(*this, FSyncProtChar, FOnFileProcess);
  return ky::SendFileAttempt(link, aRemoteFile, aLocalFile, aOffset, aDone, aErrMsg);
}

int TKyClientSocket::_RecvFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::int64_t aOffset,
                               std::int64_t& aDone, std::string& aErrMsg) {
  SocketLink link(*this, FSyncProtChar, FOnFileProcess);
  return ky::RecvFileAttempt(link, aRemoteFile, aLocalFile, aOffset, aDone, aErrMsg);
}

// ---------------------------------------------------------------------------
// Entry points

void TFileProcessEvent::OnFileProcess(std::int64_t, std::int64_t) { ky::ProcessMessages(); }

namespace {

enum class Direction { Upload, Download, UpgradeDownload };

int Transfer(Direction aDirection, const std::string& aRemoteFile, const std::string& aLocalFile,
             std::string& aErrMsg, const TOnFileProcess& aOnFileProcess) {
  namespace fs = std::filesystem;
  aErrMsg.clear();
  const bool upload = aDirection == Direction::Upload;
  if (upload) {
    std::error_code ec;
    // A missing file, a directory and a failed status check all give the same message.
    if (!fs::is_regular_file(aLocalFile, ec)) {
      aErrMsg = ky::Format("文件不存在，文件名: %s", aLocalFile.c_str());
      KyWriteLog(ltError, aErrMsg, "");
      return -1;
    }
  } else {
    try {
      std::error_code ec;
      // symlink_status does not follow links, so a link at the target path is itself removed, and
      // write permission is added only to a regular file.
      const fs::file_type type = fs::symlink_status(aLocalFile, ec).type();
      if (!ec && type != fs::file_type::not_found) {
        // A read-only file would refuse the download's writes later on.
        if (type == fs::file_type::regular)
          fs::permissions(aLocalFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        // A directory that is not empty, or any other failed removal, throws and ends the transfer
        // with -1 before any connection is made.
        fs::remove(aLocalFile);
      }
    } catch (const std::exception&) {
      aErrMsg = ky::Format("删除已存在文件出错，文件名: %s", aLocalFile.c_str());
      KyWriteLog(ltError, aErrMsg, "");
      return -1;
    }
  }
  const std::string content =
      ky::Format("本地文件: %s\r\n远程文件: %s", aLocalFile.c_str(), aRemoteFile.c_str());
  KyWriteLog(ltFile, upload ? "上传文件开始" : "下载文件开始", content);

  TFileProcessEvent defaultProgress;
  // The default handler refers to defaultProgress on this stack frame, so neither the socket nor
  // the adapter may keep it once Transfer returns.
  const TOnFileProcess progress =
      aOnFileProcess ? aOnFileProcess : TOnFileProcess([&defaultProgress](std::int64_t aDone, std::int64_t aTotal) {
        defaultProgress.OnFileProcess(aDone, aTotal);
      });

  std::string host;
  int port = 0;
  bool secure = false;
  try {
    // A missing configuration is raised as an exception and reported like any other failure to
    // read the parameters.
    if (!gKySysConfig) ky::Raise("系统配置未加载");
    if (aDirection == Direction::UpgradeDownload) {
      host = gKySysConfig->GetUpgradeHost();
      port = gKySysConfig->GetUpgradePort();
      secure = gKySysConfig->GetUpgradeSecuEnabled();
    } else {
      host = gKySysConfig->GetServerHost();
      port = gKySysConfig->GetFilePort();
      secure = gKySysConfig->GetSecuEnabled();
    }
  } catch (const std::exception& e) {
    aErrMsg = ky::Format("初始化系统参数出错！\r\n%s", e.what());
    KyWriteLog(ltError, aErrMsg, content);
    return -1;
  }
  if (secure) {
    int result = -1;
    try {
      TKySecurity* security = KySecurity();
      std::string msg, detail;
      if (security->Initialize(msg, detail) != 0) {
        aErrMsg = msg + "\r\n" + detail;
      } else {
        // The adapter is shared by the whole program: the handler belongs to
        // this transfer only and is taken away again whatever happens.
        struct HandlerScope {
          TKySecurity* Security;
          ~HandlerScope() { Security->SetOnFileProcess({}); }
        } scope{security};
        security->SetOnFileProcess(progress);
        result = upload ? security->SendFile(host, port, aRemoteFile, aLocalFile, aErrMsg)
                        : security->RecvFile(host, port, aRemoteFile, aLocalFile, aErrMsg);
      }
    } catch (const std::exception& e) {
      aErrMsg = e.what();
      result = -1;
    }
    if (result != 0) {
      KyWriteLog(ltError, aErrMsg, content);
      return -1;
    }
    KyWriteLog(ltFile, upload ? "上传文件成功" : "下载文件成功", content);
    return 0;
  }

  TKyClientSocket socket;
  socket.SetHost(host);
  socket.SetPort(static_cast<std::uint32_t>(port));
  socket.SetOnFileProcess(progress);
  std::string msg, detail;
  if (socket.Initialize(msg, detail) != 0) {
    aErrMsg = msg + "\r\n" + detail;
    KyWriteLog(ltError, aErrMsg, content);
    return -1;
  }
  int result = upload ? socket.SendFile(aRemoteFile, aLocalFile, aErrMsg)
                      : socket.RecvFile(aRemoteFile, aLocalFile, aErrMsg);
  // Finalize runs after every transfer; if it fails, its message replaces the transfer's message
  // and even a successful transfer returns -1.
  if (socket.Finalize(msg, detail) != 0) {
    aErrMsg = msg + "\r\n" + detail;
    result = -1;
  }
  if (result != 0) {
    KyWriteLog(ltError, aErrMsg, content);
    return -1;
  }
  KyWriteLog(ltFile, upload ? "上传文件成功" : "下载文件成功", content);
  return 0;
}

} // namespace

int KySendFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg,
               const TOnFileProcess& aOnFileProcess) {
  return Transfer(Direction::Upload, aRemoteFile, aLocalFile, aErrMsg, aOnFileProcess);
}

int KyRecvFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg,
               const TOnFileProcess& aOnFileProcess) {
  return Transfer(Direction::Download, aRemoteFile, aLocalFile, aErrMsg, aOnFileProcess);
}

int KyRecvUpgradeFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg,
                      const TOnFileProcess& aOnFileProcess) {
  return Transfer(Direction::UpgradeDownload, aRemoteFile, aLocalFile, aErrMsg, aOnFileProcess);
}
