// The updater's window: a small borderless box, always on top, that tells
// the user the product is being updated while the work runs behind it. The
// work starts 500 ms after the window is shown (time for the program that
// started the updater to end) and the window closes when it is done; the
// user cannot close it before.
#pragma once

#include "KyFormBase.h"

#include <functional>

class QLabel;
class QTimer;

namespace ky {
class TAutoUpdateSpinner;
}

class TfrmAutoUpdate : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmAutoUpdate(QWidget* aParent = nullptr);

  // The update, run once when tmrUpdate fires; the window closes afterwards.
  std::function<void()> OnUpdate;

  ky::TAutoUpdateSpinner* imgAnimate = nullptr;
  QLabel* lblHint = nullptr;
  // 500 ms, one shot, started when the window is shown.
  QTimer* tmrUpdate = nullptr;
  // 10 ms: moves the animation on whenever the window gets to process its
  // events (the update lets it between files).
  QTimer* tmrRefresh = nullptr;

  void reject() override;

protected:
  void showEvent(QShowEvent* aEvent) override;

private:
  void tmrUpdateTimer();
  bool FDone = false;
};

// The window while it is shown, nullptr otherwise.
extern TfrmAutoUpdate* frmAutoUpdate;

// Shows the window, runs aUpdate 500 ms later and closes the window when it
// returns. 0.
int LoadAutoUpdate(std::function<void()> aUpdate);
