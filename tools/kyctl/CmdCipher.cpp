// Cipher commands: open and re-seal the encrypted files of an installation,
// check the string cipher, fingerprint a file, form a password block.
#include "KyEncryption.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace kyctl {

namespace {

// "-" reads the text from the first line of standard input, so that a
// password need not appear in the process list or the shell history.
std::string TextArg(const std::string& aArg) {
  if (aArg != "-") return aArg;
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Writes to standard output when the target is "-".
int ToTarget(bool (*aFileFn)(const std::string&, const std::string&),
             bool (*aMemFn)(const std::string&, std::string&), const Args& aArgs) {
  if (aArgs[1] != "-") {
    aFileFn(aArgs[0], aArgs[1]);
    return 0;
  }
  std::string data;
  aMemFn(aArgs[0], data);
  std::fwrite(data.data(), 1, data.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int RunEncryptFile(const Args& aArgs) {
  if (aArgs.size() != 2) return Usage({"encrypt-file", "IN OUT|-", nullptr});
  return ToTarget(KyEncryptFile, KyEncryptFileToMemory, aArgs);
}

int RunDecryptFile(const Args& aArgs) {
  if (aArgs.size() != 2) return Usage({"decrypt-file", "IN OUT|-", nullptr});
  return ToTarget(KyDecryptFile, KyDecryptFileToMemory, aArgs);
}

int RunEncryptString(const Args& aArgs) {
  if (aArgs.size() != 1) return Usage({"encrypt-string", "TEXT|-", nullptr});
  std::string out;
  KyEncryptString(TextArg(aArgs[0]), out);
  std::printf("%s\n", out.c_str());
  return 0;
}

int RunDecryptString(const Args& aArgs) {
  if (aArgs.size() != 1) return Usage({"decrypt-string", "TEXT|-", nullptr});
  std::string out;
  KyDecryptString(TextArg(aArgs[0]), out);
  std::printf("%s\n", out.c_str());
  return 0;
}

int RunHash(const Args& aArgs) {
  if (aArgs.size() != 1) return Usage({"hash", "FILE", nullptr});
  std::string hex, error;
  if (!KyHashFile(aArgs[0], hex, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", hex.c_str());
  return 0;
}

int RunRsaBlock(const Args& aArgs) {
  if (aArgs.size() != 1) return Usage({"rsa-block", "PASSWORD|-", nullptr});
  UseInstallation();
  std::string hex, reason;
  if (!KyRSAEncryptString(TextArg(aArgs[0]), hex, &reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  std::printf("%s\n", hex.c_str());
  return 0;
}

} // namespace kyctl
