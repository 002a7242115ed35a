#include "RzDateTimeEdit.h"

#include <QLineEdit>

namespace ky {

QString QtDateTimeFormat(const QString& aFormat, bool aTime) {
  const QString format = aFormat.trimmed().isEmpty() ? (aTime ? QStringLiteral("hh:nn:ss") : QStringLiteral("yyyy-mm-dd"))
                                                     : aFormat;
  QString out;
  bool afterHour = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i].toLower();
    qsizetype run = 1;
    while (i + run < format.size() && format[i + run].toLower() == c) ++run;
    if (c == u'"' || c == u'\'') { // quoted literal text
      const qsizetype end = format.indexOf(format[i], i + 1);
      const QString literal = format.mid(i + 1, end < 0 ? -1 : end - i - 1);
      out += QLatin1Char('\'') + literal + QLatin1Char('\'');
      i = end < 0 ? format.size() : end + 1;
      continue;
    }
    if (c == u'a' && format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      out += QStringLiteral("AP");
      i += 5;
      continue;
    }
    const QString r = QString(run, c);
    if (c == u'y' || c == u'd') out += r, afterHour = false;
    else if (c == u'h') out += QString(run, u'H'), afterHour = true;
    else if (c == u'n' || (c == u'm' && afterHour)) out += r.toLower().replace(u'n', u'm'), afterHour = false;
    else if (c == u'm') out += QString(run, u'M');
    else if (c == u's' || c == u'z') out += r, afterHour = false;
    else out += format.mid(i, run);
    i += run;
  }
  return out;
}

void SetDateRange(QDateTimeEdit* aEdit, const QDate& aMin, const QDate& aMax) {
  aEdit->clearMinimumDate();
  aEdit->clearMaximumDate();
  if (aMin.isValid()) aEdit->setMinimumDate(aMin);
  if (aMax.isValid()) aEdit->setMaximumDate(aMax);
}

} // namespace ky

TRzDateTimeEdit::TRzDateTimeEdit(QWidget* aParent) : QDateTimeEdit(QDate::currentDate(), aParent) { ApplyFormat(); }

void TRzDateTimeEdit::SetEditType(int a) {
  FEditType = a == etTime ? etTime : etDate;
  if (EditsTime()) setTime(QTime::currentTime());
  ApplyFormat();
}

void TRzDateTimeEdit::SetFormat(const QString& a) {
  FFormat = a;
  ApplyFormat();
}

void TRzDateTimeEdit::SetMinDate(const QDate& a) {
  FMinDate = a;
  ky::SetDateRange(this, FMinDate, FMaxDate);
}

void TRzDateTimeEdit::SetMaxDate(const QDate& a) {
  FMaxDate = a;
  ky::SetDateRange(this, FMinDate, FMaxDate);
}

void TRzDateTimeEdit::SetAlignment(int a) {
  FAlignment = a;
  setAlignment((a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
}

void TRzDateTimeEdit::ApplyFormat() { setDisplayFormat(ky::QtDateTimeFormat(FFormat, EditsTime())); }

QString TRzDateTimeEdit::ValueText() const { return dateTime().toString(displayFormat()); }

bool TRzDateTimeEdit::SetValueText(const QString& aText) {
  const QDateTime v = QDateTime::fromString(aText.trimmed(), displayFormat());
  if (!v.isValid()) return false;
  if (EditsTime()) setTime(v.time());
  else setDate(v.date());
  return true;
}
