// What every program of the system shares about programs: the title it goes
// by (the bank's and the product's names), and starting another program —
// the console the updater and the wizard restart, the updater the console
// and the wizard hand over to.
//
// Programs are started detached with posix_spawn: the arguments go over as a
// list, never through a shell, and the caller does not wait for them. A
// program that is missing or cannot be started is an error returned to the
// caller, which reports it.
#pragma once

#include "KyExport.h"

#include <string>
#include <vector>

namespace ky {

// The title a program has before the configuration is read, and the
// product name it stores when the configured one is blank.
inline constexpr char kDefaultProductName[] = "现金管理平台";

// The application title: RegBankCnName followed directly by RegProductName.
// A blank (after trimming) RegProductName is first replaced in the
// configuration by kDefaultProductName (SetRegProductName, not saved to the
// file). kDefaultProductName without a configuration.
KY_EXPORT std::string ApplicationTitle();

// The single-instance names of the upgrade programs: RegBankEnName +
// ".KyClientUpdate" and + ".KyAutoUpdate" — one per installation, whichever
// console started them, so two never work on one installation at once. The
// console tells by the wizard's name whether the wizard runs.
KY_EXPORT std::string UpgradeWizardInstanceName();
KY_EXPORT std::string UpdaterInstanceName();

// Starts aProgram detached with aArgs (argv[1..]) as its arguments, in a
// session of its own; never through a shell. 0, or -1 with the reason (the
// file is missing, not executable, or could not be started) in aErrMsg.
KY_EXPORT int SpawnDetached(const std::string& aProgram, const std::vector<std::string>& aArgs, std::string& aErrMsg);

// Why aProgram cannot be started, or "" when it can be tried.
KY_EXPORT std::string ProgramProblem(const std::string& aProgram);

} // namespace ky
