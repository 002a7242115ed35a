/*
 * A flat, icon-only tool button that sizes itself to its picture's device-independent size plus 6
 * pixels each way; a null picture clears the icon but keeps the size.
 */
#include "RzBmpButton.h"

TRzBmpButton::TRzBmpButton(QWidget* aParent) : QToolButton(aParent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setFocusPolicy(Qt::TabFocus);
}

void TRzBmpButton::SetBitmap(const QPixmap& aBitmap) {
  FBitmap = aBitmap;
  setIcon(QIcon(aBitmap));
  if (!aBitmap.isNull()) {
    const QSize size = aBitmap.deviceIndependentSize().toSize();
    setIconSize(size);
    resize(size + QSize(6, 6));
  }
}
