/*
 * Connects the settings-file layer to the grid widgets: it reads a grid's scheme markup with an
 * error text, applies a grid's default scheme, and runs the scheme dialog modally.
 * KyLoadGridColumnDefaultSet reads through KyGetGridColumnsSetXML, which wraps ReadGridSchemesXML.
 * It then parses with ParseGridSchemes, sorts the default scheme's columns by Order and hands them
 * to ApplyGridColumns. The dialog path keeps its form in a file-scope pointer passed to
 * ky::RunModal. It reports a failure through KyMessageError only when an error text came back.
 */
#include "KyGridColumnSet.h"

#include "KyDialogParts.h"
#include "KyError.h"
#include "KyFormGridColumnSet.h"
#include "KyGridColumnsSetFile.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "NextGrid.h"

#include <algorithm>

namespace {
// The dialog slot passed by reference to ky::RunModal on every LoadGridColumnSet call.
TfrmGridColumnSet* frmGridColumnSet = nullptr;
constexpr const char* kDefaultSetError = "加载表格显示列默认设置出错！";
} // namespace

void ky::ApplyGridColumns(TNextGrid& aGrid, const std::vector<TGridColumnInfo>& aColumns, bool aHideOthers) {
  // One flag per grid column, set once an entry has claimed it, so a later entry naming the same
  // column is skipped and cannot move it a second time.
  std::vector<bool> named(size_t(aGrid.ColumnCount()), false);
  // Next display position; entries naming unknown or repeated columns do not use one up, so
  // entries c4, gone, c2 give c4 position 0 and c2 position 1.
  int place = 0;
  for (const TGridColumnInfo& c : aColumns) {
    const int index = aGrid.ColumnIndex(ky::Q(c.ColumnName));
    if (index < 0 || named[size_t(index)]) continue;
    named[size_t(index)] = true;
    TNxColumn col = aGrid.Column(index);
    col.Position = place++;
    col.Width = c.Width;
    col.Visible = c.Visible; // an AlwaysHide column stays hidden: the grid never shows it
    col.Header.Alignment = c.TitleAlign;
    col.Alignment = c.DataAlign;
    aGrid.SetColumn(index, col);
  }
  // When no entry matched any grid column nothing is hidden, so a scheme of unknown names leaves
  // the grid as it was instead of hiding every column.
  if (!aHideOthers || place == 0) return;
  for (int i = 0; i < aGrid.ColumnCount(); ++i) {
    if (named[size_t(i)]) continue;
    TNxColumn col = aGrid.Column(i);
    col.Visible = false;
    aGrid.SetColumn(i, col);
  }
}

int KyGetGridColumnsSetXML(const std::string& aFormKey, const std::string& aGridName, std::string& aXMLText,
                           std::string& aErrMsg) {
  aXMLText.clear();
  aErrMsg.clear();
  try {
    aXMLText = ky::ReadGridSchemesXML(ky::GridColumnsSetFileName(), aFormKey, aGridName);
    return 0;
  } catch (const std::exception& e) {
    // The decryption message is passed on unchanged so callers can compare it with
    // kGridColumnsSetDecryptError; every other failure gets the read-failure prefix with the
    // reason appended.
    aErrMsg = e.what() == std::string_view(ky::kGridColumnsSetDecryptError)
                  ? e.what()
                  : ky::Format("从配置文件取表格显示列配置信息出错！错误原因：%s", e.what());
  }
  return -1;
}

int KyLoadGridColumnDefaultSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid) {
  std::string xml, error;
  if (KyGetGridColumnsSetXML(aFormKey, aGridName, xml, error) != 0) {
    KyMessageError(kDefaultSetError, error);
    return -1;
  }
  // No file, no element, no default name, or a default naming no scheme all return 0 with the grid
  // untouched.
  if (xml.empty()) return 0;
  try {
    const ky::GridSchemes schemes = ky::ParseGridSchemes(xml);
    if (schemes.DefaultScheme.empty()) return 0;
    const ky::GridScheme* scheme = schemes.Find(schemes.DefaultScheme);
    if (!scheme) return 0;
    std::vector<TGridColumnInfo> columns = scheme->Columns;
    // The scheme's Order values, not the file order, decide the positions; stable_sort keeps
    // entries with equal Order in file order.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const TGridColumnInfo& a, const TGridColumnInfo& b) { return a.Order < b.Order; });
    ky::ApplyGridColumns(aGrid, columns, true);
    return 0;
  } catch (const std::exception& e) {
    KyMessageError(kDefaultSetError, e.what());
  }
  return -1;
}

int LoadGridColumnSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid) {
  auto make = [&] { return std::make_unique<TfrmGridColumnSet>(aFormKey, aGridName, aGrid); };
  // Only an accepted dialog counts as 0; any other result is -1.
  auto confirmed = [](TfrmGridColumnSet& aDialog) { return aDialog.result() == QDialog::Accepted ? 0 : -1; };
  std::string error;
  const int rc = ky::RunModal(frmGridColumnSet, "%s", error, make, confirmed);
  // A plain cancel returns -1 with no error text and is not reported.
  if (rc < 0 && !error.empty()) KyMessageError("加载显示列窗体设置窗体出错！", error);
  return rc;
}

int KyLoadGridColumnSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid) {
  return LoadGridColumnSet(aFormKey, aGridName, aGrid);
}
