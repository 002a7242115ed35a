// send, put, get, login, netcheck: talk to the bank's server the way the
// console does, with the installation's configuration, to see what a server
// answers. On a secure installation each of them opens the certificate first
// (its password from the terminal, or a line of stdin).
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyLoginExchange.h"
#include "KyNetworkCheck.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyXMLDoc.h"
#include "KyctlCommands.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace kyctl {

namespace {

const Command kSend{"send", "REQUEST.xml", RunSend};
const Command kPut{"put", "LOCAL REMOTE", RunPut};
const Command kGet{"get", "REMOTE LOCAL", RunGet};
const Command kLogin{"login",
                     "USER  (password from the terminal, or the first line of stdin; on a secure installation\n"
                     "       then the certificate password, or the second line)",
                     RunLogin};
const Command kNetCheck{"netcheck", "[MODE]  (0 upgrade, trade and file servers (default), 1 trade and file, 2 upgrade)",
                        RunNetCheck};

// Loads the library's process-wide state and the installation's
// configuration, as every program of the system does at start.
class Installation {
public:
  Installation() {
    KyShareUnitLoad();
    UseInstallation();
    FReady = KySysInit(FError) == 0;
  }
  ~Installation() { KyShareUnitUnload(); }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  bool Ready() const {
    if (!FReady) std::fprintf(stderr, "%s\n", FError.c_str());
    return FReady;
  }

private:
  bool FReady = false;
  std::string FError;
};

int Failed(const std::string& aMessage, const std::string& aDetail = "") {
  std::fprintf(stderr, "%s\n", aMessage.c_str());
  if (!ky::Trim(aDetail).empty()) std::fprintf(stderr, "%s\n", aDetail.c_str());
  return 1;
}

// "\r<done> / <total> bytes (<percent>%)" on standard error.
TOnFileProcess ProgressLine(bool& aShown) {
  return [&aShown](std::int64_t aRealSize, std::int64_t aTotalSize) {
    const long long percent = aTotalSize > 0 ? aRealSize * 100 / aTotalSize : 100;
    std::fprintf(stderr, "\r%lld / %lld bytes (%lld%%)", static_cast<long long>(aRealSize),
                 static_cast<long long>(aTotalSize), percent);
    std::fflush(stderr);
    aShown = true;
  };
}

// One line without echo from a terminal, else the first line of stdin.
bool ReadPassword(std::string& aPassword, const char* aPrompt = "用户密码: ") {
  aPassword.clear();
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "%s", aPrompt);
    std::fflush(stderr);
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, aPassword));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!aPassword.empty() && aPassword.back() == '\r') aPassword.pop_back();
  return ok;
}

// The console's certificate steps before a secure exchange: the certificate
// (file or key) of aUserCode becomes the one in use; with no user code, the
// first certificate that opens. The certificate password is asked for like
// the login password, never taken from the command line.
int UseCertificate(const std::string& aUserCode, std::string& aKeySerialNo) {
  std::string password;
  if (!ReadPassword(password, "证书密码: ")) return Failed("读取证书密码出错！");
  TKySecurity* security = KySecurity();
  security->SetCertPassword(password);
  OPENSSL_cleanse(password.data(), password.size());
  std::string message;
  std::string detail;
  TTokenInfoList tokens;
  if (security->Initialize(message, detail) != 0 || security->GetTokenInfo(tokens, message, detail) != 0)
    return Failed(message, detail);
  for (const TTokenInfo& token : tokens) {
    if (security->ImportCertInfo(token, message, detail) != 0 || security->GetUserCertInfo(message, detail) != 0)
      continue;
    if (aUserCode.empty() || security->UserCertInfo().UserCode == aUserCode) {
      aKeySerialNo = token.KeySerialNo;
      return 0;
    }
    message = "证书用户与登录用户不一致！";
    detail = security->UserCertInfo().Subject;
  }
  return Failed(message.empty() ? std::string("没有可用的证书！") : message, detail);
}

// On a secure installation every exchange (login, request, file transfer)
// goes through the secure channel, which needs a certificate first: Prepare
// opens it as the console does at login; the channel's libraries are
// released at the end of the command, before the installation is.
class SecureChannel {
public:
  SecureChannel() = default;
  ~SecureChannel() {
    if (!FPrepared) return;
    std::string message;
    std::string detail;
    KySecurity()->Finalize(message, detail);
    KySecurityFree();
  }
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // 0 when the installation needs no secure channel or its certificate is
  // open; 1 after the error was printed. aUserCode as for UseCertificate.
  int Prepare(const std::string& aUserCode, std::string& aKeySerialNo) {
    if (!gKySysConfig->GetSecuEnabled()) return 0;
    FPrepared = true;
    return UseCertificate(aUserCode, aKeySerialNo);
  }
  // The same for an exchange on behalf of the installation's last user.
  int Prepare() {
    std::string keySerialNo;
    return Prepare(ky::Trim(gKySysConfig->GetUserCode()), keySerialNo);
  }

private:
  bool FPrepared = false;
};

int Transfer(const Args& aArgs, const Command& aCommand, bool aUpload) {
  if (aArgs.size() != 2) return Usage(aCommand);
  Installation installation;
  if (!installation.Ready()) return 1;
  SecureChannel channel;
  if (channel.Prepare() != 0) return 1;
  bool shown = false;
  std::string error;
  const int rc = aUpload ? KySendFile(aArgs[1], aArgs[0], error, ProgressLine(shown))
                         : KyRecvFile(aArgs[0], aArgs[1], error, ProgressLine(shown));
  if (shown) std::fprintf(stderr, "\n");
  return rc == 0 ? 0 : Failed(error);
}

// Answer fields whose name speaks of a password are not shown.
bool IsSecretField(const std::string& aName) {
  const std::string name = ky::UpperAZ(aName);
  return name.find("PASSW") != std::string::npos || name.find("PWD") != std::string::npos
             ? name != "PWDERR_COUNT"
             : false;
}

void PrintFields(TKyXMLDoc& aDoc, const char* aPath) {
  for (TKyXMLNode n = aDoc.GetPathNode(aPath).first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || IsSecretField(n.name())) continue;
    std::printf("%s/%s = %s\n", aPath, n.name(), ky::NodeText(n).c_str());
  }
}

} // namespace

int RunSend(const Args& aArgs) {
  if (aArgs.size() != 1) return Usage(kSend);
  Installation installation;
  if (!installation.Ready()) return 1;
  std::string request;
  try {
    TKyXMLDoc doc;
    doc.LoadFromFile(aArgs[0]);
    request = doc.GetXMLText();
  } catch (const std::exception& e) {
    return Failed(e.what());
  }
  SecureChannel channel;
  if (channel.Prepare() != 0) return 1;
  std::string answer;
  std::string error;
  if (KySendAndRecv(request, answer, error) != 0) return Failed("通讯出错！", error);
  std::printf("%s\n", answer.c_str());
  return 0;
}

int RunPut(const Args& aArgs) { return Transfer(aArgs, kPut, true); }

int RunGet(const Args& aArgs) { return Transfer(aArgs, kGet, false); }

int RunLogin(const Args& aArgs) {
  if (aArgs.size() != 1) return Usage(kLogin);
  Installation installation;
  if (!installation.Ready()) return 1;
  ky::LoginRequest request;
  request.UserCode = aArgs[0];
  if (ky::Trim(request.UserCode).empty()) return Failed("用户名不能为空！");
  if (!ReadPassword(request.Password)) return Failed("读取用户密码出错！");
  SecureChannel channel;
  if (channel.Prepare(ky::Trim(request.UserCode), request.KeySerialNo) != 0) {
    OPENSSL_cleanse(request.Password.data(), request.Password.size());
    return 1;
  }

  std::unique_ptr<TKyXMLDoc> doc;
  std::string message;
  std::string detail;
  const int rc = ky::UserLoginExchange(doc, request, message, detail);
  OPENSSL_cleanse(request.Password.data(), request.Password.size());
  if (rc != 0) {
    const std::string refusal = doc ? ky::LoginPasswordRefusal(*doc, request.UserCode) : std::string();
    return refusal.empty() ? Failed(message, detail) : Failed(refusal);
  }
  PrintFields(*doc, "head");
  PrintFields(*doc, "body");
  const std::string refusal = ky::LoginPasswordRefusal(*doc, request.UserCode);
  return refusal.empty() ? 0 : Failed(refusal);
}

// The login's connectivity check: the report as the console shows it (line
// breaks as this system's), the servers that answered being the ones the
// console would use. The configuration file is not changed.
int RunNetCheck(const Args& aArgs) {
  if (aArgs.size() > 1) return Usage(kNetCheck);
  int mode = ky::ncmAll;
  if (!aArgs.empty()) {
    const std::string& text = aArgs[0];
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return Usage(kNetCheck);
    mode = text[0] - '0';
  }
  Installation installation;
  if (!installation.Ready()) return 1;
  SecureChannel channel;
  if (channel.Prepare() != 0) return 1;
  std::string report, message;
  const bool passed = ky::CheckNetwork(mode, report, message);
  std::string shown;
  for (char c : report)
    if (c != '\r') shown += c;
  std::printf("%s%s", shown.c_str(), shown.empty() || shown.back() == '\n' ? "" : "\n");
  return passed ? 0 : Failed(message);
}

} // namespace kyctl
