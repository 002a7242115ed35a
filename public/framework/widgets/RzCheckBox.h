// The check box of the forms; alignment 1 (right) puts the caption left of the box.
#pragma once

#include "KyExport.h"

#include <QCheckBox>

class KY_EXPORT TRzCheckBox : public QCheckBox {
  Q_OBJECT
public:
  explicit TRzCheckBox(QWidget* aParent = nullptr);

  // The text alignment as the settings files give it: 0 left, 1 right,
  // 2 centred.
  int Alignment() const { return FAlignment; }
  void SetAlignment(int a);

private:
  int FAlignment = 0;
};
