// The agreement dialog with the bank's fund service agreement, and the rate
// dialog editing a schedule of five amount tiers, against the gallery's bank
// (KyBankSim in this process). Shown one after the other, or, with
// "--shots <dir>", grabbed into <dir>/agreement.png (the text shown, the box
// ticked) and <dir>/rate_edit.png.
#include "KyError.h"
#include "KyFormAgreement.h"
#include "KyFormRateEdit.h"
#include "KyGalleryBank.h"
#include "KyGalleryModal.h"
#include "RzCheckBox.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>
#include <functional>

namespace {

// The public codes (rate types, base types) as a login brings them.
void LoadCodes(ky::GalleryBank& aBank) {
  std::string error;
  if (aBank.LogIn("0001", error) != 0) ky::Raise(error);
}

void Save(QWidget* aWidget, const QString& aFile) {
  aWidget->grab().save(aFile);
  std::printf("%s\n", qPrintable(aFile));
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  const QString dir = shots > 0 && shots + 1 < args.size() ? args[shots + 1] : QString();
  try {
    ky::GalleryBank bank;
    LoadCodes(bank);
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      ky::OnNextModalShown([dir](QWidget* w) {
        auto* dlg = qobject_cast<TfrmAgreement*>(w);
        dlg->chkAgree->click();
        Save(dlg, dir + "/agreement.png");
        dlg->btnClose->click();
      });
    }
    KyLoadAgreement("基金网上交易服务协议", "FundServiceAgreement");

    TRateInfo rate;
    rate.RateType = "1";
    rate.BaseType = "1";
    rate.Tiers = {{{100000, 0.35}, {500000, 1.15}, {1000000, 1.35}, {5000000, 1.55}, {9999999999999.99, 1.75}}};
    if (!dir.isEmpty()) {
      ky::OnNextModalShown([dir](QWidget* w) {
        auto* dlg = qobject_cast<TfrmRateEdit*>(w);
        dlg->grdList->setCurrentCell(2, TfrmRateEdit::kColRate);
        QApplication::processEvents();
        Save(dlg, dir + "/rate_edit.png");
        dlg->btnClose->click();
      });
    }
    KyLoadRateEdit(akEdit, rate, "RateEdit");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
