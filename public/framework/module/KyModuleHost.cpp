/*
 * Implements the page host that keeps module pages in a QTabWidget, and the page widget that owns
 * each module's record. NewSheet makes a hidden page bound to its record. The form then calls Dock
 * to insert and activate it, and ClosePage asks that form to close, removing the page only once
 * its record is gone. A process-wide count of busy forms, fed by FormBusyChanged, blocks
 * page-switching input in the event filter and blocks every close. Building a host publishes its
 * page control through gModuleDockControl, which Current reads back.
 */
#include "KyModuleHost.h"

#include "KyFormGlobals.h"
#include "KyMessage.h"
#include "KyModuleLoader.h"
#include "KyQtText.h"
#include "KyWindowMessages.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace ky {

namespace {

// Module forms in the middle of an action, across all hosts.
int gBusyForms = 0;

} // namespace

ModuleSheet::ModuleSheet(ModuleHost* aHost, QWidget* aParent) : QWidget(aParent), FHost(aHost) {}

ModuleSheet::~ModuleSheet() = default;

void ModuleSheet::SetModuleInfo(std::unique_ptr<TModuleInfo> aModuleInfo) { FModuleInfo = std::move(aModuleInfo); }

void ModuleSheet::ReleaseModuleInfo() { FModuleInfo.reset(); }

ModuleHost::ModuleHost(QTabWidget* aPageControl) : QObject(aPageControl), FPageControl(aPageControl) {
  setObjectName(QStringLiteral("ModuleHost"));
  FPageControl->setTabsClosable(true);
  // The destructor clears this only while it still points at this control, so a later host's
  // control is left in place.
  gModuleDockControl = FPageControl;
  connect(FPageControl, &QTabWidget::currentChanged, this, [this] { NotifyActivePage(); });
  connect(FPageControl, &QTabWidget::tabCloseRequested, this, [this](int aIndex) { ClosePage(Page(aIndex)); });
  FPageControl->installEventFilter(this);
  // Both the control and its tab bar are filtered, so SwitchesPage sees mouse input on the tab bar
  // and keys on either.
  FPageControl->tabBar()->installEventFilter(this);
}

ModuleHost::~ModuleHost() {
  if (gModuleDockControl == FPageControl) gModuleDockControl = nullptr;
}

ModuleHost* ModuleHost::Current() {
  // The host is found as a direct child of the published control, which is where the constructor's
  // QObject parent places it.
  return gModuleDockControl ? gModuleDockControl->findChild<ModuleHost*>(QString(), Qt::FindDirectChildrenOnly)
                            : nullptr;
}

ModuleHost* ModuleHost::Of(const QWidget* aPage) {
  if (auto* sheet = qobject_cast<const ModuleSheet*>(aPage)) return sheet->Host();
  // For any other widget, this walks up the parents to the nearest QTabWidget that has a host as a
  // direct child.
  for (const QWidget* w = aPage; w; w = w->parentWidget())
    if (auto* pages = qobject_cast<const QTabWidget*>(w))
      if (auto* host = pages->findChild<ModuleHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
  return nullptr;
}

ModuleSheet* ModuleHost::NewSheet(const TModuleInfo& aModuleInfo) {
  return NewSheet(std::make_unique<TModuleInfo>(aModuleInfo));
}

ModuleSheet* ModuleHost::NewSheet(std::unique_ptr<TModuleInfo> aModuleInfo) {
  auto* sheet = new ModuleSheet(this, FPageControl);
  sheet->hide();
  sheet->setWindowTitle(Q(aModuleInfo->ModuleName));
  // The record points back at its page, so the form built from it docks there; FormHandle stays
  // null until the form shows.
  aModuleInfo->DockSheet = sheet;
  aModuleInfo->FormHandle = nullptr;
  sheet->SetModuleInfo(std::move(aModuleInfo));
  return sheet;
}

void ModuleHost::ShowPage(ModuleSheet* aSheet) {
  if (FPageControl->indexOf(aSheet) >= 0) FPageControl->setCurrentWidget(aSheet);
  emit ModulePageShown();
}

void ModuleHost::Dock(QWidget* aSheet, QWidget* aForm, const QString& aCaption) {
  auto* layout = qobject_cast<QVBoxLayout*>(aSheet->layout());
  if (!layout) {
    delete aSheet->layout();
    layout = new QVBoxLayout(aSheet);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  if (aForm && layout->indexOf(aForm) < 0) layout->addWidget(aForm);
  if (FPageControl->indexOf(aSheet) < 0) {
    QString caption = aCaption.isEmpty() ? aSheet->windowTitle() : aCaption;
    // The page goes right after the current tab: with tabs 0..2 and tab 1 active, the new page
    // becomes index 2.
    FPageControl->insertTab(FPageControl->currentIndex() + 1, aSheet, FPageIcon, caption);
  }
  FPageControl->setCurrentWidget(aSheet);
}

ModuleSheet* ModuleHost::Page(int aIndex) const { return qobject_cast<ModuleSheet*>(FPageControl->widget(aIndex)); }

int ModuleHost::PageCount() const { return FPageControl->count(); }

bool ModuleHost::ClosePage(ModuleSheet* aSheet) {
  if (!aSheet || FPageControl->indexOf(aSheet) < 0) return false;
  // Nothing closes under a running action, and the busy page stays in front.
  if (IsBusy()) return false;
  try {
    std::string moduleCode;
    std::intptr_t packageHandle = 0;
    if (TModuleInfo* info = aSheet->ModuleInfo()) {
      moduleCode = info->ModuleCode;
      packageHandle = info->PackageHandle;
      if (QWidget* form = info->FormHandle)
        form->close(); // the form may refuse
      else
        aSheet->ReleaseModuleInfo(); // no form ever showed in it: nothing to ask
    }
    // A form that refused to close still holds the record, so the page stays. The shown closeEvent
    // releases the record during close, so an accepted close has already freed it by this point.
    if (aSheet->ModuleInfo()) return false;
    const int index = FPageControl->indexOf(aSheet);
    FPageControl->removeTab(index);
    aSheet->hide();
    // Freed once control is back in the event loop, with the form inside it.
    aSheet->deleteLater();
    // The page to the left of the removed one becomes active: removing index 2 selects 1, and
    // removing index 0 selects the new index 0.
    if (FPageControl->count() > 0) FPageControl->setCurrentIndex(std::max(0, index - 1));
    // Uses the code and handle copied at the start, because the form's close has freed the record.
    if (!moduleCode.empty()) ModulePageGone(moduleCode, packageHandle);
    if (FPageControl->count() == 0) emit AllPagesClosed();
    return true;
  } catch (const std::exception& e) {
    KyMessageError("关闭交易组件出错！", e.what());
    return false;
  }
}

bool ModuleHost::IsBusy() { return gBusyForms > 0; }

// Clamped at zero, so an unmatched clear leaves the count at 0 instead of offsetting a later busy
// set.
void ModuleHost::FormBusyChanged(bool aBusy) { gBusyForms = std::max(0, gBusyForms + (aBusy ? 1 : -1)); }

bool ModuleHost::event(QEvent* aEvent) {
  if (aEvent->type() != WM_CLOSEMODULE) return QObject::event(aEvent);
  const auto* message = static_cast<CloseModuleEvent*>(aEvent);
  ModuleSheet* sheet = nullptr;
  if (message->NamesPage()) {
    // Compared with the open pages only; a page that has gone closes nothing.
    if (message->Page) sheet = Page(FPageControl->indexOf(message->Page));
  } else {
    sheet = Page(message->PageIndex);
  }
  ClosePage(sheet);
  return true;
}

bool ModuleHost::SwitchesPage(QObject* aWatched, QEvent* aEvent) const {
  switch (aEvent->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
    // Mouse and wheel input counts only on the tab bar; the same input on the control itself
    // passes through.
    return aWatched == FPageControl->tabBar();
  case QEvent::KeyPress: {
    if (aWatched == FPageControl->tabBar()) return true;
    const auto* key = static_cast<QKeyEvent*>(aEvent);
    const bool control = key->modifiers() & Qt::ControlModifier;
    return control && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                       key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown);
  }
  default:
    return false;
  }
}

bool ModuleHost::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // While an action runs the user stays on its page: the page control
  // takes no clicks, wheel turns or keys that would switch pages.
  if (IsBusy() && SwitchesPage(aWatched, aEvent)) return true;
  return QObject::eventFilter(aWatched, aEvent);
}

void ModuleHost::NotifyActivePage() {
  const int active = FPageControl->currentIndex();
  for (int i = 0; i < FPageControl->count(); ++i) {
    ModuleSheet* sheet = Page(i);
    if (!sheet || !sheet->ModuleInfo() || !sheet->ModuleInfo()->FormHandle) continue;
    // Every docked form is told whether it is now the active one, so the inactive forms also
    // receive a false notice.
    DockControlChangeEvent message(i == active);
    QCoreApplication::sendEvent(sheet->ModuleInfo()->FormHandle, &message);
  }
}

} // namespace ky
