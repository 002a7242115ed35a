// The display-scheme dialogs of a data grid: the column settings dialog with
// two saved schemes (one the default) and the scheme-name dialog. Shown as
// windows, or, with "--shots <dir>", grabbed once per colour scheme into
// <dir>/<scheme>/grid_column_set.png and <dir>/<scheme>/grid_scheme_name.png.
#include "KyFormGridColumnSet.h"
#include "KyFormGridSchemeNameEdit.h"
#include "KyGlobalVariable.h"
#include "KyGridColumnsSetFile.h"
#include "KySkinScheme.h"
#include "NextGrid.h"
#include "RzEdit.h"
#include "RzCheckList.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Ten columns. colFee starts not visible and colReqNo is always hidden, so the dialog has both
// kinds of hidden column to list.
void AddColumns(TNextGrid& aGrid) {
  const struct {
    const char* Name;
    const char* Caption;
    int Width;
    bool AlwaysHide;
  } columns[] = {{"colNo", "序号", 48, false},       {"colAccNo", "账号", 170, false},
                 {"colCurr", "币种", 64, false},     {"colAmount", "金额", 120, false},
                 {"colFee", "手续费", 80, false},    {"colDate", "交易日期", 90, false},
                 {"colTime", "交易时间", 76, false}, {"colStat", "状态", 64, false},
                 {"colReqNo", "请求号", 80, true},   {"colRemark", "摘要", 160, false}};
  for (const auto& c : columns) {
    TNxColumn col;
    col.Name = c.Name;
    col.Header.Caption = QString::fromUtf8(c.Caption);
    col.Width = c.Width;
    col.AlwaysHide = c.AlwaysHide;
    // Names are compared as string views, not as pointers.
    col.Visible = std::string_view(c.Name) != "colFee";
    aGrid.AddColumn(col);
  }
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The scheme file goes into a temporary directory, which is removed when home is destroyed at
  // the end of main.
  QTemporaryDir home;
  // Set with its trailing slash before GridColumnsSetFileName is called on the next line.
  gAppPath = home.path().toStdString() + "/";
  // The schemes are written before TfrmGridColumnSet is built, so the dialog opens with both saved
  // schemes, "日常查询" first and default.
  ky::WriteGridSchemes(ky::GridColumnsSetFileName(), "KyFormGallery", "grdList",
                       {"日常查询",
                        {{"日常查询", {{"colAccNo", "ACC_NO", 0, 170, true, 0, 0}, {"colAmount", "AMOUNT", 1, 120, true, 1, 1}}},
                         {"全部列", {}}}});
  // The grid lives on main's stack and stays alive until both dialogs are deleted.
  TNextGrid grid;
  AddColumns(grid);
  auto* columnSet = new TfrmGridColumnSet("KyFormGallery", "grdList", grid);
  auto* nameEdit = new TfrmGridSchemeNameEdit;
  nameEdit->SchemeName = "日常查询";

  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  columnSet->show();
  nameEdit->show();
  if (shots > 0 && shots + 1 < args.size()) {
    // The second entry of the column list is selected, so the pictures show a selected row.
    columnSet->cklColumnList->setCurrentRow(1);
    for (int scheme = 0; scheme < kSkinSchemeCount; ++scheme) {
      KyChangeSkinScheme(TSkinScheme(scheme));
      const QString dir = args[shots + 1] + "/" + QString::fromUtf8(SkinSchemeNames[scheme]);
      QDir().mkpath(dir);
      QApplication::processEvents();
      // Both dialogs are grabbed under each scheme, one file per dialog.
      for (const auto& [form, file] : {std::pair<QWidget*, const char*>{columnSet, "grid_column_set.png"},
                                       {nameEdit, "grid_scheme_name.png"}}) {
        form->grab().save(dir + "/" + file);
        std::printf("%s\n", qPrintable(dir + "/" + file));
      }
    }
    delete columnSet;
    delete nameEdit;
    return 0;
  }
  const int rc = app.exec();
  delete columnSet;
  delete nameEdit;
  return rc;
}
