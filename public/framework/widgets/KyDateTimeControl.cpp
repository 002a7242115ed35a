/*
 * Turns a settings-file date/time format into Qt's display format and keeps a QDateTimeEdit in
 * step with the control's Format, date-or-time flag and date bounds. Each setter stores its value
 * and then reapplies the whole format or range.
 */
#include "KyDateTimeControl.h"

namespace ky {

QString QtDateTimeFormat(const QString& aFormat, bool aTime) {
  const QString format = aFormat.trimmed().isEmpty() ? (aTime ? QStringLiteral("hh:nn:ss") : QStringLiteral("yyyy-mm-dd"))
                                                     : aFormat;
  QString out;
  bool afterHour = false;
  for (qsizetype i = 0; i < format.size();) {
    // Letters are compared ignoring case, and a run of the same letter is translated as one unit.
    const QChar c = format[i].toLower();
    qsizetype run = 1;
    while (i + run < format.size() && format[i + run].toLower() == c) ++run;
    if (c == u'"' || c == u'\'') { // quoted literal text
      // A quote with no closing partner makes the rest of the string literal text.
      const qsizetype end = format.indexOf(format[i], i + 1);
      out += QLatin1Char('\'') + format.mid(i + 1, end < 0 ? -1 : end - i - 1) + QLatin1Char('\'');
      i = end < 0 ? format.size() : end + 1;
      continue;
    }
    if (c == u'a' && format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      out += QStringLiteral("AP");
      i += 5;
      continue;
    }
    // An "m" right after an hour field is a minute, so "hh:mm" becomes "HH:mm", while "yyyy-mm-dd"
    // becomes "yyyy-MM-dd" and "hh:nn:ss" becomes "HH:mm:ss".
    if (c == u'y' || c == u'd' || c == u's' || c == u'z') out += QString(run, c), afterHour = false;
    else if (c == u'h') out += QString(run, u'H'), afterHour = true;
    else if (c == u'n' || (c == u'm' && afterHour)) out += QString(run, u'm'), afterHour = false;
    else if (c == u'm') out += QString(run, u'M');
    else out += format.mid(i, run);
    i += run;
  }
  return out;
}

DateTimeControl::DateTimeControl(QWidget* aParent) : QDateTimeEdit(QDate::currentDate(), aParent) { ApplyFormat(); }

void DateTimeControl::SetEditsTime(bool aTime) {
  FTime = aTime;
  if (FTime) setTime(QTime::currentTime());
  ApplyFormat();
}

void DateTimeControl::SetFormat(const QString& a) {
  FFormat = a;
  ApplyFormat();
}

void DateTimeControl::SetMinDate(const QDate& a) {
  FMinDate = a;
  ApplyRange();
}

void DateTimeControl::SetMaxDate(const QDate& a) {
  FMaxDate = a;
  ApplyRange();
}

void DateTimeControl::ApplyRange() {
  // Both bounds are cleared first so that an invalid date removes a bound that was set earlier.
  clearMinimumDate();
  clearMaximumDate();
  if (FMinDate.isValid()) setMinimumDate(FMinDate);
  if (FMaxDate.isValid()) setMaximumDate(FMaxDate);
}

void DateTimeControl::ApplyFormat() { setDisplayFormat(QtDateTimeFormat(FFormat, FTime)); }

QString DateTimeControl::ValueText() const { return dateTime().toString(displayFormat()); }

bool DateTimeControl::SetValueText(const QString& aText) {
  // The text is read with the current display format; a time control changes only its time, and a
  // date control only its date.
  const QDateTime v = QDateTime::fromString(aText.trimmed(), displayFormat());
  if (!v.isValid()) return false;
  if (FTime) setTime(v.time());
  else setDate(v.date());
  return true;
}

} // namespace ky
