// How the upgrade programs tell the user what happened when there is nobody
// to answer a window: a plain information box (title "提示") on a desktop,
// and one line on standard error for an unattended run without one (no
// DISPLAY or WAYLAND_DISPLAY, or the offscreen platform), where a box would
// wait for ever for a click nobody makes. Everything said this way is also
// in the update log.
#pragma once

#include <functional>
#include <string>

namespace ky {

// Whether a person can see and answer a window.
bool UpdateHasDisplay();

// Tells aText (title aTitle) as above, or hands it to the handler below.
void UpdateNotice(const std::string& aText, const std::string& aTitle = "提示");

// Tests in the process take the notices here instead; an empty function
// restores the box / standard error.
void SetUpdateNoticeHandler(std::function<void(const std::string& aText, const std::string& aTitle)> aHandler);

} // namespace ky
