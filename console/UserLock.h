// TfrmUserLock: the lock screen. While it is up nothing of the console can
// be reached; only the user who logged in can lift it, with the password of
// that login. Instead of unlocking, the user may end the session: switch
// user (sign off and start the console again) or close the system.
#pragma once

#include "KyFormBase.h"

class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QToolButton;
class TKyPassEdit;

class TfrmUserLock : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmUserLock(QWidget* aParent = nullptr);

  QString Init() override;

  QLabel* imgTitle = nullptr;
  QLabel* imgLock = nullptr;
  QLabel* lblInfo1 = nullptr;
  QLabel* lblInfo2 = nullptr;
  QLabel* lblPassword = nullptr;
  TKyPassEdit* edtPassword = nullptr;
  QPushButton* btnSwitchUser = nullptr;
  // The drop-down beside "切换用户(&R)" and its pop-up.
  QToolButton* btnSwitchMenu = nullptr;
  QMenu* pmSwitch = nullptr;
  QAction* mniCloseSystem = nullptr;
  QPushButton* btnUnlock = nullptr;

  // The three ways out. Each is what its button does.
  void btnUnlockClick();
  void btnSwitchUserClick();
  void mniCloseSystemClick();
  // Opens the pop-up below the switch button.
  void ShowSwitchMenu();

  // Whether the dialog may close now: after unlocking, ending the session,
  // a failed initialisation or once the program ends.
  bool CanClose() const { return FCanClose; }

public slots:
  void done(int aResult) override;

protected:
  QString InitErrorMessage() const override;
  void CloseAfterInitError() override;
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

private:
  // The sign-off and the release of the session's resources shared by
  // switching user and closing the system; false after a failure was shown
  // (the dialog stays).
  bool EndSession(const char* aQuestion, bool aRemindToken);
  void CloseAllowed(int aResult);

  bool FCanClose = false;
};

// Shows the lock dialog until it is lifted. 0 when the user unlocked, -1
// when the session ended from it or the dialog could not be shown ("加载
// 系统锁定窗体出错！" with the reason).
int LoadUserLock();
