/*
 * Builds and prints reports, either from a data grid or from template files. KyGridToDataSet turns
 * a grid's visible columns and rows into print columns and an in-memory data set.
 * BuildSimpleReport then lays out, from the print options, a page header, title, title data,
 * detail header, data rows, optional footer and page footer; each band is built inside Step so a
 * failure names that band. OpenPreview opens the preview form for simple and custom reports,
 * either docked in a module page or as a modal dialog. KyPrintFormatReport prepares a template and
 * prints it through PrintPreparedReport, and ReportProgressWindow drives the system wait window
 * during building and printing.
 */
#include "KyPrintReport.h"

#include "KyError.h"
#include "KyFormReportDesigner.h"
#include "KyFormReportPreview.h"
#include "KyFormatMask.h"
#include "KyLogApi.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyModuleLoader.h"
#include "KyModuleLookup.h"
#include "KyPrintOptions.h"
#include "KyQtText.h"
#include "KyReportMemoryDataSet.h"
#include "KyReportPainter.h"
#include "KyReportTemplateFile.h"
#include "KyReportUnits.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"
#include "KyTradeVoucher.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTabWidget>

#include <cmath>
#include <memory>

namespace {

// Width of one title data slot.
constexpr double kSlotWidth = 239;
// Height of the detail rows and their header and footer.
constexpr double kRowHeight = 20;
// The detail band binds to this name, and FieldRef writes the same name into every field
// reference, so the two must match.
const QString kDataSetName = QStringLiteral("DetailDataSet");

// A function-local static. SetReportPrinterSetup replaces it, and PrintPreparedReport applies it
// to each printer before checking for installed printers.
ky::TKyPrinterSetup& PrinterSetup() {
  static ky::TKyPrinterSetup setup;
  return setup;
}

// An empty name leaves TKyReportFont's own default name. A size that is not positive becomes 9, as
// in ToQFont.
TKyReportFont ReportFont(const TKyFont& aFont) {
  TKyReportFont font;
  if (!aFont.Name.empty()) font.Name = ky::Q(aFont.Name);
  font.Size = aFont.Size > 0 ? aFont.Size : 9;
  font.Bold = aFont.Style & fsBold;
  font.Italic = aFont.Style & fsItalic;
  font.Underline = aFont.Style & fsUnderline;
  font.StrikeOut = aFont.Style & fsStrikeOut;
  font.Color = ky::FontColor(aFont);
  return font;
}

// An invalid QColor stands for no colour, which means no fill.
QColor ReportColor(const std::optional<TColor>& aColor) { return aColor ? ky::ToQColor(*aColor) : QColor(); }

// A cell text printed as it is: a text holding "[" becomes one quoted
// string expression, so nothing of it is evaluated.
QString Literal(const QString& aText) {
  // Text without "[" passes through unchanged. Otherwise single quotes are doubled and the whole
  // text is wrapped, so "A'[B]" becomes "['A''[B]']".
  if (!aText.contains(QLatin1Char('['))) return aText;
  QString quoted = aText;
  quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QStringLiteral("['") + quoted + QStringLiteral("']");
}

// A cell in aFont measured with its text as printed.
TKyReportMemo Measured(const QString& aText, const TKyReportFont& aFont, double& aWidth, double& aHeight) {
  TKyReportMemo memo;
  memo.Text = aText;
  memo.Font = aFont;
  // Wrapping is turned off so that the measured width is the text's width on one line.
  memo.WordWrap = false;
  aWidth = KyReportMemoViewWidth(memo);
  aHeight = KyReportMemoViewHeight(memo);
  return memo;
}

// Runs one step of the build; its failure becomes aMessage with the reason.
template <class F> void Step(const char* aMessage, F&& aStep) {
  // Only std::exception is caught. aMessage must hold exactly one %s, which receives what().
  try {
    aStep();
  } catch (const std::exception& e) {
    ky::Raise(ky::Format(aMessage, e.what()));
  }
}

bool IsTextKind(TNxColumnClass aClass) {
  // Date and time columns count as text here, so KyGridToDataSet stores them as text fields.
  return aClass == ccText || aClass == ccComboBox || aClass == ccMemo || aClass == ccGuid || aClass == ccList ||
         aClass == ccDate || aClass == ccTime;
}

// Image and HTML columns are left out of the printed columns.
bool IsPrintedKind(TNxColumnClass aClass) { return aClass != ccImage && aClass != ccHtml; }

QString FieldRef(const TNxColumn& aColumn) {
  return QStringLiteral("<DetailDataSet.\"%1\">").arg(aColumn.Name);
}

// The widths of the printed columns across aWidth: the grid's proportions,
// the last one taking the rest.
std::vector<double> ColumnWidths(const std::vector<TNxColumn>& aColumns, double aWidth) {
  std::vector<double> widths;
  const double total = KyDataColumnsWidth(aColumns);
  // If the total width is zero, every column but the last gets 0 and the last gets all of aWidth.
  // For example, widths 100, 100 and 200 across 800 give a factor of 2: 200, 200, then 800 - 400 =
  // 400.
  const double f = total > 0 ? aWidth / total : 0;
  double used = 0;
  for (size_t i = 0; i < aColumns.size(); ++i) {
    // The last column takes the remainder, so the widths always add up to exactly aWidth.
    const double w = i + 1 < aColumns.size() ? f * aColumns[i].Width : aWidth - used;
    widths.push_back(w);
    used += w;
  }
  return widths;
}

void BuildPageHeader(TKyReport& aReport, const TPrintOptionInfo& aOptions, double aWidth) {
  TKyReportBand& band = aReport.Band(bkPageHeader);
  double pictureHeight = 0;
  // The logo is looked for in the resource directory. The picture stores only the file name, not
  // the full path.
  const QString logo = QDir(ky::Q(KyGetResPath())).filePath(QStringLiteral("ReportLogo.png"));
  if (QFileInfo(logo).isFile()) {
    const QSize size = QImageReader(logo).size();
    // If the image's size cannot be read, no picture is added and pictureHeight stays 0.
    if (size.isValid()) {
      TKyReportPicture& picture = band.AddPicture(QRectF(0, 0, size.width(), size.height()));
      picture.Name = QStringLiteral("picLogo");
      picture.FileName = QStringLiteral("ReportLogo.png");
      pictureHeight = size.height();
    }
  }
  QString name;
  // Without a configuration the name is empty. A bank console shows the organisation name;
  // otherwise the corporation name is shown.
  if (gKySysConfig) name = ky::Q(ky::IsBankConsole() ? gKySysConfig->GetOrganName() : gKySysConfig->GetCorpName());
  double w = 0, h = 0;
  // The name is measured as plain text, and its printed text is set through Literal on the next
  // lines.
  TKyReportMemo memo = Measured(name, ReportFont(aOptions.PageHeaderFont), w, h);
  memo.Name = QStringLiteral("memCorpName");
  memo.Text = Literal(name);
  w = std::min(w, aWidth);
  // The name is right-aligned, and its bottom meets the logo's bottom. For a 60-high logo and
  // 15-high text, y = 45; text taller than the logo starts at 0.
  memo.Rect = QRectF(aWidth - w, std::max(0.0, pictureHeight - h), w, h);
  memo.HAlign = haRight;
  memo.VAlign = vaBottom;
  band.Objects.push_back(memo);
  // The 2 extra units hold the 2-wide rule drawn at Height - 1.
  band.Height = std::max(pictureHeight, h) + 2;
  band.AddLine(QRectF(0, band.Height - 1, aWidth, 0), 2);
}

void BuildTitle(TKyReport& aReport, const TPrintOptionInfo& aOptions, const QString& aTitle, double aWidth) {
  TKyReportBand& band = aReport.Band(bkReportTitle);
  double w = 0, h = 0;
  TKyReportMemo memo = Measured(aTitle, ReportFont(aOptions.TitleHeaderFont), w, h);
  memo.Name = QStringLiteral("memTitle");
  memo.Text = Literal(aTitle);
  // The title spans the full width and is one line high, but Stretch and WordWrap let a long title
  // grow downward. The band leaves 10 below it.
  memo.Rect = QRectF(0, 0, aWidth, h);
  memo.HAlign = haCenter;
  memo.VAlign = vaCenter;
  memo.Stretch = true;
  memo.WordWrap = true;
  band.Objects.push_back(memo);
  band.Height = h + 10;
}

void BuildTitleData(TKyReport& aReport, const TPrintOptionInfo& aOptions, const TRepVariableList& aVariables,
                    double aWidth) {
  if (aVariables.empty()) return;
  TKyReportBand& band = aReport.Band(bkTitleData);
  const TKyReportFont font = ReportFont(aOptions.TitleDataFont);
  // Title data is placed in slots 239 wide, with at least one slot. A width of 700 gives
  // floor(2.93) = 2 slots.
  const int slotCount = std::max(1, int(std::floor(aWidth / kSlotWidth)));
  // s is the 1-based next free slot on the current line. hl holds the last label's height, which
  // is used both to move to a new line and to size the band.
  double x = 0, y = 0, hl = 0;
  int s = 1;
  bool first = true;
  for (const TRepVariable& variable : aVariables) {
    QString label = ky::Q(variable.Name);
    if (!label.endsWith(QLatin1Char(':'))) label += QLatin1Char(':');
    label += QLatin1Char(' ');
    const QString value = ky::Q(variable.Value);
    double wl = 0, wv = 0, hv = 0;
    TKyReportMemo labelMemo = Measured(label, font, wl, hl);
    TKyReportMemo valueMemo = Measured(value, font, wv, hv);
    // A label wider than the page leaves the value one slot.
    wl = std::min(wl, std::max(0.0, aWidth - kSlotWidth));
    // The number of slots the label and value need together: 60 + 300 = 360 gives ceil(1.51) = 2
    // slots.
    const int k = std::max(1, int(std::ceil((wl + wv) / kSlotWidth)));
    if (first) {
      x = 0;
      s = k + 1;
    } else if ((s - 1) + k > slotCount || (s - 1) * kSlotWidth + wl + wv > aWidth) {
      y += hl + 5;
      x = 0;
      s = k + 1;
    } else {
      // Otherwise the pair starts at slot s, and s moves past the k slots it takes.
      x = (s - 1) * kSlotWidth;
      s += k;
    }
    first = false;
    for (TKyReportMemo* memo : {&labelMemo, &valueMemo}) {
      memo->HAlign = haLeft;
      memo->VAlign = vaCenter;
    }
    labelMemo.Text = Literal(label);
    labelMemo.WordWrap = true;
    labelMemo.Stretch = true;
    valueMemo.Text = Literal(value);
    labelMemo.Rect = QRectF(x, y, wl, hl);
    // Only a pair at the start of a line can wrap: its value goes into a box filling the rest of
    // the width. The box height is the text height times an estimate of the lines, so a value 1000
    // wide in a 640 box gives 2 lines.
    if (x == 0 && wv > aWidth - wl) {
      const double boxWidth = aWidth - wl;
      const double lines = std::ceil(wv / boxWidth);
      const double height = KyReportMemoViewTextHeight(valueMemo) * lines;
      valueMemo.Rect = QRectF(wl, y, boxWidth, height);
      valueMemo.VAlign = vaTop;
      valueMemo.WordWrap = true;
      valueMemo.Stretch = true;
      band.Objects.push_back(labelMemo);
      band.Objects.push_back(valueMemo);
      // y advances only by the extra height here; the next line then adds hl + 5 on top of it.
      y += height - hl;
    } else {
      valueMemo.Rect = QRectF(x + wl, y, wv, hv);
      band.Objects.push_back(labelMemo);
      band.Objects.push_back(valueMemo);
    }
  }
  // A 5-high empty memo keeps the gap below the last line. The band ends 10 below that line.
  TKyReportMemo& spacer = band.AddMemo(QRectF(0, y + hl + 5, 1, 5), QString());
  spacer.Name = QStringLiteral("memSpacer");
  band.Height = y + hl + 10;
}

// One framed cell per printed column across aWidth, 20 pixels high: aCell
// gives a column's text, alignment and display format.
struct TColumnCell {
  QString Text;
  int Alignment = 0;
  // Left empty, the format has no effect; only numeric data cells set one.
  TKyDisplayFormat Format;
};
void AddColumnCells(TKyReportBand& aBand, const TKyPrintColumns& aColumns, double aWidth, const QString& aNamePrefix,
                    const TKyFont& aFont, const std::optional<TColor>& aColor,
                    const std::function<TColumnCell(size_t)>& aCell) {
  // The band is one row high, and each cell's Stretch lets it grow.
  aBand.Height = kRowHeight;
  const std::vector<double> widths = ColumnWidths(aColumns.Columns, aWidth);
  double x = 0;
  for (size_t i = 0; i < aColumns.Columns.size(); ++i) {
    const TColumnCell cell = aCell(i);
    TKyReportMemo& memo = aBand.AddMemo(QRectF(x, 0, widths[i], kRowHeight), cell.Text);
    // A cell's name is the prefix plus its column name.
    memo.Name = aNamePrefix + aColumns.Columns[i].Name;
    memo.DisplayFormat = cell.Format;
    memo.HAlign = KyHorzAlignToFrxHorzAlign(cell.Alignment);
    memo.VAlign = vaCenter;
    memo.SetFrame(true);
    memo.Font = ReportFont(aFont);
    // std::nullopt gives an invalid QColor, which leaves the cell unfilled.
    memo.FillColor = ReportColor(aColor);
    memo.Stretch = true;
    x += widths[i];
  }
}

void BuildDetailHeader(TKyReport& aReport, const TPrintOptionInfo& aOptions, const TKyPrintColumns& aColumns,
                       double aWidth) {
  AddColumnCells(aReport.Band(bkDetailHeader), aColumns, aWidth, QStringLiteral("memHeader"),
                 aOptions.DetailHeaderFont, aOptions.DetailHeaderColor, [&](size_t i) {
                   const TNxColumnHeader& header = aColumns.Columns[i].Header;
                   // Captions go through Literal and take no display format.
                   return TColumnCell{Literal(header.Caption), header.Alignment, {}};
                 });
}

// A data cell's text: its field, a tick for true, a number by the column's
// mask (nothing for 0 when the column shows nothing for empty values).
QString DataCellText(const TNxColumn& aColumn, TKyDisplayFormat& aFormat) {
  const QString field = FieldRef(aColumn);
  switch (aColumn.Class) {
  case ccCheckBox:
    // The cell prints a tick when the field is true and nothing otherwise.
    return QStringLiteral("[IIf(%1, '√', '')]").arg(field);
  case ccNumber:
  case ccCalc:
    // The mask reaches the memo through aFormat, as its DisplayFormat.
    if (!aColumn.FormatMask.isEmpty()) aFormat = {dkNumber, aColumn.FormatMask};
    // A column marked HideWhenEmpty prints 0 as an empty cell.
    if (aColumn.HideWhenEmpty) return QStringLiteral("[IIf(%1 = 0, '', %1)]").arg(field);
    return QStringLiteral("[%1]").arg(field);
  default:
    return QStringLiteral("[%1]").arg(field);
  }
}

void BuildDetailData(TKyReport& aReport, const TPrintOptionInfo& aOptions, const TKyPrintColumns& aColumns,
                     double aWidth) {
  TKyReportBand& band = aReport.Band(bkDetailData);
  band.DataSet = kDataSetName;
  // The row's background, in the alternate colour on odd lines.
  TKyReportMemo& back = band.AddMemo(QRectF(0, 0, aWidth, kRowHeight), QString());
  back.Name = QStringLiteral("memBackground");
  back.FillColor = ReportColor(aOptions.DetailDataColor);
  if (aOptions.AlternateRowColor) {
    back.HighlightCondition = QStringLiteral("<Line#> mod 2");
    back.HighlightColor = ReportColor(aOptions.AlternateRowColor);
  }
  // The cells over it are not filled.
  AddColumnCells(band, aColumns, aWidth, QStringLiteral("mem"), aOptions.DetailDataFont, std::nullopt, [&](size_t i) {
    const TNxColumn& column = aColumns.Columns[i];
    TColumnCell cell;
    cell.Text = DataCellText(column, cell.Format);
    cell.Alignment = column.Alignment;
    return cell;
  });
}

void BuildDetailFooter(TKyReport& aReport, const TPrintOptionInfo& aOptions, const TKyPrintColumns& aColumns,
                       double aWidth) {
  if (!aColumns.ShowFooter) return;
  AddColumnCells(aReport.Band(bkDetailFooter), aColumns, aWidth, QStringLiteral("memFooter"),
                 aOptions.DetailFooterFont, aOptions.DetailFooterColor, [&](size_t i) {
                   // FooterTexts runs parallel to Columns, as filled by KyGridToDataSet; a missing
                   // entry prints as empty.
                   const QString text = i < aColumns.FooterTexts.size() ? aColumns.FooterTexts[i] : QString();
                   return TColumnCell{Literal(text), aColumns.Columns[i].Footer.Alignment, {}};
                 });
}

void BuildPageFooter(TKyReport& aReport, const TPrintOptionInfo& aOptions, double aWidth) {
  TKyReportBand& band = aReport.Band(bkPageFooter);
  band.AddLine(QRectF(0, 0, aWidth, 0), 2);
  const TKyReportFont font = ReportFont(aOptions.PageFooterFont);
  double w = 0, h = 0;
  // The sample text is measured only for its height; the memos print the expressions below.
  Measured(QStringLiteral("打印时间: 0000-00-00 00:00:00"), font, w, h);
  // Each memo takes half the width: the print time on the left, the page number on the right.
  TKyReportMemo& time = band.AddMemo(QRectF(0, 2, aWidth / 2, h),
                                     QStringLiteral("打印时间: [FormatDateTime('yyyy-MM-dd HH:mm:ss', Now)]"));
  time.Name = QStringLiteral("memPrintTime");
  time.Font = font;
  time.HAlign = haLeft;
  TKyReportMemo& page =
      band.AddMemo(QRectF(aWidth / 2, 2, aWidth / 2, h), QStringLiteral("第 [Page] 页 / 共 [TotalPages] 页"));
  page.Name = QStringLiteral("memPageNo");
  page.Font = font;
  page.HAlign = haRight;
  band.Height = h + 2;
}

TPrintOptionInfo ConfiguredPrintOptions() {
  // Without a configuration the initial options are used.
  return gKySysConfig ? ky::ReadPrintOptions(*gKySysConfig) : ky::InitialPrintOptions();
}

// Opens the preview of a simple or custom report (steps common to both).
int OpenPreview(const TModuleInfo& aModuleInfo, const TRepVariableList& aVariables, TNextGrid* aGrid,
                TReportPrintMode aPrintMode, TFormType aFormType, const std::string& aReportFile,
                const std::string& aFilterColumn, const std::string& aFilterValue, TReportType aType) {
  const std::string name = aModuleInfo.ModuleName;
  try {
    const std::string code = "rep" + aModuleInfo.ModuleCode;
    // For a docked report that is already loaded, the call returns 0 without opening another page.
    if (aFormType == ftDock && KyCheckModuleIsLoaded(code, aModuleInfo.ModuleKey)) return 0;
    QString reportFile;
    // A custom report always needs a template, while a simple one needs it only when a file is
    // named. CheckReportTemplate has already shown its message when it returns empty.
    if (aType == rtCustom || !aReportFile.empty()) {
      reportFile = ky::CheckReportTemplate(ky::Q(aReportFile));
      if (reportFile.isEmpty()) return -1;
    }
    // The record moves into the sheet for a docked page. In the modal case it stays here, and the
    // form is built from *record.
    auto record = std::make_unique<TModuleInfo>();
    record->ModuleCode = code;
    record->ModuleName = name;
    record->ModuleKey = aModuleInfo.ModuleKey;
    record->DataPtr = aModuleInfo.DataPtr;
    ky::ModuleHost* host = aFormType == ftDock ? ky::ModuleHost::Current() : nullptr;
    // This Raise is caught by the outer catch, which shows the loading error.
    if (aFormType == ftDock && !host) ky::Raise("没有可停靠的页面");
    ky::ModuleSheet* sheet = nullptr;
    if (host) {
      sheet = host->NewSheet(std::move(record));
      sheet->setWindowTitle(ky::Q(name) + QStringLiteral(" - 打印预览"));
    }
    TfrmReportPreview* form = nullptr;
    try {
      form = new TfrmReportPreview(sheet ? *sheet->ModuleInfo() : *record);
      form->Variables = aVariables;
      form->Grid = aGrid;
      form->FilterColumn = ky::Q(aFilterColumn).trimmed();
      form->FilterValue = ky::Q(aFilterValue);
      form->ReportFile = reportFile;
      form->PrintMode = aPrintMode;
      form->ReportType = aType;
      form->PrintOptions = ConfiguredPrintOptions();
    } catch (const std::exception& e) {
      delete form;
      delete sheet;
      KyMessageError(ky::Format("初始化【%s】窗体出错！", name.c_str()), e.what());
      return -1;
    }
    if (sheet) {
      if (QTabWidget* pages = host->PageControl()) {
        const int index = pages->indexOf(sheet);
        if (index >= 0) pages->setTabIcon(index, TfrmModuleBase::imlControl16(19));
      }
      form->show();
      // A failed start-up closes the page after its error dialog.
      if (!form->InitError.isEmpty()) return -1;
      // The page is shown only after start-up has succeeded.
      host->ShowPage(sheet);
    } else {
      // A modal form runs to its end. InitError is read before the form is deleted.
      form->exec();
      const bool failed = !form->InitError.isEmpty();
      delete form;
      if (failed) return -1;
    }
    KyWriteLog(ltSystem, ky::Format("报表组件【%s】加载成功", name.c_str()));
    return 0;
  } catch (const std::exception& e) {
    KyMessageError(ky::Format("加载【%s】报表组件出错！", name.c_str()), e.what());
    return -1;
  }
}

} // namespace

void KyGridToDataSet(TNextGrid& aGrid, const QString& aFilterColumn, const QString& aFilterValue,
                     TKyPrintColumns& aColumns, TKyReportMemoryDataSet& aData) {
  // The outputs are reset first; if an exception is thrown they may hold partial content.
  aColumns = {};
  aData.Clear();
  // The current cell is put back on both the success path and the failure path.
  const QModelIndex selected = aGrid.currentIndex();
  try {
    const QString filter = aFilterColumn.trimmed();
    // Printed columns: the visible ones in display order.
    QHeaderView* header = aGrid.horizontalHeader();
    for (int v = 0; v < aGrid.ColumnCount(); ++v) {
      // v walks the display order, and logicalIndex maps it to the grid column; an index out of
      // range is skipped.
      const int c = header->logicalIndex(v);
      if (c < 0 || c >= aGrid.ColumnCount()) continue;
      TNxColumn column = aGrid.Column(c);
      if (!column.Visible || column.AlwaysHide || aGrid.isColumnHidden(c)) continue;
      // The filter column is never printed, but it still selects the records below.
      if (!filter.isEmpty() && column.Name.compare(filter, Qt::CaseInsensitive) == 0) continue;
      if (!IsPrintedKind(column.Class)) continue;
      // The grid's current width is used when it is positive; otherwise the column's own width is
      // kept.
      column.Width = aGrid.columnWidth(c) > 0 ? aGrid.columnWidth(c) : column.Width;
      aColumns.Columns.push_back(column);
      const TNxColumnFooter& footer = column.Footer;
      // A footer with a formula shows FooterValue formatted by its mask, with a non-finite value
      // shown as 0. Any other footer shows its caption. Both are wrapped in TextBefore and
      // TextAfter.
      const QString middle =
          footer.FormulaKind != fkNone
              ? ky::Q(ky::FormatFloat(ky::S(footer.FormatMask), std::isfinite(aGrid.FooterValue(c)) ? aGrid.FooterValue(c) : 0))
              : footer.Caption;
      aColumns.FooterTexts.push_back(footer.TextBefore + middle + footer.TextAfter);
    }
    aColumns.ShowFooter = aGrid.ShowFooter();
    // This Raise is caught below and raised again with the loading prefix.
    if (aColumns.Columns.empty()) ky::Raise("数据表格列数不能为零！");

    // Fields: one per column of the grid.
    std::vector<int> fieldOf(size_t(aGrid.ColumnCount()), -1);
    int filterCol = -1;
    for (int c = 0; c < aGrid.ColumnCount(); ++c) {
      const TNxColumn& column = aGrid.Column(c);
      // The filter is matched case-insensitively; if several columns match, the last one wins.
      if (!filter.isEmpty() && column.Name.compare(filter, Qt::CaseInsensitive) == 0) filterCol = c;
      TKyReportFieldType type;
      if (IsTextKind(column.Class)) type = rftText;
      else if (column.Class == ccIncrement || column.Class == ccProgress || column.Class == ccRate) type = rftInteger;
      else if (column.Class == ccNumber || column.Class == ccCalc) type = rftFloat;
      else if (column.Class == ccCheckBox) type = rftBoolean;
      else continue;
      fieldOf[size_t(c)] = aData.AddField(column.Name, type);
    }
    // Records: the visible rows that pass the filter.
    for (int r = 0; r < aGrid.RowCount(); ++r) {
      if (!aGrid.RowVisible(r)) continue;
      // The cell's text must equal aFilterValue exactly. The filter column needs no field of its
      // own.
      if (filterCol >= 0 && aGrid.CellText(r, filterCol) != aFilterValue) continue;
      std::vector<QVariant> values(size_t(aData.FieldCount()));
      for (int c = 0; c < aGrid.ColumnCount(); ++c) {
        const int field = fieldOf[size_t(c)];
        if (field < 0) continue;
        switch (aData.Field(field).Type) {
        case rftText: values[size_t(field)] = aGrid.CellText(r, c); break;
        case rftInteger: values[size_t(field)] = qlonglong(aGrid.CellValue(r, c)); break;
        case rftFloat: values[size_t(field)] = aGrid.CellValue(r, c); break;
        // Any nonzero value counts as true.
        case rftBoolean: values[size_t(field)] = aGrid.CellValue(r, c) != 0; break;
        }
      }
      aData.AppendRecord(std::move(values));
    }
  } catch (const std::exception& e) {
    aGrid.setCurrentIndex(selected);
    ky::Raise(ky::Format("从表格加载数据出错！错误原因：%s", e.what()));
  }
  aGrid.setCurrentIndex(selected);
}

double KyDataColumnsWidth(const std::vector<TNxColumn>& aColumns) {
  double width = 0;
  for (const TNxColumn& column : aColumns) width += column.Width;
  return width;
}

double KyReportPageWidth(const TPrintOptionInfo& aOptions) {
  // Options are in centimetres, so the width is multiplied by 10 to get millimetres. A4 portrait
  // with 1 cm margins gives (21 - 1 - 1) × 10 = 190 mm.
  return KyMMToPixel((aOptions.PaperWidth - aOptions.LeftMargin - aOptions.RightMargin) * 10);
}

void BuildSimpleReport(TKyReport& aReport, const TPrintOptionInfo& aOptions, const QString& aTitle,
                       const TRepVariableList& aVariables, const TKyPrintColumns& aColumns) {
  // Clearing first keeps a rebuild from piling bands onto the old ones.
  aReport.Clear();
  // The options give the page as it lies; the report keeps it upright.
  const bool landscape = aOptions.Orientation == 1;
  aReport.Page.Orientation = landscape ? orLandscape : orPortrait;
  aReport.Page.PaperSize = aOptions.PaperType;
  // A4 landscape is given as 29.7 × 21 and is stored as 210 × 297 mm with orLandscape.
  aReport.Page.PaperWidth = (landscape ? aOptions.PaperHeight : aOptions.PaperWidth) * 10;
  aReport.Page.PaperHeight = (landscape ? aOptions.PaperWidth : aOptions.PaperHeight) * 10;
  // Margins are passed on as given, multiplied by 10.
  aReport.Page.LeftMargin = aOptions.LeftMargin * 10;
  aReport.Page.RightMargin = aOptions.RightMargin * 10;
  aReport.Page.TopMargin = aOptions.TopMargin * 10;
  aReport.Page.BottomMargin = aOptions.BottomMargin * 10;
  aReport.Page.Font = ReportFont(aOptions.ReportFont);
  aReport.Page.Color = ReportColor(aOptions.ReportColor);
  // The width comes from the options as the page lies, so landscape uses the long side.
  const double width = KyReportPageWidth(aOptions);

  // The bands are built in this order, and each failure message names its band.
  Step("生成报表页眉出错！错误原因：%s", [&] { BuildPageHeader(aReport, aOptions, width); });
  Step("生成标题头信息出错！错误原因：%s", [&] { BuildTitle(aReport, aOptions, aTitle, width); });
  Step("生成标题数据信息出错！错误原因：%s", [&] { BuildTitleData(aReport, aOptions, aVariables, width); });
  Step("生成明细数据头信息出错！错误原因：%s", [&] { BuildDetailHeader(aReport, aOptions, aColumns, width); });
  Step("生成明细数据出错！错误原因：%s", [&] { BuildDetailData(aReport, aOptions, aColumns, width); });
  Step("生成明细数据页尾出错！错误原因：%s", [&] { BuildDetailFooter(aReport, aOptions, aColumns, width); });
  Step("生成报表页脚出错！错误原因：%s", [&] { BuildPageFooter(aReport, aOptions, width); });
}

int KyPrintSimpleReport(const TModuleInfo& aModuleInfo, const TRepVariableList& aVariables, TNextGrid* aGrid,
                        TReportPrintMode aPrintMode, TFormType aFormType, const std::string& aReportFile,
                        const std::string& aFilterColumn, const std::string& aFilterValue) {
  return OpenPreview(aModuleInfo, aVariables, aGrid, aPrintMode, aFormType, aReportFile, aFilterColumn,
                     aFilterValue, rtSimple);
}

int KyPrintCustomReport(const TModuleInfo& aModuleInfo, const TRepVariableList& aVariables,
                        const std::string& aReportFile, TReportPrintMode aPrintMode, TFormType aFormType) {
  // A custom report has no grid and no filter.
  return OpenPreview(aModuleInfo, aVariables, nullptr, aPrintMode, aFormType, aReportFile, "", "", rtCustom);
}

int KyPrintFormatReport(const std::string& aReportFile, const TRepVariableList& aVariables, std::string& aErrMsg,
                        TReportPrintMode aPrintMode) {
  aErrMsg.clear();
  const QString file = ky::CheckReportTemplate(ky::Q(aReportFile));
  if (file.isEmpty()) {
    // The message shows the template path. That path is empty when ReportTemplatePath rejects the
    // name.
    aErrMsg = ky::Format("报表文件【%s】不存在，请与系统管理员联系！", ky::S(ky::ReportTemplatePath(ky::Q(aReportFile))).c_str());
    return -1;
  }
  try {
    // Design mode only opens the designer, passing the variable names; nothing is printed.
    if (aPrintMode == rpmDesign) {
      TKyReport report = KyLoadReportTemplate(file);
      QStringList variables;
      for (const TRepVariable& v : aVariables) variables << ky::Q(v.Name);
      KyDesignReport(report, file, variables, {});
      return 0;
    }
    const TKyReport report = KyLoadReportTemplate(file);
    TKyReportEngine engine(report);
    engine.SetVariables(aVariables);
    engine.SetPictureDir(ky::Q(KyGetResPath()));
    TKyPreparedReport prepared;
    {
      // The build window lives only for the duration of Prepare and is freed before printing
      // starts. A false result from Prepare returns -1.
      ky::ReportProgressWindow window(nullptr, ky::rwBuild);
      if (!engine.Prepare(prepared, window.Progress())) return -1;
    }
    // DirectPrint from the configuration decides whether the print dialog is skipped.
    const bool direct = ConfiguredPrintOptions().DirectPrint;
    ky::ReportProgressWindow* window = nullptr;
    // The print progress window is created on the first page callback, so none appears if the
    // dialog is cancelled. It is deleted on both the normal and the exception path.
    auto progress = [&window](int aPage) {
      if (!window) window = new ky::ReportProgressWindow(nullptr, ky::rwPrint);
      return window->Progress()(aPage);
    };
    bool done = false;
    try {
      done = ky::PrintPreparedReport(prepared, direct, nullptr, progress);
    } catch (...) {
      delete window;
      throw;
    }
    delete window;
    return done ? 0 : -1;
  } catch (const std::exception& e) {
    aErrMsg = e.what();
    return -1;
  }
}

int KyPrintTradeVoucher(const TTradeSerialInfo& aSerialInfo, const TRepVariableList& aVariables, TNextGrid* aGrid,
                        TFormType aFormType, std::string& aErrMsg, std::string& aErrDetail,
                        const std::string& aReportFile) {
  aErrMsg.clear();
  aErrDetail.clear();
  TRepVariableList variables = aVariables;
  // Voucher data is added to a copy of the variables. On failure, aErrMsg and aErrDetail keep what
  // the loader set.
  if (KyLoadTradeVoucherData(aSerialInfo, variables, aErrMsg, aErrDetail) != 0) return -1;
  TModuleInfo info;
  info.ModuleCode = "v" + aSerialInfo.TradeCode;
  // The key joins date and serial number, so each voucher gets its own docked page.
  info.ModuleKey = aSerialInfo.TradeDate + aSerialInfo.SerialNo;
  info.ModuleName = KyGetModuleName(aSerialInfo.TradeCode);
  // With no file given, the template is named from the trade code. The file is therefore never
  // empty, so OpenPreview checks the template on the simple path as well.
  const std::string file = aReportFile.empty() ? "Ky" + aSerialInfo.TradeCode + ".fr3" : aReportFile;
  // The voucher print mode comes from the system parameters, or is preview without them.
  const TReportPrintMode mode = gKySysParam ? gKySysParam->GetVoucherPrintMode() : rpmPreview;
  if (!aGrid) return KyPrintCustomReport(info, variables, file, mode, aFormType);
  return KyPrintSimpleReport(info, variables, aGrid, mode, aFormType, file);
}

namespace ky {

QString ReportTemplatePath(const QString& aName) {
  const QString dirPath = Q(KyGetReportPath());
  // Names that are empty, absolute, or start with a backslash are refused with an empty result.
  if (aName.isEmpty() || QDir::isAbsolutePath(aName) || aName.startsWith(QLatin1Char('\\'))) return {};
  // Backslashes are treated as separators, and any ".." part refuses the name.
  const QStringList parts = QString(aName).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
  if (parts.contains(QStringLiteral(".."))) return {};
  const QDir dir(dirPath);
  const QString path = QDir::cleanPath(dir.filePath(parts.join(QLatin1Char('/'))));
  // Links are followed: the file itself must lie in the directory.
  const QString real = QFileInfo(path).canonicalFilePath();
  const QString realDir = QFileInfo(dirPath).canonicalFilePath();
  // canonicalFilePath is empty for a file that does not exist, so a missing file still returns its
  // path for the caller to test. An existing file that resolves outside the directory returns
  // empty.
  if (!real.isEmpty() && (realDir.isEmpty() || !real.startsWith(realDir + QLatin1Char('/')))) return {};
  return path;
}

QString CheckReportTemplate(const QString& aName) {
  const QString path = ReportTemplatePath(aName);
  if (!path.isEmpty() && QFileInfo(path).isFile()) return path;
  // The message shows the resolved path, or the directory joined with the name when the name was
  // refused.
  const QString shown = path.isEmpty() ? QDir(Q(KyGetReportPath())).filePath(aName) : path;
  KyMessageInformation(Format("报表文件【%s】不存在，请与系统管理员联系！", S(shown).c_str()));
  return {};
}

void SetReportPrinterSetup(TKyPrinterSetup aSetup) { PrinterSetup() = std::move(aSetup); }

bool PrintPreparedReport(const TKyPreparedReport& aReport, bool aDirect, QWidget* aParent,
                         const TKyReportProgress& aProgress) {
  if (aReport.Pages.empty()) Raise("报表没有可打印的页面");
  QPrinter printer(QPrinter::HighResolution);
  // With full page on, drawing coordinates start at the paper's corner rather than inside the
  // printer margins.
  printer.setFullPage(true);
  printer.setDocName(QStringLiteral("KyReport"));
  // An empty setup function is skipped. The setup runs before the printer checks, so an output
  // file it sets counts as a target.
  if (PrinterSetup()) PrinterSetup()(printer);
  // Without a printer Qt falls back to a PDF file it has no name for.
  if (printer.outputFileName().isEmpty() && QPrinterInfo::availablePrinters().isEmpty()) Raise("没有安装打印机！");
  // first and last are 0-based and inclusive.
  int first = 0, last = int(aReport.Pages.size()) - 1;
  if (!aDirect) {
    QPrintDialog dialog(&printer, aParent);
    // The dialog counts pages from 1.
    dialog.setMinMax(1, last + 1);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Choosing pages 3 to 99 of 10 gives first = 2 and last = clamp(98, 2, 9) = 9.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
      first = std::clamp(printer.fromPage() - 1, 0, last);
      last = std::clamp(printer.toPage() - 1, first, last);
    }
  }
  if (!printer.isValid()) Raise("没有安装打印机！");
  return KyPaintPreparedReport(aReport, printer, aProgress, first, last);
}

namespace {
// The rows are indexed by TReportWork, so they must follow its order. Column 0 is the starting
// text, and column 1 the per-page text with %d.
const char* const kWorkTexts[][2] = {
    {"正在生成报表数据, 请稍候...", "正在生成第 %d 页, 请稍候..."},
    {"正在导出报表数据, 请稍候...", "正在导出第 %d 页, 请稍候..."},
    {"正在打印报表数据, 请稍候...", "正在打印第 %d 页, 请稍候..."},
};
} // namespace

ReportProgressWindow::ReportProgressWindow(QWidget* aParent, TReportWork aWork) : FWork(aWork) {
  std::string error;
  // FShown records whether the window opened; the destructor frees it only in that case.
  FShown = KyMessageProcessInit(aParent, kWorkTexts[aWork][0], error) == 0;
  if (!FShown) KyMessageError("更新系统等待窗口出错！", error);
}

ReportProgressWindow::~ReportProgressWindow() {
  if (!FShown) return;
  std::string error;
  if (KyMessageProcessFree(error) != 0) KyMessageError("释放系统等待窗体出错！", error);
}

TKyReportProgress ReportProgressWindow::Progress() {
  return [this](int aPage) {
    // While the window is not shown, or after an update has failed, work goes on without updates,
    // so an update error is reported only once.
    if (!FShown || FUpdateFailed) return true;
    bool cancel = false;
    std::string error;
    if (KyMessageProcessUpdate(Format(kWorkTexts[FWork][1], aPage), cancel, error) != 0) {
      FUpdateFailed = true;
      KyMessageError("更新系统等待窗口出错！", error);
    }
    // Returning false on cancel tells the caller to stop.
    return !cancel;
  };
}

} // namespace ky
