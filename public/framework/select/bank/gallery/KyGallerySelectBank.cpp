// The exchange-bank, bank and opening-bank selection dialogs against the
// gallery's bank, each with the answer of a query. Shown one after the other
// through their loaders, or, with "--shots <dir>", grabbed into
// <dir>/select_exch_bank.png (multiple selection, "杭州"),
// <dir>/select_net_bank.png (single selection, "苏州") and
// <dir>/select_open_bank.png (the bank's own branches in Ningbo, the area
// taken from the caller's city).
#include "KyFormExchBankSelect.h"
#include "KyFormNetBankSelect.h"
#include "KyFormOpenBankSelect.h"
#include "KyGalleryBank.h"

#include "RzEdit.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <cstdio>
#include <string>

namespace {

template <class Dialog>
void Grab(Dialog& aDialog, const QString& aName, const QString& aFile) {
  aDialog.show();
  QApplication::processEvents();
  aDialog.edtBankName->setText(aName);
  aDialog.btnQuery->click();
  QApplication::processEvents();
  aDialog.grab().save(aFile);
  std::printf("%s\n", qPrintable(aFile));
  aDialog.hide();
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

  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  if (shots > 0 && shots + 1 < args.size()) {
    const QString dir = args[shots + 1];
    QDir().mkpath(dir);
    {
      TfrmExchBankSelect exch;
      exch.Multiple = true;
      Grab(exch, QStringLiteral("杭州"), dir + "/select_exch_bank.png");
    }
    {
      TfrmNetBankSelect net;
      Grab(net, QStringLiteral("苏州"), dir + "/select_net_bank.png");
    }
    {
      TfrmOpenBankSelect open;
      open.BankTypeLock = "1";
      open.BankType = "301";
      open.AreaMode = "1";
      open.CityCode = "3310";
      open.QueryMode = "0";
      Grab(open, QString(), dir + "/select_open_bank.png");
    }
    return 0;
  }
  std::string no, name;
  KyLoadExchBankSelect(no, name, true);
  KyLoadNetBankSelect(no, name, false);
  KyLoadOpenBankSelect(no, name, false, "1", "301", "1", "3310", "0");
  return 0;
}
