// Display schemes of the data grids: each user keeps named column layouts
// (order, width, visibility, alignments) per form and grid in the encrypted
// "Config/KyGridColumnsSet.xml"; forms apply the default scheme when shown
// and open the scheme dialog from their display button.
//
// Columns marked AlwaysHide stay hidden whatever a scheme says and are never
// offered in the dialog; scheme entries naming a column the grid does not
// have are skipped.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <string>
#include <vector>

class TNextGrid;

// The markup of the element aFormKey/aGridName of the settings file in
// aXMLText; empty when the file or the element does not exist. 0, or -1
// with aErrMsg ("表格配置文件解密出错！" for a file that cannot be decrypted).
KY_EXPORT int KyGetGridColumnsSetXML(const std::string& aFormKey, const std::string& aGridName,
                                     std::string& aXMLText, std::string& aErrMsg);

// Applies the grid's default scheme to aGrid's columns. A failure is shown
// ("加载表格显示列默认设置出错！") and returned as -1; no scheme is 0.
KY_EXPORT int KyLoadGridColumnDefaultSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid);

// Opens the scheme dialog for aGrid: 0 when the user confirmed (the columns
// then have the dialog's layout), -1 otherwise.
KY_EXPORT int KyLoadGridColumnSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid);
KY_EXPORT int LoadGridColumnSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid);

namespace ky {

// Gives aGrid's columns the layout of aColumns: those the grid has take, in
// the list's order, the first display places, with their widths,
// visibility and alignments. With aHideOthers every other column is hidden
// (when at least one entry named a column of the grid).
KY_EXPORT void ApplyGridColumns(TNextGrid& aGrid, const std::vector<TGridColumnInfo>& aColumns, bool aHideOthers);

} // namespace ky
