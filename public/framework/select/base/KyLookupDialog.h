// TKyLookupDialog: what the seven look-up dialogs (accounts, cross-bank
// accounts, exchange banks, banks, opening banks, corporations, organs) have
// in common. Each asks the bank with the user's conditions and shows the
// answer in a grid from which one row, or several checked rows, are taken.
//
// The layout: the condition panel pnlCondition at the top (the dialog's
// fields in a grid of label/field pairs, btnQuery at the right), the data
// panel pnlData with grdList, the button panel pnlControl (44 pixels) with
// btnOK and btnClose (Escape). The grid's first column colSelect "选择" is
// a 60-pixel check column, ticked by default, shown only for multiple
// selection; its context menu tpmGrid carries tbnSel "全选" (Ctrl+A) and
// tbnUnSel "反选" (Ctrl+U).
//
// A dialog describes itself through the protected virtuals: the trade code
// and body fields of its query, its conditions' checks, the message when
// nothing is chosen, and how a choice becomes its results. The base runs
// the query (buttons detached, progress window, clear-first loading into
// the grid, the query-running flag), the selection (double-click, Enter,
// Space, "全选", "反选") and the confirmation.
#pragma once

#include "KyDialogParts.h"
#include "KyExport.h"
#include "KyFormBase.h"
#include "KyMessage.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class TKyXMLDoc;
class TNextGrid;
class TRzButtonEdit;
class TRzComboBox;
class TRzEdit;
class TRzPanel;
struct TNxColumn;

class KY_EXPORT TKyLookupDialog : public TfrmBase {
  Q_OBJECT
public:
  // aConditionHeight: the condition panel's height (66, 93 or 120).
  TKyLookupDialog(const char* aObjectName, const QString& aCaption, int aWidth, int aHeight,
                  const std::string& aHelpKeyword, int aConditionHeight, QWidget* aParent = nullptr);
  ~TKyLookupDialog() override;

  // The caller's multiple-selection flag (set before the dialog is shown).
  bool Multiple = false;
  // Set while a query runs: a second "查询" click is ignored.
  bool QueryRunning = false;

  TRzPanel* pnlCondition = nullptr;
  QPushButton* btnQuery = nullptr;
  TRzPanel* pnlData = nullptr;
  TNextGrid* grdList = nullptr;
  TRzPanel* pnlControl = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnClose = nullptr;
  QMenu* tpmGrid = nullptr;
  QAction* tbnSel = nullptr;
  QAction* tbnUnSel = nullptr;
  int colSelect = 0; // the check column's index in grdList

  // The characters every text condition refuses unless a field says
  // otherwise.
  static const QString kRefusedChars;

  // The base Init (inputs cleared, code lists filled, all read-only), then
  // the help keyword, the condition fields and the grid made editable and
  // the selection mode applied. A dialog's Init calls it first and stops on
  // its error (it has already started the delayed report).
  QString Init() override;

  // "查询(&Q)": ignored while a query runs; CheckCondition, then QueryData.
  void btnQueryClick();
  // Runs the query; false on failure (already shown to the user).
  bool QueryData();
  // "确定(&O)": CheckData, then TakeResults with the chosen rows, then OK.
  void btnOKClick();
  void btnCloseClick();
  // At least one row, and a checked (multiple) or current (single) one;
  // otherwise the dialog's NothingChosenMessage.
  bool CheckData();
  void tbnSelClick();   // every row checked
  void tbnUnSelClick(); // every row's check inverted
  void grdListDblClick();
  // Space toggles the current row's check (multiple); Enter confirms
  // (single). True when the key was used.
  bool grdListKeyPress(int aKey);

  // The rows the choice consists of: the checked rows in grid order
  // (multiple) or the current row (single); empty when none.
  std::vector<int> ChosenRows() const;
  // Whether row aRow is checked in colSelect.
  bool RowChecked(int aRow) const;
  void SetRowChecked(int aRow, bool aChecked);

protected:
  // What a dialog says about itself.
  virtual std::string TradeCode() const = 0;
  // Appends the query's body fields, in order, to aDoc.
  virtual void AddRequestFields(TKyXMLDoc& aDoc) = 0;
  // Checks the conditions before a query; shows the message as information
  // and focuses the field concerned. The base has none.
  virtual bool CheckCondition() { return true; }
  // After a successful query: the base makes the first row current and
  // selected.
  virtual void AfterQuery();
  // "请先选择账户！" and the like.
  virtual std::string NothingChosenMessage() const = 0;
  // Fills the dialog's result fields from the chosen rows (never empty).
  virtual void TakeResults(const std::vector<int>& aRows) = 0;
  // The column that takes colSelect's width in single selection (the first
  // data column unless a dialog names another).
  virtual int WidenedColumn() const { return colSelect + 1; }
  // The field that takes the focus at the end of Init.
  virtual QWidget* FirstFocus() const { return nullptr; }

  void FormShow() override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

  // Building the condition panel: a label and its field at grid row aRow,
  // pair aPair (0 the left pair, 1 the right one, ...). The text field
  // refuses aRefused (kRefusedChars unless given) and at most aMaxLength
  // characters; Enter moves on to the next field.
  TRzEdit* AddTextField(int aRow, int aPair, const QString& aLabel, const char* aName, int aMaxLength,
                        const QString& aRefused = kRefusedChars);
  // A text field that takes digits only.
  TRzEdit* AddDigitField(int aRow, int aPair, const QString& aLabel, const char* aName, int aMaxLength);
  // A field with a find button (Alt+Down opens it too): display text and
  // hidden code. The dialog's change handler clears the code when the text
  // becomes blank.
  TRzButtonEdit* AddFindField(int aRow, int aPair, const QString& aLabel, const char* aName, int aMaxLength);
  // A drop-down list of public codes of aCodeType, names only; with aAllText
  // the list starts with that entry standing for an empty code.
  TRzComboBox* AddCodeList(int aRow, int aPair, const QString& aLabel, const char* aName, const std::string& aCodeType,
                           const QString& aAllText = QString());
  // The label of the field at (aRow, aPair) — for dialogs that hide a pair.
  QLabel* LabelAt(int aRow, int aPair) const;
  // Keeps only the entries of aList whose code value satisfies aKeep (the
  // "all" entry's value is empty), then selects the first remaining entry.
  static void ReduceList(TRzComboBox& aList, const std::function<bool(const QString& aCode)>& aKeep);

  // Building the grid: a column after colSelect; a hidden column when
  // aCaption is empty or aHidden is set (code columns are never shown).
  int AddColumn(const QString& aCaption, const QString& aField, int aWidth, const QString& aCodeType = QString(),
                bool aHidden = false);
  // The text of field aField's column (matched ignoring case) in row aRow:
  // the code for code columns, as the answer carried it.
  std::string Cell(int aRow, const QString& aField) const;
  // The values of aField over aRows, each followed by aSeparator, the last
  // separator removed.
  std::string Joined(const std::vector<int>& aRows, const QString& aField, char aSeparator) const;

  // The condition panel's grid of label/field pairs, for dialogs that place
  // something of their own.
  QGridLayout* ConditionGrid() const { return FConditionGrid; }

private:
  void BuildLayout(int aConditionHeight);
  void ApplySelectionMode();
  void SetButtonsAttached(bool aAttached);
  // Sets every row's check to aCheck(its check), keeping the current row.
  void CheckAllRows(const std::function<bool(bool aChecked)>& aCheck);
  int ColumnOf(const QString& aField) const;

  QGridLayout* FConditionGrid = nullptr;
  std::vector<QWidget*> FConditionFields;
};

namespace ky {

// The loader shared by the look-up dialogs: a dialog of class Dialog for
// aMultiple, prepared further by aPrepare, shown modally as aGlobal; on
// confirmation aTake reads the choice from it and the result is 0,
// otherwise -1 with aTake not called. A failure to show it is reported
// with aLoadMessage.
template <class Dialog, class Prepare, class Take>
int RunLookup(Dialog*& aGlobal, const char* aLoadMessage, bool aMultiple, Prepare&& aPrepare, Take&& aTake) {
  auto make = [&] {
    auto dialog = std::make_unique<Dialog>();
    dialog->Multiple = aMultiple;
    aPrepare(*dialog);
    return dialog;
  };
  auto confirmed = [&](Dialog& aDialog) {
    if (aDialog.result() != QDialog::Accepted) return -1;
    aTake(aDialog);
    return 0;
  };
  std::string error;
  const int rc = RunModal(aGlobal, "%s", error, make, confirmed);
  if (rc < 0 && !error.empty()) KyMessageError(aLoadMessage, error);
  return rc;
}

// The text-field form of a loader: aSelect runs the dialog and gives the
// chosen code(s) and text(s); on confirmation the field's text takes the
// text(s) and its hidden code the code(s). -1 when nothing was chosen.
KY_EXPORT int SelectIntoField(TRzEdit* aField, const std::function<int(std::string& aCode, std::string& aText)>& aSelect);

} // namespace ky
