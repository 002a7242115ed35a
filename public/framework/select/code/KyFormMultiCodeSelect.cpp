/*
 * Builds a modal picker with two CodeListBox lists, each set as the other's Partner, a column of
 * move buttons and a save button. In akEdit mode, Init fills the chosen list from SelList and the
 * candidate list from CodeList minus the chosen entries. Button clicks and drops both go through
 * MoveEntries, which takes items out of one list and inserts them into the other. The up and down
 * buttons act on FLastFocusList, which the event filter keeps up to date from focus-in events on
 * either list. Save checks that something is chosen, packs the chosen list into SelList and
 * accepts.
 */
#include "KyFormMultiCodeSelect.h"

#include "KyCodeKinds.h"
#include "KyDialogParts.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "RzListBox.h"
#include "RzPanel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

TfrmMultiCodeSelect* frmMultiCodeSelect = nullptr;

// A private MIME type; its payload is the DragKey of the list the drag started from.
const QString TfrmMultiCodeSelect::kDragFormat = QStringLiteral("application/x-ky-code-select-list");

namespace {

// What a drag names its list by. Only compared, never followed: a drop
// moves the partner's own selected entries, whatever else it carries.
QByteArray DragKey(const QListWidget* aList) { return QByteArray::number(quintptr(aList)); }

// The selected entries of aList, in list order.
QList<QListWidgetItem*> SelectedInOrder(const QListWidget* aList) {
  // selectedItems() is not necessarily in row order, so the items are sorted by row. For example,
  // rows selected as 3 then 1 come back as 1, 3.
  QList<QListWidgetItem*> items = aList->selectedItems();
  std::sort(items.begin(), items.end(),
            [aList](QListWidgetItem* a, QListWidgetItem* b) { return aList->row(a) < aList->row(b); });
  return items;
}

QList<QListWidgetItem*> AllInOrder(const QListWidget* aList) {
  QList<QListWidgetItem*> items;
  items.reserve(aList->count());
  for (int i = 0; i < aList->count(); ++i) items << aList->item(i);
  return items;
}

// Moves aItems (entries of aFrom, in list order) into aTo at aRow, keeping
// their order; with aSelect they are the target's selection afterwards.
void MoveEntries(QListWidget* aFrom, QListWidget* aTo, const QList<QListWidgetItem*>& aItems, int aRow,
                 bool aSelect) {
  // An empty list of items returns at once, so the target keeps its own selection.
  if (aItems.isEmpty()) return;
  // The target's selection is cleared first, so afterwards only the moved entries can be selected
  // there.
  aTo->clearSelection();
  // From the last to the first, each at aRow: taking the later ones first
  // keeps the rows of the earlier ones in the source as they were.
  for (auto it = aItems.crbegin(); it != aItems.crend(); ++it) {
    QListWidgetItem* item = aFrom->takeItem(aFrom->row(*it));
    // Inserting every item at the same aRow pushes the later ones down. For source rows 1 and 3
    // and target row 1, row 3 goes in first and row 1 then lands in front of it, so the original
    // order is kept.
    aTo->insertItem(aRow, item);
    item->setSelected(aSelect);
  }
  // The first moved entry becomes current without touching the selection. With aSelect false, as
  // the "all" buttons pass, the moved entries stay unselected.
  aTo->setCurrentItem(aItems.front(), QItemSelectionModel::NoUpdate);
}

// A list of the picker: multi-select, a drag source for its selected
// entries, and a drop target for the entries of its partner, the other list.
class CodeListBox : public TRzListBox {
public:
  explicit CodeListBox(QWidget* aParent) : TRzListBox(aParent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
  }
  // Set by the form's constructor. While it is nullptr, Accepts refuses every drop.
  CodeListBox* Partner = nullptr;

protected:
  void startDrag(Qt::DropActions) override {
    if (selectedItems().isEmpty() || ky::IsControlReadOnly(this)) return;
    // The drop moves the entries; the drag only carries where they are.
    auto* drag = new QDrag(this);
    drag->setMimeData(TfrmMultiCodeSelect::DragData(this));
    // The source removes nothing itself. Entries leave it only when the partner's dropEvent calls
    // MoveEntries.
    drag->exec(Qt::MoveAction);
  }
  // Enter and move events are answered alike, so only data from the partner is shown as droppable.
  void dragEnterEvent(QDragEnterEvent* aEvent) override { Answer(aEvent); }
  void dragMoveEvent(QDragMoveEvent* aEvent) override { Answer(aEvent); }
  void dropEvent(QDropEvent* aEvent) override {
    if (!Accepts(aEvent->mimeData())) {
      aEvent->ignore();
      return;
    }
    // A drop below the last entry hits no index and appends. A drop on an entry inserts before it:
    // dropped on row 1 "s2", the moved entries go in ahead of s2.
    const QModelIndex under = indexAt(aEvent->position().toPoint());
    // The partner's current selection is what moves, not anything carried in the MIME data; the
    // moved entries end up selected.
    MoveEntries(Partner, this, SelectedInOrder(Partner), under.isValid() ? under.row() : count(), true);
    aEvent->setDropAction(Qt::MoveAction);
    aEvent->accept();
  }

private:
  bool Accepts(const QMimeData* aData) const {
    if (!Partner || !aData || ky::IsControlReadOnly(this)) return false;
    // Data from this list itself, from a list of another picker, or without this format (where
    // data() returns an empty array) does not match the key, so it is refused.
    return aData->data(TfrmMultiCodeSelect::kDragFormat) == DragKey(Partner);
  }
  void Answer(QDropEvent* aEvent) {
    if (Accepts(aEvent->mimeData())) {
      aEvent->setDropAction(Qt::MoveAction);
      aEvent->accept();
    } else {
      aEvent->ignore();
    }
  }
};

QPushButton* MoveButton(QWidget* aParent, const char* aName, const QString& aText, QStyle::StandardPixmap aGlyph) {
  auto* button = new QPushButton(aText, aParent);
  button->setObjectName(QString::fromLatin1(aName));
  button->setFixedSize(36, 25);
  // With autoDefault off, Enter does not press a move button.
  button->setAutoDefault(false);
  // Only the text-less buttons, up and down, get the standard icon; the glyph passed for the
  // arrow-text buttons goes unused.
  if (aText.isEmpty()) button->setIcon(QApplication::style()->standardIcon(aGlyph));
  return button;
}

} // namespace

// The caller owns the returned object until it is handed to a QDrag, which then takes ownership of
// its MIME data.
QMimeData* TfrmMultiCodeSelect::DragData(const QListWidget* aList) {
  auto* data = new QMimeData;
  data->setData(kDragFormat, DragKey(aList));
  return data;
}

TfrmMultiCodeSelect::TfrmMultiCodeSelect(TActionKind aActionKind)
    : TfrmModalModuleBase(ky::PickerModule("多笔记录代码选择"), aActionKind) {
  setObjectName(QStringLiteral("frmMultiCodeSelect"));
  setWindowTitle(QStringLiteral("多笔记录代码选择"));
  // 698×450 with the frame of a single-border window.
  setFixedSize(692, 416);

  auto* grid = new QGridLayout(pnlData);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(4);
  lblUnAssignList = new QLabel(QStringLiteral("待选择列表:"), pnlData);
  lblUnAssignList->setObjectName(QStringLiteral("lblUnAssignList"));
  lblAssignList = new QLabel(QStringLiteral("已选择列表:"), pnlData);
  lblAssignList->setObjectName(QStringLiteral("lblAssignList"));
  auto* unassigned = new CodeListBox(pnlData);
  auto* assigned = new CodeListBox(pnlData);
  // The mutual Partner links are what let a drop in one list pull the selection of the other.
  unassigned->Partner = assigned;
  assigned->Partner = unassigned;
  lstUnAssignList = unassigned;
  lstAssignList = assigned;
  lstUnAssignList->setObjectName(QStringLiteral("lstUnAssignList"));
  lstAssignList->setObjectName(QStringLiteral("lstAssignList"));
  lblUnAssignList->setBuddy(lstUnAssignList);
  lblAssignList->setBuddy(lstAssignList);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch();
  btnSelectOne = MoveButton(pnlData, "btnSelectOne", QStringLiteral(">"), QStyle::SP_CustomBase);
  btnSelectAll = MoveButton(pnlData, "btnSelectAll", QStringLiteral(">>"), QStyle::SP_CustomBase);
  btnUnSelectOne = MoveButton(pnlData, "btnUnSelectOne", QStringLiteral("<"), QStyle::SP_CustomBase);
  btnUnSelectAll = MoveButton(pnlData, "btnUnSelectAll", QStringLiteral("<<"), QStyle::SP_CustomBase);
  btnMoveUp = MoveButton(pnlData, "btnMoveUp", QString(), QStyle::SP_ArrowUp);
  btnMoveDown = MoveButton(pnlData, "btnMoveDown", QString(), QStyle::SP_ArrowDown);
  for (QPushButton* b : {btnSelectOne, btnSelectAll, btnUnSelectOne, btnUnSelectAll}) buttons->addWidget(b);
  buttons->addSpacing(16);
  buttons->addWidget(btnMoveUp);
  buttons->addWidget(btnMoveDown);
  buttons->addStretch();

  grid->addWidget(lblUnAssignList, 0, 0);
  grid->addWidget(lblAssignList, 0, 2);
  grid->addWidget(lstUnAssignList, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(lstAssignList, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);

  btnSave = ky::AddSaveButton(this);

  connect(btnSelectOne, &QPushButton::clicked, this, [this] { btnSelectOneClick(); });
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { btnSelectAllClick(); });
  connect(btnUnSelectOne, &QPushButton::clicked, this, [this] { btnUnSelectOneClick(); });
  connect(btnUnSelectAll, &QPushButton::clicked, this, [this] { btnUnSelectAllClick(); });
  connect(btnMoveUp, &QPushButton::clicked, this, [this] { btnMoveUpClick(); });
  connect(btnMoveDown, &QPushButton::clicked, this, [this] { btnMoveDownClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  // Clicking a move button can take the focus itself, so the list that had it last is recorded
  // here instead of being read at click time.
  lstUnAssignList->installEventFilter(this);
  lstAssignList->installEventFilter(this);
}

bool TfrmMultiCodeSelect::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aEvent->type() == QEvent::FocusIn && (aWatched == lstUnAssignList || aWatched == lstAssignList))
    FLastFocusList = static_cast<QListWidget*>(aWatched);
  return TfrmModalModuleBase::eventFilter(aWatched, aEvent);
}

QString TfrmMultiCodeSelect::Init() {
  QString error = TfrmModalModuleBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  // In any other mode both lists stay empty and the constructor's caption and labels remain.
  if (ActionKind != akEdit) return {};
  try {
    HelpKeyword = "MultiCodeSelect";
    const ky::CodeKind* kind = ky::FindCodeKind(CodeKind);
    // For an unknown kind, word is empty and the labels read "待选择列表:" and "已选择列表:".
    const QString word = kind ? QString::fromUtf8(kind->Word) : QString();
    if (kind) setWindowTitle(QString::fromUtf8(kind->Caption));
    lblUnAssignList->setText(QStringLiteral("待选择%1列表:").arg(word));
    lblAssignList->setText(QStringLiteral("已选择%1列表:").arg(word));
    ky::SetControlReadOnly(lstUnAssignList, false);
    ky::SetControlReadOnly(lstAssignList, false);
    UnPackSelList();
    UnPackUnSelList();
    // When there are candidates, the first one becomes the current row.
    if (lstUnAssignList->count() > 0) lstUnAssignList->setCurrentRow(0);
    lstUnAssignList->setFocus();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    StartInitFailure(error);
  }
  return error;
}

void TfrmMultiCodeSelect::UnPackSelList() {
  lstAssignList->ClearItems();
  lstAssignList->addItems(ky::SplitCodeList(SelList));
}

void TfrmMultiCodeSelect::UnPackUnSelList() {
  const QStringList chosen = ky::SplitCodeList(SelList);
  // Duplicate entries in CodeList are kept when they are not chosen, and all copies are dropped
  // when they are.
  const QSet<QString> taken(chosen.cbegin(), chosen.cend());
  QStringList offered;
  for (const QString& entry : ky::SplitCodeList(CodeList))
    if (!taken.contains(entry)) offered << entry;
  lstUnAssignList->ClearItems();
  lstUnAssignList->addItems(offered);
}

// Entries are joined in their row order; for ["角色丙","角色甲"] the result is "角色丙|角色甲", and an empty
// list gives an empty string.
std::string TfrmMultiCodeSelect::PackSelList() const { return ky::S(lstAssignList->Items().join(QLatin1Char('|'))); }

void TfrmMultiCodeSelect::btnSelectOneClick() {
  // Selected candidates are appended to the end of the chosen list and stay selected there.
  MoveEntries(lstUnAssignList, lstAssignList, SelectedInOrder(lstUnAssignList), lstAssignList->count(), true);
}

void TfrmMultiCodeSelect::btnSelectAllClick() {
  // All candidates are appended unselected, in their current order.
  MoveEntries(lstUnAssignList, lstAssignList, AllInOrder(lstUnAssignList), lstAssignList->count(), false);
}

void TfrmMultiCodeSelect::btnUnSelectOneClick() {
  MoveEntries(lstAssignList, lstUnAssignList, SelectedInOrder(lstAssignList), lstUnAssignList->count(), true);
}

void TfrmMultiCodeSelect::btnUnSelectAllClick() {
  MoveEntries(lstAssignList, lstUnAssignList, AllInOrder(lstAssignList), lstUnAssignList->count(), false);
}

namespace {

void MoveCurrent(QListWidget* aList, int aBy) {
  // Before either list has had the focus, FLastFocusList is nullptr and nothing moves.
  if (!aList || ky::IsControlReadOnly(aList)) return;
  const int from = aList->currentRow();
  const int to = from + aBy;
  // Moves past either end, or with no current row, do nothing. For a list of 3 entries, current
  // row 0 with aBy -1 gives to = -1, so nothing moves.
  if (from < 0 || to < 0 || to >= aList->count()) return;
  QListWidgetItem* item = aList->takeItem(from);
  aList->insertItem(to, item);
  // The moved entry becomes the only selection and stays current, so repeated clicks keep moving
  // it; the focus then returns to the list.
  aList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  aList->setFocus();
}

} // namespace

void TfrmMultiCodeSelect::btnMoveUpClick() { MoveCurrent(FLastFocusList, -1); }

void TfrmMultiCodeSelect::btnMoveDownClick() { MoveCurrent(FLastFocusList, 1); }

bool TfrmMultiCodeSelect::CheckData() {
  // The count of the chosen list decides, not whether anything is selected in it.
  if (lstAssignList->count() > 0) return true;
  if (const ky::CodeKind* kind = ky::FindCodeKind(CodeKind)) KyMessageInformation(kind->Message);
  lstUnAssignList->setFocus();
  return false;
}

void TfrmMultiCodeSelect::btnSaveClick() {
  if (!CheckData()) return;
  try {
    // If packing throws, the error is shown and the dialog stays open with SelList unchanged.
    SelList = PackSelList();
  } catch (const std::exception& e) {
    KyMessageError("设置已选择列表出错！", e.what());
    return;
  }
  // Confirmed: nothing is left for a save prompt.
  DataChanged = false;
  accept();
}

int LoadMultiCodeSelect(TActionKind aActionKind, int aCodeKind, const std::string& aCodeList, std::string& aSelList) {
  // Same flow as LoadCodeSelect, with SelList as the member that carries the choice in and out.
  return ky::LoadPicker(frmMultiCodeSelect, &TfrmMultiCodeSelect::SelList, "加载多笔记录代码选择窗体出错！",
                        aActionKind, aCodeKind, aCodeList, aSelList);
}
