/*
 * Answers whether the calling thread may show widgets, by checking for a QApplication and
 * comparing the current thread with the application's thread. It also centres a widget on the
 * primary screen's available area.
 */
#include "KyScreen.h"

#include "KyError.h"

#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace ky {

bool CanShowDialog() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

void CheckCanShowDialog() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) Raise("没有可用的图形界面");
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) Raise("不能在界面线程以外显示窗口");
}

void CentreOnScreen(QWidget* aWidget) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // Example: a 1920x1040 area at the origin has its centre at (959,519), so a 400x300 widget moves
  // to (759,369).
  aWidget->move(area.center() - QPoint(aWidget->width() / 2, aWidget->height() / 2));
}

} // namespace ky
