// The simple report of a 10,000-row grid (five columns with a footer row)
// written to PDF, the whole way a module's "打印" takes it: the grid read as
// the "DetailDataSet", the report built band by band on the print options,
// laid out and written. The baseline is a bare QPainter on QPdfWriter
// drawing the same texts at the same places in the report's font. Each
// iteration measures both; "time_ratio" is report / bare (target: within 3).
#include "KyPreparedReport.h"
#include "KyPrintOptions.h"
#include "KyPrintReport.h"
#include "KyReportEngine.h"
#include "KyReportFonts.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportPdf.h"

#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 10000;

std::unique_ptr<TNextGrid> Grid() {
  auto grid = std::make_unique<TNextGrid>();
  const auto add = [&](const char* aName, TNxColumnClass aClass, const char* aCaption, int aWidth) {
    TNxColumn c;
    c.Name = QString::fromUtf8(aName);
    c.Class = aClass;
    c.Header.Caption = QString::fromUtf8(aCaption);
    c.Width = aWidth;
    grid->AddColumn(c);
    return c;
  };
  add("colNo", ccIncrement, "序号", 50);
  add("colAccNo", ccText, "账号", 160);
  add("colName", ccText, "户名", 200);
  TNxColumn amount;
  amount.Name = QStringLiteral("colAmount");
  amount.Class = ccNumber;
  amount.Header.Caption = QStringLiteral("金额");
  amount.Width = 130;
  amount.FormatMask = QStringLiteral(",0.00");
  amount.Footer = {QString(), QStringLiteral("合计: "), QString(), 1, QStringLiteral(",0.00"), fkSum};
  grid->AddColumn(amount);
  TNxColumn date = amount;
  date.Name = QStringLiteral("colDate");
  date.Class = ccDate;
  date.Header.Caption = QStringLiteral("日期");
  date.Width = 100;
  date.FormatMask = QStringLiteral("yyyy-MM-dd");
  date.Footer = {};
  grid->AddColumn(date);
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

// The same texts on the same pages, drawn straight.
void BarePdf(const TKyPreparedReport& aTexts, const QString& aFile) {
  QPdfWriter writer(aFile);
  writer.setResolution(600);
  const TKyPreparedPage& first = aTexts.Pages.front();
  writer.setPageLayout(QPageLayout(QPageSize(QSizeF(first.Width * 0.75, first.Height * 0.75), QPageSize::Point),
                                   QPageLayout::Portrait, QMarginsF()));
  QPainter painter(&writer);
  painter.scale(600.0 / 96.0, 600.0 / 96.0);
  painter.setFont(ky::ReportQFont(TKyReportFont(), writer.logicalDpiY()));
  for (size_t p = 0; p < aTexts.Pages.size(); ++p) {
    if (p > 0) writer.newPage();
    for (const TKyPreparedItem& item : aTexts.Pages[p].Items)
      if (item.Kind == TKyPreparedItem::ikText) painter.drawText(item.Rect, item.Flags, item.Text);
  }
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
    BarePdf(prepared, dir.filePath("bare.pdf"));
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
