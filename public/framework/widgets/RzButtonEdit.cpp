/*
 * Adds a trailing action whose trigger raises ButtonClick. Alt+Down raises it too while the action
 * is enabled and visible, and the key is consumed either way, so the base edit never sees it.
 */
#include "RzButtonEdit.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>

TRzButtonEdit::TRzButtonEdit(QWidget* aParent) : TRzEdit(aParent) {
  FButton = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
  connect(FButton, &QAction::triggered, this, &TRzButtonEdit::ButtonClick);
}

void TRzButtonEdit::keyPressEvent(QKeyEvent* aEvent) {
  if (aEvent->key() == Qt::Key_Down && aEvent->modifiers() == Qt::AltModifier) {
    if (FButton->isEnabled() && FButton->isVisible()) emit ButtonClick();
    aEvent->accept();
    return;
  }
  TRzEdit::keyPressEvent(aEvent);
}
