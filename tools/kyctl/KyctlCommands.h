// The commands of kyctl. Each takes the arguments after its name, prints its
// result on standard output and its error (in the system's words) on standard
// error, and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace kyctl {

using Args = std::vector<std::string>;

struct Command {
  const char* Name;
  const char* Usage;
  int (*Run)(const Args& aArgs);
};

// Prints "usage: kyctl <usage>" to standard error and returns 2.
int Usage(const Command& aCommand);

} // namespace kyctl
