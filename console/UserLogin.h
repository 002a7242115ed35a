// TfrmUserLogin ("系统登录"): the console's gate. It identifies the user (user
// code and password, or a certificate on a USB key or in a file when the
// secure channel is enabled), runs the connectivity, version and
// certificate checks, sends the login request, applies the platform's
// password rules, downloads the user's tables and loads them into the
// shared tables, and leaves the user's facts in the configuration.
#pragma once

#include "KyFormBase.h"
#include "KyGlobalVariable.h"

#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TKyPassEdit;
class TKyXMLDoc;
class TRzComboBox;
class TRzEdit;
class TRzPanel;

namespace ky {
struct LoginAnswer;
}

class TfrmUserLogin : public TfrmBase {
  Q_OBJECT
public:
  explicit TfrmUserLogin(QWidget* aParent = nullptr);
  ~TfrmUserLogin() override;

  QString Init() override;

  // The auto-login string (command-line argument 2), trimmed; cleared when
  // it is unusable.
  std::string AutoLoginText;
  // Written by the version check: -1 continue, 0 end the program, 1 end it
  // after "系统升级中，请稍后登录！".
  int UpgradeDecision = -1;
  // Set when an attempt decided that the program ends (the version check);
  // the dialog then closes with Cancel.
  bool Terminated = false;
  // The keys (or the certificate file) the secure channel offers; item i of
  // the user list shows element i.
  TTokenInfoList TokenList;
  // The request document, reused for every attempt; after a successful
  // exchange it holds the server's answer.
  std::unique_ptr<TKyXMLDoc> XMLDoc;

  QLabel* imgTitle = nullptr;
  TRzPanel* pnlLogin = nullptr;
  QLabel* lblUserCode = nullptr;
  TRzEdit* edtUserCode = nullptr;
  TRzComboBox* cbbUserList = nullptr;
  QLabel* lblRefresh = nullptr;
  QLabel* lblUserPass = nullptr;
  TKyPassEdit* edtUserPass = nullptr;
  QLabel* lblUKeyPass = nullptr;
  TKyPassEdit* edtUKeyPass = nullptr;
  QLabel* lblModiPin = nullptr;
  QLabel* lblStatus = nullptr;
  QProgressBar* pbStatus = nullptr;
  QPushButton* btnLogin = nullptr;
  QPushButton* btnSetup = nullptr;
  QTimer* tmrAutoLogin = nullptr;

  // One login attempt, as the login button runs it.
  void btnLoginClick();

protected:
  void FormCreate() override;
  QString InitErrorMessage() const override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
  void BuildControls();
  void ArrangeControls();
  void tmrAutoLoginTimer();
  void RefreshUserList();
  void lblModiPinClick();
  void btnSetupClick();
  void cbbUserListSelect();
  void SetInputsEnabled(bool aEnabled);
  void FocusFirstInput();
  // A status text: the status line shows it and the bar moves on by 3.
  void Status(const std::string& aText);
  void StepBar();
  bool UserSelected() const;
  const TTokenInfo* SelectedToken() const;
  bool SecureEnabled() const;
  // The label's caption without its final colon ("用户密码").
  std::string PasswordLabel() const;

  // The steps of an attempt; each false ends it (its message shown).
  bool Validate();
  bool PrepareSecureChannel();
  bool CheckVersion();
  bool CheckNetwork(int aMode);
  bool IdentifyByCertificate();
  bool CheckCertValidity();
  bool Exchange();
  bool Accepted(const ky::LoginAnswer& aAnswer);
  bool LoadUserData();
  bool ChangePasswordFirst(const std::string& aMessage);
  void ResetNetworkCheckFlag();
  void SignOff();

  QString FUKeyCaption;
  bool FModiPinVisible = true;
  bool FRefreshVisible = true;
  // The server accepted the user in this attempt; a failed step then signs off.
  bool FLoggedIn = false;
  bool FSignOffNeeded = false;
};

// Shows the login dialog with the auto-login string aAutoLoginText. 0 when a
// user logged in; -1 otherwise (the secure channel released).
int LoadUserLogin(const std::string& aAutoLoginText);
