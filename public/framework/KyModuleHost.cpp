/*
 * Module pages and their host. Each ModuleSheet owns its own copy of a module info record. The
 * host's tab control, published as gModuleDockControl, closes pages through ClosePage from the tab
 * close button or a WM_CLOSEMODULE event. On each change of the current tab it sends every docked
 * form WM_DOCKCONTROLCHANGE.
 */
#include "KyModuleHost.h"

#include "KyDialogParts.h"
#include "KyFormGlobals.h"
#include "KyWindowMessages.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ky {

ModuleSheet::ModuleSheet(QWidget* aParent) : QWidget(aParent) {}

ModuleSheet::~ModuleSheet() = default;

void ModuleSheet::SetModuleInfo(std::unique_ptr<TModuleInfo> aModuleInfo) { FModuleInfo = std::move(aModuleInfo); }

void ModuleSheet::ReleaseModuleInfo() { FModuleInfo.reset(); }

ModuleHost::ModuleHost(QWidget* aParent) : QWidget(aParent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPageControl = new QTabWidget(this);
  FPageControl->setObjectName(QStringLiteral("pgcModule"));
  FPageControl->setTabsClosable(true);
  layout->addWidget(FPageControl);
  gModuleDockControl = FPageControl;
  connect(FPageControl, &QTabWidget::currentChanged, this, [this] { NotifyActivePage(); });
  connect(FPageControl, &QTabWidget::tabCloseRequested, this, [this](int aIndex) { ClosePage(Page(aIndex)); });
}

ModuleHost::~ModuleHost() {
  // Cleared only while it still names this host's control, so a later host's registration
  // survives.
  if (gModuleDockControl == FPageControl) gModuleDockControl = nullptr;
}

ModuleSheet* ModuleHost::NewSheet(const TModuleInfo& aModuleInfo) {
  auto* sheet = new ModuleSheet(FPageControl);
  // Hidden until it is placed in the page control.
  sheet->hide();
  sheet->setWindowTitle(Q(aModuleInfo.ModuleName));
  auto info = std::make_unique<TModuleInfo>(aModuleInfo);
  info->DockSheet = sheet;
  // The copy starts with no form, so ClosePage frees a page that never held a form without asking
  // anything.
  info->FormHandle = nullptr;
  sheet->SetModuleInfo(std::move(info));
  return sheet;
}

ModuleSheet* ModuleHost::Page(int aIndex) const { return qobject_cast<ModuleSheet*>(FPageControl->widget(aIndex)); }

bool ModuleHost::ClosePage(ModuleSheet* aSheet) {
  if (!aSheet || FPageControl->indexOf(aSheet) < 0) return false;
  if (TModuleInfo* info = aSheet->ModuleInfo()) {
    if (QWidget* form = info->FormHandle)
      form->close(); // the form may refuse
    else
      aSheet->ReleaseModuleInfo(); // no form ever showed in it: nothing to ask
  }
  // A record still present means close() did not release it, so the page stays open.
  if (aSheet->ModuleInfo()) return false;
  const int index = FPageControl->indexOf(aSheet);
  FPageControl->removeTab(index);
  aSheet->hide();
  // Freed once control is back in the event loop, with the form inside it.
  aSheet->deleteLater();
  // Example: closing index 2 of four pages leaves three and makes index 1 current; closing index 0
  // makes the new index 0 current.
  if (FPageControl->count() > 0) FPageControl->setCurrentIndex(std::max(0, index - 1));
  return true;
}

bool ModuleHost::event(QEvent* aEvent) {
  if (aEvent->type() != WM_CLOSEMODULE) return QWidget::event(aEvent);
  const auto* message = static_cast<WindowMessageEvent*>(aEvent);
  ModuleSheet* sheet = nullptr;
  if (message->LParam != 0) {
    // Compared with the open pages only; a page that has gone closes nothing.
    for (int i = 0; i < FPageControl->count(); ++i)
      if (reinterpret_cast<std::intptr_t>(FPageControl->widget(i)) == message->LParam) sheet = Page(i);
  } else if (message->WParam != 0) {
    // An out-of-range index gives no page, and ClosePage then does nothing.
    sheet = Page(int(message->WParam));
  } else {
    sheet = Page(FPageControl->currentIndex());
  }
  ClosePage(sheet);
  return true;
}

void ModuleHost::NotifyActivePage() {
  const int active = FPageControl->currentIndex();
  for (int i = 0; i < FPageControl->count(); ++i) {
    ModuleSheet* sheet = Page(i);
    if (!sheet || !sheet->ModuleInfo() || !sheet->ModuleInfo()->FormHandle) continue;
    // WParam 0 goes to the form of the active page and 1 to every other form; sendEvent delivers
    // it at once, so an event on the stack is enough.
    WindowMessageEvent message(WM_DOCKCONTROLCHANGE, i == active ? 0 : 1);
    QCoreApplication::sendEvent(sheet->ModuleInfo()->FormHandle, &message);
  }
}

} // namespace ky
