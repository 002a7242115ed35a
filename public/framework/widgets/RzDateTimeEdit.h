// The date/time edit of the forms: edits a date or a time, shown with its
// Format string. Format strings are written as the bank's settings files
// write them ("yyyy-mm-dd", "hh:nn:ss": "m" a month, "n" a minute, "m" right
// after an hour a minute too); an empty Format is "yyyy-mm-dd" for dates and
// "hh:nn:ss" for times. MinDate and MaxDate bound the date when set (an
// invalid date: no bound).
#pragma once

#include "KyExport.h"

#include <QDate>
#include <QDateTimeEdit>
#include <QString>

namespace ky {
// The Qt display format of a settings-file Format string.
KY_EXPORT QString QtDateTimeFormat(const QString& aFormat, bool aTime);
// Applies aMin/aMax (invalid: no bound) to a date-time edit.
KY_EXPORT void SetDateRange(QDateTimeEdit* aEdit, const QDate& aMin, const QDate& aMax);
} // namespace ky

enum TRzDateTimeEditType { etDate = 0, etTime = 1 };

class KY_EXPORT TRzDateTimeEdit : public QDateTimeEdit {
  Q_OBJECT
public:
  explicit TRzDateTimeEdit(QWidget* aParent = nullptr);

  int EditType() const { return FEditType; }
  void SetEditType(int a);
  bool EditsTime() const { return FEditType == etTime; }
  QString Format() const { return FFormat; }
  void SetFormat(const QString& a);
  QDate MinDate() const { return FMinDate; }
  void SetMinDate(const QDate& a);
  QDate MaxDate() const { return FMaxDate; }
  void SetMaxDate(const QDate& a);

  int LimitType() const { return FLimitType; }
  void SetLimitType(int a) { FLimitType = a; }
  QString LimitText() const { return FLimitText; }
  void SetLimitText(const QString& a) { FLimitText = a; }
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int a) { FMaxLength = a > 0 ? a : 0; }
  int Alignment() const { return FAlignment; }
  void SetAlignment(int a);

  // The date (or the time) written with the control's own format, and set
  // from such a text; false (and nothing changed) when aText does not read.
  QString ValueText() const;
  bool SetValueText(const QString& aText);

  QString EncryptValue() const { return FEncryptValue; }
  void SetEncryptValue(const QString& a) { FEncryptValue = a; }
  QString EncryptText() const { return FEncryptText; }
  void SetEncryptText(const QString& a) { FEncryptText = a; }

private:
  void ApplyFormat();

  int FEditType = etDate;
  QString FFormat;
  QDate FMinDate;
  QDate FMaxDate;
  int FLimitType = 0;
  QString FLimitText;
  int FMaxLength = 0;
  int FAlignment = 0;
  QString FEncryptValue;
  QString FEncryptText;
};
