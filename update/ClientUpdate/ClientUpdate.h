// TfrmClientUpdate, the upgrade wizard's window "智能升级": the left picture,
// the page container (ready, file list, complete), the buttons, the tray icon
// of an unattended run and the timer that starts the first step. It shows
// what the steps (KyClientUpdateSteps) report and runs them from its buttons.
#pragma once

#include "KyClientUpdateSteps.h"
#include "KyFormBase.h"

#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class TfraUpdateBase;
class TfraUpdateComplete;
class TfraUpdateFile;
class TfraUpdateReady;

class TfrmClientUpdate : public TfrmBase, public ky::IClientUpdateView {
  Q_OBJECT
public:
  explicit TfrmClientUpdate(QWidget* aParent = nullptr);
  ~TfrmClientUpdate() override;

  // Shows the window (or, unattended, the tray icon with its balloon) and
  // starts tmrAutoUpdate.
  void Start();

  // Makes page aTag current, activates it and sets the buttons. Unattended,
  // the next button (the cancel button on the complete page) is pressed
  // once the page is up.
  void ShowPage(int aTag);
  int CurrentPage() const;
  // While a step runs both navigation buttons are disabled.
  void SetBusy(bool aBusy);
  bool Busy() const { return FBusy; }
  void ClearErrors();
  // The window closes and the loader returns (the program ends).
  void EndProgram();
  bool Ended() const { return FEnded; }

  void btnPriorClick();
  void btnNextClick();
  // Finish on the complete page; elsewhere the question, then the stop.
  void btnCancelClick();

  // ky::IClientUpdateView
  void SetCurrState(int aStep) override;
  void FileState(int aRow, ky::TFileState aState) override;
  void Status(const std::string& aText) override;
  void Progress(std::int64_t aDone, std::int64_t aTotal) override;
  void Error(const std::string& aText) override;
  void Pump() override;

  QLabel* imgPicture = nullptr;
  QStackedWidget* pgcPages = nullptr;
  TfraUpdateReady* fraUpdateReady = nullptr;
  TfraUpdateFile* fraUpdateFile = nullptr;
  TfraUpdateComplete* fraUpdateComplete = nullptr;
  QPushButton* btnPrior = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnCancel = nullptr;
  QSystemTrayIcon* trayUpdate = nullptr; // nullptr without a system tray
  QMenu* mnuTray = nullptr;
  QAction* mniShow = nullptr;
  QAction* mniClose = nullptr;
  QTimer* tmrAutoUpdate = nullptr;

  // The left picture, drawn (w x h).
  static QPixmap DrawPicture(int aWidth, int aHeight);

protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void reject() override;

private:
  void UpdateButtons();
  void tmrAutoUpdateTimer();
  TfraUpdateBase* Page(int aTag) const;

  bool FBusy = false;
  bool FEnded = false;
};

// The window while it exists, nullptr otherwise.
extern TfrmClientUpdate* frmClientUpdate;

// Runs the wizard with gClientUpdate's arguments (SetClientUpdateArgs) until
// it ends. 0, or -1 when the window could not be made.
int LoadClientUpdate();
