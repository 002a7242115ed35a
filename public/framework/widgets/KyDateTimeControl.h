// What the date/time edit and the date/time picker of the forms share: a
// date or a time, shown with a Format string written as the bank's settings
// files write it ("yyyy-mm-dd", "hh:nn:ss": "m" a month, "n" a minute, "m"
// right after an hour a minute too; empty: "yyyy-mm-dd" for dates,
// "hh:nn:ss" for times), and an optional date range (an invalid date: no
// bound).
#pragma once

#include "KyExport.h"

#include <QDate>
#include <QDateTimeEdit>
#include <QString>

namespace ky {

// The Qt display format of a settings-file Format string.
KY_EXPORT QString QtDateTimeFormat(const QString& aFormat, bool aTime);

class KY_EXPORT DateTimeControl : public QDateTimeEdit {
  Q_OBJECT
public:
  explicit DateTimeControl(QWidget* aParent = nullptr);

  bool EditsTime() const { return FTime; }
  QString Format() const { return FFormat; }
  void SetFormat(const QString& a);
  QDate MinDate() const { return FMinDate; }
  void SetMinDate(const QDate& a);
  QDate MaxDate() const { return FMaxDate; }
  void SetMaxDate(const QDate& a);

  // The date (or the time) written with the control's own format, and set
  // from such a text; false (and nothing changed) when aText does not read.
  QString ValueText() const;
  bool SetValueText(const QString& aText);

  QString EncryptValue() const { return FEncryptValue; }
  void SetEncryptValue(const QString& a) { FEncryptValue = a; }

protected:
  // Date or time; a time control starts at the current time.
  void SetEditsTime(bool aTime);

private:
  void ApplyFormat();
  void ApplyRange();

  bool FTime = false;
  QString FFormat;
  QDate FMinDate;
  QDate FMaxDate;
  QString FEncryptValue;
};

} // namespace ky
