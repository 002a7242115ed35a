/*
 * Carries out the file service's command protocol over any FileCommandLink. Each command is
 * encoded as GB18030, framed by the link and sent, and each answer comes back as a 10-byte length
 * field followed by the sync prefix and a short text. SendFileAttempt sends the local file one
 * block at a time, each as a PUT command followed by one framed data packet, with both
 * acknowledged by "OK". RecvFileAttempt asks SIZE, then sends one GET for everything still missing
 * and writes the incoming packets at their file positions. Once the exchange has begun both return
 * -2, so RunFileAttempts can resume from the offset plus the acknowledged bytes.
 */
#include "KyFileCommands.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyShareUnit.h"
#include "KyText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// The largest length field value accepted for an answer; the answer buffer has one byte more so
// its text always ends in a zero byte.
constexpr std::int64_t kMaxCommandAnswer = 100; // bytes of a command answer, prefix included
// With the prefix held to 90 encoded bytes, at least 10 bytes of every 100-byte answer remain for
// the answer text.
constexpr std::size_t kMaxSyncProtChar = 90;
constexpr int kAttempts = 3;
// A data packet carries at most one receive block of file content, and downloads read their
// packets in slices of this size.
constexpr std::int64_t kBlock = TKyClientSocket::kRecvBlockSize;

// Answers are quoted in messages; a server that sends bytes that are not
// GB18030 still gets its answer shown, with the undecodable bytes replaced.
std::string QuoteAnswer(const std::string& aBytes) {
  try {
    return ky::FromGB18030(aBytes);
  } catch (const std::exception&) {
    std::string out;
    // Keeps the ASCII bytes other than zero and replaces every other byte, so the bytes "OK"
    // followed by 0xFF are shown as "OK?".
    for (const char c : aBytes) out += (static_cast<unsigned char>(c) < 0x80 && c != '\0') ? c : '?';
    return out;
  }
}

// The number after "OK" and one blank; 0 when it is not a number.
std::int64_t AnswerNumber(const std::string& aAnswer) {
  // The answer must be longer than "OK" plus one byte; substr(3) skips those three bytes whatever
  // they are, so "OK 42" gives "42" and then 42.
  if (aAnswer.size() <= 3) return 0;
  const std::string_view rest = ky::TrimView(std::string_view(aAnswer).substr(3));
  // At most 18 characters, so even 18 digits stay below the int64 limit and the loop cannot
  // overflow.
  if (rest.empty() || rest.size() > 18) return 0;
  std::size_t i = 0;
  const bool negative = rest[0] == '-';
  if (negative) i = 1;
  // A lone "-" counts as no number.
  if (i == rest.size()) return 0;
  std::int64_t v = 0;
  for (; i < rest.size(); ++i) {
    // Any non-digit makes the whole answer 0, so "12abc" gives 0 and not 12.
    if (rest[i] < '0' || rest[i] > '9') return 0;
    v = v * 10 + (rest[i] - '0');
  }
  return negative ? -v : v;
}

// Command answers are at most 100 bytes, so a longer prefix could never be
// answered.
bool PrefixFits(const std::string& aSyncProtChar, std::string& aErrMsg) {
  // Measured in GB18030 bytes because those are what go on the wire: 45 two-byte characters come
  // to exactly 90 bytes and still fit.
  if (ky::ToGB18030(aSyncProtChar).size() <= kMaxSyncProtChar) return true;
  aErrMsg = ky::ReceiveErrorText("同步字符过长");
  return false;
}

// Closes the descriptor on every return path of the transfer functions, including after an
// exception, and logs each close; copying is deleted so one descriptor is never closed twice.
class FileCloser {
public:
  explicit FileCloser(int aFd) : FFd(aFd) {}
  ~FileCloser() {
    if (FFd >= 0) {
      ::close(FFd);
      KyWriteLog(ltFile, "文件关闭成功", "");
    }
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

private:
  int FFd;
};

// pwrite may write fewer bytes than asked, so the loop advances the data and the file position
// until all are written; EINTR is retried and a zero-byte write counts as failure.
bool WriteAllAt(int aFd, const char* aData, std::size_t aCount, std::int64_t aPos) {
  while (aCount > 0) {
    const ssize_t n = ::pwrite(aFd, aData, aCount, aPos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    aData += n;
    aCount -= static_cast<std::size_t>(n);
    aPos += n;
  }
  return true;
}

// The link decides the framing, so the plain socket and the wrapping channels share this code.
int SendCommand(ky::FileCommandLink& aLink, const std::string& aCommand, std::string& aErrMsg) {
  const std::string frame = aLink.CommandFrame(ky::ToGB18030(aCommand));
  return aLink.SendBuf(frame.data(), static_cast<std::int64_t>(frame.size()), aErrMsg);
}

// The text of a command's answer after the prefix (GB18030 bytes as received).
int RecvCommandAnswer(ky::FileCommandLink& aLink, std::string& aAnswer, std::string& aErrMsg) {
  aAnswer.clear();
  // The buffer is zeroed and one byte longer than the field, so QuoteAnswer can read the 10
  // received bytes as a terminated string.
  char lengthBuf[11] = {};
  if (aLink.RecvBuf(lengthBuf, 10, aErrMsg) != 0) return -1;
  const std::string_view field(lengthBuf, 10);
  std::int64_t length = 0;
  // A blank length field is taken as an empty answer; any other field that cannot be parsed is an
  // error.
  if (!ky::ParseFrameLength(field, length)) {
    if (!ky::IsBlankFrameLength(field)) {
      aErrMsg = ky::ReceiveErrorText(ky::Format("命令应答长度错误 [%s]", QuoteAnswer(lengthBuf).c_str()));
      return -1;
    }
    length = 0;
  }
  // Checked before reading, so the 101-byte body buffer cannot be overrun; a field announcing 150
  // bytes fails here.
  if (length > kMaxCommandAnswer) {
    aErrMsg = ky::ReceiveErrorText(ky::Format("命令应答长度错误 [%s]", QuoteAnswer(lengthBuf).c_str()));
    return -1;
  }
  char body[kMaxCommandAnswer + 1] = {};
  if (length > 0 && aLink.RecvBuf(body, length, aErrMsg) != 0) return -1;
  const std::size_t prefixLen = ky::ToGB18030(aLink.SyncProtChar).size();
  const std::string text(body); // up to the first zero byte
  // The prefix bytes are cut off by count, not compared: with prefix "SYN" the body "SYNOK" gives
  // "OK", and a body no longer than the prefix leaves the answer empty.
  if (text.size() > prefixLen) aAnswer = text.substr(prefixLen);
  return 0;
}

} // namespace

namespace ky {

// aDone counts only the bytes the server acknowledged in this attempt; failures before any command
// is sent (open, prefix, stat, size, offset) return -1.
int SendFileAttempt(FileCommandLink& aLink, const std::string& aRemoteFile, const std::string& aLocalFile,
                    std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg) {
  aErrMsg.clear();
  aDone = 0;
  const int fd = ::open(aLocalFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    aErrMsg = ky::Format("打开本地文件出错, 文件名: %s", aLocalFile.c_str());
    return -1;
  }
  FileCloser closer(fd);
  try {
    if (!PrefixFits(aLink.SyncProtChar, aErrMsg)) return -1;
    struct stat st {};
    // fstat runs on the descriptor already opened, and anything that is not a regular file is
    // refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      aErrMsg = ky::Format("打开本地文件出错, 文件名: %s", aLocalFile.c_str());
      return -1;
    }
    const std::int64_t size = st.st_size;
    // The vendor channels carry offsets and sizes as 32-bit numbers, so a file over INT_MAX bytes
    // is refused.
    if (aLink.Offsets32 && size > INT_MAX) {
      aErrMsg = "上传文件出错, 错误原因: 文件大小超过2GB";
      return -1;
    }
    // An empty file is announced by one PUT with offset and length 0; no answer is read and no
    // QUIT is sent.
    if (size == 0) {
      if (SendCommand(aLink, "PUT " + aRemoteFile + " 0 0", aErrMsg) != 0) return -2;
      if (aLink.Progress) aLink.Progress(0, 0);
      return 0;
    }
    // An offset equal to the size is allowed and leads straight to the QUIT at the top of the
    // loop.
    if (aOffset < 0) aOffset = 0;
    if (aOffset > size) {
      aErrMsg = "偏移量大于文件长度";
      return -1;
    }

    // The packet holds a 10-byte length field, the prefix and up to one block of data; the prefix
    // is copied once and the length field is rewritten for each packet.
    const std::string prefix = ky::ToGB18030(aLink.SyncProtChar);
    const std::size_t head = 10 + prefix.size();
    std::vector<char> packet(head + static_cast<std::size_t>(kBlock));
    std::memcpy(packet.data() + 10, prefix.data(), prefix.size());
    std::string answer;
    // Bytes count as done only after the packet's own "OK", so a resumed attempt sends an
    // unacknowledged block again.
    for (int p = 1;; ++p) {
      if (aOffset >= size) {
        // Every packet has been acknowledged: the file is on the server
        // whether or not the goodbye reaches it.
        std::string ignored;
        SendCommand(aLink, "QUIT", ignored);
        return 0;
      }
      ssize_t n;
      do {
        // pread reads at an explicit offset without moving the file position; near the end of the
        // file it returns fewer than kBlock bytes.
        n = ::pread(fd, packet.data() + head, static_cast<std::size_t>(kBlock), aOffset);
      } while (n < 0 && errno == EINTR);
      // Reading 0 bytes before reaching the size means the file got shorter after fstat.
      if (n <= 0) {
        aErrMsg = ky::Format("上传文件出错, 错误原因: %s", n < 0 ? std::strerror(errno) : "文件被截短");
        return -2;
      }
      if (SendCommand(aLink,
                      ky::Format("PUT %s %lld %lld", aRemoteFile.c_str(), static_cast<long long>(aOffset),
                                 static_cast<long long>(n)),
                      aErrMsg) != 0)
        return -2;
      if (RecvCommandAnswer(aLink, answer, aErrMsg) != 0) return -2;
      if (answer != "OK") {
        aErrMsg = ky::Format("文件上传请求命令应答数据错误, 返回: %s", QuoteAnswer(answer).c_str());
        return -2;
      }
      // The length counts the prefix and the data: a 3-byte prefix and a 4096-byte block give
      // 4099, written as a 10-character field.
      const std::string length = ky::FrameLengthText(static_cast<std::int64_t>(prefix.size()) + n);
      std::memcpy(packet.data(), length.data(), 10);
      if (aLink.SendBuf(packet.data(), static_cast<std::int64_t>(head) + n, aErrMsg) != 0) return -2;
      if (RecvCommandAnswer(aLink, answer, aErrMsg) != 0) return -2;
      if (answer != "OK") {
        aErrMsg = ky::Format("文件内容第%d个包应答数据错误, 返回: %s", p, QuoteAnswer(answer).c_str());
        return -2;
      }
      aDone += n;
      aOffset += n;
      if (aLink.Progress) aLink.Progress(aDone, size);
    }
  } catch (const std::exception& e) {
    aErrMsg = ky::Format("上传文件出错, 错误原因: %s", e.what());
    return -2;
  }
}

// aOffset is where the local file already holds data from earlier attempts, and aDone counts the
// bytes written in this attempt.
int RecvFileAttempt(FileCommandLink& aLink, const std::string& aRemoteFile, const std::string& aLocalFile,
                    std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg) {
  aErrMsg.clear();
  aDone = 0;
  int fd = -1;
  try {
    if (!PrefixFits(aLink.SyncProtChar, aErrMsg)) return -1;
    std::string answer;
    if (SendCommand(aLink, "SIZE " + aRemoteFile, aErrMsg) != 0) return -2;
    if (RecvCommandAnswer(aLink, answer, aErrMsg) != 0) return -2;
    if (answer.compare(0, 2, "OK") != 0) {
      aErrMsg = ky::Format("文件大小请求命令应答数据错误，返回: %s", QuoteAnswer(answer).c_str());
      return -2;
    }
    // An answer of "OK" with no number or a bad one gives 0, which is then handled as an empty
    // remote file.
    const std::int64_t size = AnswerNumber(answer);
    // On the plain channel a negative size goes on and ends at the offset check below with -1.
    if (aLink.Offsets32 && (size < 0 || size > INT_MAX)) {
      aErrMsg = ky::Format("文件大小请求命令应答数据错误，返回: %s", QuoteAnswer(answer).c_str());
      return -2;
    }
    if (aLink.Progress) aLink.Progress(0, size);
    // For an empty remote file the local file is only created or truncated; no GET and no QUIT are
    // sent.
    if (size == 0) {
      fd = ::open(aLocalFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        aErrMsg = "创建或打开本地文件出错";
        return -1;
      }
      FileCloser closer(fd);
      return 0;
    }
    if (aOffset < 0) aOffset = 0;
    // Unlike the upload, the offset must lie strictly inside the file, because a download that has
    // written everything has already returned 0.
    if (aOffset >= size) {
      aErrMsg = "偏移量大于文件长度";
      return -1;
    }
    const std::int64_t remaining = size - aOffset;

    // A fresh attempt truncates the file, while a resumed one opens it without O_CREAT or O_TRUNC
    // so the bytes already written are kept.
    if (aOffset == 0) {
      fd = ::open(aLocalFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else {
      fd = ::open(aLocalFile.c_str(), O_WRONLY | O_CLOEXEC);
      struct stat st {};
      // Resuming needs what the earlier attempt wrote; a shorter file would
      // leave a hole of zeros in the middle of the download.
      if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_size < aOffset)) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0) {
      aErrMsg = "创建或打开本地文件出错";
      return -1;
    }
    FileCloser closer(fd);

    if (SendCommand(aLink,
                    ky::Format("GET %s %lld %lld", aRemoteFile.c_str(), static_cast<long long>(aOffset),
                               static_cast<long long>(remaining)),
                    aErrMsg) != 0)
      return -2;
    if (RecvCommandAnswer(aLink, answer, aErrMsg) != 0) return -2;
    // Any answer that does not start with "OK" gives -1, which can never equal remaining, since
    // remaining is always positive here.
    const std::int64_t count = answer.compare(0, 2, "OK") == 0 ? AnswerNumber(answer) : -1;
    // The server must send exactly what is missing: fewer bytes would end in
    // a short file reported as complete, more would run past the file's end.
    if (count != remaining) {
      aErrMsg = ky::Format("文件内容请求命令应答数据错误, 返回: %s", QuoteAnswer(answer).c_str());
      return -2;
    }
    if (aLink.Progress) aLink.Progress(0, count);

    const std::size_t prefixLen = ky::ToGB18030(aLink.SyncProtChar).size();
    std::vector<char> head(10 + prefixLen + 1);
    std::vector<char> slice(static_cast<std::size_t>(kBlock));
    std::int64_t position = aOffset;
    // Each packet's length field counts the prefix and the data; the prefix bytes are read into
    // head but never checked.
    for (int p = 1; aDone < count; ++p) {
      std::fill(head.begin(), head.end(), '\0');
      if (aLink.RecvBuf(head.data(), static_cast<std::int64_t>(10 + prefixLen), aErrMsg) != 0) return -2;
      std::int64_t length = 0;
      const std::string_view field(head.data(), 10);
      const bool valid = ky::ParseFrameLength(field, length) && length > 0;
      const std::int64_t bytes = length - static_cast<std::int64_t>(prefixLen);
      // The data must fit what is still missing: with count 10000 and 8192 done, a packet
      // announcing 2000 data bytes is rejected, while one with no data is accepted and adds
      // nothing.
      if (!valid || bytes < 0 || bytes > count - aDone) {
        aErrMsg = ky::Format("文件内容第%d个包长度错误, 返回: %s", p, QuoteAnswer(std::string(field)).c_str());
        return -2;
      }
      // A packet's data is read in slices of at most kBlock bytes, each written at its absolute
      // position, with progress reported after every slice.
      for (std::int64_t left = bytes; left > 0;) {
        const std::int64_t n = std::min(left, kBlock);
        if (aLink.RecvBuf(slice.data(), n, aErrMsg) != 0) return -2;
        if (!WriteAllAt(fd, slice.data(), static_cast<std::size_t>(n), position)) {
          aErrMsg = ky::Format("下载文件出错, 错误原因: %s", std::strerror(errno));
          return -2;
        }
        position += n;
        left -= n;
        aDone += n;
        if (aLink.Progress) aLink.Progress(aDone, count);
      }
    }
    // The result of QUIT is ignored because every byte is already written to disk.
    std::string ignored;
    SendCommand(aLink, "QUIT", ignored);
    return 0;
  } catch (const std::exception& e) {
    aErrMsg = ky::Format("下载文件出错, 错误原因: %s", e.what());
    return -2;
  }
}

// A -1 stops the retries at once; after each -2 the offset grows by that attempt's done bytes, so
// after 3 acknowledged blocks of 4096 the next try starts at 12288. Three failures return -1 with
// the last attempt's message.
int RunFileAttempts(bool aUpload, const std::string& aRemoteFile, const TFileAttempt& aAttempt,
                    std::string& aErrMsg) {
  aErrMsg.clear();
  const char* verb = aUpload ? "上传" : "下载";
  std::int64_t offset = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::int64_t done = 0;
    const int r = aAttempt(offset, done, aErrMsg);
    if (r == 0) {
      KyWriteLog(ltCommunicate, ky::Format("第%d次%s文件数据成功", attempt, verb), aRemoteFile);
      return 0;
    }
    if (r != -2) {
      KyWriteLog(ltCommunicate, ky::Format("第%d次%s文件数据失败", attempt, verb), aErrMsg);
      return -1;
    }
    offset += done;
    KyWriteLog(ltCommunicate,
               ky::Format("第%d次%s文件数据失败, 实际%s大小: %lld, 偏移量: %lld", attempt, verb, verb,
                          static_cast<long long>(done), static_cast<long long>(offset)),
               aErrMsg);
  }
  return -1;
}

} // namespace ky
