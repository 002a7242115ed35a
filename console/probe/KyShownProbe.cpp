// Preloaded into a Qt program by the cold-start benchmark: when the first
// top-level dialog of the program has been shown and painted, the program
// ends at once with status 0. So any program can be timed from its start to
// its first dialog on the screen without a line of its own for it. With
// KY_SHOWN_PROBE_FILE set, the dialog's class name is written there.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

class ShownProbe : public QObject {
protected:
  bool eventFilter(QObject* aObject, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(aObject);
      if (widget && qobject_cast<QDialog*>(widget->window()) && !FDone) {
        FDone = true;
        // The benchmark's check that this is the dialog it means to time.
        if (const char* file = std::getenv("KY_SHOWN_PROBE_FILE"))
          if (std::FILE* out = std::fopen(file, "w")) {
            std::fputs(widget->window()->metaObject()->className(), out);
            std::fclose(out);
          }
        // After this paint has gone to the window: the next turn of the
        // event loop.
        QTimer::singleShot(0, [] { ::_exit(0); });
      }
    }
    return false;
  }

private:
  bool FDone = false;
};

void Install() { QCoreApplication::instance()->installEventFilter(new ShownProbe); }

// Runs as the library is loaded, before main: the probe goes in as soon as
// the program makes its application object.
[[maybe_unused]] const bool kRegistered = [] {
  qAddPreRoutine(Install);
  return true;
}();

} // namespace
