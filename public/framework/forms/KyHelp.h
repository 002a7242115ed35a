// The on-line help. The help of each console is a directory of HTML pages,
// one page per help keyword, shown in the program's own help window (a text
// browser, links between the pages work). Where the console used to name the
// compiled help "Help/CorpConsole.chm" (or "BankConsole.chm"), the pages live
// in "Help/CorpConsole/" ("Help/BankConsole/"): "<keyword>.html" per topic
// and "index.html" as the first page.
#pragma once

#include "KyExport.h"

#include <string>

class QWidget;

// Shows the topic Topic of the application's help: the trimmed topic gets
// ".html" appended unless it already ends in ".html" or ".htm"; an open help
// window (titled application title + "联机帮助") is closed first and a new
// one shows the page, maximised. Nothing happens when no help is set or the
// help directory is missing; a topic without a page shows "index.html" when
// there is one, else nothing.
KY_EXPORT void KyShowHelp(const std::string& Topic);

namespace ky {

// The application's help: the compiled help's name as the console knows it
// ("…/Help/CorpConsole.chm") or the directory itself. "" unsets it.
KY_EXPORT void SetApplicationHelpFile(const std::string& aHelpFile);
KY_EXPORT std::string ApplicationHelpFile();

// The directory that holds the pages of aHelpFile: a name ending in ".chm"
// gives the directory of the same name without it, with a trailing "/".
KY_EXPORT std::string HelpDirectory(const std::string& aHelpFile);

// The help window that is open now (nullptr when none).
KY_EXPORT QWidget* HelpWindow();

} // namespace ky
