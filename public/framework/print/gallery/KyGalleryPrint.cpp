// The print options dialog as the preview's page setup opens it, on a
// landscape Letter page with a few colours and styled fonts chosen. Shown as
// a window, or, with "--shots <dir>", both pages grabbed once per colour
// scheme into <dir>/<scheme>/print_config_paper.png and
// <dir>/<scheme>/print_config_font.png, and its font dialog into
// <dir>/<scheme>/print_config_font_dialog.png.
#include "KyFormPrintConfig.h"
#include "KyGlobalVariable.h"
#include "KyPrintOptions.h"
#include "KySkinScheme.h"
#include "RzPageControl.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir home;
  gAppPath = home.path().toStdString() + "/";

  TPrintOptionInfo options = ky::InitialPrintOptions();
  options.PaperType = 1; // Letter
  options.PaperWidth = 27.94;
  options.PaperHeight = 21.59;
  options.Orientation = 1;
  options.LeftMargin = options.RightMargin = 1.5;
  options.DetailHeaderFont.Style = fsBold;
  options.TitleDataFont.Style = fsItalic | fsUnderline;
  options.DetailDataColor = KyRGB(0xFF, 0xFF, 0xFF);
  options.AlternateRowColor = KyRGB(0xE8, 0xF0, 0xFA);
  options.DetailFooterFont.Color = "clRed";
  auto* dialog = new TfrmPrintConfig(false);
  dialog->PrintOptions = options;

  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  dialog->show();
  if (shots > 0 && shots + 1 < args.size()) {
    for (int scheme = 0; scheme < kSkinSchemeCount; ++scheme) {
      KyChangeSkinScheme(TSkinScheme(scheme));
      const QString dir = args[shots + 1] + "/" + QString::fromUtf8(SkinSchemeNames[scheme]);
      QDir().mkpath(dir);
      for (const auto& [page, file] : {std::pair<int, const char*>{0, "print_config_paper.png"},
                                       {1, "print_config_font.png"}}) {
        dialog->pgcOption->setCurrentIndex(page);
        QApplication::processEvents();
        dialog->grab().save(dir + "/" + file);
        std::printf("%s\n", qPrintable(dir + "/" + file));
      }
      // The font dialog of the detail footer's "..." button, grabbed from
      // inside its own event loop and closed.
      const QString fontFile = dir + "/print_config_font_dialog.png";
      QTimer::singleShot(200, [fontFile] {
        if (QWidget* asked = QApplication::activeModalWidget()) {
          asked->grab().save(fontFile);
          std::printf("%s\n", qPrintable(fontFile));
          asked->close();
        }
      });
      dialog->btnFonts[TfrmPrintConfig::fkDetailFooter]->click();
    }
    delete dialog;
    return 0;
  }
  const int rc = app.exec();
  delete dialog;
  return rc;
}
