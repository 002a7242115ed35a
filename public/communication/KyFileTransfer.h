// The three file transfer entry points every program uses: upload to and
// download from the trade server's file service, and download from the
// upgrade server. Each chooses the plain socket or the secure channel from
// the configuration, logs the transfer and returns 0 or -1 with the message.
#pragma once

#include "KyExport.h"
#include "KySocket.h"

#include <functional>
#include <string>

KY_EXPORT int KySendFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg,
               const TOnFileProcess& aOnFileProcess = {});
KY_EXPORT int KyRecvFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg,
               const TOnFileProcess& aOnFileProcess = {});
KY_EXPORT int KyRecvUpgradeFile(const std::string& aRemoteFile, const std::string& aLocalFile, std::string& aErrMsg,
                      const TOnFileProcess& aOnFileProcess = {});

// The progress handler the entry points install when the caller gives none:
// it only lets the program's window process its pending messages, so that
// the window stays alive during a long transfer.
class KY_EXPORT TFileProcessEvent {
public:
  void OnFileProcess(std::int64_t aRealSize, std::int64_t aTotalSize);
};

