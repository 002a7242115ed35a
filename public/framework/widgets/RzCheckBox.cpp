/*
 * Alignment 1 mirrors the layout so the caption sits left of the box; 0 and 2 both keep it on the
 * right.
 */
#include "RzCheckBox.h"

TRzCheckBox::TRzCheckBox(QWidget* aParent) : QCheckBox(aParent) {}

void TRzCheckBox::SetAlignment(int a) {
  FAlignment = a;
  setLayoutDirection(a == 1 ? Qt::RightToLeft : Qt::LeftToRight);
}
