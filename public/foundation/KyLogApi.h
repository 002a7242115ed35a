// The log functions every program calls: KyWriteLog adds a typed entry to
// today's log file, the three readers serve the log viewer. Messages and
// details are UTF-8 here; the file keeps them as GB18030.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <string>

// Writes an entry of type aLogType with the logged-in user's details and the
// current time into today's log file, when the type is switched on in
// LogFlag. 0 when written or switched off, -1 when writing failed. Never
// throws; safe from any thread.
KY_EXPORT int KyWriteLog(TLogType aLogType, const std::string& aMessage, const std::string& aDetail = "");

// The number of entries in aFileName; 0 or -1 with the message.
KY_EXPORT int KyGetLogCount(const std::string& aFileName, int& aCount, std::string& aErrorMessage);
// The index record of entry aIndex (1-based); 0 or -1 with the message.
KY_EXPORT int KyReadLogIndex(const std::string& aFileName, int aIndex, TLogInfo& aLogInfo, std::string& aErrorMessage);
// The detail of entry aIndex; 0 or -1 with the message.
KY_EXPORT int KyReadLogContent(const std::string& aFileName, int aIndex, std::string& aDetail, std::string& aErrorMessage);

namespace ky {

// KyWriteLog with the reason of a failure: 0 written, 1 the type is switched
// off, -1 failed with aErrorMessage.
KY_EXPORT int WriteLogEntry(TLogType aLogType, const std::string& aMessage, const std::string& aDetail,
                  std::string& aErrorMessage);

} // namespace ky
