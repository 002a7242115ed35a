// The single code picker on a list of organs, the multiple code picker on
// the users of a corporation with three of them chosen, and the flow view of
// a trade entered, checked and approved at the gallery's bank. Shown one
// after another, or, with "--shots <dir>", grabbed into <dir>/code_select.png,
// <dir>/multi_code_select.png and <dir>/flow_info_view.png.
#include "KyBankSim.h"

#include "KyEnvelope.h"
#include "KyFormCodeSelect.h"
#include "KyFormFlowInfoView.h"
#include "KyFormMultiCodeSelect.h"
#include "KyGalleryBank.h"
#include "KyGalleryModal.h"
#include "KyGlobalVariable.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyXMLDoc.h"
#include "RzListBox.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <functional>
#include <tuple>

namespace seed = kysim::seed;

namespace {

// Grabs the next modal dialog into aFile once it is up (after aPrepare),
// then closes it.
void ShotWhenShown(const QString& aFile, std::function<void(QWidget*)> aPrepare = {}) {
  ky::OnNextModalShown([aFile, aPrepare](QWidget* w) {
    if (aPrepare) aPrepare(w);
    QApplication::processEvents();
    w->grab().save(aFile);
    std::printf("%s\n", qPrintable(aFile));
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
  });
}

void ActAs(const char* aUser) {
  gKySysConfig->SetCorpCode(seed::kCorpA);
  gKySysConfig->SetUserCode(aUser);
}

// A trade of corporation A entered by 0001, checked by 0002 and approved by
// 0003, as the flow view's caller knows it.
TTradeSerialInfo ApprovedTrade(ky::GalleryBank& aBank) {
  TTradeSerialInfo info;
  info.SerialNo = aBank.Bank().EnterTrade(seed::kCorpA, "0001", "586080");
  info.TradeDate = info.SerialNo.substr(0, 8);
  info.TradeTime = "093005";
  info.TradeCode = "586080";
  info.TradeCodeText = "586080-基金申购";
  info.TradeStat = "0";
  info.CorpCode = seed::kCorpA;
  for (const auto& [user, kind, comment] : {std::tuple{"0002", akVerify, "金额核对无误，同意"},
                                            std::tuple{"0003", akAuditing, "同意申购"}}) {
    ActAs(user);
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    if (KySubmitTrade(doc, info, kind, comment, msg, detail) != 0)
      std::fprintf(stderr, "%s %s\n", msg.c_str(), detail.c_str());
  }
  ActAs("0001");
  return info;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  ky::GalleryBank bank;
  std::string error;
  for (const char* user : {"0001", "0002", "0003"})
    if (bank.LogIn(user, error) != 0) std::fprintf(stderr, "%s\n", error.c_str());

  const QStringList args = app.arguments();
  const int shots = int(args.indexOf(QStringLiteral("--shots")));
  const bool grab = shots > 0 && shots + 1 < args.size();
  const QString dir = grab ? args[shots + 1] : QString();
  if (grab) QDir().mkpath(dir);

  if (grab) ShotWhenShown(dir + "/code_select.png");
  std::string organ = "0102 上海分行";
  LoadCodeSelect(akEdit, 0, "0101 总行营业部|0102 上海分行|0103 北京分行|0104 深圳分行", organ);

  if (grab)
    ShotWhenShown(dir + "/multi_code_select.png", [](QWidget* w) {
      // Two candidates selected, as the user is about to move them.
      auto* picker = qobject_cast<TfrmMultiCodeSelect*>(w);
      picker->lstUnAssignList->clearSelection();
      picker->lstUnAssignList->item(1)->setSelected(true);
      picker->lstUnAssignList->item(3)->setSelected(true);
    });
  std::string users = "0001 张录入|0002 李复核|0003 王审批";
  LoadMultiCodeSelect(akEdit, 2, "0001 张录入|0002 李复核|0003 王审批|0004 赵出纳|0005 钱会计|0006 孙主管|0007 周经办",
                      users);

  if (grab) ShotWhenShown(dir + "/flow_info_view.png");
  KyLoadFlowInfoView(ApprovedTrade(bank));
  return 0;
}
