// What the module layer's tests share: a main window that holds the module
// page control deep inside its layouts, as the console's does, with a page
// host attached; opening a module the way the console does; letting posted
// messages and deferred deletions run.
#pragma once

#include "KyModuleHost.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace kytest {

// Lets posted messages and deferred deletions run.
inline void Settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A main window whose page control sits three layouts deep (central widget,
// a row beside a side panel, a column under a caption), the page host
// attached to it.
class HostWindow {
public:
  HostWindow() {
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->addWidget(new QLabel(QStringLiteral("功能列表")));
    auto* column = new QVBoxLayout;
    row->addLayout(column, 1);
    column->addWidget(new QLabel(QStringLiteral("工作区")));
    auto* inner = new QVBoxLayout;
    column->addLayout(inner, 1);
    Pages = new QTabWidget;
    Pages->setObjectName(QStringLiteral("pcBusiness"));
    inner->addWidget(Pages);
    Window.setCentralWidget(central);
    Host = new ky::ModuleHost(Pages);
    Window.resize(900, 650);
    Window.show();
  }

  QMainWindow Window;
  QTabWidget* Pages = nullptr;
  ky::ModuleHost* Host = nullptr;
};

} // namespace kytest
