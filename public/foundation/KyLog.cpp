/*
 * Keeps log entries in one compound file per day and reads them back by serial number. A write
 * opens the file, raises the serial-number stream at the root, adds an index stream and a content
 * stream named after that serial under two storages, then commits once. Reads open the file, find
 * the storage and the stream by the same name, and decode the streamed string values back to
 * UTF-8. The file is held only for one call: FileCloser drops the nodes on every exit. The Ky*
 * library functions each wrap one TKyLog call and pass its last error to the caller.
 */
#include "KyLog.h"

#include "KyEncoding.h"
#include "KyError.h"
#include "KyLogApi.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"

#include <charconv>
#include <climits>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

using ky::CompoundFile;

namespace {

// Value types of the component-streaming encoding.
constexpr uint8_t kValueString = 6;   // one-byte length, ANSI bytes
constexpr uint8_t kValueLString = 12; // four-byte length, ANSI bytes
constexpr uint8_t kValueWString = 18; // four-byte length in characters, UTF-16LE

// Ten decimal digits, the width SerialName pads to; GetSerialNo refuses to go past it.
constexpr int64_t kMaxSerial = 9999999999LL;

// Messages and details come from everywhere, the server's answers included;
// a stray byte that is not UTF-8 must not cost the entry, so it is kept as
// "?".
std::string ValidUtf8(std::string_view aText) {
  // Well-formed text is returned unchanged; only text with a bad byte is rebuilt below.
  if (ky::IsValidUtf8(aText)) return std::string(aText);
  std::string out;
  for (size_t i = 0; i < aText.size();) {
    size_t n = 1;
    const auto c = static_cast<unsigned char>(aText[i]);
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    if (n > 1 && i + n <= aText.size() && ky::IsValidUtf8(aText.substr(i, n))) {
      out.append(aText.substr(i, n));
      i += n;
    } else if (c < 0x80) {
      out.push_back(char(c));
      ++i;
    } else {
      out.push_back('?');
      ++i;
    }
  }
  return out;
}

// Index and content text is stored as GB18030 bytes, and the input is cleaned by ValidUtf8 first.
std::string ToAnsi(std::string_view aUtf8) { return ky::ToGB18030(ValidUtf8(aUtf8)); }

// Code points of well-formed UTF-8: every byte that does not continue one.
size_t CharCount(std::string_view aUtf8) {
  // Example: "a中" is four bytes but two code points.
  size_t n = 0;
  for (char c : aUtf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

void AppendValue(std::string& aOut, std::string_view aAnsi) {
  const size_t n = aAnsi.size();
  // Up to 255 bytes use the short form with a one-byte length. Longer text gets a four-byte
  // little-endian length, so 300 bytes is written as 12, 2C 01 00 00. No UTF-16 form is ever
  // written, though ReadValue accepts one.
  if (n <= 255) {
    aOut.push_back(char(kValueString));
    aOut.push_back(char(n));
  } else {
    if (n > 0xFFFFFFFFu) ky::Raise("日志文本过长");
    aOut.push_back(char(kValueLString));
    for (int i = 0; i < 4; ++i) aOut.push_back(char((n >> (8 * i)) & 0xFF));
  }
  aOut.append(aAnsi);
}

// Little-endian: bytes 01 02 00 00 give 513. The caller checks that four bytes are present.
uint32_t Get32(std::string_view aBytes, size_t aPos) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(aBytes[aPos + size_t(i)]);
  return v;
}

// One string value at aPos, as UTF-8; aPos moves past it.
std::string ReadValue(std::string_view aBytes, size_t& aPos) {
  if (aPos >= aBytes.size()) ky::Raise("日志记录不完整");
  const auto type = static_cast<unsigned char>(aBytes[aPos]);
  const size_t rest = aBytes.size() - aPos;
  size_t len = 0, head = 0, bytes = 0;
  switch (type) {
  case kValueString:
    if (rest < 2) ky::Raise("日志记录不完整");
    head = 2;
    len = bytes = static_cast<unsigned char>(aBytes[aPos + 1]);
    break;
  case kValueLString:
  case kValueWString:
    if (rest < 5) ky::Raise("日志记录不完整");
    head = 5;
    len = Get32(aBytes, aPos + 1);
    if (type == kValueWString && len > (rest - head) / 2) ky::Raise("日志记录不完整");
    bytes = type == kValueWString ? len * 2 : len;
    break;
  default:
    ky::Raise(ky::Format("日志记录中有不支持的值类型 %u", type));
  }
  if (bytes > rest - head) ky::Raise("日志记录不完整");
  const std::string_view raw = aBytes.substr(aPos + head, bytes);
  aPos += head + bytes;
  // UTF-16LE values are decoded as such; both byte-string forms are read as GB18030.
  return type == kValueWString ? ky::DecodeText(raw, "UTF-16LE") : ky::FromGB18030(raw);
}

TLogType ParseLogType(const std::string& aText) {
  int value = -1;
  // The whole text must be a decimal from 0 to 7: "3" gives ltFile, while " 3", "3x" and "8"
  // raise.
  const auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  if (ec != std::errc() || end != aText.data() + aText.size() || value < 0 || value >= kLogTypeCount)
    ky::Raise(ky::Format("日志类型“%s”不正确", aText.c_str()));
  return static_cast<TLogType>(value);
}

// Closes the log file when a call ends, however it ends.
struct FileCloser {
  TKyLog& Log;
  ~FileCloser() { Log.CloseFile(); }
};

} // namespace

// ---- TKyLog -------------------------------------------------------------------

TKyLog::TKyLog(const std::string& aFileName) : FFileName(aFileName) {}
TKyLog::~TKyLog() = default;

// Every failure path returns through here. A later success does not clear FLastError.
int TKyLog::Fail(const std::string& aMessage) {
  FLastError = aMessage;
  return -1;
}

std::string TKyLog::SerialName(int64_t aNumber) {
  // The prefix followed by ten zero-padded digits: 42 gives the prefix and then 0000000042.
  return ky::Format("%s%010lld", kSerialPrefix, static_cast<long long>(aNumber));
}

void TKyLog::CloseFile() {
  // Child nodes are dropped before the root they belong to.
  FIndexNode.reset();
  FContentNode.reset();
  FRootNode.reset();
}

int TKyLog::CheckFileName() {
  if (FFileName.empty()) return Fail("文件名不能为空");
  return 0;
}

int TKyLog::GetRootNode(bool aForWrite) {
  // Any file left open by an earlier call is released first.
  CloseFile();
  if (CheckFileName() != 0) return -1;
  namespace fs = std::filesystem;
  std::error_code ec;
  try {
    // Creation is tried only for writes. If creation throws but the file exists now, control falls
    // through and the file is opened like any existing one.
    if (aForWrite && !fs::exists(FFileName, ec)) {
      try {
        FRootNode = CompoundFile::Create(FFileName);
        return 0;
      } catch (const std::exception&) {
        // Another program may have made it just now: then it is opened below.
        if (!fs::exists(FFileName, ec)) return Fail(ky::Format("创建日志文件出错，文件名：%s", FFileName.c_str()));
      }
    }
    if (!fs::exists(FFileName, ec)) return Fail(ky::Format("打开日志文件出错，文件名：%s", FFileName.c_str()));
    if (!CompoundFile::IsCompoundFile(FFileName))
      return Fail(ky::Format("文件不是有效的日志文件，文件名称：%s", FFileName.c_str()));
    // Waits up to kLockWait for the file, in the write or read mode held by the object.
    FRootNode = CompoundFile::OpenWaiting(FFileName, aForWrite ? FWriteMode : FReadMode, kLockWait);
    if (!FRootNode) return Fail(ky::Format("打开日志文件出错，文件名：%s", FFileName.c_str()));
    return 0;
  } catch (const std::exception& e) {
    // A throw from any step leaves no half-open node behind.
    CloseFile();
    return Fail(ky::Format("创建或打开日志文件出错，错误原因：%s", e.what()));
  }
}

int64_t TKyLog::ReadSerialNumber(std::optional<CompoundFile::Id>& aStream) {
  aStream = FRootNode->Find(CompoundFile::kRoot, kSerialNoName);
  // With no stream there is no entry yet: the number is 0 and aStream stays empty, so GetSerialNo
  // creates the stream.
  if (!aStream) return 0;
  if (FRootNode->Stat(*aStream).storage) ky::Raise(ky::Format("%s不是流", kSerialNoName));
  const std::string bytes = FRootNode->ReadStream(*aStream);
  // The stored text is a serial name. The first three characters are skipped and the text is cut
  // at kSerialLength; what is left must be all digits, so a name ending in 0000000042 reads as 42.
  const std::string_view digits = std::string_view(bytes).substr(0, kSerialLength).substr(std::min<size_t>(3, bytes.size()));
  int64_t number = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number < 0 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    ky::Raise(ky::Format("%s的内容不是有效的流水号", kSerialNoName));
  return number;
}

int TKyLog::GetSerialNo() {
  FSerialName.clear();
  try {
    std::optional<CompoundFile::Id> stream;
    const int64_t number = ReadSerialNumber(stream);
    // At 9999999999 the next number would no longer fit in ten digits.
    if (number >= kMaxSerial) ky::Raise("流水号已用尽");
    const std::string name = SerialName(number + 1);
    if (!stream) {
      try {
        FRootNode->CreateStream(CompoundFile::kRoot, kSerialNoName, name);
      } catch (const std::exception&) {
        return Fail("创建日志文件流水号节点出错");
      }
    } else {
      FRootNode->WriteStream(*stream, name);
    }
    // Set only after the stream holds the new name; WriteLog names the entry's two streams with
    // it.
    FSerialName = name;
    return 0;
  } catch (const std::exception& e) {
    return Fail(ky::Format("取流水号出错，错误原因：%s", e.what()));
  }
}

int TKyLog::GetNode(const char* aName, bool aCreate, std::optional<CompoundFile::Id>& aNode,
                    const char* aCreateError, const char* aErrorPrefix) {
  aNode.reset();
  try {
    // An existing entry must be a storage. When aCreate is false, a missing one returns 0 with
    // aNode empty, and the readers take that as "no entries".
    if (const auto id = FRootNode->Find(CompoundFile::kRoot, aName)) {
      if (!FRootNode->Stat(*id).storage) ky::Raise(ky::Format("%s不是存储", aName));
      aNode = id;
      return 0;
    }
    if (!aCreate) return 0;
    try {
      aNode = FRootNode->CreateStorage(CompoundFile::kRoot, aName);
    } catch (const std::exception&) {
      return Fail(aCreateError);
    }
    return 0;
  } catch (const std::exception& e) {
    return Fail(std::string(aErrorPrefix) + e.what());
  }
}

int TKyLog::GetIndexNode(bool aCreate) {
  return GetNode(kIndexName, aCreate, FIndexNode, "创建索引节点出错", "取索引节点出错，错误原因：");
}

int TKyLog::GetContentNode(bool aCreate) {
  return GetNode(kContentName, aCreate, FContentNode, "创建内容节点出错", "取内容节点出错，错误原因：");
}

int TKyLog::WriteLog(const TLogInfo& aInfo) {
  FSerialName.clear();
  if (GetRootNode(true) != 0) return -1;
  FileCloser closer{*this};
  // Everything below lands in one commit: the serial number never reaches
  // the file without the entry's streams, nor the streams without it.
  if (GetSerialNo() != 0 || GetIndexNode(true) != 0 || GetContentNode(true) != 0) return -1;

  std::string index, content;
  try {
    // Both encodings are built before any stream is created, so an encoding error stops the write
    // before anything is added.
    index = ky::EncodeLogIndex(aInfo);
  } catch (const std::exception& e) {
    return Fail(ky::Format("写日志索引信息出错，错误原因：%s", e.what()));
  }
  try {
    content = ky::EncodeLogString(aInfo.Detail);
  } catch (const std::exception& e) {
    return Fail(ky::Format("写日志内容信息出错，错误原因：%s", e.what()));
  }

  try {
    // If a stream already has the new serial's name, the write fails rather than replacing that
    // entry.
    if (FRootNode->Find(*FIndexNode, FSerialName)) return Fail("创建日志索引节点出错");
    FRootNode->CreateStream(*FIndexNode, FSerialName, index);
  } catch (const std::exception& e) {
    return Fail(ky::Format("写日志索引信息出错，错误原因：%s", e.what()));
  }
  try {
    if (FRootNode->Find(*FContentNode, FSerialName)) return Fail("创建日志内容节点出错");
    FRootNode->CreateStream(*FContentNode, FSerialName, content);
    // The only Commit; every earlier return skips it.
    FRootNode->Commit();
  } catch (const std::exception& e) {
    return Fail(ky::Format("写日志内容信息出错，错误原因：%s", e.what()));
  }
  return 0;
}

int TKyLog::GetLogCount(int& aCount) {
  aCount = 0;
  if (GetRootNode(false) != 0) return -1;
  FileCloser closer{*this};
  try {
    std::optional<CompoundFile::Id> stream;
    const int64_t number = ReadSerialNumber(stream);
    // The count is the last serial issued, not a count of streams; a number above INT_MAX raises.
    if (number > INT_MAX) ky::Raise("日志数超出范围");
    aCount = int(number);
    return 0;
  } catch (const std::exception& e) {
    return Fail(ky::Format("取日志数出错，错误原因：%s", e.what()));
  }
}

int TKyLog::ReadLogIndex(int aIndex, TLogInfo& aInfo) {
  // Numbers below 1 fail. A missing storage or stream returns 0 and leaves aInfo untouched.
  if (aIndex < 1) return Fail("日志流水号不能小于0");
  if (GetRootNode(false) != 0) return -1;
  FileCloser closer{*this};
  if (GetIndexNode(false) != 0) return -1;
  if (!FIndexNode) return 0;
  try {
    const std::string name = SerialName(aIndex);
    const auto id = FRootNode->Find(*FIndexNode, name);
    if (!id) return 0;
    const std::string bytes = FRootNode->ReadStream(*id);
    size_t pos = 0;
    // Ten values in EncodeLogIndex's order; v[6] holds the type and v[8] the size text.
    std::string v[10];
    for (std::string& s : v) s = ReadValue(bytes, pos);
    const TLogType type = ParseLogType(v[6]);
    // Assigned only once the whole record has been read.
    aInfo.SerialNo = name;
    aInfo.OrganCode = std::move(v[0]);
    aInfo.OrganName = std::move(v[1]);
    aInfo.CorpCode = std::move(v[2]);
    aInfo.CorpName = std::move(v[3]);
    aInfo.UserCode = std::move(v[4]);
    aInfo.UserName = std::move(v[5]);
    aInfo.LogType = type;
    aInfo.LogTime = std::move(v[7]);
    aInfo.LogSize = std::move(v[8]);
    aInfo.Message = std::move(v[9]);
    return 0;
  } catch (const std::exception& e) {
    return Fail(ky::Format("读取日志索引信息出错，错误原因：%s", e.what()));
  }
}

int TKyLog::ReadLogContent(int aIndex, std::string& aContent) {
  aContent.clear();
  if (aIndex < 1) return Fail("日志流水号不能小于0");
  if (GetRootNode(false) != 0) return -1;
  FileCloser closer{*this};
  if (GetContentNode(false) != 0) return -1;
  if (!FContentNode) return 0;
  try {
    const auto id = FRootNode->Find(*FContentNode, SerialName(aIndex));
    if (!id) return 0;
    const std::string bytes = FRootNode->ReadStream(*id);
    size_t pos = 0;
    aContent = ReadValue(bytes, pos);
    return 0;
  } catch (const std::exception& e) {
    // Cleared again so a failed read never returns a partial value.
    aContent.clear();
    return Fail(ky::Format("读取日志内容信息出错，错误原因：%s", e.what()));
  }
}

// ---- encoding and names ---------------------------------------------------------

namespace ky {

std::string EncodeLogString(std::string_view aUtf8) {
  std::string out;
  AppendValue(out, ToAnsi(aUtf8));
  return out;
}

std::string LogSizeText(const TLogInfo& aInfo) {
  // Sums the converted byte lengths of the corp, user, time and detail fields, the digits of the
  // type number, and the code points of the message; the organ fields are not counted. Example:
  // type 2, a 23-byte time, message "ok" and all else empty gives 1 + 23 + 2 = 26.
  const std::string typeText = std::to_string(int(aInfo.LogType));
  const size_t size = ToAnsi(aInfo.CorpCode).size() + ToAnsi(aInfo.CorpName).size() + ToAnsi(aInfo.UserCode).size() +
                      ToAnsi(aInfo.UserName).size() + typeText.size() + ToAnsi(aInfo.LogTime).size() +
                      CharCount(ValidUtf8(aInfo.Message)) + ToAnsi(aInfo.Detail).size();
  return std::to_string(size);
}

std::string EncodeLogIndex(const TLogInfo& aInfo) {
  std::string out;
  // ReadLogIndex reads the values back in this exact order, so the two must change together.
  for (const std::string* s : {&aInfo.OrganCode, &aInfo.OrganName, &aInfo.CorpCode, &aInfo.CorpName, &aInfo.UserCode,
                               &aInfo.UserName})
    AppendValue(out, ToAnsi(*s));
  AppendValue(out, std::to_string(int(aInfo.LogType)));
  AppendValue(out, ToAnsi(aInfo.LogTime));
  AppendValue(out, LogSizeText(aInfo));
  AppendValue(out, ToAnsi(aInfo.Message));
  return out;
}

std::string LogTimeNow() { return LocalTimeText("%Y-%m-%d %H:%M:%S.%f"); }

std::string LogDateToday() { return LocalTimeText("%Y%m%d"); }

std::string LogFileName(const std::string& aDate) { return KyGetLogPath() + aDate + ".log"; }

int WriteLogEntry(TLogType aLogType, const std::string& aMessage, const std::string& aDetail,
                  std::string& aErrorMessage) {
  aErrorMessage.clear();
  try {
    // Serialises this process's writers around the read, raise and write of the serial number.
    std::lock_guard<std::mutex> lock(gLogCriticalSection);
    // Return 1 means the entry was skipped, not that it failed.
    if (aLogType == ltSecuLibrary || int(aLogType) < 0 || int(aLogType) >= kLogTypeCount) return 1;
    // Before the configuration exists its defaults apply.
    const std::string flag = gKySysConfig ? gKySysConfig->GetLogFlag() : std::string("1110000");
    const size_t pos = size_t(aLogType);
    if (pos >= flag.size() || flag[pos] != '1') return 1;

    TLogInfo info;
    if (gKySysConfig) {
      info.OrganCode = gKySysConfig->GetOrganCode();
      info.OrganName = gKySysConfig->GetOrganName();
      info.CorpCode = gKySysConfig->GetCorpCode();
      info.CorpName = gKySysConfig->GetCorpName();
      info.UserCode = gKySysConfig->GetUserCode();
      info.UserName = gKySysConfig->GetUserName();
    }
    info.LogType = aLogType;
    info.LogTime = LogTimeNow();
    info.Message = aMessage;
    info.Detail = aDetail;

    // The day's file follows the entry's own time, also at midnight.
    const std::string& t = info.LogTime;
    // Characters 0-3, 5-6 and 8-9 of "yyyy-MM-dd ..." give yyyyMMdd, so an entry stamped
    // 23:59:59.999 goes to that day's file even if the write happens after midnight.
    TKyLog log(LogFileName(t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2)));
    if (log.WriteLog(info) != 0) {
      aErrorMessage = log.GetLastError();
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    aErrorMessage = e.what();
    return -1;
  } catch (...) {
    aErrorMessage = "写日志出错";
    return -1;
  }
}

} // namespace ky

// ---- the library functions --------------------------------------------------------

int KyWriteLog(TLogType aLogType, const std::string& aMessage, const std::string& aDetail) {
  std::string error;
  // A skipped entry (1) counts as success; only -1 reaches the caller as a failure.
  return ky::WriteLogEntry(aLogType, aMessage, aDetail, error) < 0 ? -1 : 0;
}

namespace {

// A library call on the log file aFileName: the object's last error becomes
// the caller's message.
template <class Call>
int OnLogFile(const std::string& aFileName, std::string& aErrorMessage, Call&& aCall) {
  return ky::ServiceCall(aErrorMessage, [&] {
    TKyLog log(aFileName);
    // A non-zero result puts the TKyLog object's last error into the caller's message.
    if (aCall(log) != 0) {
      aErrorMessage = log.GetLastError();
      return -1;
    }
    return 0;
  });
}

} // namespace

int KyGetLogCount(const std::string& aFileName, int& aCount, std::string& aErrorMessage) {
  aCount = 0;
  return OnLogFile(aFileName, aErrorMessage, [&](TKyLog& aLog) { return aLog.GetLogCount(aCount); });
}

int KyReadLogIndex(const std::string& aFileName, int aIndex, TLogInfo& aLogInfo, std::string& aErrorMessage) {
  return OnLogFile(aFileName, aErrorMessage, [&](TKyLog& aLog) { return aLog.ReadLogIndex(aIndex, aLogInfo); });
}

int KyReadLogContent(const std::string& aFileName, int aIndex, std::string& aDetail, std::string& aErrorMessage) {
  aDetail.clear();
  return OnLogFile(aFileName, aErrorMessage, [&](TKyLog& aLog) { return aLog.ReadLogContent(aIndex, aDetail); });
}
