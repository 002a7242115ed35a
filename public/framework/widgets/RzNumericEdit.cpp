/*
 * A TRzEdit limited to digits, point, minus and comma, and right-aligned. When the user leaves the
 * field, the text is read back through Value, clamped to the range and rewritten by FormatValue.
 */
#include "RzNumericEdit.h"

#include "KyPubFunction.h"

#include <QLocale>

#include <algorithm>

TRzNumericEdit::TRzNumericEdit(QWidget* aParent) : TRzEdit(aParent) {
  SetLimitType(ltInLimit);
  SetLimitText(QStringLiteral("0123456789.-,"));
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(this, &QLineEdit::editingFinished, this, &TRzNumericEdit::Reformat);
}

double TRzNumericEdit::Value() const {
  if (text().trimmed().isEmpty()) return FAllowBlank ? FBlankValue : 0;
  return KyNumbericTextToFloat(text().toStdString());
}

void TRzNumericEdit::SetValue(double aValue) { setText(FormatValue(aValue)); }

QString TRzNumericEdit::FormatValue(double aValue) const {
  if (FDisplayFormat.trimmed().isEmpty()) return QString::number(aValue, 'g', 15);
  // Decimals are the 0 or # signs right after the first point. ",0.00" gives 2, so 1234.5 shows as
  // "1,234.50"; without a comma in the format it shows as "1234.50".
  const qsizetype dot = FDisplayFormat.indexOf(QLatin1Char('.'));
  int decimals = 0;
  if (dot >= 0)
    for (qsizetype i = dot + 1; i < FDisplayFormat.size() && (FDisplayFormat[i] == u'0' || FDisplayFormat[i] == u'#');
         ++i)
      ++decimals;
  // The C locale keeps '.' and ',' fixed whatever the user's locale is.
  QLocale c = QLocale::c();
  if (!FDisplayFormat.contains(QLatin1Char(','))) c.setNumberOptions(QLocale::OmitGroupSeparator);
  else c.setNumberOptions(QLocale::DefaultNumberOptions);
  return c.toString(aValue, 'f', decimals);
}

void TRzNumericEdit::Reformat() {
  // An allowed blank stays blank. Otherwise a blank reads as 0, and 0 is written out.
  if (text().trimmed().isEmpty() && FAllowBlank) return;
  double v = Value();
  // Min and Max may come in either order: Min 10 and Max 1 still clamp to 1..10.
  if (FCheckRange && (FMin != 0 || FMax != 0)) v = std::clamp(v, std::min(FMin, FMax), std::max(FMin, FMax));
  SetValue(v);
}
