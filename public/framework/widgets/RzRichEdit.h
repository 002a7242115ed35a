// The rich edit of the forms: formatted text; what the forms save and read
// is its plain text. The length limit (0: none) applies to what the user
// types, pastes or drops.
#pragma once

#include "KyExport.h"

#include <QString>
#include <QTextEdit>

class KY_EXPORT TRzRichEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit TRzRichEdit(QWidget* aParent = nullptr);

  QString Text() const { return toPlainText(); }
  void SetText(const QString& aText) { setPlainText(aText); }

  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int a) { FMaxLength = a > 0 ? a : 0; }
  // 0 left, 1 right, 2 centred.
  int Alignment() const { return FAlignment; }
  void SetAlignment(int a);

  QString EncryptText() const { return FEncryptText; }
  void SetEncryptText(const QString& a) { FEncryptText = a; }

protected:
  void insertFromMimeData(const QMimeData* aSource) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

private:
  int FMaxLength = 0;
  int FAlignment = 0;
  QString FEncryptText;
};
