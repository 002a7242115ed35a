// The numeric edit of the forms: its value is the number its text shows,
// written with the display format (",0.00": thousands separators and two
// decimals) once the user leaves the field; a blank text is the blank value
// when blanks are allowed, 0 otherwise.
#pragma once

#include "KyExport.h"
#include "RzEdit.h"

class KY_EXPORT TRzNumericEdit : public TRzEdit {
  Q_OBJECT
public:
  explicit TRzNumericEdit(QWidget* aParent = nullptr);

  // The number shown (hides the code value of the plain edit: a numeric
  // edit's value is its number).
  double Value() const;
  void SetValue(double aValue);

  bool AllowBlank() const { return FAllowBlank; }
  void SetAllowBlank(bool a) { FAllowBlank = a; }
  double BlankValue() const { return FBlankValue; }
  void SetBlankValue(double a) { FBlankValue = a; }
  QString DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const QString& a) { FDisplayFormat = a; }
  double Min() const { return FMin; }
  void SetMin(double a) { FMin = a; }
  double Max() const { return FMax; }
  void SetMax(double a) { FMax = a; }
  // With CheckRange a number outside Min..Max is brought back into it when
  // the user leaves the field (Min and Max both 0: no range).
  bool CheckRange() const { return FCheckRange; }
  void SetCheckRange(bool a) { FCheckRange = a; }

  // aValue written with the display format (general format without one).
  QString FormatValue(double aValue) const;

private:
  void Reformat();

  bool FAllowBlank = false;
  double FBlankValue = 0;
  QString FDisplayFormat;
  double FMin = 0;
  double FMax = 0;
  bool FCheckRange = false;
};
