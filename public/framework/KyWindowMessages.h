// The window messages the console and the forms exchange. They keep the
// numbers the packages were built against and travel as Qt custom events
// (QEvent::User + number), sent to the receiving widget.
#pragma once

#include <QEvent>

#include <cstdint>

// Module to the main window: close a module page. WParam is the page's tab
// index (as packages have always sent it), LParam the page itself; the
// main window goes by LParam when it is given, since index 0 cannot tell
// the first page from the active one (KyModuleHost.h).
constexpr QEvent::Type WM_CLOSEMODULE = QEvent::Type(QEvent::User + 2025);
// Console to a docked form: its page became active (WParam 0) or not (1).
constexpr QEvent::Type WM_DOCKCONTROLCHANGE = QEvent::Type(QEvent::User + 2026);
// Redraw the accounting date.
constexpr QEvent::Type WM_REFRESHACCDATE = QEvent::Type(QEvent::User + 2029);
// To every form of the shared base: recolour with the scheme in WParam.
constexpr QEvent::Type WM_CHANGESKINSCHEME = QEvent::Type(QEvent::User + 2031);
// To the registered to-do window: a trade changed status.
constexpr QEvent::Type WM_TODOTASKSTATUS = QEvent::Type(QEvent::User + 2032);

namespace ky {

// One window message with its two parameters.
class WindowMessageEvent : public QEvent {
public:
  WindowMessageEvent(QEvent::Type aType, std::intptr_t aWParam, std::intptr_t aLParam = 0)
      : QEvent(aType), WParam(aWParam), LParam(aLParam) {}
  std::intptr_t WParam;
  std::intptr_t LParam;
};

// Dynamic property a top-level widget sets to true to receive
// WM_CHANGESKINSCHEME from KyChangeSkinScheme.
inline constexpr const char* kSkinAwareProperty = "kySkinAware";

} // namespace ky
