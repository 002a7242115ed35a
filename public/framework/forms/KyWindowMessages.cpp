#include "KyWindowMessages.h"

namespace ky {

// The destructors are defined here, so that the classes' type information
// lives in the library once, for the console and every module package.

CloseModuleEvent::CloseModuleEvent(QWidget* aPage) : QEvent(WM_CLOSEMODULE), Page(aPage), FNamesPage(true) {}
CloseModuleEvent::CloseModuleEvent(int aPageIndex) : QEvent(WM_CLOSEMODULE), PageIndex(aPageIndex) {}
CloseModuleEvent::~CloseModuleEvent() = default;

DockControlChangeEvent::DockControlChangeEvent(bool aActive) : QEvent(WM_DOCKCONTROLCHANGE), Active(aActive) {}
DockControlChangeEvent::~DockControlChangeEvent() = default;

RefreshAccDateEvent::RefreshAccDateEvent() : QEvent(WM_REFRESHACCDATE) {}
RefreshAccDateEvent::~RefreshAccDateEvent() = default;

ChangeSkinSchemeEvent::ChangeSkinSchemeEvent(TSkinScheme aScheme) : QEvent(WM_CHANGESKINSCHEME), Scheme(aScheme) {}
ChangeSkinSchemeEvent::~ChangeSkinSchemeEvent() = default;

TodoTaskStatusEvent::TodoTaskStatusEvent(const TTradeSerialInfo& aSerialInfo)
    : QEvent(WM_TODOTASKSTATUS), SerialInfo(aSerialInfo) {}
TodoTaskStatusEvent::~TodoTaskStatusEvent() = default;

} // namespace ky
