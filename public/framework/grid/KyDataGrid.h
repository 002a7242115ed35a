// Moving string tables into data grids: the loader the request envelope
// calls after every tabular answer (through IKyDataGrid) and the one that
// takes the server's "|" text form.
#pragma once

#include "KyExport.h"

#include <string>

class IKyProgress;
class TKyStrQuery;
class TNextGrid;

// Appends one grid row per record of aQuery (after deleting every row when
// aClearFirst), each column filled from the first field whose name equals
// its FieldName ignoring case, converted by the column's class. With
// aShowProgress the progress window (aProgress, or the shared progress
// window when nullptr) shows "正在加载交易数据(%d/%d), 请稍候..." for every
// record up to 1000 records, else for the first, the last and every tenth;
// Cancel there stops after the rows loaded so far. The first row is
// selected afterwards. 0, or -1 with aErrMsg; a failure keeps the rows added
// before it.
KY_EXPORT int KyDataQueryToDataGrid(TKyStrQuery* aQuery, TNextGrid* aGrid, bool aClearFirst, bool aShowProgress,
                                    std::string& aErrMsg, IKyProgress* aProgress = nullptr);

// Reads aText (the server's "|" text form, with aFieldCount and
// aRecordCount as the table's text loader takes them) into a table of its
// own and loads it as KyDataQueryToDataGrid does. A cancelled read leaves
// the grid as it was. 0, or -1 with aErrMsg.
KY_EXPORT int KyStringToDataGrid(const std::string& aText, int aFieldCount, int aRecordCount, TNextGrid* aGrid,
                                 bool aClearFirst, bool aShowProgress, bool aShowCounts, std::string& aErrMsg,
                                 IKyProgress* aProgress = nullptr);
