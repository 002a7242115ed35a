// A 10,000-row list report (five columns, column captions, a page footer with
// the page numbers) prepared and written to PDF, against a bare QPainter on
// QPdfWriter drawing the same texts at the same places in the same font. Each
// iteration measures both; "time_ratio" is report / bare (target: within 3).
#include "KyBarePdf.h"
#include "KyPreparedReport.h"
#include "KyReportEngine.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportPdf.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The benchmark's shape: 10,000 records shown in five 140-wide columns, with the captions indexed
// like the columns.
constexpr int kRows = 10000;
constexpr int kColumns = 5;
constexpr double kColumnWidth = 140;
const char* const kCaptions[kColumns] = {"序号", "账户", "户名", "金额", "日期"};

// Each column c starts at x = c * 140, so the amount column (c = 3) spans 420 to 560; captions and
// cells are framed and vertically centred.
TKyReport ListReport() {
  TKyReport r;
  for (int c = 0; c < kColumns; ++c) {
    TKyReportMemo& m = r.Band(bkDetailHeader).AddMemo(QRectF(c * kColumnWidth, 0, kColumnWidth, 20),
                                                       QString::fromUtf8(kCaptions[c]));
    m.SetFrame(true);
    m.VAlign = vaCenter;
  }
  TKyReportBand& data = r.Band(bkDetailData);
  data.DataSet = QStringLiteral("DetailDataSet");
  const char* const cells[kColumns] = {"[<Line#>]", "[<DetailDataSet.\"account\">]", "[<DetailDataSet.\"name\">]",
                                       "[<DetailDataSet.\"amount\">]", "[<DetailDataSet.\"date\">]"};
  for (int c = 0; c < kColumns; ++c) {
    TKyReportMemo& m = data.AddMemo(QRectF(c * kColumnWidth, 0, kColumnWidth, 20), QString::fromUtf8(cells[c]));
    m.SetFrame(true);
    m.VAlign = vaCenter;
  }
  // Index 3 is the fourth memo added just above, the amount cell, provided the band held nothing
  // before; it gets a number format and right alignment.
  std::get<TKyReportMemo>(data.Objects[3]).DisplayFormat = {dkNumber, QStringLiteral(",0.00")};
  std::get<TKyReportMemo>(data.Objects[3]).HAlign = haRight;
  r.Band(bkPageFooter).AddMemo(QRectF(0, 2, 700, 18), QStringLiteral("第 [Page] 页 / 共 [TotalPages] 页")).HAlign =
      haRight;
  return r;
}

void BM_ReportToPdf10kRows(benchmark::State& state) {
  TKyReportMemoryDataSet data;
  data.AddField("account", rftText);
  data.AddField("name", rftText);
  data.AddField("amount", rftFloat);
  data.AddField("date", rftText);
  // For i = 5 this gives the account "6222000000005", the name suffix 5 % 97 = 5, the amount 62.5
  // and the day "06" (1 + 5 % 28, padded to two digits).
  for (int i = 0; i < kRows; ++i)
    data.AppendRecord({QStringLiteral("62220%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("客户%1").arg(i % 97),
                       i * 12.5, QStringLiteral("2024-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))});
  const TKyReport report = ListReport();
  QTemporaryDir dir;
  double bare = 0, reported = 0;
  // Each iteration times preparing plus writing the report PDF as r, then the bare drawing of the
  // already prepared texts as b, so the bare side excludes preparation; only r is the iteration
  // time.
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    TKyReportEngine engine(report);
    engine.SetDataSet("DetailDataSet", &data);
    TKyPreparedReport prepared;
    if (!engine.Prepare(prepared) || !KyWritePreparedReportPdf(prepared, dir.filePath("report.pdf")))
      state.SkipWithError("report not written");
    const qint64 r = clock.nsecsElapsed();
    clock.restart();
    KyBarePdf(prepared, dir.filePath("bare.pdf"));
    const qint64 b = clock.nsecsElapsed();
    bare += double(b);
    reported += double(r);
    state.SetIterationTime(double(r) / 1e9);
  }
  // Both times are averaged per iteration in milliseconds; time_ratio divides the summed report
  // time by the summed bare time.
  state.counters["bare_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["report_ms"] = reported / 1e6 / double(state.iterations());
  state.counters["time_ratio"] = reported / bare;
}
BENCHMARK(BM_ReportToPdf10kRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
