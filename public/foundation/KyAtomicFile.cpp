#include "KyAtomicFile.h"

#include "KyError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

AtomicFile::AtomicFile(const std::string& aTarget) : FTarget(aTarget) {
  std::vector<char> name(aTarget.begin(), aTarget.end());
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
  // mkostemp creates the file 0600; a replaced file keeps its own mode, a new
  // one gets what an ordinary create would give under the umask.
  struct stat st {};
  mode_t mode;
  if (::stat(FTarget.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode = 0666 & ~CurrentUmask();
  }
  if (::fchmod(FFd, mode) != 0) Raise(Reason("写文件出错", FTarget));
  if (::fsync(FFd) != 0) Raise(Reason("写文件出错", FTarget));
  int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0) Raise(Reason("写文件出错", FTarget));
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) Raise(Reason("无法替换文件", FTarget));
  FCommitted = true;
  int dir = ::open(DirectoryOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir); // the rename itself reaches the disk; best effort
    ::close(dir);
  }
}

} // namespace ky
