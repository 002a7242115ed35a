// grid-schemes: the users' grid display schemes in an installation's
// encrypted Config/KyGridColumnsSet.xml, for support: which grids have
// schemes, one grid's schemes with their columns, and removing a scheme
// that stops a grid from showing (the file is replaced whole, encrypted).
#include "KyGridColumnsSetFile.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <string>

namespace kyctl {

namespace {

void PrintSchemes(const ky::GridSchemes& aSchemes) {
  for (const ky::GridScheme& scheme : aSchemes.Schemes) {
    std::printf("%s%s\n", scheme.Name.c_str(), scheme.Name == aSchemes.DefaultScheme ? "  (默认)" : "");
    for (const TGridColumnInfo& c : scheme.Columns)
      std::printf("  %s\t%s\torder=%d width=%d %s\n", c.ColumnName.c_str(), c.FieldName.c_str(), c.Order,
                  c.Width, c.Visible ? "visible" : "hidden");
  }
}

} // namespace

int RunGridSchemes(const Args& aArgs) {
  static const Command self{"grid-schemes", "list | show FORM GRID | delete FORM GRID SCHEME", RunGridSchemes};
  const std::string action = aArgs.empty() ? std::string() : aArgs[0];
  const bool ok = (action == "list" && aArgs.size() == 1) || (action == "show" && aArgs.size() == 3) ||
                  (action == "delete" && aArgs.size() == 4);
  if (!ok) return Usage(self);
  UseInstallation();
  // Not KyGetConfigPath(): looking must not create the directory.
  const std::string file = gAppPath + "Config/KyGridColumnsSet.xml";
  if (action == "list") {
    for (const auto& [form, grid] : ky::ListGridSchemes(file)) {
      const ky::GridSchemes schemes = ky::ParseGridSchemes(ky::ReadGridSchemesXML(file, form, grid));
      std::printf("%s/%s\t%zu\t%s\n", form.c_str(), grid.c_str(), schemes.Schemes.size(),
                  schemes.DefaultScheme.c_str());
    }
    return 0;
  }
  ky::GridSchemes schemes = ky::ParseGridSchemes(ky::ReadGridSchemesXML(file, aArgs[1], aArgs[2]));
  if (action == "show") {
    PrintSchemes(schemes);
    return 0;
  }
  if (!schemes.Remove(aArgs[3])) {
    std::fprintf(stderr, "%s\n", ky::Format("表格【%s/%s】没有方案【%s】", aArgs[1].c_str(), aArgs[2].c_str(),
                                            aArgs[3].c_str()).c_str());
    return 1;
  }
  if (schemes.DefaultScheme == aArgs[3]) schemes.DefaultScheme.clear();
  ky::WriteGridSchemes(file, aArgs[1], aArgs[2], schemes);
  return 0;
}

} // namespace kyctl
