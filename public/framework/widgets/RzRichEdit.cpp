#include "RzRichEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

TRzRichEdit::TRzRichEdit(QWidget* aParent) : QTextEdit(aParent) { setAcceptRichText(true); }

void TRzRichEdit::SetAlignment(int a) {
  FAlignment = a;
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
  document()->setDefaultTextOption(option);
}

void TRzRichEdit::InsertLimited(const QString& aText) {
  if (isReadOnly()) return;
  QString add = aText;
  if (FMaxLength > 0) {
    const int room = FMaxLength - int(toPlainText().size()) + int(textCursor().selectedText().size());
    add = add.left(std::max(room, 0));
  }
  if (!add.isEmpty() || textCursor().hasSelection()) textCursor().insertText(add);
}

void TRzRichEdit::insertFromMimeData(const QMimeData* aSource) {
  if (!aSource) return;
  if (FMaxLength == 0) {
    QTextEdit::insertFromMimeData(aSource);
    return;
  }
  if (aSource->hasText()) InsertLimited(aSource->text());
}

void TRzRichEdit::keyPressEvent(QKeyEvent* aEvent) {
  const QString typed = aEvent->text();
  const bool enter = aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter;
  if (FMaxLength > 0 && !(aEvent->modifiers() & Qt::ControlModifier) &&
      (enter || (!typed.isEmpty() && typed.front().unicode() >= 32 && typed.front().unicode() != 127))) {
    InsertLimited(enter ? QStringLiteral("\n") : typed);
    aEvent->accept();
    return;
  }
  QTextEdit::keyPressEvent(aEvent);
}
