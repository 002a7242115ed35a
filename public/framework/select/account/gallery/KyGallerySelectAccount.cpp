// The account and cross-bank account dialogs against the gallery's bank, a
// user of the first corporation logged in: both in multiple selection with
// the answer to an open query, one row unticked. Opened one after the other
// to be looked at, or, with "--shots <dir>", grabbed into
// <dir>/select_account.png and <dir>/select_other_bank_account.png.
#include "KyFormAccountSelect.h"
#include "KyFormOtherBankAccountSelect.h"
#include "KyGalleryBank.h"
#include "KyGalleryModal.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "NextGrid.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <cstdio>
#include <functional>

namespace {

// The dialog with its answer: the query run, the second row unticked; then
// grabbed into aFile and closed when a directory is given.
template <class Dialog>
void Show(int (*aLoad)(TAccountInfo&, bool), const QString& aDir, const char* aFile) {
  ky::OnNextModalShown([aDir, aFile](QWidget* w) {
    auto* dialog = static_cast<Dialog*>(w);
    dialog->btnQuery->click();
    if (dialog->grdList->RowCount() > 1) dialog->SetRowChecked(1, false);
    if (aDir.isEmpty()) return;
    QApplication::processEvents();
    const QString file = aDir + "/" + aFile;
    dialog->grab().save(file);
    std::printf("%s\n", qPrintable(file));
    dialog->btnClose->click();
  });
  TAccountInfo info;
  aLoad(info, true);
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  ky::GalleryBank bank;
  std::string error;
  if (bank.LogIn("0001", error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  gKySysConfig->SetTimeout(10);
  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  const QString dir = shots > 0 && shots + 1 < args.size() ? args[shots + 1] : QString();
  if (!dir.isEmpty()) QDir().mkpath(dir);
  Show<TfrmAccountSelect>(&LoadAccountSelect, dir, "select_account.png");
  Show<TfrmOtherBankAccountSelect>(&LoadOtherBankAccountSelect, dir, "select_other_bank_account.png");
  return 0;
}
