/*
 * Builds the modal module form's bottom button bar under the data panel. Its close button rejects
 * the dialog, and closing after an init failure goes through that same button.
 */
#include "KyFormModalModuleBase.h"

#include "KyDialogParts.h"
#include "KySkinScheme.h"
#include "RzPanel.h"

#include <QPushButton>
#include <QVBoxLayout>

TfrmModalModuleBase::TfrmModalModuleBase(const TModuleInfo& aModuleInfo, TActionKind aActionKind)
    : TfrmModuleBase(aModuleInfo, aActionKind) {
  setWindowTitle(QStringLiteral("模态模块基类窗体"));
  const ky::ButtonBar bar = ky::MakeButtonBar(this, "pnlControl", 44, QMargins(8, 8, 12, 8), -1);
  pnlControl = bar.Panel;
  pnlControl->SetBorderSides(Qt::TopEdge);
  pnlControl->SetBorderColor(QColor(0xa0, 0xa0, 0xa0));
  btnClose = ky::AddButton(bar.Buttons, QStringLiteral("关闭(&X)"), "btnClose");
  btnClose->setIcon(imlControl16(10));
  btnClose->setAutoDefault(false);
  // The cancel button: it and Escape end the dialog with cancel.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  FormLayout()->addWidget(pnlControl);
  ky::ApplySkinScheme(this, gCurrSkinScheme);
}

TfrmModalModuleBase::TfrmModalModuleBase() : TfrmModalModuleBase(TModuleInfo{}, akView) {}

// Clicking the close button takes the same reject path as the user, so an init failure ends the
// dialog with cancel.
void TfrmModalModuleBase::CloseAfterInitError() { btnClose->click(); }
