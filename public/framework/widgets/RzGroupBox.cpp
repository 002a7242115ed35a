/*
 * Maps the caption alignment code onto Qt's: 1 right, 2 centred, otherwise left.
 */
#include "RzGroupBox.h"

TRzGroupBox::TRzGroupBox(QWidget* aParent) : QGroupBox(aParent) {}

void TRzGroupBox::SetAlignment(int a) {
  FAlignment = a;
  setAlignment(a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
}
