// The memo of the forms: plain multi-line text with the input restriction
// of the edits and a length limit (0: none), applied to whatever the user
// types, pastes or drops.
#pragma once

#include "KyExport.h"

#include <QPlainTextEdit>
#include <QString>

class KY_EXPORT TRzMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TRzMemo(QWidget* aParent = nullptr);

  QString Text() const { return toPlainText(); }
  void SetText(const QString& aText) { setPlainText(aText); }

  int LimitType() const { return FLimitType; }
  void SetLimitType(int a) { FLimitType = a; }
  QString LimitText() const { return FLimitText; }
  void SetLimitText(const QString& a) { FLimitText = a; }
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int a) { FMaxLength = a > 0 ? a : 0; }
  // 0 left, 1 right, 2 centred.
  int Alignment() const { return FAlignment; }
  void SetAlignment(int a);

  QString EncryptText() const { return FEncryptText; }
  void SetEncryptText(const QString& a) { FEncryptText = a; }

  // The control's own clean-up: removes the refused characters.
  void RemoveInvalidChars();

protected:
  void insertFromMimeData(const QMimeData* aSource) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

private:

  int FLimitType = 0;
  QString FLimitText;
  int FMaxLength = 0;
  int FAlignment = 0;
  QString FEncryptText;
};
