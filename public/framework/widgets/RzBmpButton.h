// The picture button of the forms: a flat button that is its picture (a
// tool-bar look without a caption), with a tip for what it does.
#pragma once

#include "KyExport.h"

#include <QPixmap>
#include <QToolButton>

class KY_EXPORT TRzBmpButton : public QToolButton {
  Q_OBJECT
public:
  explicit TRzBmpButton(QWidget* aParent = nullptr);

  // The picture; the button takes its size unless laid out otherwise.
  QPixmap Bitmap() const { return FBitmap; }
  void SetBitmap(const QPixmap& aBitmap);

private:
  QPixmap FBitmap;
};
