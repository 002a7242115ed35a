// The test module package of the catalogue and loading tests. Its trade
// codes choose what LoadModule does:
//   888801 (and the view variant 888801V): docks a form, and leaves a
//          hidden top-level window of its own class, named after the
//          instance key, as packages keep helper windows;
//   888802: docks a form, then fails (-1);
//   888803: opens nothing and sets Unload;
//   888804: returns 0 without docking anything;
//   888805: throws.
#include "KyFormDockModuleBase.h"
#include "KyGlobalVariable.h"

#include <QLabel>
#include <QObject>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

class KyTestModulePlugin : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "Vela.ModulePackage" FILE "KyTestModule.json")
};

class TfrmTestModule : public TfrmDockModuleBase {
public:
  TfrmTestModule(const TModuleInfo& aModuleInfo, TActionKind aActionKind) : TfrmDockModuleBase(aModuleInfo, aActionKind) {
    setObjectName(QStringLiteral("frmTestModule"));
    auto* column = new QVBoxLayout(pnlData);
    column->addWidget(new QLabel(QString::fromStdString(aModuleInfo.ModuleCode), pnlData));
  }
};

// A window of the package that outlives LoadModule, as a helper or cache
// window of a real package does.
class TTestHelperWindow : public QWidget {
public:
  explicit TTestHelperWindow(const std::string& aKey) {
    setObjectName(QStringLiteral("helper_") + QString::fromStdString(aKey));
  }
};

void DockForm(TModuleInfo* aModuleInfo) {
  auto* form = new TfrmTestModule(*aModuleInfo, akQuery);
  form->show();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int LoadModule(TModuleInfo* aModuleInfo, bool& aUnload) {
  const std::string code = aModuleInfo->ModuleCode.substr(0, 6);
  if (code == "888801") {
    DockForm(aModuleInfo);
    new TTestHelperWindow(aModuleInfo->ModuleKey);
    return 0;
  }
  if (code == "888802") {
    DockForm(aModuleInfo);
    return -1;
  }
  if (code == "888803") {
    aUnload = true;
    return 0;
  }
  if (code == "888805") throw std::runtime_error("测试组件的异常");
  return 0;
}

#include "KyTestModule.moc"
