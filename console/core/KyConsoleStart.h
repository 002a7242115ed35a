// The console's start-up decisions that need no window: which kind of console
// this is, the application's title and help file, the name of its
// single-instance guard, whether a downloaded upgrade waits to be installed,
// and the programs the console starts (the updater KyAutoUpdate, and the
// console itself when it restarts).
//
// Programs are started detached with posix_spawn: the arguments go over as a
// list, never through a shell, and the console does not wait for them. A
// program that is missing or cannot be started is an error returned to the
// caller, which reports it.
#pragma once

#include "KyModuleLookup.h" // ky::IsBankConsole, the console-kind test
#include "KyProgramStart.h" // ky::ApplicationTitle, ky::SpawnDetached

#include <string>
#include <vector>

namespace ky {

// KyGetHelpPath() + "CorpConsole.chm" on a corporate console, + "BankConsole.chm"
// on a bank console, when that file exists; "" otherwise (no help file is set).
std::string ConsoleHelpFile();

// RegBankEnName + ".Vela.CorpConsole" (corporate console) or
// ".Vela.BankConsole" (bank console), stored in gAppMapName and returned.
// So one bank and one corporate console may run side by side, and consoles of
// different banks never block each other.
std::string SetConsoleMapName();

// The pending-upgrade test: gAppPath + "Downloads/KyVersion.xml" exists and
// the text of its element "DownloadFlag" below the document element,
// upper-cased but NOT trimmed, is "TRUE". aPending is cleared on entry.
// 0, or -1 with aErrMsg when the manifest exists but cannot be read (the
// caller reports it and start-up goes on as if nothing were pending).
int CheckPendingUpgrade(bool& aPending, std::string& aErrMsg);

// Whether command-line argument 1 allows a further instance: "-M" after
// trimming and upper-casing ("-m", " -M " count).
bool IsMultiInstanceArg(const std::string& aArg1);

// Starts the updater gAppPath + "KyAutoUpdate" detached with two arguments:
// the console's command line (JoinConsoleCommand of aProgram, aArg1, aArg2)
// and gAppMapName. 0, or -1 with the message "启动自动更新程序出错！" and the
// reason as detail (the file is missing or cannot be started).
int StartAutoUpdate(const std::string& aProgram, const std::string& aArg1, const std::string& aArg2,
                    std::string& aErrMsg, std::string& aErrDetail);

// Restarts the console: aProgram with the one argument aArg1, detached.
// Unless aArg1 is "-M" the single-instance guard is released first
// (KyFreeAppMapFile) so that the new instance is not refused; it is released
// only once the program is known to exist. The caller ends this instance
// afterwards. 0, or -1 with "重新启动系统出错！" and the reason.
int RestartConsole(const std::string& aProgram, const std::string& aArg1, std::string& aErrMsg,
                   std::string& aErrDetail);

} // namespace ky
