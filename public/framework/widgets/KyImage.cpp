/*
 * Shows a picture in a label: each setter stores its value and calls Show, which gives the label
 * either the picture as it is or a smoothly scaled copy at the control's size. A resize repeats
 * the scaling only while stretching is on, and centring changes only the label's alignment.
 */
#include "KyImage.h"

#include <QResizeEvent>

TImage::TImage(QWidget* aParent) : QLabel(aParent) { setAlignment(Qt::AlignLeft | Qt::AlignTop); }

void TImage::SetPicture(const QPixmap& aPicture) {
  FPicture = aPicture;
  Show();
}

bool TImage::LoadFromFile(const QString& aFileName) {
  QPixmap picture;
  if (!picture.load(aFileName)) return false;
  SetPicture(picture);
  return true;
}

void TImage::SetStretch(bool a) {
  FStretch = a;
  Show();
}

void TImage::SetProportional(bool a) {
  FProportional = a;
  Show();
}

void TImage::SetCenter(bool a) {
  FCenter = a;
  setAlignment(a ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
}

void TImage::resizeEvent(QResizeEvent* aEvent) {
  QLabel::resizeEvent(aEvent);
  if (FStretch) Show();
}

// Scales a copy for the control's size; the picture itself stays whole.
void TImage::Show() {
  // The unscaled picture is used when there is none, stretching is off, or the control has no area
  // yet.
  if (FPicture.isNull() || !FStretch || size().isEmpty()) {
    setPixmap(FPicture);
    return;
  }
  setPixmap(FPicture.scaled(size(), FProportional ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation));
}
