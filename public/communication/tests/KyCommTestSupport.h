// Shared pieces of the communication tests: a fresh program directory with a
// configuration object, and a scripted one-connection server on a raw
// loopback socket for what the bank's simulator will not send.
#pragma once

#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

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

  fs::path dir;
  std::unique_ptr<TKySysConfig> config;

private:
  std::string savedAppPath;
  TKySysConfig* savedConfig = nullptr;
};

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

} // namespace kytest
