// The process-wide widgets the forms and the console share: the console's
// module page control, where docked module forms live, and the to-do window
// that follows the status of the trades. Both are guarded pointers: a window
// that goes away leaves them empty instead of dangling.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <QObject>
#include <QPointer>
#include <QTabWidget>

// The console's module page control; the page host attached to it
// (ky::ModuleHost) sets it.
KY_EXPORT extern QPointer<QTabWidget> gModuleDockControl;
// The registered to-do window; empty when none is registered.
KY_EXPORT extern QPointer<QObject> gTodoTaskHandle;

// Tells the to-do window that the trade aSerialInfo changed status: sends it
// WM_TODOTASKSTATUS with a copy of the record, and returns once the window
// has handled it. Nothing happens when no window is registered.
KY_EXPORT void KyUpdateTodoTaskStatus(const TTradeSerialInfo& aSerialInfo);
