// The group box of the forms: a captioned frame around related controls.
#pragma once

#include "KyExport.h"

#include <QGroupBox>

class KY_EXPORT TRzGroupBox : public QGroupBox {
  Q_OBJECT
public:
  explicit TRzGroupBox(QWidget* aParent = nullptr);

  // The text alignment as the settings files give it: 0 left, 1 right,
  // 2 centred.
  int Alignment() const { return FAlignment; }
  void SetAlignment(int a);

private:
  int FAlignment = 0;
};
