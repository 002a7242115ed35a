/*
 * Helpers the multi-line edits share: filtering text through the restriction with
 * KyDeleteInValidChar on a UTF-8 copy, deciding what a key press types, and applying the alignment
 * code to a document's default text option.
 */
#include "KyTextLimit.h"

#include "KyPubFunction.h"

#include <QKeyEvent>
#include <QTextDocument>
#include <QTextOption>

namespace ky {

QString FilterLimitText(const QString& aText, int aLimitType, const QString& aLimitText) {
  if (aLimitType != 1 && aLimitType != 2) return aText;
  std::string text = aText.toStdString();
  KyDeleteInValidChar(text, aLimitText.toStdString(), aLimitType);
  return QString::fromStdString(text);
}

QString TypedText(const QKeyEvent* aEvent) {
  // Any Ctrl combination types nothing, and Enter becomes a newline before the control-character
  // test would drop it.
  if (aEvent->modifiers() & Qt::ControlModifier) return {};
  if (aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter) return QStringLiteral("\n");
  const QString typed = aEvent->text();
  if (typed.isEmpty() || typed.front().unicode() < 32 || typed.front().unicode() == 127) return {};
  return typed;
}

void SetDocumentAlignment(QTextDocument* aDocument, int aAlignment) {
  QTextOption option = aDocument->defaultTextOption();
  option.setAlignment(aAlignment == 1 ? Qt::AlignRight : aAlignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
  aDocument->setDefaultTextOption(option);
}

} // namespace ky
