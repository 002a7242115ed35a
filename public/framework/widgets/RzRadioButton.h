// The radio button of the forms.
#pragma once

#include "KyExport.h"

#include <QRadioButton>

class KY_EXPORT TRzRadioButton : public QRadioButton {
  Q_OBJECT
public:
  explicit TRzRadioButton(QWidget* aParent = nullptr);
};
