// The commands of kyctl. Each takes the arguments after its name, prints its
// result on standard output and its error (in the system's words) on standard
// error, and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace kyctl {

using Args = std::vector<std::string>;

struct Command {
  const char* Name;
  const char* Usage;
  int (*Run)(const Args& aArgs);
};

// Prints "usage: kyctl <usage>" to standard error and returns 2.
int Usage(const Command& aCommand);
// The same for the command named aName, with its line of the command table.
int Usage(const char* aName);

// Points gAppPath at the installation the command works on: $KY_HOME, else
// the current directory.
void UseInstallation();

// CmdCipher.cpp
int RunEncryptFile(const Args& aArgs);
int RunDecryptFile(const Args& aArgs);
int RunEncryptString(const Args& aArgs);
int RunDecryptString(const Args& aArgs);
int RunHash(const Args& aArgs);
int RunRsaBlock(const Args& aArgs);

// CmdTable.cpp
int RunTable(const Args& aArgs);

// CmdXml.cpp
int RunXml(const Args& aArgs);

// CmdAmount.cpp
int RunAmount(const Args& aArgs);

// CmdConfig.cpp
int RunConfig(const Args& aArgs);

// CmdLog.cpp
int RunLog(const Args& aArgs);

// CmdExchange.cpp
int RunSend(const Args& aArgs);
int RunPut(const Args& aArgs);
int RunGet(const Args& aArgs);
int RunLogin(const Args& aArgs);
int RunNetCheck(const Args& aArgs);

// CmdRules.cpp
int RunRules(const Args& aArgs);

// CmdManifest.cpp
int RunManifest(const Args& aArgs);
int RunVersion(const Args& aArgs);

// CmdGridSchemes.cpp
int RunGridSchemes(const Args& aArgs);

// CmdFavorites.cpp
int RunFavorites(const Args& aArgs);

// CmdModules.cpp
int RunModules(const Args& aArgs);

// CmdExport.cpp
int RunExport(const Args& aArgs);

// CmdFormData.cpp
int RunFormData(const Args& aArgs);

// CmdReport.cpp
int RunReport(const Args& aArgs);

// CmdFlow.cpp
int RunFlow(const Args& aArgs);

// CmdAgreement.cpp
int RunAgreement(const Args& aArgs);

// CmdRelease.cpp
int RunRelease(const Args& aArgs);

// CmdRegistry.cpp
int RunRegistry(const Args& aArgs);

} // namespace kyctl
