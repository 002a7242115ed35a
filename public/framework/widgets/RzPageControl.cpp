/*
 * Adds only the constructor; the tabbed behaviour is QTabWidget's own.
 */
#include "RzPageControl.h"

TRzPageControl::TRzPageControl(QWidget* aParent) : QTabWidget(aParent) {}
