/*
 * Keeps the time of the last user input as an atomic millisecond stamp, which the event filter,
 * NoteInput and IdleMilliseconds share. StartInputClock stamps the current time and installs a
 * single filter on the application object, which becomes the filter's parent. The filter then
 * stamps only spontaneous key, mouse, wheel, touch-begin and tablet-press events. Time comes from
 * a replaceable function and falls back to the steady clock when that function is empty.
 */
#include "KyInputClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>

namespace ky {

namespace {

// A function-local static, created on first use, so Now can read it before any setter has run.
std::function<std::int64_t()>& Source() {
  static std::function<std::int64_t()> source;
  return source;
}

std::int64_t Now() {
  if (Source()) return Source()();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<std::int64_t> gLastInput{0};

bool IsUserInput(QEvent::Type aType) {
  switch (aType) {
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::TouchBegin:
  case QEvent::TabletPress:
    return true;
  default:
    return false;
  }
}

class InputFilter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    // Spontaneous events come from the window system, that is from the
    // user; events the program posts to itself do not count.
    if (aEvent->spontaneous() && IsUserInput(aEvent->type())) NoteInput();
    return QObject::eventFilter(aWatched, aEvent);
  }
};

} // namespace

void StartInputClock() {
  static QPointer<InputFilter> filter; // goes with the application
  NoteInput();
  // A second call only restamps the time. Without an application object there is nothing to
  // filter, and a later call can still install the filter.
  if (filter || !QCoreApplication::instance()) return;
  filter = new InputFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

std::int64_t IdleMilliseconds() { return Now() - gLastInput.load(); }

void NoteInput() { gLastInput.store(Now()); }

void SetInputClockSource(std::function<std::int64_t()> aNow) { Source() = std::move(aNow); }

} // namespace ky
