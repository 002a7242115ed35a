// The rich edit of the forms: formatted text; what the forms save and read
// is its plain text. The length limit (0: none) applies to what the user
// types, pastes or drops.
#pragma once

#include "KyExport.h"
#include "KyTextLimit.h"

#include <QString>
#include <QTextEdit>

class KY_EXPORT TRzRichEdit : public QTextEdit, public ky::TextInputProperties {
  Q_OBJECT
public:
  explicit TRzRichEdit(QWidget* aParent = nullptr);

  QString Text() const { return toPlainText(); }
  void SetText(const QString& aText) { setPlainText(aText); }

  void SetAlignment(int a);

protected:
  void insertFromMimeData(const QMimeData* aSource) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
};
