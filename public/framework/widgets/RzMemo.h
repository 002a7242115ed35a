// The memo of the forms: plain multi-line text with the input restriction
// of the edits and a length limit (0: none), applied to whatever the user
// types, pastes or drops.
#pragma once

#include "KyExport.h"
#include "KyTextLimit.h"

#include <QPlainTextEdit>
#include <QString>

class KY_EXPORT TRzMemo : public QPlainTextEdit, public ky::TextInputProperties {
  Q_OBJECT
public:
  explicit TRzMemo(QWidget* aParent = nullptr);

  QString Text() const { return toPlainText(); }
  void SetText(const QString& aText) { setPlainText(aText); }

  void SetAlignment(int a);

  // The control's own clean-up: removes the refused characters.
  void RemoveInvalidChars();

protected:
  void insertFromMimeData(const QMimeData* aSource) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
};
