// The progress window: "进度提示", borderless and modeless, with a message
// line, an optional bar and an optional Cancel button. At most one exists.
#pragma once

#include "KyExport.h"
#include "KyFormBase.h"
#include "RzPanel.h"

#include <QPointer>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

class KY_EXPORT TfrmProcess : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmProcess(QWidget* aParent = nullptr);

  QString Message;
  bool ShowProgress = false;
  bool CanCancel = false;
  int Maximum = 0;
  int Position = 0;
  bool CancelRequested = false; // set by the Cancel button

  // Lays the window out for the stored values; run when it opens and again
  // when an open window is re-used. Returns the error text, empty on success.
  QString Init() override;
  // Shows aMessage and moves the bar on by aStep.
  void Advance(const QString& aMessage, int aStep);

  TRzPanel* pnlMessage = nullptr;
  QWidget* imgAnimate = nullptr;
  QLabel* lblMessage = nullptr;
  QProgressBar* pbProcess = nullptr;
  TRzPanel* pnlButton = nullptr;
  QPushButton* btnCancel = nullptr;

public slots:
  // The window only closes through FreeMessageProcess; Escape means Cancel.
  void reject() override;

protected:
  void closeEvent(QCloseEvent* aEvent) override;
};

KY_EXPORT extern TfrmProcess* frmProcess;
// The form that opened the progress window, and whether it is itself modal
// (then it is not disabled while the window is up).
KY_EXPORT extern QPointer<QWidget> gProcessParentForm;
KY_EXPORT extern bool gParentFormModaled;

// Opens (or re-uses and re-initialises) the progress window. 0, or -1 with
// aErrMsg.
KY_EXPORT int LoadMessageProcess(QWidget* aParentForm, const std::string& aMessage, bool aParentModaled, bool aShowProgress,
                       int aMaxValue, int aPosition, bool aCanCancel, std::string& aErrMsg);
// Shows aMessage and adds aStep to the bar; aCancel tells whether Cancel was
// pressed. 0 (also when no window is open), or -1 with aErrMsg.
KY_EXPORT int UpdateMessageProcess(const std::string& aMessage, int aStep, bool& aCancel, std::string& aErrMsg);
// Closes the window and enables its parent again. 0, or -1 with aErrMsg.
KY_EXPORT int FreeMessageProcess(std::string& aErrMsg);
