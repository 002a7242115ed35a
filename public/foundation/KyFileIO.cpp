/*
 * Whole-file reads and writes. Reads go through stdio into one string, and writes go through
 * AtomicFile, so the target is replaced only at Commit.
 */
#include "KyFileIO.h"

#include "KyAtomicFile.h"
#include "KyError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace ky {

bool FileExists(const std::string& aFileName) {
  struct stat st {};
  return ::stat(aFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(const std::string& aFileName) {
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> f(std::fopen(aFileName.c_str(), "rb"));
  if (!f) Raise(Format("无法打开文件%s：%s", aFileName.c_str(), std::strerror(errno)));
  struct stat st {};
  // fopen can open a directory for reading, so fstat catches that case and reports EISDIR before
  // any read.
  if (::fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode))
    Raise(Format("无法打开文件%s：%s", aFileName.c_str(), std::strerror(EISDIR)));
  std::string bytes;
  // The size only reserves space. Reading goes on until fread returns 0, so a file whose reported
  // size is off is still read whole.
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) bytes.append(buffer, n);
  if (std::ferror(f.get())) Raise(Format("读取文件%s出错：%s", aFileName.c_str(), std::strerror(errno)));
  return bytes;
}

void WriteWholeFile(const std::string& aFileName, std::string_view aBytes, NonRegularTarget aNonRegular) {
  AtomicFile file(aFileName, aNonRegular);
  file.Write(aBytes.data(), aBytes.size());
  file.Commit();
}

} // namespace ky
