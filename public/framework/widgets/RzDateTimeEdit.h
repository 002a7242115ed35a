// The date/time edit of the forms: a date or a time (EditType), shown with
// its Format string (see KyDateTimeControl.h), with the edits' input
// restriction and length limit as the settings give them.
#pragma once

#include "KyDateTimeControl.h"
#include "KyExport.h"
#include "KyTextLimit.h"

enum TRzDateTimeEditType { etDate = 0, etTime = 1 };

class KY_EXPORT TRzDateTimeEdit : public ky::DateTimeControl, public ky::TextInputProperties {
  Q_OBJECT
public:
  explicit TRzDateTimeEdit(QWidget* aParent = nullptr);

  int EditType() const { return EditsTime() ? etTime : etDate; }
  void SetEditType(int a) { SetEditsTime(a == etTime); }

  void SetAlignment(int a);
};
