// Shared pieces of the communication tests: a fresh program directory with a
// configuration object, a scripted one-connection server on a raw loopback
// socket for what the bank's simulator will not send, and the KyBankSim
// program run as the bank of the end-to-end tests.
#pragma once

#include "KyGlobalVariable.h"
#include "KySecurityInterface.h"
#include "KySettingsFile.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kytest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  if (ec) return {};
  std::string s(static_cast<std::size_t>(size), '\0');
  std::ifstream in(p, std::ios::binary);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

inline void WriteFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string RandomBytes(std::size_t aSize, unsigned aSeed) {
  std::mt19937_64 gen(aSeed);
  std::string s(aSize, '\0');
  for (std::size_t i = 0; i < aSize; i += 8) {
    const std::uint64_t v = gen();
    for (std::size_t k = 0; k < 8 && i + k < aSize; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// A program directory of its own and a configuration object in
// gKySysConfig; both are put back afterwards.
class CommDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    static int counter = 0;
    dir = fs::temp_directory_path() /
          ("kycomm_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("KY_HOME", dir.c_str(), 1);
    savedAppPath = gAppPath;
    gAppPath = dir.string() + "/";
    savedConfig = gKySysConfig;
    config = std::make_unique<TKySysConfig>();
    config->SetServerHost("127.0.0.1");
    gKySysConfig = config.get();
  }
  void TearDown() override {
    gKySysConfig = savedConfig;
    gAppPath = savedAppPath;
    ::unsetenv("KY_HOME");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A secure channel of aKind in the program directory: the certificate
  // plug-in aSecuCertSo in Plugin/, aRootCert as the root certificate
  // Config/Cert/RootCert/root.pem, and the configuration to use them (with
  // the certificate file user.p12 for aCertType 0).
  void InstallSecureChannel(int aKind, int aCertType, const std::string& aSecuCertSo, const std::string& aRootCert) {
    fs::create_directories(dir / "Plugin");
    fs::copy_file(aSecuCertSo, dir / "Plugin/KySecuCert.so");
    fs::create_directories(dir / "Config/Cert/RootCert");
    fs::copy_file(aRootCert, dir / "Config/Cert/RootCert/root.pem");
    config->SetSecuEnabled(true);
    config->SetSecuProviderKind(aKind);
    config->SetSecuCertType(aCertType);
    if (aCertType == 0) config->SetSecuUserCertFileName("user.p12");
    config->SetSecuRootCertFileName("root.pem");
    config->SetRegBankCnName("测试银行");
  }

  fs::path dir;
  std::unique_ptr<TKySysConfig> config;

private:
  std::string savedAppPath;
  TKySysConfig* savedConfig = nullptr;
};

// The process-wide secure channel, or null when the configuration names
// none that can be made.
inline TKySecurity* CurrentAdapter() {
  try {
    return KySecurity();
  } catch (...) {
    return nullptr;
  }
}

// Finalises the process-wide secure channel, if there is one, and frees it.
inline void ReleaseAdapter() {
  if (TKySecurity* s = CurrentAdapter()) {
    std::string msg, detail;
    s->Finalize(msg, detail);
  }
  KySecurityFree();
}

// The console's certificate steps on the process-wide channel: Initialize,
// the list of keys (into aKeys), the first one imported with aPassword, and
// the certificate's information.
inline void CertLogin(const std::string& aPassword, TTokenInfoList& aKeys) {
  TKySecurity* s = KySecurity();
  std::string msg, detail;
  ASSERT_EQ(0, s->Initialize(msg, detail)) << msg << " " << detail;
  ASSERT_EQ(0, s->GetTokenInfo(aKeys, msg, detail)) << msg << " " << detail;
  ASSERT_FALSE(aKeys.empty());
  s->SetCertPassword(aPassword);
  ASSERT_EQ(0, s->ImportCertInfo(aKeys[0], msg, detail)) << msg << " " << detail;
  ASSERT_EQ(0, s->GetUserCertInfo(msg, detail)) << msg << " " << detail;
}

// Signing rules for the login trade 190001: its request signs body element
// aSignNode, its answer carries body element aVerifyNode signed.
inline void WriteLoginSignRules(const char* aSignNode, const char* aVerifyNode) {
  TKyXMLDoc doc("", "KySecurity");
  for (auto [section, node] : {std::pair{"Sign", aSignNode}, std::pair{"SignVerify", aVerifyNode}}) {
    TKyXMLNode trade = doc.RootNode().append_child(section).append_child("Trade");
    trade.append_attribute("TradeCode") = "190001";
    TKyXMLNode sn = trade.append_child("SignNode");
    sn.append_attribute("NodePath") = "body";
    sn.append_attribute("NodePathIndex") = 0;
    sn.append_attribute("NodeName") = node;
    sn.append_attribute("NodeNameIndex") = 0;
  }
  ASSERT_TRUE(ky::SaveEncryptedDocument(doc, KyGetConfigPath() + "KySecurity.xml"));
}

// One element's text of an XML text, and whether it is there.
inline std::string Field(const std::string& aXML, const char* aPath, const char* aName) {
  TKyXMLDoc doc(aXML);
  return doc.GetChildNodeText(aPath, aName);
}

inline bool Has(const std::string& aXML, const char* aPath, const char* aName) {
  TKyXMLDoc doc(aXML);
  return doc.ChildNodeIsExists(aPath, aName);
}

inline bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

inline bool ReadExact(int fd, std::string& out, std::size_t n) {
  out.assign(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// One frame as the client sends it: the ten digits and the body.
inline bool ReadFrame(int fd, std::string& wire, std::string& body) {
  std::string len;
  if (!ReadExact(fd, len, 10)) return false;
  if (!ReadExact(fd, body, std::stoul(len))) return false;
  wire = len + body;
  return true;
}

// Blocks until the peer closes (or 5 s pass).
inline void WaitForClose(int fd) {
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

// Accepts one connection on an ephemeral loopback port and runs a script on it.
class RawServer {
public:
  explicit RawServer(std::function<void(int)> aScript) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListen, 4);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this, script = std::move(aScript)] {
      const int fd = ::accept(FListen, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      ::close(fd);
    });
  }
  ~RawServer() {
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
  }
  std::uint16_t Port() const { return FPort; }

private:
  int FListen = -1;
  std::uint16_t FPort = 0;
  std::thread FThread;
};

// One KyBankSim process (aProgram) on ephemeral plain and secure ports,
// aArgs after those; its standard error goes to aStderrFile when one is
// named. Ready once it has printed the line with its ports, which is read
// here; stopped (SIGTERM) by Stop or when it goes.
class BankProcess {
public:
  BankProcess(const std::string& aProgram, const std::string& aData, const std::vector<std::string>& aArgs = {},
              const std::string& aStderrFile = "") {
    int out[2];
    if (::pipe(out) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      if (!aStderrFile.empty()) {
        const int err = ::open(aStderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
      }
      std::vector<std::string> args = {aProgram, "--data", aData, "--port-base", "0", "--secure-port-base", "0"};
      args.insert(args.end(), aArgs.begin(), aArgs.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(aProgram.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (FPid < 0) {
      ::close(out[0]);
      return;
    }
    FILE* lines = ::fdopen(out[0], "r");
    char line[512] = {};
    while (std::fgets(line, sizeof line, lines))
      if (std::strncmp(line, "KyBankSim trade=", 16) == 0) {
        FLine = line;
        break;
      }
    std::fclose(lines);
  }
  ~BankProcess() { Stop(); }
  BankProcess(const BankProcess&) = delete;
  BankProcess& operator=(const BankProcess&) = delete;

  void Stop() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
  }
  // A port of the printed line by its name ("trade", "secure-file", "cert",
  // ...); 0 when the line has none.
  int Port(const char* aName) const {
    const std::size_t at = FLine.find(std::string(" ") + aName + "=");
    return at == std::string::npos ? 0 : std::atoi(FLine.c_str() + at + std::strlen(aName) + 2);
  }
  const std::string& Line() const { return FLine; }

private:
  pid_t FPid = -1;
  std::string FLine;
};

} // namespace kytest
