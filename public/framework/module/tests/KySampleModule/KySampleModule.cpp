// A module package as small as one can be, built the way every package is
// (ky_add_module): its catalogue entry in the plugin metadata, one exported
// LoadModule, one docked form, and nothing of the system but libKyPublic.so.
// The boundary test loads it into a process that holds the page host.
#include "KyFormDockModuleBase.h"
#include "KyGlobalVariable.h"

#include <QLabel>
#include <QObject>
#include <QVBoxLayout>

namespace {

// The package's metadata: moc puts KySampleModule.json into the file, where
// the console reads it without loading the package.
class KySampleModulePlugin : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "Vela.ModulePackage" FILE "KySampleModule.json")
};

class TfrmSample : public TfrmDockModuleBase {
public:
  TfrmSample(const TModuleInfo& aModuleInfo, TActionKind aActionKind) : TfrmDockModuleBase(aModuleInfo, aActionKind) {
    setObjectName(QStringLiteral("frmSample"));
    auto* column = new QVBoxLayout(pnlData);
    lblText = new QLabel(QStringLiteral("样例模块"), pnlData);
    lblText->setObjectName(QStringLiteral("lblText"));
    column->addWidget(lblText);
  }
  QLabel* lblText = nullptr;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int LoadModule(TModuleInfo* aModuleInfo, bool& aUnload) {
  aUnload = false;
  if (!aModuleInfo || !aModuleInfo->DockSheet) {
    aUnload = true;
    return -1;
  }
  auto* form = new TfrmSample(*aModuleInfo, akQuery);
  form->show();
  return 0;
}

#include "KySampleModule.moc"
