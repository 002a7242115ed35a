// Exporting a data grid to a file the user chooses (spreadsheet, delimited
// text, XML) and loading a user's data file into a string table.
#pragma once

#include "KyExport.h"

#include <string>

class IKyProgress;
class QWidget;
class TKyStrQuery;
class TNextGrid;

// Asks for a file (save dialog with the export filters; aFileName, when not
// empty, is taken instead of asking) and writes the grid's visible rows and
// visible, exportable columns in display order, with the footer when the
// grid shows one. The format follows the extension: ".xls"/".xlsx" a
// spreadsheet (an ".xls" name is saved as ".xlsx"), ".txt" tab-separated,
// ".csv" comma-separated, ".xml" the "GridData" document, anything else "|"
// separated. aExcludeColumns lists column names ("|", "," or ";" between
// them) that are left out.
//
// With aShowProgress the progress window "正在导出表格数据, 请稍候..." (over
// aForm when aProgressInForm, else over the main window) advances once per
// row; aProgress, when given, stands in for it. Cancel stops the export.
//
// The file is written beside the target and renamed over it at the end: a
// cancelled or failed export keeps an existing file. 0 when exported or
// cancelled (in the dialog or the progress window); -1 with aErrMsg and
// aErrDetail.
KY_EXPORT int KyExportDataGridToFile(TNextGrid* aGrid, std::string& aErrMsg, std::string& aErrDetail,
                                     const std::string& aReserved, const std::string& aExcludeColumns,
                                     bool aShowProgress, bool aProgressInForm, QWidget* aForm,
                                     const std::string& aFileName = std::string(),
                                     IKyProgress* aProgress = nullptr);

// The name an export writes for the name typed in the save dialog and the
// chosen filter's extension (".xlsx", ".csv", ".txt", ".xml", ".dat", or
// empty for all files): ".xls" becomes ".xlsx"; the filter's extension is
// appended when the name has another one.
KY_EXPORT std::string KyExportFileName(const std::string& aTyped, const std::string& aFilterExtension);

// Loads a data file into aQuery: ".xls"/".xlsx" by the spreadsheet import
// (first sheet, from row 2, with aFieldNames and aKeyColumn), ".csv" by the
// comma import (with aFieldNames), anything else in the table's own "|"
// file form; aFieldCount and aRecordCount as those take them. An empty
// aFileName asks for the file (open dialog); cancelling it sets aCancelled
// and answers 0. Progress as for the export ("正在加载文件数据, 请稍候...").
// 0, or -1 with aErrMsg; a failed load leaves the table as it was.
KY_EXPORT int KyLoadDataFileToDataQuery(const std::string& aFileName, const std::string& aFieldNames,
                                        int aFieldCount, int aRecordCount, int aKeyColumn, TKyStrQuery* aQuery,
                                        bool& aCancelled, std::string& aErrMsg, bool aShowProgress,
                                        bool aShowCounts, bool aProgressInForm, QWidget* aForm,
                                        IKyProgress* aProgress = nullptr);
