// The input restriction and the length limit as the edits and memos of the
// forms apply them to what the user types, pastes or drops.
#pragma once

#include "KyExport.h"

#include <QString>
#include <QTextCursor>

#include <algorithm>

class QKeyEvent;
class QTextDocument;

namespace ky {

// aText without the characters the restriction refuses (whole characters):
// LimitType 1 keeps only those of aLimitText, 2 drops them, others keep all.
KY_EXPORT QString FilterLimitText(const QString& aText, int aLimitType, const QString& aLimitText);

// The text a key press types into a multi-line edit ("\n" for Enter); a
// null string for keys that type nothing (moving, editing, shortcuts).
KY_EXPORT QString TypedText(const QKeyEvent* aEvent);

// 0 left, 1 right, 2 centred, for the whole text.
KY_EXPORT void SetDocumentAlignment(QTextDocument* aDocument, int aAlignment);

// Inserts aText at aEdit's cursor (replacing the selection), cut to the room
// aMaxLength (0: no limit) leaves.
template <class Edit> void InsertLimited(Edit* aEdit, const QString& aText, int aMaxLength) {
  if (aEdit->isReadOnly()) return;
  QTextCursor cursor = aEdit->textCursor();
  QString add = aText;
  if (aMaxLength > 0) {
    const qsizetype room = aMaxLength - aEdit->toPlainText().size() + cursor.selectedText().size();
    add = add.left(std::max<qsizetype>(room, 0));
  }
  if (!add.isEmpty() || cursor.hasSelection()) cursor.insertText(add);
  aEdit->setTextCursor(cursor);
}

} // namespace ky
