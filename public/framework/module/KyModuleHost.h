// The page host: the controller of the console's module page control. It is
// attached to a QTabWidget wherever that sits (the console's main window
// holds it inside its layouts; the gallery and the tests anywhere) and is the
// one place that inserts module pages (Dock) and removes them (ClosePage).
// It receives WM_CLOSEMODULE, closes pages from their close buttons, tells
// the docked forms which page is active (WM_DOCKCONTROLCHANGE), and keeps
// the shared Busy rule: while a form of its pages is busy, the user cannot
// switch pages, and no page can be closed from under a running action.
//
// A module names its page in WM_CLOSEMODULE; the page is compared with the
// open pages only, so a page that has gone closes nothing. An event carrying
// only a tab index (as packages without the page send it) closes that page.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QTabWidget;

namespace ky {

class ModuleHost;

// One module page: it carries the module info record of the module it hosts.
class KY_EXPORT ModuleSheet : public QWidget {
  Q_OBJECT
public:
  explicit ModuleSheet(ModuleHost* aHost, QWidget* aParent = nullptr);
  ~ModuleSheet() override;

  // The record of the hosted module; nullptr once its form has closed.
  TModuleInfo* ModuleInfo() const { return FModuleInfo.get(); }
  void SetModuleInfo(std::unique_ptr<TModuleInfo> aModuleInfo);
  // Called by the module's form when it closes: frees the record.
  void ReleaseModuleInfo();
  // The host the page belongs to (nullptr once the host has gone).
  ModuleHost* Host() const { return FHost; }

private:
  std::unique_ptr<TModuleInfo> FModuleInfo;
  QPointer<ModuleHost> FHost;
};

class KY_EXPORT ModuleHost : public QObject {
  Q_OBJECT
public:
  // Attaches a host to aPageControl: the host goes with it, and the page
  // control becomes the module page control of the process
  // (gModuleDockControl) until the host goes.
  explicit ModuleHost(QTabWidget* aPageControl);
  ~ModuleHost() override;

  // The host of the process's module page control (nullptr when none).
  static ModuleHost* Current();
  // The host a page belongs to: its own for a ModuleSheet, otherwise the
  // host attached to the page control holding it; nullptr when none.
  static ModuleHost* Of(const QWidget* aPage);

  QTabWidget* PageControl() const { return FPageControl; }

  // The image every module page shows beside its caption.
  void SetPageIcon(const QIcon& aIcon) { FPageIcon = aIcon; }

  // A new page for a module: it holds a copy of aModuleInfo whose DockSheet
  // is the page. The page appears once the module's form docks into it.
  ModuleSheet* NewSheet(const TModuleInfo& aModuleInfo);
  // The same, holding aModuleInfo itself.
  ModuleSheet* NewSheet(std::unique_ptr<TModuleInfo> aModuleInfo);

  // Makes aForm the content of aSheet and places the page right after the
  // active page, activating it. Docking again only activates it.
  void Dock(QWidget* aSheet, QWidget* aForm, const QString& aCaption);

  // Closes the page: its form is asked to close (it may refuse, and refuses
  // while busy); once the form has let go of its record the page is freed
  // and the page before it becomes active. The module catalogue then learns
  // that the page's function and package are one page less in use. True
  // when the page went.
  bool ClosePage(ModuleSheet* aSheet);

  // Makes aSheet the active page and asks for the module pages to be shown.
  void ShowPage(ModuleSheet* aSheet);

  // The module page of aIndex, nullptr when there is none.
  ModuleSheet* Page(int aIndex) const;
  int PageCount() const;

  // Whether a module form is busy with an action now.
  static bool IsBusy();
  // Told by a module form when its Busy changes.
  static void FormBusyChanged(bool aBusy);

signals:
  // The console's business area should show the module pages.
  void ModulePageShown();
  // The last module page has closed: the console returns to its start page.
  void AllPagesClosed();

protected:
  bool event(QEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
  void NotifyActivePage();
  // Whether the user's input aEvent would switch pages.
  bool SwitchesPage(QObject* aWatched, QEvent* aEvent) const;
  QTabWidget* FPageControl = nullptr;
  QIcon FPageIcon;
};

} // namespace ky
