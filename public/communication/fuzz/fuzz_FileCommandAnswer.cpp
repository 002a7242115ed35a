// The file protocol against a hostile server: the input's first byte picks a
// download or an upload, the rest is everything the server sends (command
// answers and data packets), then the server closes.
#include "KySocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

const std::string& LocalFile(const char* aWhat) {
  static const std::string base = [] {
    std::string b = "/tmp/fuzz_FileCommandAnswer_" + std::to_string(::getpid());
    static std::string cleanup = b;
    std::atexit([] {
      std::remove((cleanup + ".down").c_str());
      std::remove((cleanup + ".up").c_str());
    });
    return b;
  }();
  static const std::string down = base + ".down";
  static const std::string up = [] {
    const std::string name = base + ".up";
    std::ofstream out(name, std::ios::binary);
    out << std::string(250000, 'u');
    return name;
  }();
  return aWhat[0] == 'd' ? down : up;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  if (aSize == 0) return 0;
  const bool download = (aData[0] & 1) == 0;
  const std::uint8_t* data = aData + 1;
  const std::size_t size = aSize - 1;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread server([&] {
    // Drains what the client sends so that it never blocks on a full pipe.
    std::thread drain([&] {
      char sink[65536];
      while (::recv(pair[1], sink, sizeof sink, 0) > 0) {
      }
    });
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(pair[1], data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    drain.join();
  });
  {
    TKyClientSocket client;
    client.Attach(pair[0]);
    client.SetTimeout(100);
    std::string msg;
    std::int64_t done = 0;
    if (download)
      client._RecvFile("CORP/file.bin", LocalFile("down"), 0, done, msg);
    else
      client._SendFile("CORP/file.bin", LocalFile("up"), 0, done, msg);
    std::string err, detail;
    client.Finalize(err, detail);
  }
  server.join();
  ::close(pair[1]);
  return 0;
}
