// TfrmModiPass: the password change. Mode 0 changes the user's login
// password at the bank ("190003"); mode 1 the PIN of a USB key through the
// secure channel. Both check the new password the way the platform does
// (length, strength, repetition) before anything is sent.
#pragma once

#include "KyFormBase.h"
#include "KyGlobalVariable.h"

class QLabel;
class QPushButton;
class TKyPassEdit;
class TRzEdit;

class TfrmModiPass : public TfrmBase {
  Q_OBJECT
public:
  TfrmModiPass(int aMode, const TTokenInfo& aToken, QWidget* aParent = nullptr);

  QString Init() override;

  // The strength of aPassword by the platform's rules: 0 when shorter than
  // the minimum password length (system parameter 190), else the number of
  // character classes it uses (digits, upper case, lower case, other).
  static int PasswordLevel(const std::string& aPassword);

  int Mode() const { return FMode; }

  QLabel* imgTitle = nullptr;
  TRzEdit* edtUserName = nullptr;
  TKyPassEdit* edtOldPass = nullptr;
  TKyPassEdit* edtNewPass = nullptr;
  TKyPassEdit* edtRePass = nullptr;
  QLabel* pnlLevel1 = nullptr;
  QLabel* pnlLevel2 = nullptr;
  QLabel* pnlLevel3 = nullptr;
  QLabel* lblLevel = nullptr;
  QLabel* lblHint = nullptr;
  // The PIN bounds of mode 1, carried by hidden edits as the form was
  // designed; 0 means no bound.
  TRzEdit* edtPinMinLength = nullptr;
  TRzEdit* edtPinMaxLength = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The longest login password the edit takes (the platform's maximum), and
  // the longest PIN when the form sets no bound.
  static constexpr int kMaxPasswordLength = 20;
  static constexpr int kMaxPinLength = 32;

protected:
  QString InitErrorMessage() const override;

private:
  void UpdateStrength();
  // The checks of "确定(&O)" in their order; false after one failed (shown,
  // its field focused).
  bool CheckData();
  // Sends the change; false after a failure was shown.
  bool Execute();
  void btnOKClick();
  bool Refuse(const std::string& aMessage, QWidget* aField);
  int PinBound(const TRzEdit* aEdit) const;

  int FMode;
  TTokenInfo FToken;
};

// Opens the password change: aMode 0 the login password, 1 the PIN of the
// USB key aToken. 0 when the password was changed, -1 otherwise.
int LoadModiPass(int aMode, const TTokenInfo& aToken);
