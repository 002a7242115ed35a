/*
 * Form-wide helpers that walk every widget below a form: Enter-to-Tab focus movement, clearing
 * input controls, read-only colouring and empty grid models. Controls are told apart with
 * qobject_cast, and the line edit living inside a combo box or spin box is passed over throughout,
 * so the owning control is the one focused, cleared or coloured. The read-only colour is
 * remembered on each input control as a dynamic property that ReadOnlyColor reads back.
 */
#include "KyFormFunction.h"

#include "KyPassEdit.h"
#include "KySkinScheme.h"
#include "RzComboBox.h"
#include "RzEdit.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace {

const char* kReadOnlyColorProperty = "kyReadOnlyColor";

// The line edit inside a combo box or spin box belongs to that control.
bool IsInnerEdit(const QWidget* aWidget) {
  const QWidget* parent = aWidget->parentWidget();
  return parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent));
}

// Needs Tab focus, must be enabled, and must not be hidden itself or through an ancestor within
// its window; a control on a hidden tab page fails the visibility test.
bool TakesFocus(const QWidget* aWidget) {
  return (aWidget->focusPolicy() & Qt::TabFocus) && aWidget->isEnabled() && aWidget->isVisibleTo(aWidget->window()) &&
         !aWidget->isHidden();
}

void ClearModelRows(QAbstractItemModel* aModel) {
  if (aModel && aModel->rowCount() > 0) aModel->removeRows(0, aModel->rowCount());
}

class EnterToTabFilter : public QObject {
public:
  EnterToTabFilter(QWidget* aForm) : QObject(aForm), FForm(aForm) {}

protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::KeyPress) {
      int key = static_cast<QKeyEvent*>(aEvent)->key();
      // Any modifier other than the keypad one lets the key through untouched, so Shift+Enter or
      // Ctrl+Enter keep their own meaning, while keypad Enter still counts.
      if (static_cast<QKeyEvent*>(aEvent)->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
      KyEnterToTab(FForm, key);
      // The key is swallowed only when KyEnterToTab moved the focus and cleared it; other keys go
      // on to the control.
      return key == 0;
    }
    return QObject::eventFilter(aWatched, aEvent);
  }

private:
  QWidget* FForm;
};

} // namespace

void KyEnterToTab(QWidget* Form, int& Key) {
  if (!Form || (Key != Qt::Key_Return && Key != Qt::Key_Enter)) return;
  QWidget* current = Form->focusWidget();
  if (!current) current = QApplication::focusWidget();
  // With no focused control inside the form, the walk starts at the form itself.
  if (!current || !Form->isAncestorOf(current)) current = Form;
  // Walk the tab chain from the focused control and stop at the next one,
  // within this form, that takes the focus.
  for (QWidget* next = current->nextInFocusChain(); next && next != current; next = next->nextInFocusChain()) {
    // Inner edits are passed over because their combo box or spin box is the stop. When the chain
    // comes back round to the start with no match, Key stays as it was.
    if (next != Form && Form->isAncestorOf(next) && TakesFocus(next) && !IsInnerEdit(next)) {
      next->setFocus(Qt::TabFocusReason);
      Key = 0;
      return;
    }
  }
}

void KySetNextTabFocus(QWidget* Control) {
  if (!Control) return;
  if (Control->isEnabled() && Control->isVisible() && Control->focusPolicy() != Qt::NoFocus) Control->setFocus();
  // The event is posted, not sent, so the Tab arrives once the event loop runs; the queue takes
  // ownership of it.
  QCoreApplication::postEvent(Control, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

void KyInitImeName(QWidget*) {}

void KyClearFormData(QWidget* Form) {
  if (!Form) return;
  const QList<QWidget*> all = Form->findChildren<QWidget*>();
  for (QWidget* w : all) {
    // Tests run from the most specific class down, and a widget matching one branch is never
    // tested against the later ones, so list, table and tree widgets never reach the generic
    // item-view branch.
    if (auto* pass = qobject_cast<TKyPassEdit*>(w)) {
      pass->ClearPassWord();
      pass->SetValue(QString());
    } else if (auto* edit = qobject_cast<TRzEdit*>(w)) {
      if (IsInnerEdit(edit)) continue;
      edit->clear();
      edit->SetValue(QString());
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
      if (!IsInnerEdit(line)) line->clear();
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
      spin->setValue(0);
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w)) {
      dspin->setValue(0);
    } else if (auto* dt = qobject_cast<QDateTimeEdit*>(w)) {
      // A control showing no date section is a time edit and gets the current time; the others get
      // today at 00:00.
      const bool timeOnly = !(dt->displayedSections() & QDateTimeEdit::DateSections_Mask);
      if (timeOnly)
        dt->setTime(QTime::currentTime());
      else
        dt->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      plain->clear();
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      rich->clear();
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      combo->setCurrentIndex(-1);
      if (combo->isEditable()) combo->clearEditText();
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      list->clear();
    } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
      table->setRowCount(0);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      tree->clear();
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      // A combo box's own list view is reached through the combo box.
      if (qobject_cast<QComboBox*>(view->window()->parentWidget()) || view->window() != Form->window()) continue;
      ClearModelRows(view->model());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (!qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) continue;
      // Radio buttons of a group would refuse to leave the group with none.
      const bool exclusive = button->autoExclusive();
      button->setAutoExclusive(false);
      button->setChecked(false);
      button->setAutoExclusive(exclusive);
    }
  }
}

namespace {

// Combo boxes count only as TRzComboBox, the one combo class whose read-only state IsReadOnly can
// read.
bool IsInputControl(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w)) return !IsInnerEdit(w);
  return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const TRzComboBox*>(w);
}

bool IsReadOnly(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->isReadOnly();
  if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->isReadOnly();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->isReadOnly();
  if (auto* t = qobject_cast<const QTextEdit*>(w)) return t->isReadOnly();
  if (auto* c = qobject_cast<const TRzComboBox*>(w)) return c->ReadOnly();
  return false;
}

} // namespace

void KyInitFormControlReadOnly(QWidget* Form, TColor Color) {
  if (!Form) return;
  const QColor color = ky::ToQColor(Color);
  for (QWidget* w : Form->findChildren<QWidget*>()) {
    if (!IsInputControl(w)) continue;
    // Stored on every input control, read-only or not, so a control made read-only later can still
    // find its colour.
    w->setProperty(kReadOnlyColorProperty, color);
    if (!IsReadOnly(w)) continue;
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Button, color);
    w->setPalette(palette);
  }
}

QStandardItemModel* KyCreateMemoryDataSet(const QStringList& FieldDefs, QObject* aParent) {
  if (FieldDefs.isEmpty()) return nullptr;
  // Example: {"A", "B"} gives a model of 0 rows and 2 columns headed A and B.
  auto* model = new QStandardItemModel(0, int(FieldDefs.size()), aParent);
  model->setHorizontalHeaderLabels(FieldDefs);
  return model;
}

namespace ky {

void InstallEnterToTab(QWidget* aForm) {
  if (!aForm) return;
  // One filter, owned by the form, serves all controls; only controls that exist at this call get
  // it, so controls created later have none.
  auto* filter = new EnterToTabFilter(aForm);
  for (QWidget* w : aForm->findChildren<QWidget*>())
    if ((qobject_cast<QLineEdit*>(w) && !IsInnerEdit(w)) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w))
      w->installEventFilter(filter);
}

QColor ReadOnlyColor(const QWidget* aControl) {
  return aControl ? aControl->property(kReadOnlyColorProperty).value<QColor>() : QColor();
}

} // namespace ky
