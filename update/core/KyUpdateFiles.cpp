/*
 * Implements the file work of the upgrade: checking a download's code, replacing an installed file
 * through a temporary file beside it and a rename, syncing the file system, keeping the backup
 * journal, and running a release's programs. ReplaceFile and the journal's Open and Add do their
 * work inside ServiceCall and take its nonzero result as failure. A TBackupJournal must be opened
 * before Add: Open keeps the XML document and a set of entry keys, which Has reads and Add extends
 * only after a successful save. RunReleaseFile spawns the child and then polls it until it ends,
 * fails or runs out of time.
 */
#include "KyUpdateFiles.h"

#include "KyEncryption.h"
#include "KyError.h"
#include "KyFileIO.h"
#include "KyText.h"
#include "KyUpdateManifest.h"
#include "KyVersion.h"
#include "KyXMLDoc.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>

// Passed to posix_spawn, so the child gets this process's environment.
extern char** environ;

namespace ky {

namespace {

// Joins the subject, a fullwidth colon and the strerror text, e.g. "a.so" with ENOENT gives
// "a.so：" followed by that error's text.
std::string SysError(const std::string& aWhat, int aErrno) { return aWhat + "：" + std::strerror(aErrno); }

// A descriptor closed on every way out.
class Fd {
public:
  // -1 means nothing is owned, so the destructor closes nothing.
  explicit Fd(int aFd = -1) : FFd(aFd) {}
  ~Fd() {
    if (FFd >= 0) ::close(FFd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return FFd; }
  // Closes now and reports what close says (a delayed write error).
  int Close() {
    const int rc = ::close(FFd);
    // Set to -1 so the destructor does not close the descriptor a second time.
    FFd = -1;
    return rc;
  }

private:
  int FFd;
};

// Copies the whole of aIn to aOut inside the kernel: copy_file_range where
// the file systems allow it (a reflink or a server-side copy), sendfile
// between any two otherwise. errno tells a failure.
bool CopyContents(int aIn, int aOut) {
  // Switches to sendfile only when copy_file_range fails on its very first call with an error that
  // means it cannot copy between these files; a later failure is returned as it is.
  bool fallback = false;
  for (bool first = true;; first = false) {
    // Both calls use the descriptors' own offsets (nullptr), so each call continues where the last
    // one stopped. Each call moves at most 1 << 30 bytes, and the loop repeats until a call
    // returns 0 at the end of the input.
    const ssize_t n = fallback ? ::sendfile(aOut, aIn, nullptr, 1 << 30)
                               : ::copy_file_range(aIn, nullptr, aOut, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Nothing has gone yet: the other way starts from the same offsets.
    if (!fallback && first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      fallback = true;
      continue;
    }
    return false;
  }
}

// The parent directory of a path: "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
std::string Directory(const std::string& aPath) {
  const std::size_t slash = aPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : aPath.substr(0, slash);
}

constexpr char kJournalRoot[] = "KyBackup";

} // namespace

// False also when stat fails, so a missing file is not read-only.
bool IsReadOnlyFile(const std::string& aFile) {
  struct stat st {};
  return ::stat(aFile.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

int ClearReadOnly(const std::string& aFile, std::string& aErrMsg) {
  aErrMsg.clear();
  struct stat st {};
  if (::stat(aFile.c_str(), &st) != 0) {
    // A missing file has no write bit to set, so it counts as done.
    if (errno == ENOENT) return 0;
    aErrMsg = SysError(aFile, errno);
    return -1;
  }
  if (st.st_mode & S_IWUSR) return 0;
  // Keeps every other bit, including the set-id and sticky bits (07777), and adds only the owner's
  // write bit.
  if (::chmod(aFile.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    aErrMsg = SysError(aFile, errno);
    return -1;
  }
  return 0;
}

int FileCheckCode(const std::string& aFile, std::string& aCode, std::string& aErrMsg) {
  aCode.clear();
  aErrMsg.clear();
  if (!KyHashFile(aFile, aCode, aErrMsg)) {
    // A failed hash never leaves a partial code behind, and the reason falls back to naming the
    // file when KyHashFile gave none.
    aCode.clear();
    if (aErrMsg.empty()) aErrMsg = "文件哈希出错, 错误原因: " + aFile;
    return -1;
  }
  return 0;
}

bool MustVerify(const TFileInfo& aInfo) { return aInfo.IsCheck || aInfo.IsExecute; }

int VerifyCheckCode(const TFileInfo& aInfo, const std::string& aFile, std::string& aComputed, std::string& aErrMsg) {
  if (FileCheckCode(aFile, aComputed, aErrMsg) != 0) return -1;
  return aComputed == aInfo.CheckCode ? 0 : -2;
}

// An aRc of -2 gives the mismatch text with both codes; any other value gives the text with the
// reason.
std::string CheckCodeMessage(const TFileInfo& aInfo, int aRc, const std::string& aComputed, const std::string& aErrMsg) {
  if (aRc == -2)
    return aInfo.FileName + "校验码不一致, 远程校验码: " + aInfo.CheckCode + ", 本地校验码: " + aComputed;
  return aInfo.FileName + "校验码生成出错, 错误原因: " + aErrMsg;
}

int ReplaceFile(const std::string& aSource, const std::string& aTarget, std::string& aErrMsg) {
  aErrMsg.clear();
  // Declared outside the lambda, so that after a failure the cleanup below still sees the name of
  // a temporary file left on disk.
  std::string temp;
  const int rc = ServiceCall(aErrMsg, [&] {
    Fd in(::open(aSource.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) Raise(SysError("无法打开文件" + aSource, errno));
    struct stat src {};
    if (::fstat(in.get(), &src) != 0) Raise(SysError(aSource, errno));
    if (!S_ISREG(src.st_mode)) Raise(aSource + "不是普通文件");

    // A link in the installation (lib.so -> lib.so.2) stays a link: the
    // file at its end is replaced.
    std::string target = aTarget;
    struct stat dst {};
    // lstat looks at the link itself, so a link at aTarget can be told apart from a regular file.
    bool exists = ::lstat(aTarget.c_str(), &dst) == 0;
    if (exists && S_ISLNK(dst.st_mode)) {
      char real[PATH_MAX];
      // realpath resolves every link on the way; a link whose end cannot be resolved fails here,
      // before anything is written.
      if (!::realpath(aTarget.c_str(), real)) Raise(SysError(aTarget + "是无效的链接", errno));
      target = real;
      exists = ::stat(target.c_str(), &dst) == 0;
    }
    // A directory or device at the target is never replaced.
    if (exists && !S_ISREG(dst.st_mode)) Raise(aTarget + "不是普通文件");

    // The temporary file lies in the target's own directory, so the rename stays within one file
    // system; mkostemp replaces the XXXXXX.
    temp = target + ".kyupdate-XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
      const int err = errno;
      // mkostemp made nothing, so there is nothing to unlink.
      temp.clear();
      Raise(SysError("无法在" + Directory(target) + "创建临时文件", err));
    }
    if (!CopyContents(in.get(), out.get())) Raise(SysError("复制" + aSource + "出错", errno));
    // An existing file keeps its bits. A new one takes its download's bits plus the owner's write
    // bit, e.g. a download with 0555 becomes 0755.
    const mode_t mode = exists ? (dst.st_mode & 07777) : ((src.st_mode & 0777) | S_IWUSR);
    if (::fchmod(out.get(), mode) != 0) Raise(SysError(temp, errno));
    // The installation's owner keeps its files when root installs them.
    if (exists && (dst.st_uid != ::geteuid() || dst.st_gid != ::getegid()))
      (void)::fchown(out.get(), dst.st_uid, dst.st_gid);
    // Close reports a delayed write error before the rename, so a short copy never replaces the
    // installed file.
    if (out.Close() != 0) Raise(SysError("写入" + temp + "出错", errno));
    if (::rename(temp.c_str(), target.c_str()) != 0) Raise(SysError("无法替换文件" + aTarget, errno));
    // Cleared once renamed, so the cleanup below never unlinks the installed file.
    temp.clear();
  });
  if (rc != 0 && !temp.empty()) ::unlink(temp.c_str());
  return rc;
}

// When the directory cannot be opened or syncfs fails, this falls back to a sync of every file
// system.
void SyncInstallation(const std::string& aDirectory) {
  const int fd = ::open(aDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ::sync();
    return;
  }
  if (::syncfs(fd) != 0) ::sync();
  ::close(fd);
}

// ---------------------------------------------------------------------------
// Backup journal

TBackupJournal::TBackupJournal(std::string aRoot) : FRoot(std::move(aRoot)) {
  // The slash lets FRoot + "Backup/..." form a path; an empty root becomes "/".
  if (FRoot.empty() || FRoot.back() != '/') FRoot += '/';
}

TBackupJournal::~TBackupJournal() = default;

int TBackupJournal::Open(const std::string& aMainVersion, std::string& aErrMsg) {
  FVersion = aMainVersion;
  // Reset first, so that opening for another release never keeps the keys of the last one.
  FKeys.clear();
  const std::string file = FRoot + "Backup/KyBackup.xml";
  return ServiceCall(aErrMsg, [&] {
    auto doc = std::make_unique<TKyXMLDoc>("", kJournalRoot);
    struct stat st {};
    // A journal is loaded when it exists, and also when stat fails for any reason other than
    // absence, in which case LoadFromFile meets that fault.
    if (::stat(file.c_str(), &st) == 0 || errno != ENOENT) {
      doc->LoadFromFile(file);
      const TKyXMLNode root = doc->RootNode();
      const std::string recorded = root ? NodeText(doc->GetChildNodeByName(root, "MainVersion")) : std::string();
      // A journal with no root, an empty MainVersion or a different version is dropped, so its
      // backups are never taken as this release's.
      if (!root || TrimView(recorded).empty() || CompareVersions(recorded, aMainVersion) != 0) {
        // Another release's backups: this one keeps its own.
        doc = std::make_unique<TKyXMLDoc>("", kJournalRoot);
      }
    }
    if (!doc->ChildNodeIsExists("", "MainVersion")) doc->AppendChildNode("", "MainVersion", aMainVersion);
    for (TKyXMLNode node = doc->RootNode().first_child(); node; node = node.next_sibling())
      if (IsFileInfoNode(node))
        FKeys.insert(EntryKey(node.attribute("FileName").value(), node.attribute("FilePath").value()));
    // FDoc changes only after every step above has succeeded.
    FDoc = std::move(doc);
  });
}

// Lookups go by EntryKey, so blanks around the name and path and the letter case of a-z do not
// count.
bool TBackupJournal::Has(const TFileInfo& aInfo) const { return FKeys.count(EntryKey(aInfo)) != 0; }

int TBackupJournal::Add(const TFileInfo& aInfo, std::string& aErrMsg) {
  if (!FDoc) {
    aErrMsg = "备份记录未打开";
    return -1;
  }
  // A duplicate succeeds without a second save.
  if (Has(aInfo)) {
    aErrMsg.clear();
    return 0;
  }
  return ServiceCall(aErrMsg, [&] {
    TKyXMLNode node = FDoc->AppendChildNode("", "FileInfo", "", 0, true);
    node.append_attribute("FileName").set_value(aInfo.FileName.c_str());
    node.append_attribute("FilePath").set_value(aInfo.FilePath.c_str());
    std::error_code ec;
    // An error here is ignored; SaveToFile then reports the missing directory.
    std::filesystem::create_directories(FRoot + "Backup", ec);
    try {
      FDoc->SaveToFile(FRoot + "Backup/KyBackup.xml");
    } catch (...) {
      // Removes the node just appended (the last FileInfo), so the document keeps matching the
      // file and FKeys after a failed save.
      FDoc->DeleteChildNode("", "FileInfo", 0, FDoc->GetChildNodeCount("", "FileInfo") - 1);
      throw;
    }
    FKeys.insert(EntryKey(aInfo));
  });
}

// ---------------------------------------------------------------------------
// Running a release's programs

bool IsScriptName(const std::string& aName) {
  // "setup.bat" and "RUN.BAT" are true; "bat" (three characters) is false.
  return aName.size() >= 4 && SameTextAZ(std::string_view(aName).substr(aName.size() - 4), ".BAT");
}

namespace {

// A relative name is joined to the current directory; when getcwd fails it is returned unchanged.
std::string Absolute(const std::string& aFile) {
  if (!aFile.empty() && aFile.front() == '/') return aFile;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return aFile;
  return std::string(cwd) + "/" + aFile;
}

long ElapsedMs(const timespec& aStart) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Uses the monotonic clock, so a change of the wall clock cannot shorten or stretch the time
  // limit, e.g. a start at 5.9 s and now 7.1 s gives 2000 - 800 = 1200 ms.
  return (now.tv_sec - aStart.tv_sec) * 1000L + (now.tv_nsec - aStart.tv_nsec) / 1000000L;
}

// Destroys the spawn objects on every return from RunReleaseFile.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

} // namespace

int RunReleaseFile(const std::string& aFile, const std::string& aWorkDir, int aTimeoutMs, std::string& aErrMsg) {
  aErrMsg.clear();
  // The working directory changes before the program is found: a relative
  // name must not be looked up there.
  const std::string file = Absolute(aFile);
  // The bare file name, used in the messages below.
  const std::string name = file.substr(file.find_last_of('/') + 1);
  const bool script = IsScriptName(file);
  if (!script) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      aErrMsg = SysError("无法运行" + aFile, errno);
      return -1;
    }
    // The owner's execute bit is added only when it is missing, keeping every other bit.
    if ((st.st_mode & S_IXUSR) == 0 && ::chmod(file.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) {
      aErrMsg = SysError("无法设置" + aFile + "的执行权限", errno);
      return -1;
    }
  }
  // A ".BAT" of a release is a shell script: given to /bin/sh as a file,
  // never as a command line, so no character of its name is interpreted.
  std::vector<std::string> args = script ? std::vector<std::string>{"/bin/sh", file} : std::vector<std::string>{file};
  std::vector<char*> argv;
  // argv points into args, which must stay alive until posix_spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!aWorkDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, aWorkDir.c_str());
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The child starts with no blocked signals and with these signals at their default actions,
  // whatever this process has set for itself.
  for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno.
  const int err = ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  if (err != 0) {
    aErrMsg = SysError("无法运行" + aFile, err);
    return -1;
  }

  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  long pause = 1; // ms, growing: short runs end quickly, long ones cost little
  for (;;) {
    int status = 0;
    // WNOHANG makes this a poll, so the time limit can be checked between polls.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
      aErrMsg = WIFEXITED(status) ? Format("%s 运行出错，退出码 %d", name.c_str(), WEXITSTATUS(status))
                                  : Format("%s 运行出错，被信号 %d 终止", name.c_str(), WTERMSIG(status));
      return -1;
    }
    // An EINTR falls through to the time check and the next poll.
    if (done < 0 && errno != EINTR) {
      aErrMsg = SysError("等待" + name + "结束出错", errno);
      return -1;
    }
    // At the limit the child is not waited for further and stays running.
    if (aTimeoutMs >= 0 && ElapsedMs(start) >= aTimeoutMs) {
      aErrMsg = Format("%s 运行超过 %d 毫秒仍未结束", name.c_str(), aTimeoutMs);
      return -1;
    }
    const timespec step{0, pause * 1000000L};
    ::nanosleep(&step, nullptr);
    // The pause doubles 1, 2, 4, 8, 16, 32 ms and then stays at 32, because 32 is not below 20.
    if (pause < 20) pause *= 2;
  }
}

void UpdateTestKillPoint(const char* aPoint, int aCount) {
  const char* wanted = std::getenv("KY_TEST_UPDATE_KILL");
  if (!wanted || !aPoint) return;
  // "file" with aCount 3 becomes "file:3"; any other point is compared as it is.
  const std::string point = std::string(aPoint) == "file" ? "file:" + std::to_string(aCount) : std::string(aPoint);
  if (point == wanted) ::kill(::getpid(), SIGKILL);
}

} // namespace ky
