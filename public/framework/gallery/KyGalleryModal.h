// The galleries' hand on a modal dialog: a dialog opened by its loader runs
// its own event loop, so a gallery arms a hand first and the hand works the
// dialog (fills it, grabs it, closes it) once it is up.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ky {

// Runs aHand on the next modal dialog once it is visible.
inline void OnNextModalShown(std::function<void(QWidget*)> aHand) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, aHand] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    aHand(w);
  });
  timer->start(20);
}

} // namespace ky
