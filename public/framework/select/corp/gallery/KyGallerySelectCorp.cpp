// The corporation and organ selection dialogs against the gallery's bank,
// logged in as a user of corporation A. Shown one after the other, or, with
// "--shots <dir>", each grabbed with the bank's answer rows:
// <dir>/select_corp.png (several corporations, two organs chosen) and
// <dir>/select_organ.png (several organs, the grade limit).
#include "KyFormCorprationSelect.h"
#include "KyFormOrganSelect.h"
#include "KyGalleryBank.h"
#include "KyGalleryModal.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "RzButtonEdit.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <cstdio>
#include <functional>

namespace {

// Queries, grabs into aFile (when given) and cancels.
template <class Dialog>
void QueryAndGrab(const QString& aFile, std::function<void(Dialog*)> aPrepare = {}) {
  ky::OnNextModalShown([aFile, aPrepare](QWidget* w) {
    auto* d = static_cast<Dialog*>(w);
    if (aPrepare) aPrepare(d);
    d->btnQuery->click();
    if (aFile.isEmpty()) return; // shown for the user, who closes it
    QApplication::processEvents();
    d->grab().save(aFile);
    std::printf("%s\n", qPrintable(aFile));
    d->btnClose->click();
  });
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::unique_ptr<ky::GalleryBank> bank;
  try {
    bank = std::make_unique<ky::GalleryBank>();
    std::string error;
    if (bank->LogIn("0001", error) != 0) {
      std::fprintf(stderr, "KyGallerySelectCorp: login: %s\n", error.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "KyGallerySelectCorp: no bank: %s\n", e.what());
    return 1;
  }
  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  QString dir;
  if (shots > 0 && shots + 1 < args.size()) {
    dir = args[shots + 1];
    QDir().mkpath(dir);
  }
  auto file = [&dir](const char* aName) { return dir.isEmpty() ? QString() : dir + "/" + aName; };

  QueryAndGrab<TfrmCorprationSelect>(file("select_corp.png"), [](TfrmCorprationSelect* d) {
    d->edtOpenOrgan->setText(QStringLiteral("模拟银行上海分行;模拟银行上海浦东支行"));
    d->edtOpenOrgan->setCursorPosition(0);
    d->edtOpenOrgan->SetValue(QStringLiteral("0101/0111"));
  });
  std::string code, name, orgCode, orgName, hostCustNo;
  LoadCorprationSelect(code, name, orgCode, orgName, hostCustNo, true);

  QueryAndGrab<TfrmOrganSelect>(file("select_organ.png"));
  TOrgSelectInfo organ;
  LoadOrganSelect(organ, true, true);
  return 0;
}
