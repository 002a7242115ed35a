// The program directory and the fixed sub-directories below it. Every file
// the system reads or writes lies in one of them; the functions create the
// directory on demand and return its full path with a trailing "/", or ""
// when it can neither be found nor created.
#pragma once

#include "KyExport.h"

#include <string>

KY_EXPORT std::string KyGetLibraryPath();
KY_EXPORT std::string KyGetConfigPath();
KY_EXPORT std::string KyGetDataPath();
KY_EXPORT std::string KyGetHelpPath();
KY_EXPORT std::string KyGetLogPath();
KY_EXPORT std::string KyGetResPath();
KY_EXPORT std::string KyGetTempPath();
KY_EXPORT std::string KyGetTemplatePath();
KY_EXPORT std::string KyGetSecurityPath();
KY_EXPORT std::string KyGetReportPath();
KY_EXPORT std::string KyGetPluginPath();

// Remote directories on the server's file area: the corporate code, and the
// configured upgrade path, each followed by "/".
KY_EXPORT std::string KyGetRemotePath();
KY_EXPORT std::string KyGetRemoteUpgradePath();

// 17 characters: the accounting date as "yyyyMMdd" (today until the login
// sets the server's) and the current time as "HHmmsszzz".
KY_EXPORT std::string KyGetSerialNoByNow();

namespace ky {

// The directory of the running executable, or the directory named by the
// environment variable KY_HOME (tests, side-by-side installations); with a
// trailing "/".
std::string ProgramDirectory();

// gAppPath, set from ProgramDirectory() when it is still empty.
const std::string& AppPath();

// gAppPath + aSubDir + "/", created when missing; "" when that fails.
std::string EnsureAppSubDir(const char* aSubDir);

} // namespace ky
