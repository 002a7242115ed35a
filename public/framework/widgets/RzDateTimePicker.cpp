/*
 * The drop-down calendar is shown for dates only; the time kind turns it off.
 */
#include "RzDateTimePicker.h"

TRzDateTimePicker::TRzDateTimePicker(QWidget* aParent) : ky::DateTimeControl(aParent) { setCalendarPopup(true); }

void TRzDateTimePicker::SetKind(int a) {
  SetEditsTime(a == dtkTime);
  setCalendarPopup(!EditsTime());
}
