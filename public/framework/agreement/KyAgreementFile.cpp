#include "KyAgreementFile.h"

#include "KyArchive.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFileIO.h"
#include "KyFileTransfer.h"
#include "KySysPath.h"

#include <exception>
#include <filesystem>

namespace ky {

namespace {

void RemoveQuietly(const std::string& aFile) {
  std::error_code ec;
  std::filesystem::remove(aFile, ec);
}

} // namespace

AgreementText TakeAgreementText(const std::string& aLocalFile) {
  struct Remove {
    const std::string& File;
    ~Remove() { RemoveQuietly(File); }
  } remove{aLocalFile};
  return ReadAgreementText(ReadWholeFile(aLocalFile));
}

std::string AgreementRemoteName(const std::string& aFileName) { return "ClientData/" + aFileName + ".gz"; }

int FetchAgreementFile(const std::string& aTitle, const std::string& aFileName, std::string& aLocalFile,
                       std::string& aErrMsg, std::string& aErrDetail) {
  aLocalFile.clear();
  aErrMsg.clear();
  aErrDetail.clear();
  // The name becomes part of local paths: one with a directory part or ".."
  // would let the download and its decompression write outside the
  // temporary directory.
  if (!IsPlainFileName(aFileName)) {
    aErrMsg = Format("下载%s文件出错！", aTitle.c_str());
    aErrDetail = Format("文件名不合法：%s", aFileName.c_str());
    return -1;
  }
  const std::string temp = KyGetTempPath();
  const std::string archive = temp + aFileName + ".gz";
  const std::string target = temp + aFileName;
  std::string error;
  if (KyRecvFile(AgreementRemoteName(aFileName), archive, error) != 0) {
    // What a failed transfer left of the archive is of no use.
    RemoveQuietly(archive);
    aErrMsg = Format("下载%s文件出错！", aTitle.c_str());
    aErrDetail = error;
    return -1;
  }
  int rc = 0;
  try {
    if (!KyDeCompressFile(archive, target)) {
      aErrMsg = Format("解压缩%s文件出错！", aTitle.c_str());
      aErrDetail = Format("文件名：%s", archive.c_str());
      rc = -1;
    }
  } catch (const std::exception& e) {
    aErrMsg = Format("解压缩%s文件出错！", aTitle.c_str());
    aErrDetail = e.what();
    rc = -1;
  }
  RemoveQuietly(archive);
  if (rc != 0) {
    RemoveQuietly(target);
    return rc;
  }
  aLocalFile = target;
  return 0;
}

} // namespace ky
