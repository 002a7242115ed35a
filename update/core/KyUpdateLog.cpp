/*
 * Writes the update log: each message becomes a timestamped GB18030 line, appended to the day's
 * file with a single write call. A failure builds a text that goes to the handler set by
 * SetUpdateLogErrorHandler, or to standard error when none is set. Report copies the handler under
 * the lock and calls it outside the lock, so a handler may itself set a new handler.
 */
#include "KyUpdateLog.h"

#include "KyEncoding.h"
#include "KySysPath.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace ky {

namespace {

std::mutex gHandlerLock;
std::function<void(const std::string&)> gHandler;

std::string TimeText(const std::tm& aTime, const char* aFormat) {
  char buf[32];
  // strftime returns 0 when the text does not fit, which leaves the result empty.
  const std::size_t n = std::strftime(buf, sizeof buf, aFormat, &aTime);
  return std::string(buf, n);
}

std::tm Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

std::string LogFileOf(const std::tm& aTime) { return KyGetLogPath() + "Update" + TimeText(aTime, "%Y%m%d") + ".log"; }

void Report(const std::string& aReason) {
  const std::string text = std::string("写本地更新日志错误！\r\n错误原因：") + aReason;
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(gHandlerLock);
    handler = gHandler;
  }
  if (handler)
    handler(text);
  else
    std::cerr << text << std::endl;
}

// One write(2) of the whole line on a descriptor opened with O_APPEND: the
// kernel places it at the end of the file in one piece, so the wizard and the
// updater appending at the same moment never cut into each other's lines.
bool AppendLine(const std::string& aFile, const std::string& aBytes, std::string& aReason) {
  const int fd = ::open(aFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    aReason = aFile + "：" + std::strerror(errno);
    return false;
  }
  ssize_t n;
  do {
    n = ::write(fd, aBytes.data(), aBytes.size());
  } while (n < 0 && errno == EINTR);
  // Saved before close, which may change errno.
  const int writeErr = errno;
  const bool closed = ::close(fd) == 0;
  if (n < 0) {
    aReason = aFile + "：" + std::strerror(writeErr);
    return false;
  }
  // A short write leaves part of a line in the file; it is reported as a full disk.
  if (static_cast<std::size_t>(n) != aBytes.size()) {
    aReason = aFile + "：磁盘空间不足，日志行未写完整";
    return false;
  }
  if (!closed) {
    aReason = aFile + "：" + std::strerror(errno);
    return false;
  }
  return true;
}

} // namespace

std::string UpdateLogFile() { return LogFileOf(Now()); }

bool WriteUpdateLog(const std::string& aMessage) {
  std::string reason;
  try {
    // One time for both the line and the file name, so a line written at midnight carries the date
    // of the file it goes into.
    const std::tm now = Now();
    // An empty log path means the log directory is not available.
    if (KyGetLogPath().empty()) {
      reason = "无法创建日志目录";
    } else {
      const std::string line = ToGB18030(TimeText(now, "%Y-%m-%d %H:%M:%S") + "  " + aMessage + "\r\n");
      if (AppendLine(LogFileOf(now), line, reason)) return true;
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  Report(reason);
  return false;
}

void SetUpdateLogErrorHandler(std::function<void(const std::string&)> aHandler) {
  std::lock_guard<std::mutex> lock(gHandlerLock);
  gHandler = std::move(aHandler);
}

} // namespace ky
