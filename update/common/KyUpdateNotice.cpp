/*
 * Delivers a notice to the user by one of three routes, chosen on each call: a handler installed
 * through SetUpdateNoticeHandler, a modal Qt information box when a QApplication exists and a
 * display is reachable, or a line on standard error. The handler is shared process-wide state,
 * guarded by gNoticeLock for both setting and reading.
 */
#include "KyUpdateNotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace ky {

namespace {

std::mutex gNoticeLock;
// When empty, UpdateNotice falls back to the box or standard error.
std::function<void(const std::string&, const std::string&)> gNoticeHandler;

} // namespace

bool UpdateHasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform).starts_with("offscreen")) return false;
  // qApp is null before a QApplication exists, so only the environment variables decide then.
  if (qApp && QApplication::platformName() == QLatin1String("offscreen")) return false;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as absent, so DISPLAY="" with no Wayland gives false.
  return (x && *x) || (wayland && *wayland);
}

void UpdateNotice(const std::string& aText, const std::string& aTitle) {
  std::function<void(const std::string&, const std::string&)> handler;
  {
    const std::lock_guard<std::mutex> lock(gNoticeLock);
    // Copied under the lock and called after it is released, so a handler that calls
    // SetUpdateNoticeHandler does not deadlock on the non-recursive mutex.
    handler = gNoticeHandler;
  }
  if (handler) {
    handler(aText, aTitle);
    return;
  }
  if (qApp && UpdateHasDisplay()) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(aTitle), QString::fromStdString(aText),
                    QMessageBox::Ok);
    // The system's own word, whatever translations Qt has on this machine.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // exec blocks until the box is closed.
    box.exec();
    return;
  }
  // Title "T" and text "x" print as "T: x".
  std::fprintf(stderr, "%s: %s\n", aTitle.c_str(), aText.c_str());
}

void SetUpdateNoticeHandler(std::function<void(const std::string&, const std::string&)> aHandler) {
  const std::lock_guard<std::mutex> lock(gNoticeLock);
  gNoticeHandler = std::move(aHandler);
}

} // namespace ky
