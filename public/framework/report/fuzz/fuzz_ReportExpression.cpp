// A cell's text with [expressions] on any bytes: compiled against variables
// and a dataset, then evaluated on each record. Faults are messages, never a
// crash or a hang.
#include "KyError.h"
#include "KyReportFuzzSupport.h"
#include "KyReportMemoText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  if (aSize > 4096) return 0;
  TKyReportScope scope;
  scope.Variables = {{"PubSerialNo", "SN'[Page]"}, {"Remark", ""}};
  scope.DataSets = {{"DetailDataSet", &kyfuzz::ReportData()}};
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(aData), qsizetype(aSize));
  TKyReportMemoText memo;
  try {
    memo.Compile(text, scope);
  } catch (const ky::Error&) {
    return 0;
  }
  TKyReportEnv env;
  env.Scope = &scope;
  env.Page = 2;
  env.TotalPages = 3;
  env.Now = 45356.5;
  const TKyDisplayFormat formats[] = {{}, {dkNumber, QStringLiteral(",0.00")}, {dkDateTime, QStringLiteral("yyyy-mm-dd")}};
  for (int r = 0; r < kyfuzz::ReportData().RecordCount(); ++r) {
    env.Records = {r};
    env.Line = r + 1;
    try {
      memo.Evaluate(env, formats[r % 3]);
    } catch (const ky::Error&) {
    }
  }
  return 0;
}
