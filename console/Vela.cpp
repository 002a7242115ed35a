// The console Vela: the program's entry.
#include "KyConsoleStartup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return ky::RunConsole(app, args);
}
