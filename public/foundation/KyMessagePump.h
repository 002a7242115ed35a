// "Let the window process its pending messages": long calls of the core (file
// transfers, table loads) call it now and then, so that the program's window
// stays alive. The core has no event loop of its own; the user interface
// installs what the call means for its program.
#pragma once

#include "KyExport.h"

#include <functional>

namespace ky {

// Installs aHook as what ProcessMessages does; an empty hook: nothing.
KY_EXPORT void SetProcessMessagesHook(std::function<void()> aHook);

// Runs the installed hook, if any. Any thread may call it; the hook decides
// what it means off the interface thread.
KY_EXPORT void ProcessMessages();

} // namespace ky
