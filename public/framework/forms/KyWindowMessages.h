// The window messages the console, the forms and the module packages
// exchange. Each message is an event class of its own whose type is the
// message's number, carrying what the message says as typed members.
//
//   2025 WM_CLOSEMODULE        module to the page host: close a module page
//   2026 WM_DOCKCONTROLCHANGE  page host to a docked form: its page became
//                              active or not
//   2029 WM_REFRESHACCDATE     to the console: redraw the accounting date
//   2031 WM_CHANGESKINSCHEME   to every open form: recolour with a scheme
//   2032 WM_TODOTASKSTATUS     to the registered to-do window: a trade
//                              changed status
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

constexpr QEvent::Type WM_CLOSEMODULE = QEvent::Type(2025);
constexpr QEvent::Type WM_DOCKCONTROLCHANGE = QEvent::Type(2026);
constexpr QEvent::Type WM_REFRESHACCDATE = QEvent::Type(2029);
constexpr QEvent::Type WM_CHANGESKINSCHEME = QEvent::Type(2031);
constexpr QEvent::Type WM_TODOTASKSTATUS = QEvent::Type(2032);

namespace ky {

// Close a module page. A module names its own page; the page's tab index is
// what packages without the page send, and is used only then.
class KY_EXPORT CloseModuleEvent : public QEvent {
public:
  // Close aPage. A page that has gone by the time the event arrives closes
  // nothing.
  explicit CloseModuleEvent(QWidget* aPage);
  // Close the page at aPageIndex.
  explicit CloseModuleEvent(int aPageIndex);
  ~CloseModuleEvent() override;
  CloseModuleEvent* clone() const override { return new CloseModuleEvent(*this); }

  // Whether the event names its page (rather than an index).
  bool NamesPage() const { return FNamesPage; }
  QPointer<QWidget> Page;
  int PageIndex = -1;

private:
  bool FNamesPage = false;
};

// The docked form's page became the active page (Active) or stopped being it.
class KY_EXPORT DockControlChangeEvent : public QEvent {
public:
  explicit DockControlChangeEvent(bool aActive);
  ~DockControlChangeEvent() override;
  DockControlChangeEvent* clone() const override { return new DockControlChangeEvent(*this); }
  bool Active;
};

// The accounting date changed: the console redraws it.
class KY_EXPORT RefreshAccDateEvent : public QEvent {
public:
  RefreshAccDateEvent();
  ~RefreshAccDateEvent() override;
  RefreshAccDateEvent* clone() const override { return new RefreshAccDateEvent(*this); }
};

// Recolour with Scheme.
class KY_EXPORT ChangeSkinSchemeEvent : public QEvent {
public:
  explicit ChangeSkinSchemeEvent(TSkinScheme aScheme);
  ~ChangeSkinSchemeEvent() override;
  ChangeSkinSchemeEvent* clone() const override { return new ChangeSkinSchemeEvent(*this); }
  TSkinScheme Scheme;
};

// The trade SerialInfo changed status; the event carries its own copy.
class KY_EXPORT TodoTaskStatusEvent : public QEvent {
public:
  explicit TodoTaskStatusEvent(const TTradeSerialInfo& aSerialInfo);
  ~TodoTaskStatusEvent() override;
  TodoTaskStatusEvent* clone() const override { return new TodoTaskStatusEvent(*this); }
  TTradeSerialInfo SerialInfo;
};

} // namespace ky
