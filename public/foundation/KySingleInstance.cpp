#include "KySingleInstance.h"

#include "KyError.h"
#include "KyGlobalVariable.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

int gAppHandle = -1;
int gAppShareMem = -1;

namespace {

constexpr char kRaiseRequest[] = "RAISE\n";
constexpr std::size_t kRaiseRequestSize = sizeof kRaiseRequest - 1;

struct Guard {
  std::mutex Mutex;                // guards everything below but Handler
  std::string LockPath, SockPath;  // of the last KyCreateAppMapFile
  bool OwnSocket = false;          // this process bound SockPath
  std::thread Listener;
  int StopPipe[2] = {-1, -1};

  std::mutex HandlerMutex;
  std::function<void()> Handler;

  ~Guard() { StopListener(); }

  void StopListener() {
    if (Listener.joinable()) {
      const char c = 0;
      [[maybe_unused]] ssize_t n = ::write(StopPipe[1], &c, 1);
      Listener.join();
    }
    for (int& fd : StopPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
};

Guard& TheGuard() {
  static Guard guard;
  return guard;
}

// Keeps letters, digits and "._-"; every other byte becomes %XX, so two
// different names never share a file.
std::string FileSafeName(const std::string& aName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : aName) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The base path (without extension) for Name, short enough for a socket
// address: long names keep their start and gain a hash of the whole.
std::string BasePath(const std::string& aName) {
  const std::string dir = ky::SingleInstanceDir();
  if (dir.empty()) return {};
  std::string safe = FileSafeName(aName);
  constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;
  const std::size_t room = kMaxSocketPath - dir.size() - 1 - std::strlen(".sock");
  if (safe.size() > room) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : aName) h = (h ^ c) * 1099511628211ull;
    if (room < 17) return {};
    safe.resize(room - 17);
    safe += ky::Format("-%016llx", static_cast<unsigned long long>(h));
  }
  return dir + "/" + safe;
}

void Listen(int aListenFd, int aStopFd) {
  for (;;) {
    pollfd fds[2] = {{aListenFd, POLLIN, 0}, {aStopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int peer = ::accept4(aListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    // Only the same user's console may raise the window.
    ucred cred{};
    socklen_t len = sizeof cred;
    bool raise = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    char buf[kRaiseRequestSize];
    std::size_t got = 0;
    while (raise && got < sizeof buf) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = ::recv(peer, buf + got, sizeof buf - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(peer);
    if (!raise || got != kRaiseRequestSize || std::memcmp(buf, kRaiseRequest, got) != 0) continue;
    std::function<void()> handler;
    {
      Guard& g = TheGuard();
      std::lock_guard lock(g.HandlerMutex);
      handler = g.Handler;
    }
    if (handler) {
      try {
        handler();
      } catch (...) {
        // A failing handler must not end the listener.
      }
    }
  }
}

// Whether the kernel's list of file locks shows a whole-file lock (flock)
// on the file of aFile. Lines read "1: FLOCK  ADVISORY  WRITE <pid>
// <major>:<minor>:<inode> 0 EOF"; a line with "->" is a process waiting
// for the lock, not holding it.
bool FlockListed(const struct stat& aFile) {
  std::ifstream locks("/proc/locks");
  if (!locks) return false;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(aFile.st_dev), minor(aFile.st_dev),
                static_cast<unsigned long>(aFile.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, where;
    if (!(fields >> id >> kind) || kind != "FLOCK") continue;
    if (fields >> mode >> access >> pid >> where && where == device) return true;
  }
  return false;
}

// Whether a process listens on the socket at aPath. The connection is
// closed again without a request, which the listener ignores.
bool SocketListening(const std::string& aPath) {
  sockaddr_un addr{};
  if (aPath.empty() || aPath.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, aPath.c_str(), aPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // A full backlog still means someone listens.
  const bool listening = connected || errno == EAGAIN;
  ::close(fd);
  return listening;
}

void FreeLocked(Guard& g) {
  g.StopListener();
  if (gAppShareMem >= 0) ::close(gAppShareMem);
  gAppShareMem = -1;
  // The socket goes before the lock, so that it never removes the socket of
  // an instance that took the lock after this one.
  if (g.OwnSocket) ::unlink(g.SockPath.c_str());
  g.OwnSocket = false;
  if (gAppHandle >= 0) ::close(gAppHandle);
  gAppHandle = -1;
}

} // namespace

namespace ky {

std::string SingleInstanceDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    struct stat st{};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return xdg;
  }
  const std::string dir = Format("/tmp/ky-%u", static_cast<unsigned>(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // A directory someone else placed there (or a link to one) is not used.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

bool IsInstanceNameHeld(const std::string& aName) {
  const std::string base = BasePath(aName);
  if (base.empty()) return false;
  // Taking even a shared lock for a moment would make an instance that
  // starts at that moment believe another one runs: only look.
  struct stat st{};
  if (::stat((base + ".lock").c_str(), &st) == 0 && S_ISREG(st.st_mode) && FlockListed(st)) return true;
  return SocketListening(base + ".sock");
}

void SetRaiseWindowHandler(std::function<void()> aHandler) {
  Guard& g = TheGuard();
  std::lock_guard lock(g.HandlerMutex);
  g.Handler = std::move(aHandler);
}

} // namespace ky

void KyCreateAppMapFile(const std::string& Name) {
  Guard& g = TheGuard();
  std::lock_guard lock(g.Mutex);
  FreeLocked(g);
  const std::string base = BasePath(Name);
  g.LockPath = base.empty() ? "" : base + ".lock";
  g.SockPath = base.empty() ? "" : base + ".sock";
  if (base.empty()) return;
  gAppHandle = ::open(g.LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool KyCheckAppIsRunning(std::intptr_t WindowHandle) {
  (void)WindowHandle;
  Guard& g = TheGuard();
  std::lock_guard lock(g.Mutex);
  if (gAppHandle < 0) return false;
  if (::flock(gAppHandle, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  if (g.Listener.joinable()) return false;

  // The process id in the lock file helps whoever looks at a stuck console.
  const std::string pid = ky::Format("%d\n", static_cast<int>(::getpid()));
  if (::ftruncate(gAppHandle, 0) == 0) {
    [[maybe_unused]] ssize_t n = ::pwrite(gAppHandle, pid.data(), pid.size(), 0);
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, g.SockPath.c_str(), g.SockPath.size() + 1);
  // Holding the lock means any socket file left there belongs to an instance
  // that has gone.
  ::unlink(g.SockPath.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::pipe2(g.StopPipe, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  g.OwnSocket = true;
  gAppShareMem = fd;
  g.Listener = std::thread(Listen, fd, g.StopPipe[0]);
  return false;
}

void KySetAppForeground() {
  Guard& g = TheGuard();
  std::string path;
  {
    std::lock_guard lock(g.Mutex);
    path = g.SockPath;
  }
  if (path.empty()) path = BasePath(gAppMapName) + ".sock";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The first instance may hold the lock a moment before it listens.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      [[maybe_unused]] ssize_t n = ::send(fd, kRaiseRequest, kRaiseRequestSize, MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    const int err = errno;
    ::close(fd);
    if (err != ENOENT && err != ECONNREFUSED) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void KyFreeAppMapFile() {
  Guard& g = TheGuard();
  std::lock_guard lock(g.Mutex);
  FreeLocked(g);
}
