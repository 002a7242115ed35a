// The console's start-up, from the application object to the end of the
// message loop: the configuration, the title and help, the console kind and
// its single-instance guard, a downloaded upgrade handed to the updater,
// the screen check, the login and the main window.
#pragma once

#include <QSize>
#include <QStringList>

class QApplication;

namespace ky {

// Runs the start-up with the command line aArgs (program, argument 1,
// argument 2; missing arguments are empty) and, once a user has logged in,
// the message loop of the main window. The process's exit code.
int RunConsole(QApplication& aApp, const QStringList& aArgs);

// Whether a screen of aSize is below the 1024×768 the console is laid out for.
bool ScreenBelowMinimum(const QSize& aSize);

// The box of a second instance: "<bank><product>已经在运行中！" ("提示").
QString AlreadyRunningText();

} // namespace ky
