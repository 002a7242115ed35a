// The page control of the forms: tabbed pages (TRzTabSheet).
#pragma once

#include "KyExport.h"

#include <QTabWidget>

class KY_EXPORT TRzPageControl : public QTabWidget {
  Q_OBJECT
public:
  explicit TRzPageControl(QWidget* aParent = nullptr);
};
