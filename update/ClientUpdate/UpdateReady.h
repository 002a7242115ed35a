// The wizard's first page: the welcome, while the network and the manifests
// are checked.
#pragma once

#include "UpdateBase.h"

class QLabel;

class TfraUpdateReady : public TfraUpdateBase {
  Q_OBJECT
public:
  explicit TfraUpdateReady(TfrmClientUpdate* aOwner, QWidget* aParent = nullptr);

  // The network check, the manifests and the file list; the file-list page,
  // or the complete page when there is nothing to do or it failed.
  void GoNext() override;

  QLabel* lblWelcome = nullptr;
  QLabel* lblChecking = nullptr;
};
