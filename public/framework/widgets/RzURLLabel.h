// The link label of the forms: a caption that opens its address when clicked.
#pragma once

#include "KyExport.h"

#include <QLabel>

class KY_EXPORT TRzURLLabel : public QLabel {
  Q_OBJECT
public:
  explicit TRzURLLabel(QWidget* aParent = nullptr);
};
