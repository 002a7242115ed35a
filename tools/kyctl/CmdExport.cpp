// export TABLE OUT: a "|" table file written as the grid export writes it
// (.xls/.xlsx sheet, .csv, .txt, .xml, else "|"), through the same writers.
// They live in the framework, so a kyctl of the Qt-free build has none.
#include "KyError.h"
#include "KyStrQuery.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef KY_KYCTL_EXPORT
#include "KyExportWriter.h"
#include "KyGridExport.h"
#endif

namespace kyctl {

int RunExport(const Args& aArgs) {
  static const Command self{"export", "TABLE OUT", RunExport};
  if (aArgs.size() != 2) return Usage(self);
#ifdef KY_KYCTL_EXPORT
  try {
    TKyStrQuery table;
    if (table.LoadFromFile(aArgs[0], 0, 0) < 0) {
      std::fprintf(stderr, "%s\n", ky::Format("加载文件数据出错，文件名: %s", aArgs[0].c_str()).c_str());
      return 1;
    }
    const std::string out = KyExportFileName(aArgs[1], "");
    std::vector<ky::ExportColumn> columns(size_t(table.FieldCount()));
    for (int f = 1; f <= table.FieldCount(); ++f) {
      columns[size_t(f - 1)].Name = table.GetFieldName(f);
      columns[size_t(f - 1)].Caption = table.GetFieldName(f);
    }
    auto writer = ky::ExportWriter::Create(out, ky::ExportFormatOf(out), std::move(columns));
    std::vector<ky::ExportCell> cells(size_t(table.FieldCount()));
    for (int r = 1; r <= table.RecordCount(); ++r) {
      for (int f = 1; f <= table.FieldCount(); ++f) cells[size_t(f - 1)].Text = table.GetFieldValue(f, r);
      writer->WriteRow(cells);
    }
    writer->Commit();
    std::printf("%s: %d rows\n", out.c_str(), table.RecordCount());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "导出表格数据到文件出错！%s\n", e.what());
    return 1;
  }
#else
  std::fprintf(stderr, "this kyctl was built without the grid export (a build without Qt)\n");
  return 1;
#endif
}

} // namespace kyctl
