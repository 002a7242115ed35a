// The wizard's last page: one of three panels by the run's result — already
// up to date, failed (with every error of the run), or updated — and the
// button that opens today's update log.
#pragma once

#include "UpdateBase.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfraUpdateComplete : public TfraUpdateBase {
  Q_OBJECT
public:
  explicit TfraUpdateComplete(TfrmClientUpdate* aOwner, QWidget* aParent = nullptr);

  // Shows the panel of the result.
  void Activate() override;

  QFrame* pnlUpdateAlreadyLast = nullptr;
  QLabel* lblLastVersion = nullptr;
  QLabel* lblLastDate = nullptr;
  QFrame* pnlUpdateFailed = nullptr;
  QPlainTextEdit* mmoError = nullptr;
  QFrame* pnlUpdateComplete = nullptr;
  QLabel* lblNewVersion = nullptr;
  QLabel* lblNewDate = nullptr;
  QPushButton* btnViewLog = nullptr;

  // Today's update log in the desktop's viewer (false: no log yet, or
  // nothing could show it).
  bool btnViewLogClick();
};
