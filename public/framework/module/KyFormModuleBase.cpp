#include "KyFormModuleBase.h"

#include "KyDialogParts.h"
#include "KyFormSet.h"
#include "KyModuleHost.h"
#include "KyQtText.h"
#include "KySkinScheme.h"
#include "KyStrQuery.h"
#include "KyXMLDoc.h"
#include "RzPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The toolbar's image indices and the glyphs standing for them.
QStyle::StandardPixmap GlyphOf(int aIndex) {
  switch (aIndex) {
  case 0: return QStyle::SP_FileDialogNewFolder;     // add
  case 1: return QStyle::SP_FileDialogDetailedView;  // edit
  case 2: return QStyle::SP_TrashIcon;               // delete, void
  case 6: return QStyle::SP_FileDialogContentsView;  // query
  case 7: return QStyle::SP_DriveFDIcon;             // print
  case 8: return QStyle::SP_FileDialogInfoView;      // display
  case 9: return QStyle::SP_DialogHelpButton;        // help
  case 10: return QStyle::SP_DialogCloseButton;      // close
  case 12: return QStyle::SP_DialogApplyButton;      // submit
  case 15: return QStyle::SP_DialogYesButton;        // check
  case 16: return QStyle::SP_ArrowBack;              // undo, return after check
  case 17: return QStyle::SP_DialogOkButton;         // approve
  case 18: return QStyle::SP_DialogNoButton;         // return after approval
  case 23: return QStyle::SP_DialogOpenButton;       // import
  case 24: return QStyle::SP_DialogSaveButton;       // export
  case 38: return QStyle::SP_FileDialogListView;     // flow
  case 39: return QStyle::SP_FileIcon;               // voucher
  default: return QStyle::SP_CustomBase;
  }
}

} // namespace

TfrmModuleBase::TfrmModuleBase(const TModuleInfo& aModuleInfo, TActionKind aActionKind)
    : ActionKind(aActionKind), ModuleInfo(aModuleInfo) {
  setWindowTitle(QStringLiteral("模块基类窗体"));
  XMLDoc = std::make_unique<TKyXMLDoc>();
  StrQuery = std::make_unique<TKyStrQuery>();

  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(0);
  pnlData = ky::MakeGradientPanel(this);
  pnlData->setObjectName(QStringLiteral("pnlData"));
  FLayout->addWidget(pnlData, 1);

  if (ModuleInfo.DockSheet) {
    FormType = ftDock;
    Dock();
  } else {
    FormType = ftNormal;
    // Single border; system menu and help only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(false);
    FContextHelp = true;
  }
  ky::ApplySkinScheme(this, gCurrSkinScheme);
}

TfrmModuleBase::TfrmModuleBase() : TfrmModuleBase(TModuleInfo{}, akView) {}

TfrmModuleBase::~TfrmModuleBase() {
  if (FBusy) ky::ModuleHost::FormBusyChanged(false);
  // A form freed other than by closing must not leave its page pointing at it.
  if (auto* sheet = qobject_cast<ky::ModuleSheet*>(ModuleInfo.DockSheet))
    if (sheet->ModuleInfo() && sheet->ModuleInfo()->FormHandle == this) sheet->ModuleInfo()->FormHandle = nullptr;
}

void TfrmModuleBase::SetBusy(bool aBusy) {
  if (aBusy == FBusy) return;
  FBusy = aBusy;
  ky::ModuleHost::FormBusyChanged(aBusy);
}

void TfrmModuleBase::Dock() {
  QWidget* sheet = ModuleInfo.DockSheet;
  setParent(sheet, Qt::Widget);
  // Shown by its loader once complete, not by the page becoming active.
  hide();
  // The form takes the page's colour until its scheme is applied.
  setPalette(sheet->palette());
  const QString caption = sheet->windowTitle().isEmpty() ? ky::Q(ModuleInfo.ModuleName) : sheet->windowTitle();
  ky::ModuleHost* host = ky::ModuleHost::Of(sheet);
  if (!host) host = ky::ModuleHost::Current();
  if (host) {
    host->Dock(sheet, this, caption);
    return;
  }
  // No page host: the form fills the sheet where it is.
  auto* layout = qobject_cast<QVBoxLayout*>(sheet->layout());
  if (!layout) {
    delete sheet->layout();
    layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->addWidget(this);
}

QIcon TfrmModuleBase::imlControl16(int aIndex) {
  const QStyle::StandardPixmap glyph = GlyphOf(aIndex);
  if (glyph == QStyle::SP_CustomBase) return {};
  return QApplication::style()->standardIcon(glyph);
}

int TfrmModuleBase::SaveFormDataToXML(const std::string& aFileName, std::string& aErrMsg) {
  aErrMsg.clear();
  return KySaveFormDataToXML(this, aFileName, aErrMsg);
}

void TfrmModuleBase::FormShow() {
  TfrmBase::FormShow();
  if (FormType == ftDock) {
    // The console sends its messages to the form through the page's record.
    ModuleInfo.FormHandle = this;
    if (auto* sheet = qobject_cast<ky::ModuleSheet*>(ModuleInfo.DockSheet))
      if (sheet->ModuleInfo()) sheet->ModuleInfo()->FormHandle = this;
  }
  DataChanged = false;
  SetBusy(false);
}

QString TfrmModuleBase::InitErrorMessage() const {
  return QStringLiteral("初始化%1窗体出错！").arg(ky::Q(ModuleInfo.ModuleName));
}

void TfrmModuleBase::closeEvent(QCloseEvent* aEvent) {
  if (FBusy || !FormCloseQuery()) {
    aEvent->ignore();
    return;
  }
  if (FormType != ftDock) {
    TfrmBase::closeEvent(aEvent);
    return;
  }
  if (auto* sheet = qobject_cast<ky::ModuleSheet*>(ModuleInfo.DockSheet)) sheet->ReleaseModuleInfo();
  aEvent->accept();
  deleteLater();
}

void TfrmModuleBase::reject() {
  if (FormType == ftDock) return;
  TfrmBase::reject();
}
