/*
 * Filters every path by which the user can put text into the line edit through FilterText: keys,
 * the paste shortcut, context-menu paste, input-method commits and drops. Text set by the program
 * is not filtered. Each handler either hands unchanged input to QLineEdit or inserts only the
 * allowed part itself.
 */
#include "RzEdit.h"

#include "KyPubFunction.h"
#include "KyTextLimit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

TRzEdit::TRzEdit(QWidget* aParent) : QLineEdit(aParent) {}

QString TRzEdit::FilterText(const QString& aText) const { return ky::FilterLimitText(aText, FLimitType, FLimitText); }

void TRzEdit::RemoveInvalidChars() {
  const QString clean = FilterText(text());
  if (clean != text()) setText(clean);
}

void TRzEdit::PasteFiltered() {
  if (isReadOnly()) return;
  const QString clip = QApplication::clipboard()->text();
  // One line only: the line edit itself would cut at the first line break.
  QString line = clip.section(QLatin1Char('\n'), 0, 0);
  // A Windows line end leaves a trailing carriage return, so "12\r\n34" becomes "12".
  line.remove(QLatin1Char('\r'));
  insert(FilterText(line));
}

void TRzEdit::keyPressEvent(QKeyEvent* aEvent) {
  if (aEvent == QKeySequence::Paste) {
    PasteFiltered();
    aEvent->accept();
    return;
  }
  const QString typed = aEvent->text();
  // Control keys (editing, moving, Enter) pass untouched; a printable key is
  // judged as the characters it produces, each one whole.
  if (!typed.isEmpty() && typed.front().unicode() >= 32 && typed.front().unicode() != 127 &&
      !(aEvent->modifiers() & Qt::ControlModifier)) {
    const QString allowed = FilterText(typed);
    if (allowed != typed) {
      // A partly allowed key inserts its allowed characters. A wholly refused key inserts nothing
      // but is still accepted, so QLineEdit never sees it.
      if (!allowed.isEmpty() && !isReadOnly()) insert(allowed);
      aEvent->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(aEvent);
}

void TRzEdit::inputMethodEvent(QInputMethodEvent* aEvent) {
  const QString commit = aEvent->commitString();
  const QString allowed = FilterText(commit);
  if (allowed == commit) {
    QLineEdit::inputMethodEvent(aEvent);
    return;
  }
  // Keeps the preedit and its attributes and only shortens the committed text, at the same
  // replacement range.
  QInputMethodEvent filtered(aEvent->preeditString(), aEvent->attributes());
  filtered.setCommitString(allowed, aEvent->replacementStart(), aEvent->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
  aEvent->accept();
}

void TRzEdit::dropEvent(QDropEvent* aEvent) {
  if (!aEvent->mimeData()->hasText() || isReadOnly()) {
    QLineEdit::dropEvent(aEvent);
    return;
  }
  const QString dropped = aEvent->mimeData()->text();
  const QString allowed = FilterText(dropped);
  // An unchanged drop keeps QLineEdit's own handling; a filtered one is inserted at the text
  // position under the drop point.
  if (allowed == dropped) {
    QLineEdit::dropEvent(aEvent);
    return;
  }
  setCursorPosition(cursorPositionAt(aEvent->position().toPoint()));
  insert(allowed);
  aEvent->acceptProposedAction();
}

void TRzEdit::contextMenuEvent(QContextMenuEvent* aEvent) {
  QMenu* menu = createStandardContextMenu();
  // The menu's paste would bypass the restriction; route it through ours.
  if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
    // Every connection of the action is dropped first; otherwise the stock paste would still run
    // beside the filtered one.
    paste->disconnect();
    connect(paste, &QAction::triggered, this, &TRzEdit::PasteFiltered);
  }
  // popup does not block, so the menu deletes itself once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(aEvent->globalPos());
}
