// Fetching a service agreement from the bank: "ClientData/<name>.gz" from the
// file service into the temporary directory, decompressed there. No Qt: the
// agreement dialog and kyctl fetch it the same way.
#pragma once

#include "KyAgreementText.h"
#include "KyExport.h"

#include <string>

namespace ky {

// Downloads and decompresses the agreement aFileName; aTitle names it in the
// messages. 0 with aLocalFile the decompressed file (temporary directory +
// aFileName), or -1 with aErrMsg and aErrDetail:
//   "下载%s文件出错！" with the transfer's error (also for a name that is not a
//   plain file name: nothing is fetched or written for it),
//   "解压缩%s文件出错！" with "文件名：%s" or the reason.
// The downloaded archive is deleted in every case, and a failed step leaves
// no file behind.
KY_EXPORT int FetchAgreementFile(const std::string& aTitle, const std::string& aFileName, std::string& aLocalFile,
                                 std::string& aErrMsg, std::string& aErrDetail);

// The text of the fetched agreement aLocalFile (ReadAgreementText). The
// file is the download's only copy: it is deleted once read, whether or not
// it could be read. Throws ky::Error.
KY_EXPORT AgreementText TakeAgreementText(const std::string& aLocalFile);

// The remote name of the agreement aFileName on the file service.
KY_EXPORT std::string AgreementRemoteName(const std::string& aFileName);

} // namespace ky
