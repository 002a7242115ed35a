#include "RzDateTimePicker.h"

#include "RzDateTimeEdit.h"

TRzDateTimePicker::TRzDateTimePicker(QWidget* aParent) : QDateTimeEdit(QDate::currentDate(), aParent) {
  ApplyFormat();
}

void TRzDateTimePicker::SetKind(int a) {
  FKind = a == dtkTime ? dtkTime : dtkDate;
  if (EditsTime()) setTime(QTime::currentTime());
  ApplyFormat();
}

void TRzDateTimePicker::SetFormat(const QString& a) {
  FFormat = a;
  ApplyFormat();
}

void TRzDateTimePicker::SetMinDate(const QDate& a) {
  FMinDate = a;
  ky::SetDateRange(this, FMinDate, FMaxDate);
}

void TRzDateTimePicker::SetMaxDate(const QDate& a) {
  FMaxDate = a;
  ky::SetDateRange(this, FMinDate, FMaxDate);
}

void TRzDateTimePicker::ApplyFormat() {
  setDisplayFormat(ky::QtDateTimeFormat(FFormat, EditsTime()));
  setCalendarPopup(!EditsTime());
}

QString TRzDateTimePicker::ValueText() const { return dateTime().toString(displayFormat()); }

bool TRzDateTimePicker::SetValueText(const QString& aText) {
  const QDateTime v = QDateTime::fromString(aText.trimmed(), displayFormat());
  if (!v.isValid()) return false;
  if (EditsTime()) setTime(v.time());
  else setDate(v.date());
  return true;
}
