// The bank's logo as reports print it at the top left of every page
// ("ReportLogo.png" in the installation's resources directory): a small
// emblem of a bank building, drawn and encoded here so that KyBankSim needs
// no picture library.
#pragma once

#include <string>

namespace kysim {

// The PNG file's bytes (RGBA, transparent around the emblem).
std::string ReportLogoPng();

} // namespace kysim
