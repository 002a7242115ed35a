// The printing functions of the modules: a simple report built from a grid
// (or poured into a template), a custom report from a template, a format
// report printed straight from a template, and a trade's voucher. Beside
// them the steps the preview builds its reports with: the grid as the
// "DetailDataSet" and the simple report laid out band by band.
//
// Template names are relative to the report directory and never lead out of
// it; variables are plain values, printed as they are.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"
#include "KyReportEngine.h"
#include "KyReportTemplate.h"
#include "NextGrid.h"

#include <QString>

#include <functional>
#include <vector>

class QPrinter;
class QWidget;
class TKyReportMemoryDataSet;

// The printed columns of a grid, kept by the preview: the columns as they
// were (Width the width shown), and what the footer row showed.
struct TKyPrintColumns {
  std::vector<TNxColumn> Columns;
  std::vector<QString> FooterTexts; // per printed column
  bool ShowFooter = false;
};

// The grid's visible columns (display order, without the filter column) and
// its visible rows (without those whose filter column differs from
// aFilterValue) into aColumns and aData; the grid's selected row is kept.
// Throws ky::Error "从表格加载数据出错！错误原因：..." ("数据表格列数不能为零！"
// when no column is printed).
KY_EXPORT void KyGridToDataSet(TNextGrid& aGrid, const QString& aFilterColumn, const QString& aFilterValue,
                               TKyPrintColumns& aColumns, TKyReportMemoryDataSet& aData);

// The sum of the columns' widths.
KY_EXPORT double KyDataColumnsWidth(const std::vector<TNxColumn>& aColumns);
// The printable width of the page in report pixels: paper width less the
// left and right margins (cm, the page as it lies).
KY_EXPORT double KyReportPageWidth(const TPrintOptionInfo& aOptions);

// The simple report of aColumns (read from "DetailDataSet") on the page and
// in the fonts and colours of aOptions, titled aTitle, with aVariables as
// its title data. Throws ky::Error with the failing step's message.
KY_EXPORT void BuildSimpleReport(TKyReport& aReport, const TPrintOptionInfo& aOptions, const QString& aTitle,
                                 const TRepVariableList& aVariables, const TKyPrintColumns& aColumns);

KY_EXPORT int KyPrintSimpleReport(const TModuleInfo& aModuleInfo, const TRepVariableList& aVariables, TNextGrid* aGrid,
                                  TReportPrintMode aPrintMode, TFormType aFormType, const std::string& aReportFile = "",
                                  const std::string& aFilterColumn = "", const std::string& aFilterValue = "");
KY_EXPORT int KyPrintCustomReport(const TModuleInfo& aModuleInfo, const TRepVariableList& aVariables,
                                  const std::string& aReportFile, TReportPrintMode aPrintMode, TFormType aFormType);
// Loads and prepares the template and prints it (the print dialog unless
// the configuration prints directly); rpmDesign shows it in the preview.
KY_EXPORT int KyPrintFormatReport(const std::string& aReportFile, const TRepVariableList& aVariables,
                                  std::string& aErrMsg, TReportPrintMode aPrintMode);
// The voucher of a trade: the bank's common voucher data appended to
// aVariables, then a simple report of aGrid (or the template alone when
// there is no grid).
KY_EXPORT int KyPrintTradeVoucher(const TTradeSerialInfo& aSerialInfo, const TRepVariableList& aVariables,
                                  TNextGrid* aGrid, TFormType aFormType, std::string& aErrMsg,
                                  std::string& aErrDetail, const std::string& aReportFile = "");

namespace ky {

// The full path of template aName in the report directory, or empty when the
// name is absolute, has a ".." part or leads out of the directory.
KY_EXPORT QString ReportTemplatePath(const QString& aName);
// Checks template aName: its full path, or empty after telling the user
// "报表文件【%s】不存在，请与系统管理员联系！".
KY_EXPORT QString CheckReportTemplate(const QString& aName);

// Prints pages of aReport: the print dialog first unless aDirect (false when
// the user cancels it, or aProgress cancels). Throws ky::Error: no printer
// ("没有安装打印机！"), a printer that cannot be drawn on.
KY_EXPORT bool PrintPreparedReport(const TKyPreparedReport& aReport, bool aDirect, QWidget* aParent,
                                   const TKyReportProgress& aProgress = {});
// Called with each printer before it is used (tests point it at a PDF
// file); empty by default.
using TKyPrinterSetup = std::function<void(QPrinter&)>;
KY_EXPORT void SetReportPrinterSetup(TKyPrinterSetup aSetup);

// The shared progress window while a report is built, exported or printed:
// "正在生成报表数据, 请稍候..." and per page "正在生成第 %d 页, 请稍候..."
// (exporting, printing likewise). Shown while the object lives; a window
// that cannot be updated or freed is reported ("更新系统等待窗口出错！",
// "释放系统等待窗体出错！").
enum TReportWork { rwBuild, rwExport, rwPrint };
class KY_EXPORT ReportProgressWindow {
public:
  ReportProgressWindow(QWidget* aParent, TReportWork aWork);
  ~ReportProgressWindow();
  ReportProgressWindow(const ReportProgressWindow&) = delete;
  ReportProgressWindow& operator=(const ReportProgressWindow&) = delete;
  // The engine's and the painters' progress callback for the window.
  TKyReportProgress Progress();

private:
  TReportWork FWork;
  bool FShown = false;
  bool FUpdateFailed = false;
};

} // namespace ky
