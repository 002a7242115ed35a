// A page of a TRzPageControl. Hiding a sheet hides its tab (the page stays
// in the control, in its place, for when it is shown again).
#pragma once

#include "KyExport.h"

#include <QString>
#include <QWidget>

class QTabWidget;

class KY_EXPORT TRzTabSheet : public QWidget {
  Q_OBJECT
public:
  explicit TRzTabSheet(QWidget* aParent = nullptr);

  // Whether the sheet's tab is shown (true for a sheet on no page control).
  bool TabVisible() const;
  void SetTabVisible(bool aVisible);

private:
  QTabWidget* PageControl() const;
};
