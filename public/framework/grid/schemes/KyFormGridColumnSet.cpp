/*
 * Builds and runs the column settings dialog of a data grid. Init reads the grid's columns into
 * FEntries in display order and loads the saved schemes from XML. FEntries is the working copy
 * that every handler edits and that FillList and ShowEntry copy into the widgets. FFilling is
 * raised while code sets widgets, so the change handlers skip events the user did not cause.
 * Saving and deleting change FSchemes, write the file and restore the old schemes if that fails.
 * OK can save the default scheme first, then applies Entries() to the grid.
 */
#include "KyFormGridColumnSet.h"

#include "KyDialogParts.h"
#include "KyError.h"
#include "KyFormFunction.h"
#include "KyFormGridSchemeNameEdit.h"
#include "KyGridColumnSet.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "NextGrid.h"
#include "RzCheckList.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidgetItem>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {

// Cap on a typed width: the validator allows up to five digits or commas, so a value such as 12345
// would otherwise get through.
constexpr int kMaxWidth = 999;

// Creates an auto-raised tool button, adds it to aRow and returns it so the constructor can keep
// it in a member.
QToolButton* ToolButton(QHBoxLayout* aRow, QWidget* aParent, const QString& aCaption, const char* aName) {
  auto* b = new QToolButton(aParent);
  b->setObjectName(QString::fromUtf8(aName));
  b->setText(aCaption);
  b->setAutoRaise(true);
  aRow->addWidget(b);
  return b;
}

// Returns an empty combo box; Init adds its three alignment items.
TRzComboBox* AlignmentBox(QWidget* aParent, const char* aName) {
  auto* c = new TRzComboBox(aParent);
  c->setObjectName(QString::fromUtf8(aName));
  return c;
}

} // namespace

TfrmGridColumnSet::TfrmGridColumnSet(const std::string& aFormKey, const std::string& aGridName, TNextGrid& aGrid,
                                     QWidget* aParent)
    : TfrmBase(aParent), FFormKey(aFormKey), FGridName(aGridName), FGrid(aGrid) {
  setObjectName(QStringLiteral("frmGridColumnSet"));
  setWindowTitle(QStringLiteral("显示列设置"));
  SetFixedDialog(481, 412, "DataGridColumnSet");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  TRzPanel* panel = ky::MakeGradientPanel(this);
  panel->setObjectName(QStringLiteral("pnlMain"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);

  // Schemes.
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("显示方案:"), panel));
  cbbSchemeList = new TRzComboBox(panel);
  cbbSchemeList->setObjectName(QStringLiteral("cbbSchemeList"));
  top->addWidget(cbbSchemeList, 1);
  btnSave = ky::AddButton(top, QStringLiteral("保存方案(&S)"), "btnSave");
  btnDelete = ky::AddButton(top, QStringLiteral("删除方案(&D)"), "btnDelete");
  column->addLayout(top);

  // Columns (left) and the selected column's settings (right).
  auto* middle = new QHBoxLayout;
  middle->setSpacing(12);
  auto* left = new QVBoxLayout;
  left->setSpacing(2);
  auto* tools = new QHBoxLayout;
  tools->setSpacing(2);
  tbnSel = ToolButton(tools, panel, QStringLiteral("全选(&A)"), "tbnSel");
  tbnUnSel = ToolButton(tools, panel, QStringLiteral("反选(&U)"), "tbnUnSel");
  tbnMoveUp = ToolButton(tools, panel, QStringLiteral("上移(&M)"), "tbnMoveUp");
  tbnMoveDown = ToolButton(tools, panel, QStringLiteral("下移(&N)"), "tbnMoveDown");
  tools->addStretch();
  left->addLayout(tools);
  cklColumnList = new TRzCheckList(panel);
  cklColumnList->setObjectName(QStringLiteral("cklColumnList"));
  left->addWidget(cklColumnList, 1);
  middle->addLayout(left, 1);

  auto* right = new QGridLayout;
  right->setVerticalSpacing(10);
  right->addWidget(new QLabel(QStringLiteral("标题对齐:"), panel), 0, 0);
  cbbTitleAlign = AlignmentBox(panel, "cbbTitleAlign");
  right->addWidget(cbbTitleAlign, 0, 1);
  right->addWidget(new QLabel(QStringLiteral("数据对齐:"), panel), 1, 0);
  cbbDataAlign = AlignmentBox(panel, "cbbDataAlign");
  right->addWidget(cbbDataAlign, 1, 1);
  right->addWidget(new QLabel(QStringLiteral("显示宽度:"), panel), 2, 0);
  edtWidth = new TRzEdit(panel);
  edtWidth->setObjectName(QStringLiteral("edtWidth"));
  // Accepts zero to five digits or commas. edtWidthChange strips the commas before parsing, and
  // empty text parses as 0.
  edtWidth->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]{0,5}")), edtWidth));
  right->addWidget(edtWidth, 2, 1);
  chkDefault = new QCheckBox(QStringLiteral("设为默认方案(&F)"), panel);
  chkDefault->setObjectName(QStringLiteral("chkDefault"));
  right->addWidget(chkDefault, 3, 0, 1, 2);
  right->setRowStretch(4, 1);
  right->setColumnMinimumWidth(1, 120);
  middle->addLayout(right);
  column->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  btnOK = ky::AddButton(bottom, QStringLiteral("确定(&O)"), "btnOK");
  btnCancel = ky::AddButton(bottom, QStringLiteral("取消(&C)"), "btnCancel");
  column->addLayout(bottom);
  outer->addWidget(panel);
  // Enter confirms the dialog; it never saves or deletes a scheme.
  for (QPushButton* b : {btnSave, btnDelete, btnOK, btnCancel}) b->setAutoDefault(false);
  btnOK->setDefault(true);

  // A row change shows that column's settings. itemChanged also fires for ticks, which SyncTicks
  // copies into FEntries unless FFilling is set.
  connect(cklColumnList, &QListWidget::currentRowChanged, this, [this] { cklColumnListClick(); });
  connect(cklColumnList, &QListWidget::itemChanged, this, [this] { SyncTicks(); });
  connect(cbbTitleAlign, &QComboBox::currentIndexChanged, this, [this] { cbbTitleAlignChange(); });
  connect(cbbDataAlign, &QComboBox::currentIndexChanged, this, [this] { cbbDataAlignChange(); });
  connect(edtWidth, &QLineEdit::textChanged, this, [this] { edtWidthChange(); });
  connect(tbnSel, &QToolButton::clicked, this, [this] { tbnSelClick(); });
  connect(tbnUnSel, &QToolButton::clicked, this, [this] { tbnUnSelClick(); });
  connect(tbnMoveUp, &QToolButton::clicked, this, [this] { tbnMoveUpClick(); });
  connect(tbnMoveDown, &QToolButton::clicked, this, [this] { tbnMoveDownClick(); });
  // activated is emitted only when the user picks an item, so the setCurrentIndex calls in the
  // save and delete handlers never reload a scheme.
  connect(cbbSchemeList, &QComboBox::activated, this, [this] { cbbSchemeListChange(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmGridColumnSet::InitErrorMessage() const { return QStringLiteral("初始化显示列设置窗体出错！"); }

// If the base fails, the error is reported and returned at once. After that, any exception from
// loading becomes the returned error, once FFilling has been reset.
QString TfrmGridColumnSet::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  // Keeps the change handlers from writing into FEntries while the combos and the list are
  // refilled.
  FFilling = true;
  try {
    // The base made every input read-only; here each is the user's to change.
    for (QWidget* w : std::initializer_list<QWidget*>{cbbSchemeList, cklColumnList, cbbTitleAlign, cbbDataAlign,
                                                      edtWidth, chkDefault})
      ky::SetControlReadOnly(w, false);
    for (TRzComboBox* c : {cbbTitleAlign, cbbDataAlign}) {
      c->clear();
      c->addItems({QStringLiteral("左对齐"), QStringLiteral("右对齐"), QStringLiteral("居中对齐")});
    }
    // The columns the user may see, in display order.
    std::vector<int> order(size_t(FGrid.ColumnCount()));
    std::iota(order.begin(), order.end(), 0);
    // Sorts column indexes by Position, and stable_sort keeps index order for ties. For example,
    // positions {2,0,1} give the order {1,2,0}.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return FGrid.Column(a).Position < FGrid.Column(b).Position; });
    FEntries.clear();
    for (const int i : order) {
      const TNxColumn& col = FGrid.Column(i);
      // Columns marked AlwaysHide never enter FEntries, so they are never listed, reordered or
      // saved in a scheme.
      if (col.AlwaysHide) continue;
      Entry e;
      // The alignments are clamped so they index the three combo items: a stored 5 shows as 2, the
      // third item.
      e.Info = {ky::S(col.Name), ky::S(col.FieldName), col.Position, col.Width, col.Visible,
                std::clamp(col.Header.Alignment, 0, 2), std::clamp(col.Alignment, 0, 2)};
      e.Caption = col.Header.Caption.isEmpty() ? col.Name : col.Header.Caption;
      FEntries.push_back(std::move(e));
    }
    FillList();

    std::string xml, reason;
    // A non-zero result is turned into an exception, which the outer catch turns into the returned
    // error.
    if (KyGetGridColumnsSetXML(FFormKey, FGridName, xml, reason) != 0)
      ky::Raise(ky::Format("加载显示列配置信息出错！错误原因：%s", reason.c_str()));
    try {
      FSchemes = ky::ParseGridSchemes(xml);
    } catch (const std::exception& e) {
      ky::Raise(ky::Format("加载显示列配置信息出错！错误原因：%s", e.what()));
    }
    cbbSchemeList->clear();
    for (const ky::GridScheme& s : FSchemes.Schemes) cbbSchemeList->addItem(ky::Q(s.Name));
    // No scheme is selected at first: the list shows the grid's current layout.
    cbbSchemeList->setCurrentIndex(-1);
    chkDefault->setChecked(false);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  FFilling = false;
  if (!error.isEmpty()) StartInitFailure(error);
  return error;
}

// Rebuilds the check list from FEntries. It saves and restores FFilling so that a call made during
// Init leaves the flag on. ShowEntry is called directly because an empty list stays at row -1 and
// emits no row change.
void TfrmGridColumnSet::FillList() {
  const bool filling = FFilling;
  FFilling = true;
  cklColumnList->clear();
  for (const Entry& e : FEntries) cklColumnList->AddCheckItem(e.Caption, ky::Q(e.Info.ColumnName), e.Info.Visible);
  FFilling = filling;
  cklColumnList->setCurrentRow(FEntries.empty() ? -1 : 0);
  ShowEntry(cklColumnList->currentRow());
}

// An out-of-range row such as -1 clears the editors: both combos go to index -1 and the width
// becomes empty text. FFilling is held so these changes are not written back.
void TfrmGridColumnSet::ShowEntry(int aRow) {
  const bool filling = FFilling;
  FFilling = true;
  const bool any = aRow >= 0 && aRow < int(FEntries.size());
  cbbTitleAlign->setCurrentIndex(any ? FEntries[size_t(aRow)].Info.TitleAlign : -1);
  cbbDataAlign->setCurrentIndex(any ? FEntries[size_t(aRow)].Info.DataAlign : -1);
  edtWidth->setText(any ? QString::number(FEntries[size_t(aRow)].Info.Width) : QString());
  FFilling = filling;
}

// Copies each row's tick into Visible, only for rows present in both the list and FEntries. It is
// skipped while filling, when the list is only partly built.
void TfrmGridColumnSet::SyncTicks() {
  if (FFilling) return;
  for (int i = 0; i < int(FEntries.size()) && i < cklColumnList->count(); ++i)
    FEntries[size_t(i)].Info.Visible = cklColumnList->Checked(i);
}

// Order is taken from the list position, and Visible is read straight from the check box rather
// than from FEntries.
std::vector<TGridColumnInfo> TfrmGridColumnSet::Entries() const {
  std::vector<TGridColumnInfo> result;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    TGridColumnInfo info = FEntries[i].Info;
    info.Order = int(i);
    info.Visible = cklColumnList->Checked(int(i));
    result.push_back(info);
  }
  return result;
}

void TfrmGridColumnSet::cklColumnListClick() { ShowEntry(cklColumnList->currentRow()); }

void TfrmGridColumnSet::cbbTitleAlignChange() {
  const int row = cklColumnList->currentRow();
  // Index -1 means ShowEntry cleared the combo, so there is nothing to store.
  if (FFilling || row < 0 || cbbTitleAlign->currentIndex() < 0) return;
  FEntries[size_t(row)].Info.TitleAlign = cbbTitleAlign->currentIndex();
}

void TfrmGridColumnSet::cbbDataAlignChange() {
  const int row = cklColumnList->currentRow();
  if (FFilling || row < 0 || cbbDataAlign->currentIndex() < 0) return;
  FEntries[size_t(row)].Info.DataAlign = cbbDataAlign->currentIndex();
}

// Commas are stripped, so "1,200" becomes 1200. That value is stored as 999, and the text is
// replaced by "999" under FFilling. Empty text stores 0.
void TfrmGridColumnSet::edtWidthChange() {
  const int row = cklColumnList->currentRow();
  if (FFilling || row < 0) return;
  const int width = std::min(edtWidth->text().remove(u',').toInt(), kMaxWidth);
  FEntries[size_t(row)].Info.Width = width;
  if (edtWidth->text().remove(u',').toInt() > kMaxWidth) {
    FFilling = true;
    edtWidth->setText(QString::number(kMaxWidth));
    FFilling = false;
  }
}

void TfrmGridColumnSet::tbnSelClick() {
  for (int i = 0; i < cklColumnList->count(); ++i) cklColumnList->SetChecked(i, true);
}

void TfrmGridColumnSet::tbnUnSelClick() {
  // Inverts each row's tick rather than clearing them all.
  for (int i = 0; i < cklColumnList->count(); ++i) cklColumnList->SetChecked(i, !cklColumnList->Checked(i));
}

// An out-of-range pair, such as moving up from row 0 (other = -1), does nothing.
void TfrmGridColumnSet::SwapEntries(int aRow, int aOther) {
  if (aRow < 0 || aOther < 0 || aRow >= int(FEntries.size()) || aOther >= int(FEntries.size())) return;
  // Syncs first so that ticks made since the last sync move with their entries.
  SyncTicks();
  std::swap(FEntries[size_t(aRow)], FEntries[size_t(aOther)]);
  // The two items are rewritten under FFilling, so a SyncTicks call in the middle cannot read a
  // half-swapped list.
  FFilling = true;
  for (const int r : {aRow, aOther}) {
    QListWidgetItem* item = cklColumnList->item(r);
    item->setText(FEntries[size_t(r)].Caption);
    item->setData(Qt::UserRole, ky::Q(FEntries[size_t(r)].Info.ColumnName));
    cklColumnList->SetChecked(r, FEntries[size_t(r)].Info.Visible);
  }
  FFilling = false;
  // The selection follows the moved column.
  cklColumnList->setCurrentRow(aOther);
}

void TfrmGridColumnSet::tbnMoveUpClick() { SwapEntries(cklColumnList->currentRow(), cklColumnList->currentRow() - 1); }

void TfrmGridColumnSet::tbnMoveDownClick() {
  SwapEntries(cklColumnList->currentRow(), cklColumnList->currentRow() + 1);
}

// Example: the grid lists A, B, C and the scheme holds C (order 0), A (order 1) and X. The list
// becomes C, A, then B unticked. X is dropped.
void TfrmGridColumnSet::cbbSchemeListChange() {
  if (FFilling) return;
  try {
    const ky::GridScheme* scheme = FSchemes.Find(ky::S(cbbSchemeList->currentText()));
    if (!scheme) return;
    // The box is ticked only when this scheme is the stored default.
    chkDefault->setChecked(!scheme->Name.empty() && FSchemes.DefaultScheme == scheme->Name);
    SyncTicks();
    // The scheme's columns first, in its order, then the rest unticked.
    std::vector<Entry> rest = FEntries, rebuilt;
    std::vector<TGridColumnInfo> columns = scheme->Columns;
    std::stable_sort(columns.begin(), columns.end(),
                     [](const TGridColumnInfo& a, const TGridColumnInfo& b) { return a.Order < b.Order; });
    for (const TGridColumnInfo& c : columns) {
      const auto it = std::find_if(rest.begin(), rest.end(),
                                   [&](const Entry& e) { return e.Info.ColumnName == c.ColumnName; });
      if (it == rest.end()) continue; // not a column of this grid, or one that is always hidden
      Entry e = *it;
      rest.erase(it);
      e.Info.Order = c.Order;
      e.Info.Width = c.Width;
      e.Info.Visible = c.Visible;
      e.Info.TitleAlign = c.TitleAlign;
      e.Info.DataAlign = c.DataAlign;
      rebuilt.push_back(std::move(e));
    }
    for (Entry& e : rest) {
      e.Info.Visible = false;
      rebuilt.push_back(std::move(e));
    }
    FEntries = std::move(rebuilt);
    FillList();
  } catch (const std::exception& e) {
    // The error is shown, not raised. FEntries is unchanged if the exception comes before the
    // rebuild is assigned.
    KyMessageError("加载显示方案信息出错！", e.what());
  }
}

// Rewraps any write failure in a message and throws it again.
void TfrmGridColumnSet::WriteFile() {
  try {
    ky::WriteGridSchemes(ky::GridColumnsSetFileName(), FFormKey, FGridName, FSchemes);
  } catch (const std::exception& e) {
    ky::Raise(ky::Format("保存显示方案列表到文件出错！错误原因：%s", e.what()));
  }
}

void TfrmGridColumnSet::SaveScheme(const std::string& aName) {
  SyncTicks();
  // Changed on a copy: the dialog keeps what the file holds when the write fails.
  const ky::GridSchemes before = FSchemes;
  try {
    // Removing the old scheme first means re-saving an existing name replaces it instead of adding
    // a duplicate.
    FSchemes.Remove(aName);
    // A ticked box makes this the default scheme. An unticked box clears the default only if it
    // was this scheme.
    if (chkDefault->isChecked())
      FSchemes.DefaultScheme = aName;
    else if (FSchemes.DefaultScheme == aName)
      FSchemes.DefaultScheme.clear();
    FSchemes.Schemes.push_back({aName, Entries()});
    WriteFile();
  } catch (...) {
    // Restores the schemes as they were before, then rethrows so the caller can report the error.
    FSchemes = before;
    throw;
  }
}

void TfrmGridColumnSet::btnSaveClick() {
  std::string name = ky::S(cbbSchemeList->currentText());
  // The prompt is filled with the current text. A non-zero result means it was cancelled or
  // failed.
  if (LoadGridSchemeNameEdit(name) != 0) return;
  try {
    SaveScheme(name);
  } catch (const std::exception& e) {
    KyMessageError("保存显示配置方案出错！", e.what());
    return;
  }
  FFilling = true;
  // A new name is added to the combo, and the saved scheme is selected under FFilling.
  if (cbbSchemeList->findText(ky::Q(name)) < 0) cbbSchemeList->addItem(ky::Q(name));
  cbbSchemeList->setCurrentIndex(cbbSchemeList->findText(ky::Q(name)));
  FFilling = false;
}

void TfrmGridColumnSet::btnDeleteClick() {
  const std::string name = ky::S(cbbSchemeList->currentText());
  // Does nothing when no scheme is selected or the text names no stored scheme.
  if (cbbSchemeList->currentIndex() < 0 || !FSchemes.Find(name)) return;
  if (KyMessageQuestion(ky::Format("您确定要删除名称为[%s]的显示方案吗？", name.c_str())) != mrYes) return;
  const ky::GridSchemes before = FSchemes;
  try {
    if (FSchemes.DefaultScheme == name) FSchemes.DefaultScheme.clear();
    FSchemes.Remove(name);
    WriteFile();
  } catch (const std::exception& e) {
    FSchemes = before;
    KyMessageError(ky::Format("删除显示方案[%s]出错！", name.c_str()), e.what());
    return;
  }
  FFilling = true;
  cbbSchemeList->removeItem(cbbSchemeList->currentIndex());
  // Selects the last remaining scheme. When none are left the index is -1, and the typed text is
  // cleared too.
  cbbSchemeList->setCurrentIndex(cbbSchemeList->count() - 1);
  if (cbbSchemeList->count() == 0) cbbSchemeList->setCurrentText({});
  FFilling = false;
  // The box speaks of the scheme now shown, never of the one deleted: OK
  // would otherwise make that scheme the default.
  chkDefault->setChecked(cbbSchemeList->currentIndex() >= 0 &&
                         FSchemes.DefaultScheme == ky::S(cbbSchemeList->currentText()));
}

// With the default box ticked, this saves the selected scheme, or a name the user is asked for, as
// the default. A cancel or a failed save keeps the dialog open. The grid is then given Entries()
// and the dialog is accepted.
void TfrmGridColumnSet::btnOKClick() {
  SyncTicks();
  if (chkDefault->isChecked()) {
    std::string name = cbbSchemeList->currentIndex() >= 0 ? ky::S(cbbSchemeList->currentText()) : std::string();
    if (name.empty() && LoadGridSchemeNameEdit(name) != 0) return;
    try {
      SaveScheme(name);
    } catch (const std::exception& e) {
      KyMessageError("保存显示配置方案出错！", e.what());
      return;
    }
  }
  ky::ApplyGridColumns(FGrid, Entries(), false);
  FEntries.clear();
  accept();
}
