/*
 * Exports a grid's visible rows and exportable columns through ky::ExportWriter, and loads a data
 * file into a TKyStrQuery. KyExportDataGridToFile settles the file name (given, or from the save
 * dialog with KyExportFileName adjusting the extension), opens a Progress and runs WriteGrid.
 * WriteGrid builds the writer's column list from ExportedColumns, fills one ExportCell per column
 * for each visible row with FillCell, adds the footer through FooterCell and only then calls
 * Commit. KyLoadDataFileToDataQuery picks a loader by extension and loads into a local table. Both
 * turn caught exceptions and progress-window failures into -1 with messages, and the Progress
 * object closes the window on every path.
 */
#include "KyGridExport.h"

#include "KyError.h"
#include "KyExportWriter.h"
#include "KyFormatMask.h"
#include "KyMessage.h"
#include "KyStrQuery.h"
#include "NextGrid.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first visible main window parents the progress window when it is not shown over the form;
// nullptr when none is visible.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

// Lower-cases byte by byte; the unsigned char cast keeps std::tolower defined for bytes above 127,
// such as those of UTF-8 names.
std::string Lower(std::string aText) {
  for (char& c : aText) c = char(std::tolower(static_cast<unsigned char>(c)));
  return aText;
}

// The progress window for one export or load: opened when asked for, closed
// on every path. aProgress, when given, stands in for the window.
class Progress {
public:
  // FShow is true only when a window is wanted and no caller hook is given. With a hook, Open
  // opens nothing and Update goes to the hook; with aShow alone, Update goes to FWindow; with
  // neither, FProgress stays null and Update always answers 0.
  Progress(IKyProgress* aProgress, bool aShow) : FProgress(aProgress), FShow(aShow && !aProgress) {
    if (aShow && !FProgress) FProgress = &FWindow;
  }
  // 0, or -1 with aErrMsg.
  int Open(QWidget* aParent, bool aInForm, const std::string& aMessage, int aRange, std::string& aErrMsg) {
    if (!FShow) return 0;
    if (KyMessageProcessInit(aParent, aMessage, aErrMsg, aInForm, aRange > 0, aRange, 0, true) != 0) return -1;
    // Set only after the window was created, so a failed Open is never freed by Close.
    FOpen = true;
    return 0;
  }
  // 0 to go on, 1 when the user cancelled, -1 with aErrMsg.
  int Update(const std::string& aMessage, std::string& aErrMsg) {
    if (!FProgress) return 0;
    bool cancel = false;
    if (FProgress->Update(aMessage, cancel, aErrMsg, 1) != 0) return -1;
    return cancel ? 1 : 0;
  }
  IKyProgress* Hook() const { return FProgress; }
  // 0, or -1 with aErrMsg.
  int Close(std::string& aErrMsg) {
    if (!FOpen) return 0;
    // Cleared before freeing, so the destructor's Close after an explicit Close does nothing, even
    // when freeing failed.
    FOpen = false;
    return KyMessageProcessFree(aErrMsg) != 0 ? -1 : 0;
  }
  // Closes the window when an exception or early return skips the explicit Close; its error is
  // dropped.
  ~Progress() {
    std::string ignored;
    Close(ignored);
  }

private:
  // Used only when a window is shown without a caller hook; FProgress then points at this member.
  ky::ProcessWindowProgress FWindow;
  IKyProgress* FProgress;
  bool FShow;
  bool FOpen = false;
};

// Hidden, always-hidden, HTML and image columns are never written.
bool Exportable(const TNxColumn& aCol) {
  return aCol.Visible && !aCol.AlwaysHide && aCol.Class != ccHtml && aCol.Class != ccImage;
}

// The appended "|" flushes the last name, and runs of separators give no empty names:
// "colDate|colA , colName" gives {"coldate", "cola", "colname"}.
std::vector<std::string> ExcludedNames(const std::string& aText) {
  std::vector<std::string> names;
  std::string name;
  for (char c : aText + "|") {
    if (c == '|' || c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      if (!name.empty()) names.push_back(Lower(name));
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// The grid columns written, in display order: the column at each position
// is the one tested against the exclusions.
std::vector<int> ExportedColumns(const TNextGrid& aGrid, const std::string& aExcludeColumns) {
  const std::vector<std::string> excluded = ExcludedNames(aExcludeColumns);
  std::vector<int> cols;
  for (int c = 0; c < aGrid.ColumnCount(); ++c) {
    const TNxColumn& col = aGrid.Column(c);
    if (!Exportable(col)) continue;
    // Whole names are compared, both lower-cased, so "colA" excludes only a column named colA in
    // any case, never "colAmount".
    if (std::find(excluded.begin(), excluded.end(), Lower(col.Name.toStdString())) != excluded.end()) continue;
    cols.push_back(c);
  }
  // The kept values are grid indices, sorted by display Position; stable_sort keeps index order
  // among equal positions. Cells are read by index but written in this order, so a column moved to
  // Position 0 comes first.
  std::stable_sort(cols.begin(), cols.end(),
                   [&](int a, int b) { return aGrid.Column(a).Position < aGrid.Column(b).Position; });
  return cols;
}

void FillCell(const TNextGrid& aGrid, const TNxColumn& aCol, int aRow, int aColIndex, ky::ExportCell& aCell) {
  // The cells vector is reused across rows, so IsNumber must be reset; Value is set only for the
  // numeric classes.
  aCell.IsNumber = false;
  switch (aCol.Class) {
  case ccNumber:
  case ccCalc:
    aCell.IsNumber = true;
    aCell.Value = aGrid.CellValue(aRow, aColIndex);
    // With a mask the text is formatted from the value: ",0.00" and 1234567.891 give
    // "1,234,567.89"; without one the grid's own text is used.
    aCell.Text = aCol.FormatMask.isEmpty() ? aGrid.CellText(aRow, aColIndex).toStdString()
                                           : ky::FormatFloat(aCol.FormatMask.toStdString(), aCell.Value);
    break;
  case ccCheckBox:
    aCell.Text = aGrid.CellValue(aRow, aColIndex) != 0 ? "√" : "";
    break;
  case ccDate:
  case ccTime:
    // A HideWhenEmpty date or time whose value is 0 is written empty.
    aCell.Text = aCol.HideWhenEmpty && aGrid.CellValue(aRow, aColIndex) == 0
                     ? std::string()
                     : aGrid.CellText(aRow, aColIndex).toStdString();
    break;
  default:
    aCell.Text = aGrid.CellText(aRow, aColIndex).toStdString();
    break;
  }
}

ky::ExportCell FooterCell(const TNextGrid& aGrid, const TNxColumn& aCol, int aColIndex) {
  ky::ExportCell cell;
  cell.Text = aGrid.FooterText(aColIndex).toStdString();
  const TNxColumnFooter& f = aCol.Footer;
  // A footer is a number only for a built-in formula with a mask and no text before or after it;
  // otherwise the grid's footer text, such as a caption, is written. A sum with ",0.00" over -0.5
  // and 1234567.891 writes 1234567.391.
  if (f.FormulaKind != fkNone && f.FormulaKind != fkCustom && !f.FormatMask.isEmpty() && f.TextBefore.isEmpty() &&
      f.TextAfter.isEmpty()) {
    cell.IsNumber = true;
    cell.Value = aGrid.FooterValue(aColIndex);
    cell.NumberFormat = ky::SpreadsheetNumberFormat(f.FormatMask.toStdString());
  }
  return cell;
}

const char* const kExportMessage = "正在导出表格数据, 请稍候...";

// Writes the file; true when written, false when the user cancelled.
bool WriteGrid(const TNextGrid& aGrid, const std::string& aFileName, const std::string& aExcludeColumns,
               Progress& aProgress) {
  const std::vector<int> cols = ExportedColumns(aGrid, aExcludeColumns);
  std::vector<ky::ExportColumn> columns;
  for (int c : cols) {
    const TNxColumn& col = aGrid.Column(c);
    ky::ExportColumn e;
    e.Name = col.Name.toStdString();
    e.Caption = col.Header.Caption.toStdString();
    e.HeaderAlign = col.Header.Alignment;
    e.DataAlign = col.Alignment;
    e.Width = col.Width;
    e.Numeric = col.Class == ccNumber || col.Class == ccCalc;
    // The grid mask is converted to the sheet's form, e.g. ",0.00" to "#,##0.00"; a numeric column
    // without a mask has no number format.
    if (e.Numeric && !col.FormatMask.isEmpty()) e.NumberFormat = ky::SpreadsheetNumberFormat(col.FormatMask.toStdString());
    columns.push_back(std::move(e));
  }
  // Create throws when the directory cannot take the temporary file; on any later throw or early
  // return the writer's destructor removes that file.
  std::unique_ptr<ky::ExportWriter> writer =
      ky::ExportWriter::Create(aFileName, ky::ExportFormatOf(aFileName), std::move(columns));
  // Column pointers gathered once so each row skips repeated lookups; the grid is not changed
  // while writing.
  std::vector<const TNxColumn*> described;
  for (int c : cols) described.push_back(&aGrid.Column(c));
  std::vector<ky::ExportCell> cells(cols.size());
  std::string error;
  for (int r = 0; r < aGrid.RowCount(); ++r) {
    // Hidden rows are neither written nor counted on the progress window.
    if (!aGrid.RowVisible(r)) continue;
    const int rc = aProgress.Update(kExportMessage, error);
    if (rc < 0) ky::Raise("更新系统等待窗体出错！" + error);
    // Returns before Commit, so the target keeps its old contents.
    if (rc > 0) return false;
    for (size_t i = 0; i < cols.size(); ++i) FillCell(aGrid, *described[i], r, cols[i], cells[i]);
    writer->WriteRow(cells);
  }
  if (aGrid.ShowFooter()) {
    for (size_t i = 0; i < cols.size(); ++i) cells[i] = FooterCell(aGrid, *described[i], cols[i]);
    writer->WriteFooter(cells);
  }
  // Only after every row and the footer is the temporary file renamed over the target.
  writer->Commit();
  return true;
}

} // namespace

std::string KyExportFileName(const std::string& aTyped, const std::string& aFilterExtension) {
  std::string name = aTyped;
  const std::string ext = Lower(fs::path(name).extension().string());
  // Any case of ".xls" gets "x": "report.XLS" becomes "report.XLSx".
  if (ext == ".xls") name += "x";
  // The filter's extension is appended unless the name already ends in it in any case:
  // "report.txt" with ".csv" gives "report.txt.csv", while "report.CSV" stays as it is.
  if (!aFilterExtension.empty() && Lower(fs::path(name).extension().string()) != Lower(aFilterExtension))
    name += aFilterExtension;
  return name;
}

int KyExportDataGridToFile(TNextGrid* aGrid, std::string& aErrMsg, std::string& aErrDetail,
                           const std::string& /*aReserved*/, const std::string& aExcludeColumns, bool aShowProgress,
                           bool aProgressInForm, QWidget* aForm, const std::string& aFileName,
                           IKyProgress* aProgress) {
  aErrMsg.clear();
  aErrDetail.clear();
  if (!aGrid) {
    aErrMsg = "导出表格数据到文件出错！";
    aErrDetail = "表格对象无效！";
    return -1;
  }
  std::string fileName;
  if (!aFileName.empty()) {
    // A given name only gets the ".xls" correction; overwriting is not asked about.
    fileName = KyExportFileName(aFileName, "");
  } else {
    // Index-aligned with the filters below; the empty last entry leaves an "all files" name as
    // typed.
    static const char* const kExtensions[] = {".xlsx", ".csv", ".txt", ".xml", ".dat", ""};
    const QStringList filters = {"Excel文件(*.xlsx)",    "CSV文件(逗号分隔)(*.csv)", "文本文件(制表符分隔)(*.txt)",
                                 "XML文件(*.xml)",       "数据文件(竖线分隔)(*.dat)", "所有文件(*.*)"};
    QString selected = filters.first();
    const QString typed = QFileDialog::getSaveFileName(aForm, QString(), QString(), filters.join(";;"), &selected);
    // An empty name means the dialog was cancelled: 0 with empty messages, nothing written.
    if (typed.isEmpty()) return 0;
    // indexOf answers -1 for an unmatched filter text, clamped to 0, the ".xlsx" filter.
    const qsizetype index = std::max<qsizetype>(0, filters.indexOf(selected));
    fileName = KyExportFileName(typed.toStdString(), kExtensions[index]);
    // The dialog asked about the name typed; a name the extension changed
    // is asked about here.
    std::error_code ec;
    // The error_code overload does not throw, and a failed check reads as absent; the question
    // comes only when KyExportFileName changed the typed name.
    if (fileName != typed.toStdString() && fs::exists(fileName, ec) &&
        KyMessageQuestion(ky::Format("文件%s已存在，是否替换？", fileName.c_str())) != mrYes)
      return 0;
  }

  // Declared before the try so the window is still closed after a caught exception.
  Progress progress(aProgress, aShowProgress);
  std::string error;
  if (progress.Open(aProgressInForm ? aForm : MainWindow(), aProgressInForm, kExportMessage, aGrid->RowCount(),
                    error) != 0) {
    aErrMsg = "加载系统等待窗体出错！";
    aErrDetail = error;
    return -1;
  }
  int result = 0;
  try {
    // WriteGrid's false on cancel is not checked: a cancelled export answers 0 like a written one.
    WriteGrid(*aGrid, fileName, aExcludeColumns, progress);
  } catch (const std::exception& e) {
    aErrMsg = "导出表格数据到文件出错！";
    aErrDetail = e.what();
    result = -1;
  }
  // A close failure is reported only when nothing failed before, so an earlier error is kept.
  if (progress.Close(error) != 0 && result == 0) {
    aErrMsg = "释放系统等待窗体出错！";
    aErrDetail = error;
    result = -1;
  }
  return result;
}

int KyLoadDataFileToDataQuery(const std::string& aFileName, const std::string& aFieldNames, int aFieldCount,
                              int aRecordCount, int aKeyColumn, TKyStrQuery* aQuery, bool& aCancelled,
                              std::string& aErrMsg, bool aShowProgress, bool aShowCounts, bool aProgressInForm,
                              QWidget* aForm, IKyProgress* aProgress) {
  aCancelled = false;
  aErrMsg.clear();
  if (!aQuery) {
    aErrMsg = "数据容器对象无效！";
    return -1;
  }
  std::string fileName = aFileName;
  if (fileName.empty()) {
    const QStringList filters = {"Excel文件(*.xls *.xlsx)", "CSV文件(逗号分隔)(*.csv)", "文本文件(*.txt)",
                                 "数据文件(竖线分隔)(*.dat)", "所有文件(*)"};
    const QString chosen = QFileDialog::getOpenFileName(aForm, QString(), QString(), filters.join(";;"));
    if (chosen.isEmpty()) {
      // Cancelling the open dialog is no error: aCancelled is set and aQuery is untouched.
      aCancelled = true;
      return 0;
    }
    fileName = chosen.toStdString();
  }

  Progress progress(aProgress, aShowProgress);
  std::string error;
  if (progress.Open(aProgressInForm ? aForm : MainWindow(), aProgressInForm, "正在加载文件数据, 请稍候...", 0,
                    error) != 0) {
    aErrMsg = ky::Format("加载系统等待窗体出错！错误原因：%s", error.c_str());
    return -1;
  }
  int result = 0;
  try {
    const std::string ext = Lower(fs::path(fileName).extension().string());
    // Null when no window is shown and no hook is given; the loaders then run without progress.
    IKyProgress* hook = progress.Hook();
    // Loaded into a local table and moved into aQuery only on success, so a failed or cancelled
    // load leaves aQuery as it was.
    TKyStrQuery loaded;
    int rc;
    // The extension picks the loader: ".xls"/".xlsx" take field names and the key column, ".csv"
    // field names only, and any other name the table's own form, which takes neither.
    if (ext == ".xls" || ext == ".xlsx")
      rc = loaded.LoadFromExcelFile(fileName, aFieldCount, aRecordCount, aFieldNames, aKeyColumn, hook, aShowCounts,
                                    aCancelled);
    else if (ext == ".csv")
      rc = loaded.LoadFromCSVFile(fileName, aFieldCount, aRecordCount, aFieldNames, hook, aShowCounts, aCancelled);
    else
      rc = loaded.LoadFromFile(fileName, aFieldCount, aRecordCount, hook, aShowCounts, aCancelled);
    if (rc < 0) {
      // A negative answer gets this fixed message; a loader's exception text reaches aErrMsg
      // unchanged through the catch below.
      aErrMsg = ky::Format("加载文件数据出错，文件名: %s", fileName.c_str());
      result = -1;
    } else if (!aCancelled) {
      *aQuery = std::move(loaded);
    }
  } catch (const std::exception& e) {
    aErrMsg = e.what();
    result = -1;
  }
  // As for the export, a close failure replaces no earlier error.
  if (progress.Close(error) != 0 && result == 0) {
    aErrMsg = ky::Format("释放系统等待窗体出错！错误原因：%s", error.c_str());
    result = -1;
  }
  return result;
}
