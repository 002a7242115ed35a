// Template files on any bytes: a template is a file a user or the bank
// hands over. Reading either succeeds or fails with its message; what is
// read is written back and reads back equal; it is prepared against a small
// dataset (an expression error is a message too) and its first page drawn.
#include "KyError.h"
#include "KyReportFuzzSupport.h"
#include "KyReportPainter.h"
#include "KyReportTemplateFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  kyfuzz::ReportApp();
  TKyReport report;
  try {
    report = KyReadReportTemplate(QByteArray(reinterpret_cast<const char*>(aData), qsizetype(aSize)));
  } catch (const ky::Error&) {
    return 0;
  }
  if (!(KyReadReportTemplate(KyWriteReportTemplate(report)) == report)) std::abort();
  TKyReportEngine engine(report);
  kyfuzz::SetUpEngine(engine);
  TKyPreparedReport prepared;
  int pages = 0;
  try {
    // A hostile page size may ask for many pages: a few are enough here.
    if (!engine.Prepare(prepared, [&](int) { return ++pages <= 50; })) return 0;
  } catch (const ky::Error&) {
    return 0;
  }
  KyRenderPreparedPage(prepared, 0, 0.1);
  return 0;
}
