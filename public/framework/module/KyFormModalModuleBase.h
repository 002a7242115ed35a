// TfrmModalModuleBase: a module form shown as a modal dialog, with a bottom
// panel holding the close button; its help button opens the form's topic.
#pragma once

#include "KyExport.h"
#include "KyFormModuleBase.h"

class QPushButton;

class KY_EXPORT TfrmModalModuleBase : public TfrmModuleBase {
  Q_OBJECT
public:
  TfrmModalModuleBase(const TModuleInfo& aModuleInfo, TActionKind aActionKind);
  TfrmModalModuleBase();

  TRzPanel* pnlControl = nullptr;
  QPushButton* btnClose = nullptr;

protected:
  void CloseAfterInitError() override;
};
