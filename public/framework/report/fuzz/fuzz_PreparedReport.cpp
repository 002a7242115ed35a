// Prepared-report files on any bytes ("打开" in the preview opens whatever
// file the user picks): reading succeeds or fails with its message; what is
// read is written back and reads back equal, and its first page is drawn.
#include "KyError.h"
#include "KyPreparedReportFile.h"
#include "KyReportFuzzSupport.h"
#include "KyReportPainter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  kyfuzz::ReportApp();
  TKyPreparedReport report;
  try {
    report = KyReadPreparedReport(QByteArray(reinterpret_cast<const char*>(aData), qsizetype(aSize)));
  } catch (const ky::Error&) {
    return 0;
  }
  if (!(KyReadPreparedReport(KyWritePreparedReport(report)) == report)) std::abort();
  KyRenderPreparedPage(report, 0, 0.05);
  return 0;
}
