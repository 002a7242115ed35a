/*
 * Routes typed keys and pasted or dropped text through the limit filter and then InsertLimited,
 * which also applies the length limit. Keys for which TypedText returns a null string go to
 * QPlainTextEdit unchanged.
 */
#include "RzMemo.h"

#include "KyTextLimit.h"

#include <QKeyEvent>
#include <QMimeData>

TRzMemo::TRzMemo(QWidget* aParent) : QPlainTextEdit(aParent) {}

void TRzMemo::RemoveInvalidChars() {
  const QString clean = ky::FilterLimitText(toPlainText(), FLimitType, FLimitText);
  if (clean != toPlainText()) setPlainText(clean);
}

void TRzMemo::SetAlignment(int a) {
  FAlignment = a;
  ky::SetDocumentAlignment(document(), a);
}

void TRzMemo::insertFromMimeData(const QMimeData* aSource) {
  // A source without text inserts nothing at all.
  if (aSource && aSource->hasText())
    ky::InsertLimited(this, ky::FilterLimitText(aSource->text(), FLimitType, FLimitText), FMaxLength);
}

void TRzMemo::keyPressEvent(QKeyEvent* aEvent) {
  const QString typed = ky::TypedText(aEvent);
  if (typed.isNull()) {
    QPlainTextEdit::keyPressEvent(aEvent);
    return;
  }
  ky::InsertLimited(this, ky::FilterLimitText(typed, FLimitType, FLimitText), FMaxLength);
  aEvent->accept();
}
