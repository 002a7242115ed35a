/*
 * Keeps each item's code value in that item's own data role, so texts and codes are added, filled,
 * read and matched together. An editable box gets a TRzEdit as its line edit, and that edit
 * enforces the limit, length and read-only state kept here. Read-only mode blocks the popup, the
 * wheel and the selection keys, while the program can still select entries.
 */
#include "RzComboBox.h"

#include "KyPubFunction.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace {
// Where each item's code value lives; kept in the item itself so that no
// insertion or removal can shift the values against the texts.
constexpr int kValueRole = Qt::UserRole + 1;
} // namespace

TRzComboBox::TRzComboBox(QWidget* aParent) : QComboBox(aParent) {}

void TRzComboBox::SetLimitType(int a) {
  FLimitType = a;
  SyncEditLimit();
}

void TRzComboBox::SetLimitText(const QString& a) {
  FLimitText = a;
  SyncEditLimit();
}

// Runs on every limit, text or length change. A box that is not yet editable only keeps the values
// here, so they reach the edit through a later call made after setEditable.
void TRzComboBox::SyncEditLimit() {
  if (!isEditable()) return;
  // An editable combo box types through an edit of ours, which applies the
  // restriction to keys, input methods and pastes alike.
  auto* edit = qobject_cast<TRzEdit*>(lineEdit());
  if (!edit) {
    edit = new TRzEdit(this);
    setLineEdit(edit);
  }
  edit->SetLimitType(FLimitType);
  edit->SetLimitText(FLimitText);
  edit->SetMaxLength(FMaxLength);
  edit->setReadOnly(FReadOnly);
}

void TRzComboBox::SetMaxLength(int a) {
  // A negative length becomes 0, which the edit treats as no limit.
  FMaxLength = a > 0 ? a : 0;
  SyncEditLimit();
}

void TRzComboBox::AddItemValue(const QString& aText, const QString& aValue) {
  InsertItemValue(count(), aText, aValue);
}

void TRzComboBox::InsertItemValue(int aIndex, const QString& aText, const QString& aValue) {
  insertItem(aIndex, aText);
  // The clamp mirrors where insertItem placed the entry: a negative index prepends and a too-large
  // one appends. With 3 items, index 7 stores the value at 3.
  setItemData(aIndex < 0 ? 0 : (aIndex > count() - 1 ? count() - 1 : aIndex), aValue, kValueRole);
}

void TRzComboBox::AddCodeItem(const QString& aCode, const QString& aText) {
  AddItemValue(FItemShowCode ? aCode + FItemSplit + aText : aText, aCode);
}

void TRzComboBox::FillCodeItems(const std::vector<std::pair<QString, QString>>& aCodes) {
  ClearItems();
  if (FItemShowAll) AddAllItem();
  for (const auto& [code, text] : aCodes) AddCodeItem(code, text);
  // Runs after the fill so that code-prefixed texts are filtered too; the stored codes are left as
  // they are.
  RemoveInvalidChars();
  if (count() > 0) setCurrentIndex(0);
}

QString TRzComboBox::ItemValue(int aIndex) const {
  if (aIndex < 0 || aIndex >= count()) return QString();
  return itemData(aIndex, kValueRole).toString();
}

QStringList TRzComboBox::Values() const {
  QStringList values;
  values.reserve(count());
  for (int i = 0; i < count(); ++i) values << ItemValue(i);
  return values;
}

bool TRzComboBox::SetValue(const QString& aValue) {
  for (int i = 0; i < count(); ++i)
    if (ItemValue(i) == aValue) {
      setCurrentIndex(i);
      return true;
    }
  return false;
}

QString TRzComboBox::FilterText(const QString& aText) const {
  // Only the two restricting types filter; ltNoLimit or any other number returns the text
  // unchanged.
  if (FLimitType != ltInLimit && FLimitType != ltNotInLimit) return aText;
  std::string text = aText.toStdString();
  KyDeleteInValidChar(text, FLimitText.toStdString(), FLimitType);
  return QString::fromStdString(text);
}

void TRzComboBox::RemoveInvalidChars() {
  for (int i = 0; i < count(); ++i) {
    const QString clean = FilterText(itemText(i));
    if (clean != itemText(i)) setItemText(i, clean);
  }
  if (isEditable()) {
    const QString clean = FilterText(currentText());
    if (clean != currentText()) setEditText(clean);
  }
}

void TRzComboBox::SetReadOnly(bool a) {
  FReadOnly = a;
  // Without a line edit, as in a non-editable box, the flag still acts through showPopup and the
  // event handlers.
  if (lineEdit()) lineEdit()->setReadOnly(a);
}

void TRzComboBox::showPopup() {
  if (!FReadOnly) QComboBox::showPopup();
}

void TRzComboBox::keyPressEvent(QKeyEvent* aEvent) {
  // Only Tab, Backtab, Enter and Escape reach the base handler. Every other key is accepted and
  // dropped, so arrows and letters cannot change the selection.
  if (FReadOnly) {
    switch (aEvent->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      break;
    default:
      aEvent->accept();
      return;
    }
  }
  QComboBox::keyPressEvent(aEvent);
}

void TRzComboBox::wheelEvent(QWheelEvent* aEvent) {
  if (FReadOnly) {
    // The event is ignored rather than accepted, so the wheel goes on to the parent widget.
    aEvent->ignore();
    return;
  }
  QComboBox::wheelEvent(aEvent);
}
