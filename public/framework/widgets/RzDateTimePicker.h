// The date/time picker of the forms: a date with a drop-down calendar, or a
// time (Kind), shown with its Format string (see KyDateTimeControl.h).
#pragma once

#include "KyDateTimeControl.h"
#include "KyExport.h"

enum TRzDateTimeKind { dtkDate = 0, dtkTime = 1 };

class KY_EXPORT TRzDateTimePicker : public ky::DateTimeControl {
  Q_OBJECT
public:
  explicit TRzDateTimePicker(QWidget* aParent = nullptr);

  int Kind() const { return EditsTime() ? dtkTime : dtkDate; }
  void SetKind(int a);
};
