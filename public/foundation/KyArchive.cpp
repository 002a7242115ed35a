/*
 * Compresses and decompresses single files with gzip, unpacks tar archives into a directory, and
 * gzips or gunzips byte strings held in memory. Each regular file these functions produce is
 * written under a hidden temporary name beside its target and renamed into place only once
 * complete; TempFile's destructor removes it on every failure path. Failures are thrown through
 * Fail or ky::Raise with a formatted message, so the file functions return true whenever they
 * return at all. Tar extraction runs on a thread of its own that unshares its filesystem context
 * and changes into the target directory, then checks each member's name, type and link target
 * before libarchive writes it. The in-memory functions drive zlib directly with a gzip wrapper,
 * and unpacking stops at a caller-given size limit.
 */
#include "KyArchive.h"

#include "KyError.h"
#include "KyText.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each template takes one %s: a reason for the "Error" templates, and the archive path for the
// "Invalid" ones.
constexpr const char* kCompressError = "压缩文件出错, 错误原因: %s";
constexpr const char* kDeCompressError = "解压缩文件出错, 错误原因: %s";
constexpr const char* kGZipInvalid = "%s不是一个有效的GZIP文件！";
constexpr const char* kGZipError = "解压缩GZIP文件出错, 错误原因: %s";
constexpr const char* kTarInvalid = "%s不是一个有效的TAR文件！";
constexpr const char* kTarError = "解压缩Tar文件出错, 错误原因: %s";

// Throws through ky::Raise; being [[noreturn]] lets callers write a Fail call as the end of a path
// without a return after it.
[[noreturn]] void Fail(const char* aTemplate, const std::string& aReason) {
  ky::Raise(ky::Format(aTemplate, aReason.c_str()));
}

// The strerror text comes first, then the path, e.g. ENOENT for /x gives "No such file or
// directory: /x" under the C locale.
std::string SysError(int aErrno, const std::string& aPath) {
  return ky::Format("%s: %s", std::strerror(aErrno), aPath.c_str());
}

// Closes its descriptor on destruction; Release hands ownership on, as when zlib's gzdopen takes
// over the input descriptor.
class Fd {
public:
  explicit Fd(int aFd = -1) : fFd(aFd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return fFd; }
  int Release() { int fd = fFd; fFd = -1; return fd; }
  void Close() { if (fFd >= 0) ::close(fFd); fFd = -1; }
private:
  int fFd;
};

// A file written under a temporary name beside its final one and renamed
// into place only when complete, so no reader ever sees half of it.
class TempFile {
public:
  // The template sits in the target's own directory (e.g. "/d/out.gz" gives "/d/.out.gz.XXXXXX"),
  // so the rename in Commit stays on one filesystem; mkostemp fills in the X's in buf and creates
  // the file with mode 0600, hence the fchmod to 0644.
  explicit TempFile(std::string aFinal) : fFinal(std::move(aFinal)) {
    const fs::path final(fFinal);
    fs::path tmpl = final.parent_path() / ("." + final.filename().string() + ".XXXXXX");
    std::string buf = tmpl.string();
    fFd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fFd >= 0) {
      fName = buf;
      ::fchmod(fFd, 0644);
    } else {
      // errno is saved at once, since the caller reads it through OpenError only after other calls
      // may have changed errno.
      fErrno = errno;
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // fName is cleared only by a successful Commit, so any earlier exit unlinks the half-written
  // temporary; after TakeFd, fFd is -1 and the descriptor is not closed twice.
  ~TempFile() {
    if (fFd >= 0) ::close(fFd);
    if (!fName.empty()) ::unlink(fName.c_str());
  }
  bool Ok() const { return fFd >= 0; }
  int OpenError() const { return fErrno; }
  int Fd() const { return fFd; }
  // Hands the descriptor to someone who will close it (zlib's gzclose).
  int TakeFd() { int fd = fFd; fFd = -1; return fd; }
  // Returns 0 or an errno.
  int Commit() {
    // A failed close still leaves fName set, so the destructor removes the temporary; after TakeFd
    // this close is skipped because gzclose already closed it.
    if (fFd >= 0 && ::close(fFd) != 0) { fFd = -1; return errno; }
    fFd = -1;
    if (::rename(fName.c_str(), fFinal.c_str()) != 0) return errno;
    fName.clear();
    return 0;
  }
private:
  std::string fFinal;
  std::string fName;
  int fFd = -1;
  int fErrno = 0;
};

// Loops over partial writes and retries after EINTR; on false, errno still holds the write's error
// for the caller's message.
bool WriteAll(int aFd, const char* aData, std::size_t aSize) {
  while (aSize > 0) {
    const ssize_t n = ::write(aFd, aData, aSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    aData += n;
    aSize -= static_cast<std::size_t>(n);
  }
  return true;
}

// The strict > means a name made only of the suffix, such as ".gz", does not match, so stripping
// never leaves an empty name.
bool EndsWithNoCase(const std::string& s, std::string_view aSuffix) {
  return s.size() > aSuffix.size() && ky::SameTextAZ(std::string_view(s).substr(s.size() - aSuffix.size()), aSuffix);
}

// The name a decompressed file takes: the compressed name without ".gz".
std::string StripGzSuffix(const std::string& aName) {
  // E.g. "a.GZ" gives "a" and "x.tgz" gives "x.tar"; any other name gives "", which callers
  // replace with their own fallback.
  if (EndsWithNoCase(aName, ".gz")) return aName.substr(0, aName.size() - 3);
  if (EndsWithNoCase(aName, ".tgz")) return aName.substr(0, aName.size() - 4) + ".tar";
  return {};
}

// The original file name recorded in a gzip header, reduced to its last
// component; "" when none is recorded or it is not usable as a name.
std::string StoredGzName(const unsigned char* h, std::size_t n) {
  // Byte 3 of a gzip header holds the flags: 0x08 means a NUL-ended name follows, and 0x04 means
  // an extra field with a two-byte little-endian length comes first, after the 10 fixed bytes.
  if (n < 10 || !(h[3] & 0x08)) return {};
  std::size_t pos = 10;
  if (h[3] & 0x04) {
    if (pos + 2 > n) return {};
    // The jump can carry pos past n; the loop below then reads nothing and the check after it
    // returns "".
    pos += 2 + (h[pos] | h[pos + 1] << 8);
  }
  std::string name;
  for (; pos < n && h[pos] != 0; ++pos) name.push_back(static_cast<char>(h[pos]));
  // A name whose NUL is not inside the n bytes read counts as absent rather than being cut short.
  if (pos >= n) return {};
  // Both separators are cut, so "dir/report.txt" and "dir\report.txt" both yield "report.txt".
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  if (name.empty() || name == "." || name == "..") return {};
  return name;
}

// ---------------------------------------------------------------------------
// tar extraction

using ReadPtr = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WritePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Splits on '/' and drops empty and "." parts: "./a//b/" gives {"a", "b"}; ".." parts are kept for
// the callers to judge.
std::vector<std::string> Components(std::string_view aPath) {
  std::vector<std::string> parts;
  for (std::string_view p : ky::SplitView(aPath, '/'))
    if (!p.empty() && p != ".") parts.emplace_back(p);
  return parts;
}

bool HasDotDot(std::string_view aPath) {
  for (const std::string& c : Components(aPath))
    if (c == "..") return true;
  return false;
}

// Whether a symbolic link at aPath with target aTarget stays inside the
// extraction directory when resolved from where the link lives.
bool SymlinkStaysInside(std::string_view aPath, std::string_view aTarget) {
  // The check is lexical: the link's own name is dropped, then the target is walked from its
  // directory. "a/b/l" to "../c" leaves {a, c} and passes; "a/l" to "../../x" empties the stack
  // and then fails.
  if (aTarget.empty() || aTarget.front() == '/') return false;
  std::vector<std::string> stack = Components(aPath);
  if (!stack.empty()) stack.pop_back();
  for (const std::string& c : Components(aTarget)) {
    if (c != "..") {
      stack.push_back(c);
    } else if (stack.empty()) {
      return false;
    } else {
      stack.pop_back();
    }
  }
  return true;
}

// A hard link may only point at a regular file already inside the
// directory, reached without passing a symbolic link.
bool HardlinkTargetInside(std::string_view aTarget) {
  // lstat paths are relative to the working directory, which in the extraction thread is the
  // target directory; lstat does not follow links, so each earlier part must be a real directory
  // and the last a regular file that has already been extracted.
  if (aTarget.empty() || aTarget.front() == '/' || HasDotDot(aTarget)) return false;
  std::string walked;
  const std::vector<std::string> parts = Components(aTarget);
  if (parts.empty()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    walked += (walked.empty() ? "" : "/") + parts[i];
    struct stat st{};
    if (::lstat(walked.c_str(), &st) != 0) return false;
    if (i + 1 < parts.size() ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  }
  return true;
}

// Numbers temporary member names so that no two members, and no concurrent extractions in the
// process, share one.
std::atomic<unsigned> gTempCounter{0};

// Runs in a thread whose working directory is the extraction directory, so
// that member names stay relative and libarchive can refuse absolute ones.
void ExtractTar(int aArchiveFd, const std::string& aArchiveName) {
  ReadPtr reader(archive_read_new(), archive_read_free);
  WritePtr writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) Fail(kTarError, "out of memory");
  archive_read_support_format_tar(reader.get());
  // Besides restoring file times, these options make libarchive refuse members that pass through
  // symbolic links, contain "..", or are absolute.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  // A failure to open is reported as "not a tar file" naming the archive, not as a read error.
  if (archive_read_open_fd(reader.get(), aArchiveFd, 65536) != ARCHIVE_OK)
    ky::Raise(ky::Format(kTarInvalid, aArchiveName.c_str()));

  auto readerError = [&]() { return std::string(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "read error"); };
  std::string pendingTemp; // a member's file while it is being written
  std::string memberName;
  // Reports libarchive's reason under the member's own name, not the
  // temporary one it was being written as.
  auto writerError = [&]() {
    std::string msg = archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "write error";
    if (const std::size_t at = pendingTemp.empty() ? std::string::npos : msg.find(pendingTemp); at != std::string::npos)
      msg.replace(at, pendingTemp.size(), memberName);
    return msg;
  };
  try {
    for (bool first = true;; first = false) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(reader.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      // Warnings are accepted; only worse results stop. A failure on the very first header means
      // the input is not a tar archive at all, while later ones are reported with libarchive's
      // reason.
      if (r < ARCHIVE_WARN) {
        if (first) ky::Raise(ky::Format(kTarInvalid, aArchiveName.c_str()));
        Fail(kTarError, readerError());
      }
      const char* rawName = archive_entry_pathname(entry);
      const std::string name = rawName ? rawName : "";
      memberName = name;
      // These name checks run before libarchive's own, so the message names the offending member.
      if (name.empty() || name.front() == '/' || HasDotDot(name))
        Fail(kTarError, ky::Format("文件\"%s\"的路径超出解压目录", name.c_str()));

      const char* hardlink = archive_entry_hardlink(entry);
      const mode_t type = archive_entry_filetype(entry);
      // "./" names the directory itself, which exists and keeps its own
      // permissions (a private temporary directory stays private).
      if (type == AE_IFDIR && !hardlink && Components(name).empty()) continue;
      if (hardlink) {
        if (!HardlinkTargetInside(hardlink))
          Fail(kTarError, ky::Format("文件\"%s\"链接到解压目录之外: %s", name.c_str(), hardlink));
      } else if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (!target || !SymlinkStaysInside(name, target))
          Fail(kTarError, ky::Format("文件\"%s\"链接到解压目录之外: %s", name.c_str(), target ? target : ""));
      } else if (type != AE_IFREG && type != AE_IFDIR) {
        Fail(kTarError, ky::Format("文件\"%s\"不是普通文件或目录", name.c_str()));
      }
      // Permissions from the server are limited to ordinary ones the user can
      // still read, write and remove.
      const mode_t perm = archive_entry_perm(entry);
      // Directories get 0755; files get 0755 if any execute bit was set, otherwise 0644, e.g.
      // 04711 becomes 0755 and 0600 becomes 0644.
      archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : ((perm & 0111) ? 0755 : 0644));

      const bool regular = !hardlink && type == AE_IFREG;
      if (regular) {
        const fs::path final(name);
        // Only regular files go through a temporary, e.g. "sub/a.txt" is written as
        // "sub/.a.txt.ky<pid>-<n>"; directories and links are written under their own names.
        pendingTemp = (final.parent_path() / ky::Format(".%s.ky%d-%u", final.filename().c_str(), static_cast<int>(::getpid()),
                                                        gTempCounter.fetch_add(1))).string();
        archive_entry_set_pathname(entry, pendingTemp.c_str());
      }
      if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) Fail(kTarError, writerError());
      // Entries of size zero, including directories and links, skip the data copy and go straight
      // to finishing the entry.
      if (archive_entry_size(entry) > 0) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
          const int rr = archive_read_data_block(reader.get(), &block, &size, &offset);
          if (rr == ARCHIVE_EOF) break;
          if (rr < ARCHIVE_WARN) Fail(kTarError, readerError());
          if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) Fail(kTarError, writerError());
        }
      }
      if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) Fail(kTarError, writerError());
      if (regular) {
        // rename replaces any existing file of that name in one step, so a reader never sees a
        // half-written member.
        if (::rename(pendingTemp.c_str(), name.c_str()) != 0) Fail(kTarError, SysError(errno, name));
        pendingTemp.clear();
      }
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) Fail(kTarError, writerError());
  } catch (...) {
    // Freeing the writer first ends its work on the current member, then the temporary is removed;
    // the exception goes on to the thread wrapper in KyUnTarFile.
    writer.reset();
    if (!pendingTemp.empty()) ::unlink(pendingTemp.c_str());
    throw;
  }
}

} // namespace

// Never throws: false means the directory is still missing, and callers then read errno, which may
// be 0, so they substitute ENOENT.
bool KyCreateDirectory(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(Dir, ec)) return true;
  fs::create_directories(Dir, ec);
  return fs::is_directory(Dir, ec);
}

bool KyCompressFile(const std::string& Source, const std::string& Target) {
  Fd in(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) Fail(kCompressError, SysError(errno, Source));
  TempFile out(Target);
  if (!out.Ok()) Fail(kCompressError, SysError(out.OpenError(), Target));
  // zlib now owns the descriptor and closes it in gzclose; Commit afterwards only renames.
  gzFile gz = gzdopen(out.TakeFd(), "wb");
  // gzdopen gives no errno, so its failure is reported as ENOMEM.
  if (!gz) Fail(kCompressError, SysError(ENOMEM, Target));
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      gzclose(gz);
      Fail(kCompressError, SysError(err, Source));
    }
    if (n == 0) break;
    if (gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
      int zerr = 0;
      const std::string msg = gzerror(gz, &zerr);
      gzclose(gz);
      Fail(kCompressError, msg);
    }
  }
  // gzclose writes the gzip trailer and closes the file; errno may be 0 here, hence the EIO
  // fallback.
  if (gzclose(gz) != Z_OK) Fail(kCompressError, SysError(errno ? errno : EIO, Target));
  if (const int err = out.Commit()) Fail(kCompressError, SysError(err, Target));
  return true;
}

bool KyDeCompressFile(const std::string& Source, const std::string& Target) {
  std::string target = Target;
  std::error_code ec;
  // With a directory as Target the name comes from Source: "/in/log.tgz" into "/out" gives
  // "/out/log.tar", and "/in/data" gives "/out/data.out".
  if (fs::is_directory(Target, ec)) {
    std::string base = StripGzSuffix(fs::path(Source).filename().string());
    if (base.empty()) base = fs::path(Source).filename().string() + ".out";
    target = (fs::path(Target) / base).string();
  }
  Fd in(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) Fail(kDeCompressError, SysError(errno, Source));
  // The descriptor passes to zlib, and guard closes it through gzclose on any throw before the
  // end.
  gzFile gz = gzdopen(in.Release(), "rb");
  if (!gz) Fail(kDeCompressError, SysError(ENOMEM, Source));
  std::unique_ptr<gzFile_s, decltype(&gzclose)> guard(gz, gzclose);
  TempFile out(target);
  if (!out.Ok()) Fail(kDeCompressError, SysError(out.OpenError(), target));
  std::vector<char> buf(1 << 16);
  for (bool first = true;; first = false) {
    const int n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      int zerr = 0;
      Fail(kDeCompressError, gzerror(gz, &zerr));
    }
    // zlib passes a file that is not gzip through unchanged; that is no
    // compressed file at all.
    if (first && gzdirect(gz)) Fail(kDeCompressError, Source + "不是GZIP格式的文件");
    if (n == 0) break;
    if (!WriteAll(out.Fd(), buf.data(), static_cast<std::size_t>(n))) Fail(kDeCompressError, SysError(errno, target));
  }
  // A stream that ends early is only reported here, not by gzread.
  int zerr = Z_OK;
  const std::string zmsg = gzerror(gz, &zerr);
  if (zerr != Z_OK) Fail(kDeCompressError, zmsg);
  // release keeps the guard from calling gzclose a second time; a non-OK result here is reported
  // as an early end of input.
  if (gzclose(guard.release()) != Z_OK) Fail(kDeCompressError, Source + ": unexpected end of file");
  if (const int err = out.Commit()) Fail(kDeCompressError, SysError(err, target));
  return true;
}

bool KyUnGZipFile(const std::string& Archive, const std::string& Dir) {
  Fd in(::open(Archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) Fail(kGZipError, SysError(errno, Archive));
  unsigned char head[4096];
  ssize_t got;
  // pread leaves the file offset at 0, so libarchive later reads the archive from its start.
  do got = ::pread(in.Get(), head, sizeof head, 0); while (got < 0 && errno == EINTR);
  if (got < 0) Fail(kGZipError, SysError(errno, Archive));
  // Checks the gzip magic bytes 1F 8B and compression method 8 (deflate) before choosing any
  // output name.
  if (got < 10 || head[0] != 0x1F || head[1] != 0x8B || head[2] != 8)
    ky::Raise(ky::Format(kGZipInvalid, Archive.c_str()));

  const std::string archiveName = fs::path(Archive).filename().string();
  std::string name = StripGzSuffix(archiveName);
  // The name is chosen in order: the archive's name without ".gz"/".tgz", the name stored in the
  // header, then "<archive>.out"; e.g. "data.bin" storing "orig.csv" unpacks to "orig.csv".
  if (name.empty()) name = StoredGzName(head, static_cast<std::size_t>(got));
  if (name.empty()) name = archiveName + ".out";
  if (!KyCreateDirectory(Dir)) Fail(kGZipError, SysError(errno ? errno : ENOENT, Dir));
  const std::string target = (fs::path(Dir) / name).string();

  ReadPtr reader(archive_read_new(), archive_read_free);
  if (!reader) Fail(kGZipError, "out of memory");
  archive_read_support_filter_gzip(reader.get());
  // The raw format presents the whole decompressed stream as one entry, so no tar or other
  // container is parsed.
  archive_read_support_format_raw(reader.get());
  archive_entry* entry = nullptr;
  if (archive_read_open_fd(reader.get(), in.Get(), 65536) != ARCHIVE_OK)
    Fail(kGZipError, archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "read error");
  // Filter 0 is the outermost one; since the raw format accepts anything, this rejects input
  // libarchive did not detect as gzip.
  if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) ky::Raise(ky::Format(kGZipInvalid, Archive.c_str()));
  if (archive_read_next_header(reader.get(), &entry) < ARCHIVE_WARN)
    Fail(kGZipError, archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "read error");

  TempFile out(target);
  if (!out.Ok()) Fail(kGZipError, SysError(out.OpenError(), target));
  std::vector<char> buf(1 << 16);
  for (;;) {
    const la_ssize_t n = archive_read_data(reader.get(), buf.data(), buf.size());
    if (n < 0) Fail(kGZipError, archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "read error");
    if (n == 0) break;
    if (!WriteAll(out.Fd(), buf.data(), static_cast<std::size_t>(n))) Fail(kGZipError, SysError(errno, target));
  }
  if (const int err = out.Commit()) Fail(kGZipError, SysError(err, target));
  return true;
}

bool KyUnTarFile(const std::string& Archive, const std::string& Dir) {
  Fd in(::open(Archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) Fail(kTarError, SysError(errno, Archive));
  if (!KyCreateDirectory(Dir)) Fail(kTarError, SysError(errno ? errno : ENOENT, Dir));
  // The directory is opened here so the worker thread can change into it with fchdir without
  // resolving the path again.
  Fd dir(::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) Fail(kTarError, SysError(errno, Dir));

  // The working directory belongs to the whole process; the extraction runs
  // in a thread of its own that stops sharing it, so nothing else in the
  // program sees the change.
  std::exception_ptr failure;
  try {
    std::thread worker([&]() {
      try {
        // unshare must come before fchdir: only after this thread has its own copy of the working
        // directory does the change stay out of the rest of the process.
        if (::unshare(CLONE_FS) != 0) Fail(kTarError, SysError(errno, Dir));
        if (::fchdir(dir.Get()) != 0) Fail(kTarError, SysError(errno, Dir));
        ExtractTar(in.Get(), Archive);
      } catch (...) {
        // An exception cannot cross the thread boundary, so it is stored and rethrown after join.
        failure = std::current_exception();
      }
    });
    worker.join();
  } catch (const std::system_error& e) {
    Fail(kTarError, e.what());
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

namespace ky {

// What one zlib call takes at once (its counters are 32-bit).
constexpr std::size_t kMaxZlibChunk = 0x7FFFFFFF;

// One-shot compression: the output is sized by deflateBound, which includes the gzip header and
// trailer, so a single deflate with Z_FINISH must reach Z_STREAM_END.
std::string GzipBytes(std::string_view aBytes) {
  z_stream z{};
  // 15 window bits + 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Raise("压缩数据出错: 内存不足");
  std::unique_ptr<z_stream, decltype(&deflateEnd)> guard(&z, deflateEnd);
  if (aBytes.size() > kMaxZlibChunk) Raise("压缩数据出错: 数据太大");
  std::string out(deflateBound(&z, static_cast<uLong>(aBytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aBytes.data()));
  z.avail_in = static_cast<uInt>(aBytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  if (rc != Z_STREAM_END) Raise(Format("压缩数据出错: zlib错误%d", rc));
  return out;
}

// Checks the gzip magic, then inflates in 16 KiB pieces and checks each piece against aLimit
// before appending it; with limit 100 and 90 bytes already out, a 20-byte piece throws, and a
// limit of 0 throws on any output.
std::string GunzipBytes(std::string_view aGzip, std::size_t aLimit) {
  if (aGzip.size() < 2 || static_cast<unsigned char>(aGzip[0]) != 0x1F || static_cast<unsigned char>(aGzip[1]) != 0x8B)
    Raise("不是GZIP格式的数据");
  if (aGzip.size() > kMaxZlibChunk) Raise("GZIP数据太大");
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) Raise("解压缩数据出错: 内存不足");
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, inflateEnd);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aGzip.data()));
  z.avail_in = static_cast<uInt>(aGzip.size());
  std::string out;
  char buf[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = sizeof buf - z.avail_out;
    // out.size() never exceeds aLimit, so the subtraction cannot wrap.
    if (got > aLimit - out.size()) Raise(Format("解压后的数据超过%zu字节", aLimit));
    out.append(buf, got);
    if (rc == Z_STREAM_END) {
      // Only input consumed exactly at a member's end returns; leftover bytes are inflated as a
      // further member, and bytes that are not gzip fail below as corrupt data.
      if (z.avail_in == 0) return out;
      // Another member follows (as gzip itself reads concatenated files).
      if (inflateReset(&z) != Z_OK) Raise("解压缩数据出错: 内存不足");
      continue;
    }
    // Z_BUF_ERROR with no input left means the data stopped before the stream's end.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) Raise("GZIP数据不完整");
    if (rc != Z_OK) Raise(Format("GZIP数据已损坏: %s", z.msg ? z.msg : "zlib错误"));
  }
}

} // namespace ky
