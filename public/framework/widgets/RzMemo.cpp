#include "RzMemo.h"

#include "KyPubFunction.h"
#include "RzEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

TRzMemo::TRzMemo(QWidget* aParent) : QPlainTextEdit(aParent) {}

QString TRzMemo::FilterText(const QString& aText) const {
  if (FLimitType != ltInLimit && FLimitType != ltNotInLimit) return aText;
  std::string text = aText.toStdString();
  KyDeleteInValidChar(text, FLimitText.toStdString(), FLimitType);
  return QString::fromStdString(text);
}

void TRzMemo::RemoveInvalidChars() {
  const QString clean = FilterText(toPlainText());
  if (clean != toPlainText()) setPlainText(clean);
}

void TRzMemo::SetAlignment(int a) {
  FAlignment = a;
  const Qt::Alignment h = a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(h);
  document()->setDefaultTextOption(option);
}

void TRzMemo::InsertLimited(const QString& aText) {
  if (isReadOnly()) return;
  QString add = FilterText(aText);
  if (FMaxLength > 0) {
    const int room = FMaxLength - int(toPlainText().size()) + int(textCursor().selectedText().size());
    add = add.left(std::max(room, 0));
  }
  if (!add.isEmpty() || textCursor().hasSelection()) textCursor().insertText(add);
}

void TRzMemo::insertFromMimeData(const QMimeData* aSource) {
  if (aSource && aSource->hasText()) InsertLimited(aSource->text());
}

void TRzMemo::keyPressEvent(QKeyEvent* aEvent) {
  const QString typed = aEvent->text();
  const bool enter = aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter;
  if (!(aEvent->modifiers() & Qt::ControlModifier) &&
      (enter || (!typed.isEmpty() && typed.front().unicode() >= 32 && typed.front().unicode() != 127))) {
    InsertLimited(enter ? QStringLiteral("\n") : typed);
    aEvent->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(aEvent);
}
