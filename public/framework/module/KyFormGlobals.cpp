/*
 * Defines the shared page control and to-do window pointers, and passes trade status changes to
 * that window synchronously.
 */
#include "KyFormGlobals.h"

#include "KyWindowMessages.h"

#include <QCoreApplication>

QPointer<QTabWidget> gModuleDockControl;
QPointer<QObject> gTodoTaskHandle;

void KyUpdateTodoTaskStatus(const TTradeSerialInfo& aSerialInfo) {
  if (!gTodoTaskHandle) return;
  ky::TodoTaskStatusEvent message(aSerialInfo);
  QCoreApplication::sendEvent(gTodoTaskHandle, &message);
}
