// kyctl: support command line for engineers looking at an installation.
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KyctlCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace kyctl {

// An unset or empty KY_HOME means the current directory; the slash is added so gAppPath can be put
// straight before relative file names, e.g. KY_HOME=/opt/ky gives "/opt/ky/".
void UseInstallation() {
  const char* home = std::getenv("KY_HOME");
  std::string dir = home && *home ? home : ".";
  // dir is never empty here ("." at least), so back() is valid.
  if (dir.back() != '/') dir += '/';
  gAppPath = dir;
}

// Exit code 2 keeps bad usage apart from a failed command (1), which the tests check.
int Usage(const Command& aCommand) {
  std::fprintf(stderr, "usage: kyctl %s %s\n", aCommand.Name, aCommand.Usage);
  return 2;
}

namespace {

// The table gives both the help order and the dispatch; a command is found by its exact name, and
// entries with no Run function are skipped by every loop over it.
const Command kCommands[] = {
    {"encrypt-file", "IN OUT|-", RunEncryptFile},
    {"decrypt-file", "IN OUT|-", RunDecryptFile},
    {"encrypt-string", "TEXT|-", RunEncryptString},
    {"decrypt-string", "TEXT|-", RunDecryptString},
    {"hash", "FILE", RunHash},
    {"rsa-block", "PASSWORD|-", RunRsaBlock},
    {"table", "FILE", RunTable},
    {"xml", "FILE PATH NODE", RunXml},
    {"amount", "NUMBER", RunAmount},
    {"config", "show [KEY] | set KEY VALUE", RunConfig},
    {"log", "count|list|show N|export OUT [DATE|FILE] | write TYPE MESSAGE [DETAIL]", RunLog},
    {"send", "REQUEST.xml", RunSend},
    {"put", "LOCAL REMOTE", RunPut},
    {"get", "REMOTE LOCAL", RunGet},
    {"login", "USER  (password from the terminal, or the first line of stdin)", RunLogin},
    {"netcheck", "[MODE]  (0 all servers, 1 trade and file, 2 upgrade)", RunNetCheck},
    {"rules", "show", RunRules},
    {"manifest", "show FILE(.xml local copy | .gz server copy) | show local|download | needed SERVER.gz | pack IN.xml OUT.gz", RunManifest},
    {"release", "DIR OUT --version V [--date yyyy-MM-dd] [--must-update] [--note TEXT]  (a directory published as "
                "the upgrade server offers it)", RunRelease},
    {"version", "", RunVersion},
    {"favorites", "[USER]  (each user's favourite functions)", RunFavorites},
    {"modules", "[DIR]  (function numbers of each package; default: the program directory, then Plugin/)", RunModules},
    {"export", "TABLE OUT  (a \"|\" table file as .xlsx (.xls), .csv, .txt, .xml or \"|\" by OUT's extension)", RunExport},
    {"formdata", "show FILE  (the controls saved in a form-data file)", RunFormData},
    {"report", "render TEMPLATE OUT [--var NAME=VALUE]... [--data TABLE] | check TEMPLATE  (OUT by its extension: "
               ".rtf .xlsx .csv .pdf .html .txt .bmp .jpg .gif .tif, or .fp3 the prepared report)", RunReport},
    {"grid-schemes", "list | show FORM GRID | delete FORM GRID SCHEME  (the users' grid display schemes)", RunGridSchemes},
    {"flow", "SERIAL DATE  (the trade's flow records; DATE yyyyMMdd, its business date)", RunFlow},
    {"agreement", "NAME [TITLE]  (the service agreement ClientData/NAME.gz as plain text)", RunAgreement},
    {"registry", "get NAME [--user] | set NAME VALUE [--user]  (the registry stand-in's PATH keys)", RunRegistry},
    {"", "", nullptr}, // placeholder so the table is never empty
};

// Lists every runnable command with its usage on standard error and exits 2, as a usage error
// does.
int PrintHelp() {
  std::fprintf(stderr, "usage: kyctl COMMAND [ARGS]\n\ncommands:\n");
  for (const Command& c : kCommands)
    if (c.Run) std::fprintf(stderr, "  %s %s\n", c.Name, c.Usage);
  return 2;
}

} // namespace

// Looks up the command's usage line by name; a name not in the table still gets a usage message,
// with an empty argument part.
int Usage(const char* aName) {
  for (const Command& c : kCommands)
    if (c.Run && std::strcmp(c.Name, aName) == 0) return Usage(c);
  return Usage(Command{aName, "", nullptr});
}

} // namespace kyctl

// Dispatches on argv[1] and hands the rest of the line to the command.
int main(int argc, char** argv) {
  using namespace kyctl;
  // No command, "help" or "--help" all print the command list and exit 2.
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) return PrintHelp();
  for (const Command& c : kCommands) {
    if (!c.Run || std::strcmp(c.Name, argv[1]) != 0) continue;
    try {
      // The program name and the command name are dropped; the command sees only its own
      // arguments.
      return c.Run(Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
      // Any std::exception that escapes a command becomes its message on standard error and exit
      // code 1.
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  // An unknown command name is reported and followed by the full help, which exits 2.
  std::fprintf(stderr, "kyctl: unknown command '%s'\n", argv[1]);
  return PrintHelp();
}
