// Where windows can appear: whether a dialog can be shown at all, and
// placing a window in the middle of the screen.
#pragma once

#include "KyExport.h"

class QWidget;

namespace ky {

// Throws ky::Error unless a dialog can be shown now: an application object
// with widgets exists and this is its thread.
KY_EXPORT void CheckCanShowDialog();
// The same question, without the reason.
KY_EXPORT bool CanShowDialog();

// Centres aWidget on the primary screen's available area.
KY_EXPORT void CentreOnScreen(QWidget* aWidget);

} // namespace ky
