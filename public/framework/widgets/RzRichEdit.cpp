/*
 * A QTextEdit that accepts rich text. Whenever FMaxLength is non-zero, its typed keys and its
 * pasted or dropped data go through ky::InsertLimited.
 */
#include "RzRichEdit.h"

#include "KyTextLimit.h"

#include <QKeyEvent>
#include <QMimeData>

TRzRichEdit::TRzRichEdit(QWidget* aParent) : QTextEdit(aParent) { setAcceptRichText(true); }

// Kept in FAlignment as well as applied to the current document.
void TRzRichEdit::SetAlignment(int a) {
  FAlignment = a;
  ky::SetDocumentAlignment(document(), a);
}

void TRzRichEdit::insertFromMimeData(const QMimeData* aSource) {
  if (!aSource) return;
  // Without a limit the formatting comes along; with one, the plain text.
  if (FMaxLength == 0) QTextEdit::insertFromMimeData(aSource);
  else if (aSource->hasText()) ky::InsertLimited(this, aSource->text(), FMaxLength);
}

void TRzRichEdit::keyPressEvent(QKeyEvent* aEvent) {
  const QString typed = ky::TypedText(aEvent);
  if (FMaxLength == 0 || typed.isNull()) {
    QTextEdit::keyPressEvent(aEvent);
    return;
  }
  // Accepted so the key goes no further once the limited insert is done.
  ky::InsertLimited(this, typed, FMaxLength);
  aEvent->accept();
}
