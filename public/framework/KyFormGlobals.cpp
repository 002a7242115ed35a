#include "KyFormGlobals.h"

#include "KyWindowMessages.h"

#include <QCoreApplication>

QPointer<QTabWidget> gModuleDockControl;
QPointer<QObject> gTodoTaskHandle;

void KyUpdateTodoTaskStatus(const TTradeSerialInfo& aSerialInfo) {
  if (!gTodoTaskHandle) return;
  // The receiver reads the record during the call only; the copy lives
  // until it has returned.
  TTradeSerialInfo copy = aSerialInfo;
  ky::WindowMessageEvent message(WM_TODOTASKSTATUS, 0, reinterpret_cast<std::intptr_t>(&copy));
  QCoreApplication::sendEvent(gTodoTaskHandle, &message);
}
