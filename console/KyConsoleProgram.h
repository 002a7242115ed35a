// The console's own command line, kept for the programs it starts (the
// upgrade wizard, the updater) and for its restarts: the program file and
// the two arguments it was started with.
#pragma once

#include <string>

namespace ky {

struct ConsoleCommand {
  std::string Program; // the console's executable, full path
  std::string Arg1;    // "-M" or anything else, passed on unchanged
  std::string Arg2;    // the auto-login string
};

void SetConsoleCommand(const ConsoleCommand& aCommand);
const ConsoleCommand& CurrentConsoleCommand();

} // namespace ky
