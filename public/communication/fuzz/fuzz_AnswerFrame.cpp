// The client's receive path fed by a hostile server: the input is everything
// the server sends after the request, then the server closes.
#include "KySocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread server([&] {
    std::size_t done = 0;
    while (done < aSize) {
      const ssize_t n = ::send(pair[1], aData + done, aSize - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
  });
  {
    TKyClientSocket client;
    client.Attach(pair[0]);
    client.SetTimeout(100);
    std::string answer, msg;
    client.SendAndRecv("<ap>request</ap>", answer, msg);
    std::string err, detail;
    client.Finalize(err, detail);
  }
  server.join();
  ::close(pair[1]);
  return 0;
}
