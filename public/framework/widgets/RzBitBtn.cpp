/*
 * Alignment 0 and 1 become a text-align style sheet; any other value clears the sheet.
 */
#include "RzBitBtn.h"

TRzBitBtn::TRzBitBtn(QWidget* aParent) : QPushButton(aParent) {}

void TRzBitBtn::SetAlignment(int a) {
  FAlignment = a;
  setStyleSheet(a == 1 ? QStringLiteral("text-align: right;") : a == 0 ? QStringLiteral("text-align: left;") : QString());
}
