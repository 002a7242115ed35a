/*
 * Keeps the command line in one function-local static, overwritten by SetConsoleCommand and read
 * by CurrentConsoleCommand.
 */
#include "KyConsoleProgram.h"

namespace ky {

namespace {

ConsoleCommand& Command() {
  static ConsoleCommand command;
  return command;
}

} // namespace

void SetConsoleCommand(const ConsoleCommand& aCommand) { Command() = aCommand; }

const ConsoleCommand& CurrentConsoleCommand() { return Command(); }

} // namespace ky
