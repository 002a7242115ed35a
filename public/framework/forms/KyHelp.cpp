/*
 * Keeps the name of the application's help in a file-local string and shows a help topic as an
 * HTML page in a fresh, maximised window that holds a text browser. KyShowHelp gets the page
 * directory from the stored name through HelpDirectory. It then turns the topic into a canonical
 * path inside that directory, falling back to index.html. Next it closes earlier help windows,
 * both by title and through the tracked pointer, and builds the new window. Because the window
 * deletes itself on close, the QPointer lets HelpWindow report nullptr once it is gone.
 */
#include "KyHelp.h"

#include "KyText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

std::string gHelpFile;
QPointer<QWidget> gHelpWindow;

// KyShowHelp also uses this title to find earlier help windows among the top-level widgets, so the
// window title and that search have to stay the same.
QString HelpTitle() {
  QString title = QGuiApplication::applicationDisplayName();
  return title + QStringLiteral("联机帮助");
}

bool EndsWithNoCase(const std::string& aText, const std::string& aTail) {
  return aText.size() >= aTail.size() && ky::SameTextAZ(aText.substr(aText.size() - aTail.size()), aTail);
}

} // namespace

namespace ky {

void SetApplicationHelpFile(const std::string& aHelpFile) { gHelpFile = aHelpFile; }
std::string ApplicationHelpFile() { return gHelpFile; }

std::string HelpDirectory(const std::string& aHelpFile) {
  std::string dir = aHelpFile;
  // Example: "Help/CorpConsole.chm" loses its last four characters and gains a slash, giving
  // "Help/CorpConsole/". An empty name stays empty, because no slash is added to it.
  if (EndsWithNoCase(dir, ".chm")) dir.resize(dir.size() - 4);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

QWidget* HelpWindow() { return gHelpWindow.data(); }

} // namespace ky

void KyShowHelp(const std::string& Topic) {
  if (gHelpFile.empty()) return;
  const QDir dir(QString::fromStdString(ky::HelpDirectory(gHelpFile)));
  if (!dir.exists()) return;

  std::string topic(ky::TrimView(Topic));
  if (!EndsWithNoCase(topic, ".html") && !EndsWithNoCase(topic, ".htm")) topic += ".html";
  // Topics may name pages in sub-directories, but never a file outside the
  // help directory.
  const QString root = dir.canonicalPath();
  // canonicalFilePath resolves ".." and links and returns an empty string for a file that does not
  // exist. So a missing topic and a path that ends up outside root both take the index.html
  // branch.
  QString page = QFileInfo(dir.filePath(QString::fromStdString(topic))).canonicalFilePath();
  if (page.isEmpty() || !page.startsWith(root + QLatin1Char('/'))) {
    page = QFileInfo(dir.filePath(QStringLiteral("index.html"))).canonicalFilePath();
    if (page.isEmpty()) return;
  }

  const QString title = HelpTitle();
  // Visible windows with the same title are closed as well, even when gHelpWindow does not track
  // them.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) w->close();
  if (gHelpWindow) gHelpWindow->close();

  auto* window = new QWidget;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  window->setObjectName(QStringLiteral("frmHelp"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* browser = new QTextBrowser(window);
  browser->setObjectName(QStringLiteral("brwHelp"));
  browser->setOpenExternalLinks(true);
  browser->setSearchPaths({root});
  browser->setSource(QUrl::fromLocalFile(page));
  layout->addWidget(browser);
  gHelpWindow = window;
  window->showMaximized();
}
