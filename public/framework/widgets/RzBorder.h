// The border of the forms: a plain frame line that sets groups of controls apart.
#pragma once

#include "KyExport.h"

#include <QFrame>

class KY_EXPORT TRzBorder : public QFrame {
  Q_OBJECT
public:
  explicit TRzBorder(QWidget* aParent = nullptr);
};
