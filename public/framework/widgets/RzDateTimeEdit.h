// The date/time edit of the forms: a date or a time (EditType), shown with
// its Format string (see KyDateTimeControl.h), with the edits' input
// restriction and length limit as the settings give them.
#pragma once

#include "KyDateTimeControl.h"
#include "KyExport.h"

enum TRzDateTimeEditType { etDate = 0, etTime = 1 };

class KY_EXPORT TRzDateTimeEdit : public ky::DateTimeControl {
  Q_OBJECT
public:
  explicit TRzDateTimeEdit(QWidget* aParent = nullptr);

  int EditType() const { return EditsTime() ? etTime : etDate; }
  void SetEditType(int a) { SetEditsTime(a == etTime); }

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

private:
  int FLimitType = 0;
  QString FLimitText;
  int FMaxLength = 0;
  int FAlignment = 0;
  QString FEncryptText;
};
