/*
 * Works on whole forms by walking every widget below them. Enter moves the focus along the tab
 * chain, KyClearFormData empties each input according to its class, and the read-only functions
 * stop the user from changing controls. Read-only state lives in dynamic properties on each
 * control: the flag, the remembered colour, the normal palette and the saved edit triggers. This
 * lets SetControlReadOnly, SetReadOnlyColor and IsControlReadOnly agree without a shared table.
 * Controls with no native read-only state get a ReadOnlyGuard event filter, at most one per
 * control, which swallows mouse and key input while the flag is set. KyInitFormControlReadOnly
 * stores the colour first and then calls SetControlReadOnly, which paints with it.
 */
#include "KyFormFunction.h"

#include "KyPassEdit.h"
#include "KySkinScheme.h"
#include "KyShareUnit.h"
#include "KySysParam.h"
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
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeWidget>

#include <optional>

namespace {

// Dynamic property holding the control's read-only QColor. When it is unset, SetControlReadOnly
// falls back to the system default and stores that default here.
const char* kReadOnlyColorProperty = "kyReadOnlyColor";

// The line edit inside a combo box or spin box belongs to that control.
bool IsInnerEdit(const QWidget* aWidget) {
  // Only the direct parent is checked, because the line edit of a combo box or spin box is a
  // direct child of that control.
  const QWidget* parent = aWidget->parentWidget();
  return parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent));
}

// A control counts only if its focus policy includes Tab, it is enabled, and it is shown (or will
// be shown) within its window.
bool TakesFocus(const QWidget* aWidget) {
  return (aWidget->focusPolicy() & Qt::TabFocus) && aWidget->isEnabled() && aWidget->isVisibleTo(aWidget->window()) &&
         !aWidget->isHidden();
}

// removeRows is called only when rows exist, so a null or empty model is left untouched.
void ClearModelRows(QAbstractItemModel* aModel) {
  if (aModel && aModel->rowCount() > 0) aModel->removeRows(0, aModel->rowCount());
}

// One filter is shared by all of a form's edits, combo boxes and spin boxes (see
// InstallEnterToTab). It is parented to the form, so it is destroyed with the form.
class EnterToTabFilter : public QObject {
public:
  EnterToTabFilter(QWidget* aForm) : QObject(aForm), FForm(aForm) {}

protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::KeyPress) {
      int key = static_cast<QKeyEvent*>(aEvent)->key();
      // Any modifier other than the keypad one lets the key through unchanged, so Shift+Enter or
      // Ctrl+Enter keep their own meaning.
      if (static_cast<QKeyEvent*>(aEvent)->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
      KyEnterToTab(FForm, key);
      // KyEnterToTab zeroes key only when it moved the focus, and only then is the event eaten. An
      // Enter with nowhere to go, or any other key, still reaches the control.
      return key == 0;
    }
    return QObject::eventFilter(aWatched, aEvent);
  }

private:
  QWidget* FForm;
};

} // namespace

void KyEnterToTab(QWidget* Form, int& Key) {
  // The starting control is the form's own focus widget, else the application's, else the form
  // itself when neither lies inside the form.
  if (!Form || (Key != Qt::Key_Return && Key != Qt::Key_Enter)) return;
  QWidget* current = Form->focusWidget();
  if (!current) current = QApplication::focusWidget();
  if (!current || !Form->isAncestorOf(current)) current = Form;
  // Walk the tab chain from the focused control and stop at the next one,
  // within this form, that takes the focus.
  for (QWidget* next = current->nextInFocusChain(); next && next != current; next = next->nextInFocusChain()) {
    // Skipping the form and inner edits keeps the focus off a combo box's line edit. The loop
    // stops once the chain comes back round to current, leaving Key unchanged if no control
    // qualified.
    if (next != Form && Form->isAncestorOf(next) && TakesFocus(next) && !IsInnerEdit(next)) {
      next->setFocus(Qt::TabFocusReason);
      // Zero tells the caller, such as EnterToTabFilter, that the Enter was consumed.
      Key = 0;
      return;
    }
  }
}

void KySetNextTabFocus(QWidget* Control) {
  if (!Control) return;
  // The control is focused only when it can take the focus. The Tab is posted to Control itself,
  // so it is handled once the event loop runs, after the current handler returns.
  if (Control->isEnabled() && Control->isVisible() && Control->focusPolicy() != Qt::NoFocus) Control->setFocus();
  QCoreApplication::postEvent(Control, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

void KyInitImeName(QWidget*) {}

void KyClearFormData(QWidget* Form) {
  if (!Form) return;
  // Every descendant is visited, parts of controls included. Each widget takes the first branch
  // its class matches, so more specific classes are tested before their bases.
  const QList<QWidget*> all = Form->findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (auto* pass = qobject_cast<TKyPassEdit*>(w)) {
      pass->ClearPassWord();
      pass->SetValue(QString());
    } else if (auto* edit = qobject_cast<TRzEdit*>(w)) {
      // The line edits inside combo and spin boxes are skipped; those controls are reset through
      // their own branches.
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
      // A QTimeEdit shows only time sections and gets the current time. A date or date-time edit
      // gets today at 00:00.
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
      // Index -1 keeps the items but selects none. An editable combo box would still show typed
      // text, hence the clearEditText.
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
      // Only views that survived the skip above reach here, meaning views inside the form's own
      // window that are not a combo box's popup list. They lose all model rows, while their
      // columns and headers stay.
      ClearModelRows(view->model());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // Push and tool buttons hold no data and are left alone.
      if (!qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) continue;
      // Radio buttons of a group would refuse to leave the group with none.
      const bool exclusive = button->autoExclusive();
      button->setAutoExclusive(false);
      button->setChecked(false);
      // The earlier exclusivity is restored, so the group behaves as before once the user checks a
      // button again.
      button->setAutoExclusive(exclusive);
    }
  }
}

namespace {

// Read-only flag for controls with no native read-only state: plain combo boxes, check and radio
// buttons, and item views.
const char* kReadOnlyProperty = "kyReadOnly";
// Palette saved at the first Paint and cleared by Unpaint. While it is set, the control is painted
// in its read-only colour.
const char* kNormalPaletteProperty = "kyNormalPalette";
// An item view's edit triggers saved as an int while the view is read-only.
const char* kEditTriggersProperty = "kyEditTriggers";
// Object name by which Guard finds an existing guard, so no control gets two.
const char* kGuardName = "kyReadOnlyGuard";

// A control of its own kind, whatever its place.
bool IsInputKind(const QWidget* w) {
  // Header views and text browsers belong to input classes by inheritance but are not inputs, so
  // they are excluded first.
  if (qobject_cast<const QHeaderView*>(w) || qobject_cast<const QTextBrowser*>(w)) return false;
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QCheckBox*>(w) ||
         qobject_cast<const QRadioButton*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// Tables and trees are not QListView, so they count as grids and keep their colours.
bool IsListBox(const QWidget* w) { return qobject_cast<const QListView*>(w) != nullptr; }

// Grids keep their colours (see KyInitFormControlReadOnly).
bool IsPainted(const QWidget* w) {
  return !qobject_cast<const QAbstractItemView*>(w) || IsListBox(w);
}

bool KeyPassesReadOnly(int aKey) {
  switch (aKey) {
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Escape:
    return true;
  default:
    return false;
  }
}

// Keeps the user's mouse and keys from the controls that Qt cannot make
// read-only, while the control keeps its look and can still take the focus
// (the form's Tab, Enter and Escape go on as usual).
class ReadOnlyGuard : public QObject {
public:
  // The guard is a child of the control, so it is destroyed with the control.
  explicit ReadOnlyGuard(QWidget* aControl) : QObject(aControl), FControl(aControl) {
    setObjectName(QString::fromLatin1(kGuardName));
  }

protected:
  bool eventFilter(QObject*, QEvent* aEvent) override {
    // While the flag is false every event passes, so making the control editable again needs no
    // filter removal.
    if (!FControl->property(kReadOnlyProperty).toBool()) return false;
    switch (aEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A click still focuses the control when its policy allows it, but the press itself is
      // swallowed.
      if (FControl->focusPolicy() & Qt::ClickFocus) FControl->setFocus(Qt::MouseFocusReason);
      return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Shortcut:
      return true;
    case QEvent::Wheel:
      // A list box still scrolls; a combo box would change its entry.
      return !IsListBox(FControl);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Tab, Backtab, Return, Enter and Escape pass, so focus movement and the form's own keys
      // keep working.
      return !KeyPassesReadOnly(static_cast<QKeyEvent*>(aEvent)->key());
    default:
      return false;
    }
  }

private:
  QWidget* FControl;
};

void Guard(QWidget* aControl) {
  // Guard runs at every read-only change, so an existing guard makes the call do nothing.
  if (aControl->findChild<ReadOnlyGuard*>(QString::fromLatin1(kGuardName), Qt::FindDirectChildrenOnly)) return;
  auto* guard = new ReadOnlyGuard(aControl);
  // For scroll areas the same guard also filters the viewport, which is where mouse events arrive.
  aControl->installEventFilter(guard);
  // A list box's items are clicked on its viewport.
  if (auto* view = qobject_cast<QAbstractScrollArea*>(aControl)) view->viewport()->installEventFilter(guard);
}

void SetItemViewReadOnly(QAbstractItemView* aView, bool aReadOnly) {
  // Triggers are saved only on the change to read-only and restored only on the change back.
  // Repeated calls therefore never overwrite the saved triggers with NoEditTriggers. With nothing
  // saved, double click, the edit key and any key are used.
  const bool was = aView->property(kReadOnlyProperty).toBool();
  if (aReadOnly && !was) {
    aView->setProperty(kEditTriggersProperty, int(aView->editTriggers()));
    aView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  } else if (!aReadOnly && was) {
    const QVariant saved = aView->property(kEditTriggersProperty);
    aView->setEditTriggers(saved.isValid() ? QAbstractItemView::EditTriggers(saved.toInt())
                                           : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed);
    aView->setProperty(kEditTriggersProperty, QVariant());
  }
  aView->setProperty(kReadOnlyProperty, aReadOnly);
  // Only list views get a guard, which blocks selection changes. Grids only lose their cell
  // editors.
  if (IsListBox(aView)) Guard(aView);
}

void SetReadOnlyState(QWidget* w, bool aReadOnly) {
  // TRzComboBox is tested first, so it uses its own read-only state instead of the flag and guard.
  if (auto* rz = qobject_cast<TRzComboBox*>(w)) {
    rz->SetReadOnly(aReadOnly);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setProperty(kReadOnlyProperty, aReadOnly);
    // An editable combo box's line edit is made read-only as well, so typing is refused too.
    if (combo->lineEdit()) combo->lineEdit()->setReadOnly(aReadOnly);
    Guard(combo);
  } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->setReadOnly(aReadOnly);
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
    spin->setReadOnly(aReadOnly);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->setReadOnly(aReadOnly);
  } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
    rich->setReadOnly(aReadOnly);
  } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
    SetItemViewReadOnly(view, aReadOnly);
  } else {
    // Check boxes and radio buttons.
    w->setProperty(kReadOnlyProperty, aReadOnly);
    Guard(w);
  }
}

// A style sheet above the control (the gradient of the form's panels) keeps
// the palette it found when it last polished the control and puts it back
// each time it polishes again, as at every change of colour scheme. The
// control is unpolished first, so that the palette set here is the one kept.
void SetPaletteKept(QWidget* w, const QPalette& aPalette) {
  QStyle* style = w->style();
  style->unpolish(w);
  w->setPalette(aPalette);
  style->polish(w);
}

void Paint(QWidget* w, const QColor& aColor) {
  // The normal palette is kept once, before the first painting, so that a
  // second read-only colour never passes for the normal one.
  if (!w->property(kNormalPaletteProperty).isValid()) w->setProperty(kNormalPaletteProperty, w->palette());
  QPalette palette = w->palette();
  // Base is the field background of edits, spin boxes and list views.
  palette.setColor(QPalette::Base, aColor);
  // A combo box that cannot be typed into is drawn as a button.
  if (qobject_cast<QComboBox*>(w)) palette.setColor(QPalette::Button, aColor);
  SetPaletteKept(w, palette);
}

void Unpaint(QWidget* w) {
  const QVariant normal = w->property(kNormalPaletteProperty);
  // A control that was never painted has no saved palette and keeps its current one.
  if (!normal.isValid()) return;
  SetPaletteKept(w, normal.value<QPalette>());
  w->setProperty(kNormalPaletteProperty, QVariant());
}

QColor DefaultReadOnlyColor() {
  std::optional<TColor> color;
  // clInfoBk is used when there are no system parameters or GetFormColor gives no colour.
  if (gKySysParam) color = gKySysParam->GetFormColor();
  return ky::ToQColor(color.value_or(clInfoBk));
}

} // namespace

void KyInitFormControlReadOnly(QWidget* Form, TColor Color) {
  if (!Form) return;
  const QColor color = ky::ToQColor(Color);
  for (QWidget* w : Form->findChildren<QWidget*>()) {
    // Popups (a combo box's list, a date edit's calendar) are windows of
    // their own, not controls of the form.
    if (w->window() != Form->window() || !ky::IsInputControl(w)) continue;
    // The colour is stored before the switch, so SetControlReadOnly paints with it rather than
    // with the system default.
    w->setProperty(kReadOnlyColorProperty, color);
    ky::SetControlReadOnly(w, true);
  }
}

QStandardItemModel* KyCreateMemoryDataSet(const QStringList& FieldDefs, QObject* aParent) {
  if (FieldDefs.isEmpty()) return nullptr;
  // For example, {"Code","Name"} gives a model with 0 rows and 2 columns under those headers; the
  // caller adds the rows.
  auto* model = new QStandardItemModel(0, int(FieldDefs.size()), aParent);
  model->setHorizontalHeaderLabels(FieldDefs);
  return model;
}

namespace ky {

void InstallEnterToTab(QWidget* aForm) {
  if (!aForm) return;
  auto* filter = new EnterToTabFilter(aForm);
  // Only widgets that exist at this call get the filter. A line edit counts only if it is not
  // inside a combo or spin box.
  for (QWidget* w : aForm->findChildren<QWidget*>())
    if ((qobject_cast<QLineEdit*>(w) && !IsInnerEdit(w)) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w))
      w->installEventFilter(filter);
}

QColor ReadOnlyColor(const QWidget* aControl) {
  // A null control, or one with no stored colour, gives an invalid QColor.
  return aControl ? aControl->property(kReadOnlyColorProperty).value<QColor>() : QColor();
}

bool IsInputControl(const QWidget* aWidget) {
  if (!aWidget || !IsInputKind(aWidget)) return false;
  // The walk goes up to the window. Any input-kind ancestor makes this widget a part of that
  // control, such as a spin box's line edit or a cell editor inside a table.
  for (const QWidget* p = aWidget->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (IsInputKind(p)) return false;
  return true;
}

void SetControlReadOnly(QWidget* aControl, bool aReadOnly) {
  if (!IsInputKind(aControl)) return;
  // The state is set before painting, and grids stop after it because they keep their colours.
  SetReadOnlyState(aControl, aReadOnly);
  if (!IsPainted(aControl)) return;
  if (aReadOnly) {
    QColor color = ReadOnlyColor(aControl);
    // A control made read-only outside KyInitFormControlReadOnly gets the default colour, stored
    // so that later calls reuse it.
    if (!color.isValid()) {
      color = DefaultReadOnlyColor();
      aControl->setProperty(kReadOnlyColorProperty, color);
    }
    Paint(aControl, color);
  } else {
    Unpaint(aControl);
  }
}

void SetReadOnlyColor(QWidget* aControl, const QColor& aColor) {
  if (!IsInputKind(aControl)) return;
  aControl->setProperty(kReadOnlyColorProperty, aColor);
  // The control is repainted only when it is already read-only. Otherwise the colour waits for the
  // next SetControlReadOnly(true).
  if (IsControlReadOnly(aControl) && IsPainted(aControl)) Paint(aControl, aColor);
}

bool IsControlReadOnly(const QWidget* aControl) {
  if (!IsInputKind(aControl)) return false;
  // Each kind is read from where SetReadOnlyState wrote it. Check and radio buttons and item views
  // fall through to the flag.
  if (auto* rz = qobject_cast<const TRzComboBox*>(aControl)) return rz->ReadOnly();
  if (qobject_cast<const QComboBox*>(aControl)) return aControl->property(kReadOnlyProperty).toBool();
  if (auto* e = qobject_cast<const QLineEdit*>(aControl)) return e->isReadOnly();
  if (auto* s = qobject_cast<const QAbstractSpinBox*>(aControl)) return s->isReadOnly();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(aControl)) return p->isReadOnly();
  if (auto* t = qobject_cast<const QTextEdit*>(aControl)) return t->isReadOnly();
  return aControl->property(kReadOnlyProperty).toBool();
}

} // namespace ky
