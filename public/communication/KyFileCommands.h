// The file commands of the file service (SIZE, GET, PUT, QUIT and the framed
// data packets), one attempt at a time, and the attempts that resume a
// transfer where the last one stopped. The plain socket and the vendor
// channels speak the same commands; each hands in its own link.
#pragma once

#include "KySocket.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ky {

// What the file commands need of an open connection.
class FileCommandLink {
public:
  virtual ~FileCommandLink() = default;
  virtual int SendBuf(const void* aBuffer, std::int64_t aCount, std::string& aErrMsg) = 0;
  virtual int RecvBuf(void* aBuffer, std::int64_t aCount, std::string& aErrMsg) = 0;
  // One command (GB18030) as it goes on the wire: framed, and wrapped where
  // the channel wraps commands.
  virtual std::string CommandFrame(const std::string& aCommand) const = 0;

  std::string SyncProtChar;
  TOnFileProcess Progress;
  // The vendor channels carry offsets and sizes as 32-bit numbers.
  bool Offsets32 = false;
};

// One attempt: 0 done, -1 failed before anything was exchanged, -2 failed
// after the exchange started (resumable from aOffset + aDone).
int SendFileAttempt(FileCommandLink& aLink, const std::string& aRemoteFile, const std::string& aLocalFile,
                    std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg);
int RecvFileAttempt(FileCommandLink& aLink, const std::string& aRemoteFile, const std::string& aLocalFile,
                    std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg);

// Up to three attempts, each starting where the bytes of the earlier ones
// end; every attempt is logged.
using TFileAttempt = std::function<int(std::int64_t aOffset, std::int64_t& aDone, std::string& aErrMsg)>;
int RunFileAttempts(bool aUpload, const std::string& aRemoteFile, const TFileAttempt& aAttempt,
                    std::string& aErrMsg);

} // namespace ky
