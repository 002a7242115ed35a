// The picture of the forms (a logo, an illustration): shown in its own size,
// centred, or stretched to the control (keeping its proportions when asked).
#pragma once

#include "KyExport.h"

#include <QLabel>
#include <QPixmap>

class KY_EXPORT TImage : public QLabel {
  Q_OBJECT
public:
  explicit TImage(QWidget* aParent = nullptr);

  QPixmap Picture() const { return FPicture; }
  void SetPicture(const QPixmap& aPicture);
  // Loads the picture from a file; false (the picture unchanged) when the
  // file is missing or no picture.
  bool LoadFromFile(const QString& aFileName);

  bool Stretch() const { return FStretch; }
  void SetStretch(bool a);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool a);
  bool Center() const { return FCenter; }
  void SetCenter(bool a);

protected:
  void resizeEvent(QResizeEvent* aEvent) override;

private:
  void Show();

  QPixmap FPicture;
  bool FStretch = false;
  bool FProportional = false;
  bool FCenter = false;
};
