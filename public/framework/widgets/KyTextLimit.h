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

// What the memos, rich edits and date edits carry as the form settings and
// KyEncryptFormData give it: the input restriction, the length limit (0: no
// limit), the text alignment (0 left, 1 right, 2 centred; each control
// applies it in its SetAlignment) and the enciphered copy of the text.
class KY_EXPORT TextInputProperties {
public:
  int LimitType() const { return FLimitType; }
  void SetLimitType(int a) { FLimitType = a; }
  QString LimitText() const { return FLimitText; }
  void SetLimitText(const QString& a) { FLimitText = a; }
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int a) { FMaxLength = a > 0 ? a : 0; }
  int Alignment() const { return FAlignment; }
  QString EncryptText() const { return FEncryptText; }
  void SetEncryptText(const QString& a) { FEncryptText = a; }

protected:
  int FLimitType = 0;
  QString FLimitText;
  int FMaxLength = 0;
  int FAlignment = 0;
  QString FEncryptText;
};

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
