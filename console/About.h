// TfrmAbout: the About box of the console: the product, the bank that
// offers it and the installed version, on one picture.
#pragma once

#include "KyFormBase.h"

class QLabel;
class QPushButton;

class TfrmAbout : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* aParent = nullptr);

  QLabel* imgAbout = nullptr;
  QPushButton* btnOK = nullptr;

  // The picture as the box shows it, aWidth×aHeight: product and bank names
  // and the version of the configuration.
  static QPixmap AboutPicture(int aWidth, int aHeight);
};

// Shows the About box. 0, or -1 when it could not be shown ("加载系统关于窗体
// 出错！" with the reason).
int LoadAbout();
