// The simple report of a 10,000-row grid (five columns with a footer row)
// written to PDF, the whole way a module's "打印" takes it: the grid read as
// the "DetailDataSet", the report built band by band on the print options,
// laid out and written. The baseline is a bare QPainter on QPdfWriter
// drawing the same texts at the same places in the report's font. Each
// iteration measures both; "time_ratio" is report / bare (target: within 3).
#include "KyBarePdf.h"
#include "KyPreparedReport.h"
#include "KyPrintOptions.h"
#include "KyPrintReport.h"
#include "KyReportEngine.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportPdf.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 10000;

TNxColumn Column(const char* aName, TNxColumnClass aClass, const char* aCaption, int aWidth, const char* aMask = "") {
  TNxColumn c;
  c.Name = QString::fromUtf8(aName);
  c.Class = aClass;
  c.Header.Caption = QString::fromUtf8(aCaption);
  c.Width = aWidth;
  c.FormatMask = QString::fromUtf8(aMask);
  return c;
}

std::unique_ptr<TNextGrid> Grid() {
  auto grid = std::make_unique<TNextGrid>();
  grid->AddColumn(Column("colNo", ccIncrement, "序号", 50));
  grid->AddColumn(Column("colAccNo", ccText, "账号", 160));
  grid->AddColumn(Column("colName", ccText, "户名", 200));
  TNxColumn amount = Column("colAmount", ccNumber, "金额", 130, ",0.00");
  amount.Footer = {QString(), QStringLiteral("合计: "), QString(), 1, QStringLiteral(",0.00"), fkSum};
  grid->AddColumn(amount);
  grid->AddColumn(Column("colDate", ccDate, "日期", 100, "yyyy-MM-dd"));
  grid->AddRow(kRows);
  for (int r = 0; r < kRows; ++r) {
    grid->SetCellValue(r, 0, r + 1);
    grid->SetCellText(r, 1, QStringLiteral("62220%1").arg(r, 8, 10, QLatin1Char('0')));
    grid->SetCellText(r, 2, QStringLiteral("客户%1").arg(r % 97));
    grid->SetCellValue(r, 3, r * 12.5);
    grid->SetCellText(r, 4, QStringLiteral("202403%1").arg(1 + r % 28, 2, 10, QLatin1Char('0')));
  }
  grid->SetShowFooter(true);
  return grid;
}

void BM_SimpleReportOfAGrid10kRows(benchmark::State& state) {
  const auto grid = Grid();
  const TPrintOptionInfo options = ky::InitialPrintOptions();
  const TRepVariableList variables = {{"查询日期", "2024-03-05"}, {"币种", "人民币"}};
  QTemporaryDir dir;
  double bare = 0, reported = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    TKyPrintColumns columns;
    TKyReportMemoryDataSet data;
    KyGridToDataSet(*grid, QString(), QString(), columns, data);
    TKyReport report;
    BuildSimpleReport(report, options, QStringLiteral("账户余额查询"), variables, columns);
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
  state.counters["bare_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["report_ms"] = reported / 1e6 / double(state.iterations());
  state.counters["time_ratio"] = reported / bare;
}
BENCHMARK(BM_SimpleReportOfAGrid10kRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
