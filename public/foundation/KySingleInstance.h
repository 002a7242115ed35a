// The console's single-instance guard. The first console of a kind holds an
// exclusive lock on a file named after the instance name and listens on a
// local socket beside it; a later console finds the lock taken and asks the
// first, over the socket, to bring its window to the front. The kernel drops
// the lock when a process ends, however it ends, so a crashed console never
// keeps the next one from starting.
//
// Files live in $XDG_RUNTIME_DIR, or in /tmp/ky-<uid>/ (created 0700) when
// that is not set: "<name>.lock" and "<name>.sock", the name made file-safe.
#pragma once

#include "KyExport.h"

#include <cstdint>
#include <functional>
#include <string>

// Opens (creating when missing) the lock file of Name and keeps it in
// gAppHandle. Any guard this process already holds is released first.
KY_EXPORT void KyCreateAppMapFile(const std::string& Name);

// True when another instance holds the guard. Otherwise this process takes
// it, starts listening for raise requests and returns false; false as well
// when KyCreateAppMapFile could not open the lock file. WindowHandle is the
// window the raise requests are for; the window itself is reached through
// the handler set with ky::SetRaiseWindowHandler.
KY_EXPORT bool KyCheckAppIsRunning(std::intptr_t WindowHandle);

// Asks the instance that holds the guard to restore and raise its window.
// Does nothing when no such instance answers.
KY_EXPORT void KySetAppForeground();

// Stops listening, removes the socket this process created and releases
// the lock.
KY_EXPORT void KyFreeAppMapFile();

namespace ky {

// The console's handler for raise requests. It runs on the guard's listener
// thread, not on the user-interface thread: it must hand the work over (for
// example with a queued call) rather than touch widgets itself. An empty
// function removes the handler.
KY_EXPORT void SetRaiseWindowHandler(std::function<void()> aHandler);

// The directory that holds the lock files and sockets.
KY_EXPORT std::string SingleInstanceDir();

// Whether some process (this one included) holds the guard of aName, found
// without taking the guard, so asking never keeps an instance that starts at
// the same moment from taking it. The console asks this of the upgrade
// wizard's name. Looks for the kernel's lock on the lock file and, where the
// kernel's list does not show it (another process namespace), for a listener
// on the guard's socket. Creates no file.
KY_EXPORT bool IsInstanceNameHeld(const std::string& aName);

} // namespace ky
