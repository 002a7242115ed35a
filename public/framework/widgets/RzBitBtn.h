// The push button of the forms, with a glyph beside its caption.
#pragma once

#include "KyExport.h"

#include <QPushButton>

class KY_EXPORT TRzBitBtn : public QPushButton {
  Q_OBJECT
public:
  explicit TRzBitBtn(QWidget* aParent = nullptr);

  // The text alignment as the settings files give it: 0 left, 1 right,
  // 2 centred.
  int Alignment() const { return FAlignment; }
  void SetAlignment(int a);

private:
  int FAlignment = 0;
};
