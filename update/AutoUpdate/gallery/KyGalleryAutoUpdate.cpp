// The updater's waiting window. Shown for a few seconds as during an
// update, or, with "--shots <dir>", grabbed into <dir>/auto_update.png.
#include "AutoUpdate.h"
#include "KyGlobalVariable.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("自动升级"));
  QTemporaryDir home;
  gAppPath = home.path().toStdString() + "/";

  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  if (shots > 0 && shots + 1 < args.size()) {
    TfrmAutoUpdate form;
    form.show();
    form.tmrUpdate->stop(); // no update here: the window stays as it waits
    // The animation a little way round, as it looks while files are copied.
    QDeadlineTimer turning(400);
    while (!turning.hasExpired()) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
    QDir().mkpath(args[shots + 1]);
    const QString file = args[shots + 1] + "/auto_update.png";
    form.grab().save(file);
    std::printf("%s\n", qPrintable(file));
    return 0;
  }
  // The update as the user sees it: three seconds of waiting.
  return LoadAutoUpdate([] {
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
  });
}
