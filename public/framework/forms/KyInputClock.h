// The desktop's last-input clock: how long the user has left keyboard and
// mouse alone. An application-wide event filter notes the time of every
// key, mouse button, wheel and mouse movement any window of the program
// receives; the console's lock timers compare the idle time with the user's
// intervals.
//
// The clock reads a monotonic time source in milliseconds; tests set their
// own source to step time without waiting.
#pragma once

#include "KyExport.h"

#include <cstdint>
#include <functional>

namespace ky {

// Installs the event filter on the application (once; later calls do
// nothing) and starts the clock at "now".
KY_EXPORT void StartInputClock();

// Milliseconds since the last input (since StartInputClock when there was
// none).
KY_EXPORT std::int64_t IdleMilliseconds();

// Notes an input now.
KY_EXPORT void NoteInput();

// The time source, in milliseconds; an empty function restores the steady
// clock.
KY_EXPORT void SetInputClockSource(std::function<std::int64_t()> aNow);

} // namespace ky
