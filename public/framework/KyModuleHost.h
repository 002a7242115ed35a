// The console side of the module pages: the page type that carries the
// module info record of the module it hosts, and a small host window with
// the module page control that publishes it as gModuleDockControl, closes
// pages on WM_CLOSEMODULE and tells the docked forms which page is active
// (WM_DOCKCONTROLCHANGE). The gallery and the tests host module forms with
// it; the console's main window does the same.
//
// WM_CLOSEMODULE names the page twice: WParam its tab index (as the
// packages have always sent it) and LParam the page itself. The page is
// taken from LParam whenever it is given, because the index alone cannot
// tell "the first page" from "the active page" (both are 0) and goes stale
// once pages move; a page that is no longer open closes nothing.
#pragma once

#include "KyGlobalVariable.h"

#include <QWidget>

#include <memory>

class QTabWidget;

namespace ky {

class ModuleSheet : public QWidget {
  Q_OBJECT
public:
  explicit ModuleSheet(QWidget* aParent = nullptr);
  ~ModuleSheet() override;

  // The record of the hosted module; nullptr once its form has closed.
  TModuleInfo* ModuleInfo() const { return FModuleInfo.get(); }
  void SetModuleInfo(std::unique_ptr<TModuleInfo> aModuleInfo);
  // Called by the module's form when it closes: frees the record.
  void ReleaseModuleInfo();

private:
  std::unique_ptr<TModuleInfo> FModuleInfo;
};

class ModuleHost : public QWidget {
  Q_OBJECT
public:
  explicit ModuleHost(QWidget* aParent = nullptr);
  ~ModuleHost() override;

  QTabWidget* PageControl() const { return FPageControl; }

  // A new page for a module: it holds a copy of aModuleInfo whose DockSheet
  // is the page. The module's form puts the page into the page control.
  ModuleSheet* NewSheet(const TModuleInfo& aModuleInfo);

  // Closes the page: its form is asked to close (it may refuse, and refuses
  // while busy); once the form has let go of its record the page is freed
  // and the page before it becomes active. True when the page went.
  bool ClosePage(ModuleSheet* aSheet);

  // The module page of aIndex, nullptr when there is none.
  ModuleSheet* Page(int aIndex) const;

protected:
  bool event(QEvent* aEvent) override;

private:
  void NotifyActivePage();
  QTabWidget* FPageControl = nullptr;
};

} // namespace ky
