/*
 * Shows or hides the sheet's tab through the nearest QTabWidget above it; a sheet with none uses
 * its own visibility.
 */
#include "RzTabSheet.h"

#include <QTabWidget>

TRzTabSheet::TRzTabSheet(QWidget* aParent) : QWidget(aParent) {}

// The nearest QTabWidget ancestor decides alone: if it does not hold the sheet as a page, the
// result is null and no higher ancestor is tried.
QTabWidget* TRzTabSheet::PageControl() const {
  // A page's parent is the tab widget's page stack.
  for (QWidget* p = parentWidget(); p; p = p->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(p)) return tabs->indexOf(const_cast<TRzTabSheet*>(this)) >= 0 ? tabs : nullptr;
  return nullptr;
}

bool TRzTabSheet::TabVisible() const {
  QTabWidget* tabs = PageControl();
  return !tabs || tabs->isTabVisible(tabs->indexOf(const_cast<TRzTabSheet*>(this)));
}

void TRzTabSheet::SetTabVisible(bool aVisible) {
  if (QTabWidget* tabs = PageControl()) tabs->setTabVisible(tabs->indexOf(this), aVisible);
  else setVisible(aVisible);
}
