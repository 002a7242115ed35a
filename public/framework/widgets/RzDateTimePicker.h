// The date/time picker of the forms: a date with a drop-down calendar, or a
// time, shown with its Format string (written as in the settings files; see
// RzDateTimeEdit.h). MinDate and MaxDate bound the date when set.
#pragma once

#include "KyExport.h"

#include <QDate>
#include <QDateTimeEdit>
#include <QString>

enum TRzDateTimeKind { dtkDate = 0, dtkTime = 1 };

class KY_EXPORT TRzDateTimePicker : public QDateTimeEdit {
  Q_OBJECT
public:
  explicit TRzDateTimePicker(QWidget* aParent = nullptr);

  int Kind() const { return FKind; }
  void SetKind(int a);
  bool EditsTime() const { return FKind == dtkTime; }
  QString Format() const { return FFormat; }
  void SetFormat(const QString& a);
  QDate MinDate() const { return FMinDate; }
  void SetMinDate(const QDate& a);
  QDate MaxDate() const { return FMaxDate; }
  void SetMaxDate(const QDate& a);

  // As TRzDateTimeEdit: the date or time in the control's format.
  QString ValueText() const;
  bool SetValueText(const QString& aText);

  QString EncryptValue() const { return FEncryptValue; }
  void SetEncryptValue(const QString& a) { FEncryptValue = a; }

private:
  void ApplyFormat();

  int FKind = dtkDate;
  QString FFormat;
  QDate FMinDate;
  QDate FMaxDate;
  QString FEncryptValue;
};
