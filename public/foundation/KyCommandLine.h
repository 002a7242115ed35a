// The console's command line as one argument. The console hands the upgrade
// wizard and the updater the command with which to start it again (its
// program file, argument 1, argument 2) as a single argument; they split it
// back into exactly those three parts and start the console with them as a
// list, so an auto-login string with blanks, quotes, backslashes or "/" comes
// back unchanged.
//
// Form: each part in double quotes, inside which a double quote is written
// \" and a backslash \\; every other byte (blanks, "/", Chinese text) stands
// as it is. The parts are separated by one blank:
//
//   "/opt/ky/Vela" "-M" "x/0001/pa ss\"w/123456"
#pragma once

#include "KyExport.h"

#include <string>

namespace ky {

// The three parts in the form above.
KY_EXPORT std::string JoinConsoleCommand(const std::string& aProgram, const std::string& aArg1,
                                         const std::string& aArg2);

// Splits a command in the form above back into its three parts. Blanks
// before, between and after the quoted parts are allowed. False, with the
// three outputs empty, for any other text: fewer or more than three parts, a
// part without quotes, an unclosed quote, a backslash before anything but a
// double quote or a backslash, text right after a closing quote.
KY_EXPORT bool SplitConsoleCommand(const std::string& aCommand, std::string& aProgram, std::string& aArg1,
                                   std::string& aArg2);

} // namespace ky
