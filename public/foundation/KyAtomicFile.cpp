#include "KyAtomicFile.h"

#include "KyError.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ky {

namespace {

std::string Reason(const char* aWhat, const std::string& aFile) {
  return Format("%s %s: %s", aWhat, aFile.c_str(), std::strerror(errno));
}

std::string DirectoryOf(const std::string& aPath) {
  std::size_t slash = aPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return aPath.substr(0, slash);
}

// The name aPath leads to once its symbolic links are followed, at most 40
// of them as the kernel allows; a relative link is read from the link's own
// directory. A name that does not exist (yet) is its own end.
std::string FollowLinks(const std::string& aPath) {
  std::string path = aPath;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n;
    while ((n = ::readlink(path.c_str(), link.data(), link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size())
      link.resize(link.size() * 2); // the link changed meanwhile
    if (n < 0) Raise(Reason("无法读取链接", path));
    const std::string next(link.data(), static_cast<std::size_t>(n));
    path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  errno = ELOOP;
  Raise(Reason("无法写入文件", aPath));
}

// Read without umask(2), which would change the mask of every thread meanwhile.
mode_t CurrentUmask() {
  FILE* f = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    unsigned value;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(f);
  return mask;
}

// A pipe whose reader has gone must fail the write, not end the process with
// SIGPIPE: the signal is blocked for the call and, if the call raised it,
// taken off again.
class NoSigPipe {
public:
  NoSigPipe() {
    sigemptyset(&FPipe);
    sigaddset(&FPipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
  }
  ~NoSigPipe() {
    if (!FWasPending) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec none{0, 0};
        while (sigtimedwait(&FPipe, nullptr, &none) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  NoSigPipe(const NoSigPipe&) = delete;
  NoSigPipe& operator=(const NoSigPipe&) = delete;

private:
  sigset_t FPipe;
  sigset_t FOld;
  bool FWasPending = false;
};

} // namespace

AtomicFile::AtomicFile(const std::string& aTarget, NonRegularTarget aNonRegular)
    : FTarget(aTarget), FResolved(FollowLinks(aTarget)) {
  struct stat st {};
  if (::stat(FResolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      Raise(Reason("无法写入文件", aTarget));
    }
    if (aNonRegular == NonRegularTarget::Refuse) Raise(Format("无法写入文件 %s: 不是普通文件", aTarget.c_str()));
    FFd = ::open(FResolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (FFd < 0) Raise(Reason("无法打开文件", aTarget));
    return;
  }
  std::vector<char> name(FResolved.begin(), FResolved.end());
  const char suffix[] = ".tmpXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof(suffix)); // with the terminating zero
  FFd = ::mkostemp(name.data(), O_CLOEXEC);
  if (FFd < 0) Raise(Reason("无法创建文件", aTarget));
  FTemp = name.data();
}

AtomicFile::~AtomicFile() {
  if (FFd >= 0) ::close(FFd);
  if (!FCommitted && !FTemp.empty()) ::unlink(FTemp.c_str());
}

void AtomicFile::Write(const void* aData, std::size_t aSize) {
  const char* p = static_cast<const char*>(aData);
  std::optional<NoSigPipe> guard;
  if (FTemp.empty()) guard.emplace(); // only a target written through can be a pipe
  while (aSize > 0) {
    ssize_t n = ::write(FFd, p, aSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(Reason("写文件出错", FTarget));
    }
    p += n;
    aSize -= static_cast<std::size_t>(n);
  }
}

void AtomicFile::Commit() {
  if (FTemp.empty()) {
    // Written through: nothing to sync or rename.
    int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) Raise(Reason("写文件出错", FTarget));
    FCommitted = true;
    return;
  }
  // mkostemp creates the file 0600; a replaced file keeps its own mode, a new
  // one gets what an ordinary create would give under the umask.
  struct stat st {};
  mode_t mode;
  if (::stat(FResolved.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode = 0666 & ~CurrentUmask();
  }
  if (::fchmod(FFd, mode) != 0) Raise(Reason("写文件出错", FTarget));
  if (::fsync(FFd) != 0) Raise(Reason("写文件出错", FTarget));
  int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0) Raise(Reason("写文件出错", FTarget));
  if (::rename(FTemp.c_str(), FResolved.c_str()) != 0) Raise(Reason("无法替换文件", FTarget));
  FCommitted = true;
  int dir = ::open(DirectoryOf(FResolved).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir); // the rename itself reaches the disk; best effort
    ::close(dir);
  }
}

} // namespace ky
