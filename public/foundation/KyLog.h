// The daily log file: one compound file per calendar day. Each entry is a
// pair of small streams named by its serial name ("LOG" + ten digits), one
// in "KyLogIndex" holding the index record and one in "KyLogContent" holding
// the detail; "KyLogSerialNo" holds the last serial name issued. The log
// viewer counts a day's entries, reads their index records and, on demand,
// one detail, without scanning the file.
//
// Texts are UTF-8 here and GB18030 in the file. The file is open only for
// the duration of one call; a writer waits a few seconds for another
// process that holds the file, rather than losing its entry.
#pragma once

#include "KyExport.h"
#include "KyCompoundFile.h"
#include "KyGlobalVariable.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class KY_EXPORT TKyLog {
public:
  explicit TKyLog(const std::string& aFileName = std::string());
  ~TKyLog();
  TKyLog(const TKyLog&) = delete;
  TKyLog& operator=(const TKyLog&) = delete;

  const std::string& GetFileName() const { return FFileName; }
  void SetFileName(const std::string& aValue) { FFileName = aValue; }
  // The reason of the last failed call.
  const std::string& GetLastError() const { return FLastError; }
  // The serial name issued by the last WriteLog.
  const std::string& GetSerialName() const { return FSerialName; }

  // Each returns 0 on success and -1 on failure, with the reason in
  // GetLastError().

  // Issues the next serial name and adds the entry's two streams; the serial
  // number and the streams reach the file together or not at all.
  int WriteLog(const TLogInfo& aInfo);
  // aCount = the number of entries; 0 when the file has none yet.
  int GetLogCount(int& aCount);
  // The index record of entry aIndex (1-based) with its serial name; a
  // missing entry returns 0 and leaves aInfo unchanged.
  int ReadLogIndex(int aIndex, TLogInfo& aInfo);
  // The detail of entry aIndex; a missing entry returns 0 with aContent empty.
  int ReadLogContent(int aIndex, std::string& aContent);

  // The steps of the above, each usable alone.
  int CheckFileName();
  // Opens the file: aForWrite creates it when missing and opens it
  // read-write; otherwise it is opened for reading.
  int GetRootNode(bool aForWrite);
  // Issues the next serial name into GetSerialName() and stores it in
  // "KyLogSerialNo" (created, counting from 0, when missing).
  int GetSerialNo();
  // The "KyLogIndex" / "KyLogContent" storage, created when missing and
  // aCreate is set; without aCreate a missing storage leaves it unset.
  int GetIndexNode(bool aCreate);
  int GetContentNode(bool aCreate);
  // Closes the file; uncommitted changes are dropped.
  void CloseFile();

  // The serial name of entry aNumber: "LOG" + ten digits.
  static std::string SerialName(int64_t aNumber);

  static constexpr const char* kSerialNoName = "KyLogSerialNo";
  static constexpr const char* kIndexName = "KyLogIndex";
  static constexpr const char* kContentName = "KyLogContent";
  static constexpr const char* kSerialPrefix = "LOG";
  static constexpr size_t kSerialLength = 13;
  // How long a call waits for another process that holds the file.
  static constexpr std::chrono::milliseconds kLockWait{5000};

private:
  int Fail(const std::string& aMessage);
  // The number held in "KyLogSerialNo", 0 when it is missing; throws when
  // its content is not a serial name.
  int64_t ReadSerialNumber(std::optional<ky::CompoundFile::Id>& aStream);
  int GetNode(const char* aName, bool aCreate, std::optional<ky::CompoundFile::Id>& aNode,
              const char* aCreateError, const char* aErrorFormat);

  std::string FFileName;
  ky::CompoundFile::Mode FWriteMode = ky::CompoundFile::Mode::ReadWrite;
  ky::CompoundFile::Mode FReadMode = ky::CompoundFile::Mode::ReadOnly;
  std::unique_ptr<ky::CompoundFile> FRootNode;
  std::optional<ky::CompoundFile::Id> FIndexNode;
  std::optional<ky::CompoundFile::Id> FContentNode;
  std::string FSerialName;
  std::string FLastError;
};

namespace ky {

// The ten values of an index record and a content stream, in the
// component-streaming string encoding. Exposed for the tests and tools that
// check the bytes.
std::string EncodeLogIndex(const TLogInfo& aInfo);
std::string EncodeLogString(std::string_view aUtf8);
// The size text of an entry: GB18030 bytes of the corporate and user fields,
// the type and the time, characters of the message, bytes of the detail.
std::string LogSizeText(const TLogInfo& aInfo);
// "yyyy-MM-dd HH:mm:ss.zzz" of the current local time.
std::string LogTimeNow();
// The log file of a day, aDate as "yyyyMMdd": the log directory + aDate + ".log".
KY_EXPORT std::string LogFileName(const std::string& aDate);
// Today's date as "yyyyMMdd" (local time).
KY_EXPORT std::string LogDateToday();

} // namespace ky
