/*
 * Maps the settings' alignment code onto the editor: 1 right, 2 centred, anything else left,
 * always vertically centred.
 */
#include "RzDateTimeEdit.h"

TRzDateTimeEdit::TRzDateTimeEdit(QWidget* aParent) : ky::DateTimeControl(aParent) {}

void TRzDateTimeEdit::SetAlignment(int a) {
  FAlignment = a;
  setAlignment((a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
}
