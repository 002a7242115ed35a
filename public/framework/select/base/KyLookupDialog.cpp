/*
 * Builds and runs a look-up dialog in which the user fills conditions, sends them as one trade and
 * picks rows from the answer grid. BuildLayout makes the panels, the check column and the menu,
 * and wires every signal; Init then makes the fields and grid editable and applies Multiple, so
 * Multiple must be set before Init. btnQueryClick leads through CheckCondition and QueryData,
 * which fills grdList and ticks every row before AfterQuery. btnOKClick asks ChosenRows, which
 * reads the check column in multiple mode and the current row in single mode, and passes the rows
 * to TakeResults before accepting.
 */
#include "KyLookupDialog.h"

#include "KyDialogParts.h"
#include "KyEnvelope.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "KyStrQuery.h"
#include "KyXMLDoc.h"
#include "NextGrid.h"
#include "RzButtonEdit.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

const QString TKyLookupDialog::kRefusedChars = QStringLiteral("&\"<>[]|-/");

namespace {

constexpr int kSelectWidth = 60;
constexpr int kControlHeight = 44;
constexpr int kFieldHeight = 21;

// The buttons are detached while a request runs, and attached again on
// every way out of it.
class DetachedButtons {
public:
  DetachedButtons(std::initializer_list<QPushButton*> aButtons) : FButtons(aButtons) {
    for (QPushButton* b : FButtons) b->blockSignals(true);
  }
  ~DetachedButtons() {
    for (QPushButton* b : FButtons) b->blockSignals(false);
  }
  DetachedButtons(const DetachedButtons&) = delete;
  DetachedButtons& operator=(const DetachedButtons&) = delete;

private:
  std::vector<QPushButton*> FButtons;
};

} // namespace

TKyLookupDialog::TKyLookupDialog(const char* aObjectName, const QString& aCaption, int aWidth, int aHeight,
                                 const std::string& aHelpKeyword, int aConditionHeight, QWidget* aParent)
    : TfrmBase(aParent) {
  setObjectName(QString::fromUtf8(aObjectName));
  setWindowTitle(aCaption);
  SetFixedDialog(aWidth, aHeight, aHelpKeyword);
  BuildLayout(aConditionHeight);
}

TKyLookupDialog::~TKyLookupDialog() = default;

void TKyLookupDialog::BuildLayout(int aConditionHeight) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  pnlCondition = ky::MakeGradientPanel(this);
  pnlCondition->setObjectName(QStringLiteral("pnlCondition"));
  pnlCondition->setFixedHeight(aConditionHeight);
  auto* conditionRow = new QHBoxLayout(pnlCondition);
  conditionRow->setContentsMargins(10, 8, 10, 8);
  conditionRow->setSpacing(12);
  FConditionGrid = new QGridLayout;
  FConditionGrid->setHorizontalSpacing(6);
  FConditionGrid->setVerticalSpacing(6);
  conditionRow->addLayout(FConditionGrid, 1);
  auto* queryColumn = new QVBoxLayout;
  queryColumn->addStretch();
  btnQuery = new QPushButton(QStringLiteral("查询(&Q)"), pnlCondition);
  btnQuery->setObjectName(QStringLiteral("btnQuery"));
  btnQuery->setAutoDefault(false);
  btnQuery->setFixedSize(75, 25);
  queryColumn->addWidget(btnQuery);
  conditionRow->addLayout(queryColumn);
  outer->addWidget(pnlCondition);

  pnlData = new TRzPanel(this);
  pnlData->setObjectName(QStringLiteral("pnlData"));
  auto* dataBox = new QVBoxLayout(pnlData);
  dataBox->setContentsMargins(2, 2, 2, 2);
  grdList = new TNextGrid(pnlData);
  grdList->setObjectName(QStringLiteral("grdList"));
  grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdList->setSelectionMode(QAbstractItemView::SingleSelection);
  grdList->setShowGrid(true);
  // The check column is added before any data column, so colSelect is normally 0 and
  // WidenedColumn's default colSelect + 1 is the first data column.
  TNxColumn select;
  select.Name = QStringLiteral("colSelect");
  select.Class = ccCheckBox;
  select.Header.Caption = QStringLiteral("选择");
  select.Header.Alignment = 2;
  select.Alignment = 2;
  select.Width = kSelectWidth;
  colSelect = grdList->AddColumn(select);
  dataBox->addWidget(grdList);
  outer->addWidget(pnlData, 1);

  const ky::ButtonBar bar = ky::MakeButtonBar(this, "pnlControl", kControlHeight, QMargins(10, 0, 10, 0));
  pnlControl = bar.Panel;
  QHBoxLayout* buttons = bar.Buttons;
  btnOK = ky::AddButton(buttons, QStringLiteral("确定(&O)"), "btnOK");
  btnClose = ky::AddButton(buttons, QStringLiteral("取消(&C)"), "btnClose");
  btnOK->setAutoDefault(false);
  btnClose->setAutoDefault(false);
  outer->addWidget(pnlControl);

  tpmGrid = new QMenu(this);
  tpmGrid->setObjectName(QStringLiteral("tpmGrid"));
  tbnSel = tpmGrid->addAction(QStringLiteral("全选"));
  tbnSel->setObjectName(QStringLiteral("tbnSel"));
  tbnSel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  // WidgetShortcut makes Ctrl+A and Ctrl+U work only while grdList has focus, and only once
  // ApplySelectionMode has added the actions to it in multiple mode.
  tbnSel->setShortcutContext(Qt::WidgetShortcut);
  tbnUnSel = tpmGrid->addAction(QStringLiteral("反选"));
  tbnUnSel->setObjectName(QStringLiteral("tbnUnSel"));
  tbnUnSel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  tbnUnSel->setShortcutContext(Qt::WidgetShortcut);

  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(tbnSel, &QAction::triggered, this, [this] { tbnSelClick(); });
  connect(tbnUnSel, &QAction::triggered, this, [this] { tbnUnSelClick(); });
  connect(grdList, &QAbstractItemView::doubleClicked, this, [this] { grdListDblClick(); });
  // In single mode a click only moves the current row; ticking is left to multiple mode.
  connect(grdList, &QAbstractItemView::clicked, this, [this](const QModelIndex& aIndex) {
    // A click on the check column ticks or unticks its row.
    if (Multiple && aIndex.isValid() && aIndex.column() == colSelect)
      SetRowChecked(aIndex.row(), !RowChecked(aIndex.row()));
  });
  // For a scroll area the requested position is relative to the viewport, hence the mapping from
  // grdList's viewport.
  connect(grdList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aPos) { tpmGrid->popup(grdList->viewport()->mapToGlobal(aPos)); });
  // Routes the grid's key presses through eventFilter so Space and Enter act on rows before the
  // grid handles them.
  grdList->installEventFilter(this);
}

// ---- Condition fields ------------------------------------------------------

namespace {

// Pair aPair takes grid columns 2*aPair for the label and 2*aPair+1 for the field, e.g. pair 1
// uses columns 2 and 3.
QLabel* AddLabel(QGridLayout* aGrid, int aRow, int aPair, const QString& aText, QWidget* aParent) {
  auto* label = new QLabel(aText, aParent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  aGrid->addWidget(label, aRow, aPair * 2);
  return label;
}

} // namespace

TRzEdit* TKyLookupDialog::AddTextField(int aRow, int aPair, const QString& aLabel, const char* aName, int aMaxLength,
                                       const QString& aRefused) {
  QLabel* label = AddLabel(FConditionGrid, aRow, aPair, aLabel, pnlCondition);
  auto* edit = new TRzEdit(pnlCondition);
  edit->setObjectName(QString::fromUtf8(aName));
  edit->SetMaxLength(aMaxLength);
  // An empty aRefused leaves the field with no character limit, which AddDigitField relies on
  // before it sets its own.
  if (!aRefused.isEmpty()) {
    edit->SetLimitType(ltNotInLimit);
    edit->SetLimitText(aRefused);
  }
  edit->setFixedHeight(kFieldHeight);
  label->setBuddy(edit);
  FConditionGrid->addWidget(edit, aRow, aPair * 2 + 1);
  // Recorded so Init can make every condition field editable.
  FConditionFields.push_back(edit);
  return edit;
}

TRzEdit* TKyLookupDialog::AddDigitField(int aRow, int aPair, const QString& aLabel, const char* aName,
                                        int aMaxLength) {
  TRzEdit* edit = AddTextField(aRow, aPair, aLabel, aName, aMaxLength, QString());
  edit->SetLimitType(ltInLimit);
  edit->SetLimitText(QStringLiteral("0123456789"));
  return edit;
}

TRzButtonEdit* TKyLookupDialog::AddFindField(int aRow, int aPair, const QString& aLabel, const char* aName,
                                             int aMaxLength) {
  QLabel* label = AddLabel(FConditionGrid, aRow, aPair, aLabel, pnlCondition);
  auto* edit = new TRzButtonEdit(pnlCondition);
  edit->setObjectName(QString::fromUtf8(aName));
  edit->SetMaxLength(aMaxLength);
  edit->SetLimitType(ltNotInLimit);
  edit->SetLimitText(kRefusedChars);
  edit->setFixedHeight(kFieldHeight);
  label->setBuddy(edit);
  FConditionGrid->addWidget(edit, aRow, aPair * 2 + 1);
  FConditionFields.push_back(edit);
  return edit;
}

TRzComboBox* TKyLookupDialog::AddCodeList(int aRow, int aPair, const QString& aLabel, const char* aName,
                                          const std::string& aCodeType, const QString& aAllText) {
  QLabel* label = AddLabel(FConditionGrid, aRow, aPair, aLabel, pnlCondition);
  auto* list = new TRzComboBox(pnlCondition);
  list->setObjectName(QString::fromUtf8(aName));
  list->SetItemKeyValue(ky::Q(aCodeType));
  // The "all" entry appears only when aAllText is not empty.
  list->SetItemShowAll(!aAllText.isEmpty());
  list->SetItemAllText(aAllText);
  list->SetItemShowCode(false);
  list->setFixedHeight(kFieldHeight);
  label->setBuddy(list);
  FConditionGrid->addWidget(list, aRow, aPair * 2 + 1);
  FConditionFields.push_back(list);
  return list;
}

QLabel* TKyLookupDialog::LabelAt(int aRow, int aPair) const {
  // Returns nullptr when nothing sits at that cell or the widget there is not a label.
  QLayoutItem* item = FConditionGrid->itemAtPosition(aRow, aPair * 2);
  return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

void TKyLookupDialog::ReduceList(TRzComboBox& aList, const std::function<bool(const QString& aCode)>& aKeep) {
  // Entries are copied first because ClearItems empties the list being filtered. E.g. entries ""
  // (all), "01", "02" with aKeep rejecting "02" leave "" and "01", and index 0 is selected.
  std::vector<std::pair<QString, QString>> kept; // text, value
  for (int i = 0; i < aList.count(); ++i)
    if (aKeep(aList.ItemValue(i))) kept.emplace_back(aList.itemText(i), aList.ItemValue(i));
  // The blocker also covers setCurrentIndex, so no change signal reaches the dialog during the
  // rebuild or for the new selection.
  const QSignalBlocker quiet(&aList);
  aList.ClearItems();
  for (const auto& [text, value] : kept) aList.AddItemValue(text, value);
  aList.setCurrentIndex(aList.count() > 0 ? 0 : -1);
}

// ---- Grid columns ----------------------------------------------------------

int TKyLookupDialog::AddColumn(const QString& aCaption, const QString& aField, int aWidth, const QString& aCodeType,
                               bool aHidden) {
  TNxColumn column;
  column.Name = QStringLiteral("col") + aField;
  column.FieldName = aField;
  column.FieldKeyValue = aCodeType;
  column.Header.Caption = aCaption;
  column.Width = aWidth;
  // A column without a caption is always hidden, whatever aHidden says.
  column.AlwaysHide = aHidden || aCaption.isEmpty();
  column.Visible = !column.AlwaysHide;
  return grdList->AddColumn(column);
}

int TKyLookupDialog::ColumnOf(const QString& aField) const {
  // A field shown as a code's name has a hidden column of its own carrying
  // the code: that one is the value.
  int named = -1;
  // E.g. two columns for field "x", one with a code type and one without: the one without is
  // returned wherever it stands. With only coded columns the first coded one is returned; with
  // none, -1.
  for (int c = 0; c < grdList->ColumnCount(); ++c) {
    const TNxColumn& column = grdList->Column(c);
    if (column.FieldName.compare(aField, Qt::CaseInsensitive) != 0) continue;
    if (column.FieldKeyValue.isEmpty()) return c;
    if (named < 0) named = c;
  }
  return named;
}

std::string TKyLookupDialog::Cell(int aRow, const QString& aField) const {
  const int col = ColumnOf(aField);
  // An unknown field gives an empty string, not an error.
  return col < 0 ? std::string() : ky::S(grdList->CellText(aRow, col));
}

std::string TKyLookupDialog::Joined(const std::vector<int>& aRows, const QString& aField, char aSeparator) const {
  std::string joined;
  for (int row : aRows) {
    joined += Cell(row, aField);
    joined += aSeparator;
  }
  // Drops only the trailing separator: rows {2, 5} with cells "a" and "b" and '|' give "a|b"; no
  // rows give "".
  if (!joined.empty()) joined.pop_back();
  return joined;
}

// ---- Start-up --------------------------------------------------------------

QString TKyLookupDialog::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    // The failure is started here, so a derived Init just returns this error without reporting it
    // again.
    StartInitFailure(error);
    return error;
  }
  for (QWidget* field : FConditionFields) ky::SetControlReadOnly(field, false);
  ky::SetControlReadOnly(grdList, false);
  ky::InstallEnterToTab(pnlCondition);
  ApplySelectionMode();
  return {};
}

void TKyLookupDialog::ApplySelectionMode() {
  // Works on a copy that is written back at the end, after any widening has read the column's
  // current visibility.
  TNxColumn select = grdList->Column(colSelect);
  const int widened = WidenedColumn();
  if (Multiple) {
    select.Visible = true;
    grdList->addAction(tbnSel);
    grdList->addAction(tbnUnSel);
    grdList->setContextMenuPolicy(Qt::CustomContextMenu);
  } else {
    // One row is taken: no check column; its width goes to the first data
    // column so the grid still fills the dialog.
    select.Visible = false;
    grdList->removeAction(tbnSel);
    grdList->removeAction(tbnUnSel);
    grdList->setContextMenuPolicy(Qt::NoContextMenu);
    // Widens only while the check column is still visible, so calling this twice in single mode
    // does not add its width twice.
    if (widened >= 0 && widened < grdList->ColumnCount() && grdList->Column(colSelect).Visible) {
      TNxColumn wide = grdList->Column(widened);
      wide.Width += kSelectWidth;
      grdList->SetColumn(widened, wide);
    }
  }
  grdList->SetColumn(colSelect, select);
}

void TKyLookupDialog::FormShow() {
  TfrmBase::FormShow();
  // Reset on every show, so a dialog reopened after an interrupted query can query again.
  QueryRunning = false;
  if (InitError.isEmpty())
    if (QWidget* first = FirstFocus()) first->setFocus();
}

// ---- Query -----------------------------------------------------------------

void TKyLookupDialog::btnQueryClick() {
  // Guards against a second query starting while one runs; the flag is cleared on both the normal
  // and the exception path.
  if (QueryRunning) return;
  QueryRunning = true;
  try {
    if (CheckCondition()) QueryData();
  } catch (const std::exception& e) {
    QueryRunning = false;
    KyMessageError("查询数据出错！", e.what());
    return;
  }
  QueryRunning = false;
}

bool TKyLookupDialog::QueryData() {
  const DetachedButtons detached{btnQuery, btnOK, btnClose};
  std::string error;
  // Failure here returns before any request is made; the buttons unblock as detached goes out of
  // scope.
  if (KyMessageProcessInit(this, "正在准备交易数据, 请稍候...", error, true) != 0) {
    KyMessageError("加载系统等待窗体出错！", error);
    return false;
  }
  std::string message, detail;
  bool ok = false;
  {
    std::unique_ptr<TKyXMLDoc> doc;
    std::unique_ptr<TKyStrQuery> answer;
    if (KyInitXMLHead(doc, detail) != 0) {
      message = "初始化报文头出错！";
    } else {
      try {
        doc->UpdateChildNodeText("head", "tr_code", TradeCode());
        AddRequestFields(*doc);
        ky::ProcessWindowProgress progress;
        // The grid is passed to the trade, which loads the answer's rows into it; only a return of
        // 0 counts as success.
        ok = KySubmitTrade(doc, answer, message, detail, grdList, true, nullptr, &progress) == 0;
      } catch (const std::exception& e) {
        message = "查询数据出错！";
        detail = e.what();
      }
    }
  }
  // The waiting window is freed on both outcomes before any error message is shown.
  if (KyMessageProcessFree(error) != 0) KyMessageError("释放系统等待窗体出错！", error);
  if (!ok) {
    KyMessageError(message, detail);
    return false;
  }
  // colSelect's default: every row of a new answer is ticked.
  grdList->BeginUpdate();
  for (int r = 0; r < grdList->RowCount(); ++r) SetRowChecked(r, true);
  grdList->EndUpdate();
  AfterQuery();
  return true;
}

void TKyLookupDialog::AfterQuery() {
  if (grdList->RowCount() == 0) return;
  // The current cell is placed in WidenedColumn, the first visible data column by default.
  grdList->setCurrentIndex(grdList->model()->index(0, WidenedColumn()));
  grdList->selectRow(0);
}

// ---- Selection -------------------------------------------------------------

bool TKyLookupDialog::RowChecked(int aRow) const { return grdList->CellValue(aRow, colSelect) != 0; }

void TKyLookupDialog::SetRowChecked(int aRow, bool aChecked) { grdList->SetCellValue(aRow, colSelect, aChecked ? 1 : 0); }

// Multiple mode returns the checked rows in grid order, ignoring the current row; single mode
// returns at most the current row.
std::vector<int> TKyLookupDialog::ChosenRows() const {
  std::vector<int> rows;
  if (Multiple) {
    for (int r = 0; r < grdList->RowCount(); ++r)
      if (RowChecked(r)) rows.push_back(r);
  } else if (const QModelIndex current = grdList->currentIndex(); current.isValid()) {
    rows.push_back(current.row());
  }
  return rows;
}

void TKyLookupDialog::tbnSelClick() {
  if (Multiple) CheckAllRows([](bool) { return true; });
}

void TKyLookupDialog::tbnUnSelClick() {
  // Inverts each row: with rows ticked, unticked, ticked, the result is unticked, ticked,
  // unticked.
  if (Multiple) CheckAllRows([](bool aChecked) { return !aChecked; });
}

void TKyLookupDialog::CheckAllRows(const std::function<bool(bool aChecked)>& aCheck) {
  // The grid's update ends in a reset of its model, which forgets the
  // current row: the user's row stays current (Space goes on working on it).
  const QModelIndex current = grdList->currentIndex();
  const int row = current.row(), col = current.column();
  grdList->BeginUpdate();
  for (int r = 0; r < grdList->RowCount(); ++r) SetRowChecked(r, aCheck(RowChecked(r)));
  grdList->EndUpdate();
  // The saved position is restored only if that row still exists after the update.
  if (row >= 0 && row < grdList->RowCount()) {
    grdList->setCurrentIndex(grdList->model()->index(row, col));
    grdList->selectRow(row);
  }
}

void TKyLookupDialog::grdListDblClick() {
  if (!Multiple) btnOK->click();
}

bool TKyLookupDialog::grdListKeyPress(int aKey) {
  const QModelIndex current = grdList->currentIndex();
  // Space and Enter are consumed even without a current row, so the grid never handles them
  // itself.
  if (Multiple && aKey == Qt::Key_Space) {
    if (current.isValid()) SetRowChecked(current.row(), !RowChecked(current.row()));
    return true;
  }
  if (!Multiple && (aKey == Qt::Key_Return || aKey == Qt::Key_Enter)) {
    if (current.isValid()) btnOK->click();
    return true;
  }
  return false;
}

bool TKyLookupDialog::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == grdList && aEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    // Keypad Enter arrives with KeypadModifier, so it is let through with plain keys; keys with
    // Ctrl or Alt pass to the grid and the shortcuts.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)
      if (grdListKeyPress(key->key())) return true;
  }
  return TfrmBase::eventFilter(aWatched, aEvent);
}

void TKyLookupDialog::keyPressEvent(QKeyEvent* aEvent) {
  // Enter belongs to the fields (next field) and the grid (confirm): it
  // never presses a dialog button behind the user's back.
  if (aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter) {
    aEvent->accept();
    return;
  }
  TfrmBase::keyPressEvent(aEvent);
}

// ---- Confirmation ----------------------------------------------------------

bool TKyLookupDialog::CheckData() {
  // ChosenRows alone would already be empty on an empty grid; the row count check just decides
  // earlier.
  if (grdList->RowCount() == 0 || ChosenRows().empty()) {
    KyMessageInformation(NothingChosenMessage());
    return false;
  }
  return true;
}

void TKyLookupDialog::btnOKClick() {
  if (!CheckData()) return;
  // Results are taken before accept, so the caller sees them once the modal call returns.
  TakeResults(ChosenRows());
  accept();
}

void TKyLookupDialog::btnCloseClick() { reject(); }

namespace ky {

// Returns -1 and leaves the field untouched when aSelect returns non-zero; with a null field a
// successful choice still returns 0.
int SelectIntoField(TRzEdit* aField, const std::function<int(std::string& aCode, std::string& aText)>& aSelect) {
  std::string code, text;
  if (aSelect(code, text) != 0) return -1;
  if (aField) {
    // The text first: a field that drops its code when its text goes blank
    // must not drop the new one.
    aField->setText(Q(text));
    aField->setCursorPosition(0); // several names: the first one shows
    aField->SetValue(Q(code));
  }
  return 0;
}

} // namespace ky
