// TfrmCheckVersion ("更新提示") and the version check around it: when the
// upgrade server offers a newer version than the installed one, the user is
// told and may start the upgrade wizard now or later; a version that must be
// installed leaves only "立即更新(&O)".
#pragma once

#include "KyFormBase.h"

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TRzEdit;

class TfrmCheckVersion : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmCheckVersion(QWidget* aParent = nullptr);

  QString Version;
  QString ReleaseDate;
  QString Note;
  bool MustUpdate = false;
  // The login's decision (nullptr from the control center): -1 continue,
  // 0 end the program. "稍后更新(&L)" sets -1.
  int* UpgradeDecision = nullptr;
  // Starts the upgrade wizard; replaceable for the tests. 0, or -1 with the
  // message and detail.
  std::function<int(std::string&, std::string&)> StartWizard;

  QString Init() override;

  QLabel* imgUpdate = nullptr;
  QLabel* lblTitle = nullptr;
  TRzEdit* edtVersion = nullptr;
  TRzEdit* edtReleaseDate = nullptr;
  QPlainTextEdit* mmoNote = nullptr;
  QPushButton* btnUpdate = nullptr;
  QPushButton* btnLater = nullptr;

protected:
  QString InitErrorMessage() const override;
  void keyPressEvent(QKeyEvent* aEvent) override;

private:
  void btnUpdateClick();
  void btnLaterClick();
};

// The version check (login and "检查更新(&C)"): 1 nothing to do, 0 a newer
// version was offered and a button chosen, -1 failure (shown) or the dialog
// closed without a choice. aUpgradeDecision is the login's (nullptr from the
// control center).
int CheckClientVersion(int* aUpgradeDecision);
