// .xlsx export of 100,000 grid rows (a text, two numbers with masks, a date,
// a second text) against bare libxlsxwriter writing the same cells with the
// same formats; each iteration measures both, and "time_ratio" is export /
// bare (target: within 1.5).
#include "KyGridExport.h"
#include "NextGrid.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Rows per iteration; with Iterations(3) each path writes 300,000 rows per run.
constexpr int kRows = 100000;

// The caption is the column name, so both sheets carry the headers "colName" and so on.
TNxColumn Col(const char* aName, TNxColumnClass aClass, const char* aMask = "") {
  TNxColumn c;
  c.Name = aName;
  c.Class = aClass;
  c.FormatMask = aMask;
  c.Header.Caption = aName;
  return c;
}

// The same cells written straight through libxlsxwriter.
void BareSheet(const TNextGrid& aGrid, const std::string& aFile) {
  lxw_workbook_options options{};
  // Constant-memory mode flushes each row as it goes and needs rows in ascending order, which the
  // loops below keep.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(aFile.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  lxw_format* text = workbook_add_format(book);
  // The text format "@" that the export gives its header cells.
  format_set_num_format(text, "@");
  lxw_format* amount = workbook_add_format(book);
  // The sheet form of the ",0.00" mask of columns 1 and 2, so both paths write the same number
  // formats.
  format_set_num_format(amount, "#,##0.00");
  for (int c = 0; c < aGrid.ColumnCount(); ++c)
    worksheet_write_string(sheet, 0, lxw_col_t(c), aGrid.Column(c).Header.Caption.toUtf8().constData(), text);
  for (int r = 0; r < aGrid.RowCount(); ++r) {
    const lxw_row_t row = lxw_row_t(r + 1);
    worksheet_write_string(sheet, row, 0, aGrid.CellText(r, 0).toUtf8().constData(), text);
    worksheet_write_number(sheet, row, 1, aGrid.CellValue(r, 1), amount);
    worksheet_write_number(sheet, row, 2, aGrid.CellValue(r, 2), amount);
    // The date column goes as the grid's text, as FillCell writes dates.
    worksheet_write_string(sheet, row, 3, aGrid.CellText(r, 3).toUtf8().constData(), text);
    worksheet_write_string(sheet, row, 4, aGrid.CellText(r, 4).toUtf8().constData(), text);
  }
  workbook_close(book);
}

void BM_ExportSpreadsheet100kRows(benchmark::State& state) {
  TNextGrid grid;
  grid.AddColumn(Col("colName", ccText));
  grid.AddColumn(Col("colAmount", ccNumber, ",0.00"));
  grid.AddColumn(Col("colBalance", ccNumber, ",0.00"));
  grid.AddColumn(Col("colDate", ccDate, "yyyy-MM-dd"));
  grid.AddColumn(Col("colNote", ccText));
  grid.BeginUpdate();
  grid.AddRow(kRows);
  for (int r = 0; r < kRows; ++r) {
    grid.SetCellFromField(r, 0, "账户" + std::to_string(r));
    grid.SetCellValue(r, 1, r * 1.25);
    grid.SetCellValue(r, 2, 1e6 - r);
    grid.SetCellFromField(r, 3, "20240305");
    grid.SetCellFromField(r, 4, "备注" + std::to_string(r % 97));
  }
  grid.EndUpdate();
  // The process id keeps concurrent runs from sharing files.
  const fs::path dir = fs::temp_directory_path() / ("ky_bench_export_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string bareFile = (dir / "bare.xlsx").string(), exportFile = (dir / "export.xlsx").string();
  double bare = 0, exported = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    BareSheet(grid, bareFile);
    const qint64 b = clock.nsecsElapsed();
    clock.restart();
    std::string err, detail;
    // An explicit file name keeps the save dialog closed, and no progress window is shown.
    if (KyExportDataGridToFile(&grid, err, detail, "", "", false, false, nullptr, exportFile) != 0)
      state.SkipWithError((err + detail).c_str());
    const qint64 e = clock.nsecsElapsed();
    bare += double(b);
    exported += double(e);
    // Only the export's time is reported as the iteration's time; the bare write is timed in the
    // same iteration for the ratio.
    state.SetIterationTime(double(e) / 1e9);
  }
  fs::remove_all(dir);
  state.counters["bare_ms"] = bare / 1e6 / double(state.iterations());
  state.counters["export_ms"] = exported / 1e6 / double(state.iterations());
  // A ratio of totals over all iterations: 900 ms export against 600 ms bare gives 1.5.
  state.counters["time_ratio"] = exported / bare;
}
BENCHMARK(BM_ExportSpreadsheet100kRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
