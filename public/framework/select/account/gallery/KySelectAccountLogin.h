// The login the account dialogs' gallery and tests stand on: a user of the
// gallery bank's first corporation logged in, and the public codes of the
// user's login data (the "dict" member of the archive the bank prepares at
// login) fetched through the file service and loaded, as the console's login
// does, so that the dialogs' lists show what the bank holds.
#pragma once

#include "KyArchive.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyGalleryBank.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysParam.h"
#include "KySysPath.h"

#include <filesystem>
#include <string>

namespace ky {

// 0, or -1 with aErrMsg.
inline int LogInWithPublicCodes(GalleryBank& aBank, const std::string& aUser, std::string& aErrMsg) {
  if (aBank.LogIn(aUser, aErrMsg) != 0) return -1;
  return ServiceCall(aErrMsg, [&] {
    const std::string temp = KyGetTempPath();
    const std::string archive = temp + aUser + ".tar.gz";
    const std::string dir = temp + aUser + ".data/";
    std::string error;
    if (KyRecvFile(KyGetRemotePath() + aUser + ".tar.gz", archive, error) != 0) Raise(error);
    KyUnGZipFile(archive, temp);
    KyCreateDirectory(dir);
    KyUnTarFile(temp + aUser + ".tar", dir);
    if (gKyPubCodeQuery->LoadFromFile(dir + "dict", 0, 0) != 0) Raise("dict");
    gKySysParam->Refresh(gKyPubCodeQuery);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove(archive, ec);
    std::filesystem::remove(temp + aUser + ".tar", ec);
  });
}

} // namespace ky
