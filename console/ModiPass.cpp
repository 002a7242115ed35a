/*
 * Dialog that changes either the login password (mode 0) or a USB key's PIN (mode 1). The
 * constructor lays out the fields; Init fills in the user name and, in mode 1, applies the PIN
 * length bounds. Typing a new password repaints a three-part strength bar. OK runs CheckData and
 * then Execute, and accepts only when both succeed. Every password read from an edit is held in a
 * Secret, so that copy is wiped when the function returns.
 */
#include "ModiPass.h"

#include "KyDialogParts.h"
#include "KyEncryption.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyScreen.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KyText.h"
#include "KyTitlePicture.h"
#include "KyXMLDoc.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/crypto.h>

#include <memory>

namespace {

// Wipes a copy of a password when it goes.
struct Secret {
  std::string Text;
  // Overwrites the characters in place before the string frees them, so each Secret must own its
  // copy for as long as the password is in use.
  ~Secret() { OPENSSL_cleanse(Text.data(), Text.size()); }
};

// Each part of the strength bar is a 54×8 label that fills its own background, so the Window
// colour set by Paint shows as a solid block.
QLabel* LevelPart(QWidget* aParent, const char* aName) {
  auto* part = new QLabel(aParent);
  part->setObjectName(QString::fromLatin1(aName));
  part->setFixedSize(54, 8);
  part->setAutoFillBackground(true);
  return part;
}

void Paint(QLabel* aPart, const QColor& aColor) {
  QPalette pal = aPart->palette();
  pal.setColor(QPalette::Window, aColor);
  aPart->setPalette(pal);
}

// With no parameter object every parameter reads 0, which the callers treat as no minimum length
// and no strength rule.
int ParamInteger(int aNo) { return gKySysParam ? gKySysParam->GetInteger(aNo) : 0; }

} // namespace

TfrmModiPass::TfrmModiPass(int aMode, const TTokenInfo& aToken, QWidget* aParent)
    : TfrmBase(aParent), FMode(aMode), FToken(aToken) {
  setObjectName(QStringLiteral("frmModiPass"));
  setWindowTitle(aMode == 1 ? QStringLiteral("修改UKey密码") : QStringLiteral("修改用户密码"));
  SetFixedDialog(375, 246, "ModifyPassword");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The banner's caption is the window title set just above, so it reads as the title of the
  // current mode.
  imgTitle = ky::MakeTitlePicture(this, QStringLiteral("UserPass.jpg"), 375, 50, windowTitle());
  outer->addWidget(imgTitle);
  auto* panel = new TRzPanel(this);
  panel->setObjectName(QStringLiteral("pnlData"));
  outer->addWidget(panel, 1);

  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(40, 10, 30, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(5);
  auto label = [&](const char* aText, int aRow) {
    auto* l = new QLabel(QString::fromUtf8(aText), panel);
    grid->addWidget(l, aRow, 0);
  };
  const QString chars = ky::PasswordChars(false);
  auto passEdit = [&](const char* aName) {
    auto* edit = new TKyPassEdit(panel);
    edit->setObjectName(QString::fromLatin1(aName));
    edit->SetLimitText(chars);
    // Mode 0 keeps this 20-character limit; in mode 1, Init replaces it on the two new-PIN edits.
    edit->setMaxLength(kMaxPasswordLength);
    return edit;
  };
  label("用 户 名:", 0);
  edtUserName = new TRzEdit(panel);
  edtUserName->setObjectName(QStringLiteral("edtUserName"));
  grid->addWidget(edtUserName, 0, 1);
  label("原 密 码:", 1);
  edtOldPass = passEdit("edtOldPass");
  grid->addWidget(edtOldPass, 1, 1);
  label("新 密 码:", 2);
  edtNewPass = passEdit("edtNewPass");
  grid->addWidget(edtNewPass, 2, 1);

  auto* strength = new QHBoxLayout;
  strength->setSpacing(2);
  pnlLevel1 = LevelPart(panel, "pnlLevel1");
  pnlLevel2 = LevelPart(panel, "pnlLevel2");
  pnlLevel3 = LevelPart(panel, "pnlLevel3");
  strength->addWidget(pnlLevel1);
  strength->addWidget(pnlLevel2);
  strength->addWidget(pnlLevel3);
  lblLevel = new QLabel(panel);
  lblLevel->setObjectName(QStringLiteral("lblLevel"));
  lblLevel->setMinimumWidth(30);
  strength->addSpacing(6);
  strength->addWidget(lblLevel);
  strength->addStretch();
  grid->addLayout(strength, 3, 1);

  label("重复密码:", 4);
  edtRePass = passEdit("edtRePass");
  grid->addWidget(edtRePass, 4, 1);
  lblHint = new QLabel(panel);
  lblHint->setObjectName(QStringLiteral("lblHint"));
  QPalette hint = lblHint->palette();
  hint.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  lblHint->setPalette(hint);
  grid->addWidget(lblHint, 5, 1);

  // Both bounds start at "0", meaning no bound, until their text is changed.
  edtPinMinLength = new TRzEdit(panel);
  edtPinMinLength->setText(QStringLiteral("0"));
  edtPinMinLength->setObjectName(QStringLiteral("edtPinMinLength"));
  edtPinMinLength->hide();
  edtPinMaxLength = new TRzEdit(panel);
  edtPinMaxLength->setText(QStringLiteral("0"));
  edtPinMaxLength->setObjectName(QStringLiteral("edtPinMaxLength"));
  edtPinMaxLength->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = ky::AddButton(buttons, QStringLiteral("确定(&O)"), "btnOK");
  btnCancel = ky::AddButton(buttons, QStringLiteral("取消(&C)"), "btnCancel");
  grid->addLayout(buttons, 6, 0, 1, 2);
  grid->setColumnStretch(1, 1);

  connect(edtNewPass, &QLineEdit::textChanged, this, [this] { UpdateStrength(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in the repeated password confirms.
  connect(edtRePass, &QLineEdit::returnPressed, this, [this] { btnOK->click(); });
}

QString TfrmModiPass::InitErrorMessage() const { return QStringLiteral("初始化修改密码窗体出错！"); }

int TfrmModiPass::PinBound(const TRzEdit* aEdit) const { return aEdit->text().trimmed().toInt(); }

QString TfrmModiPass::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  const bool mustUseKeyboard = gKySysConfig && gKySysConfig->GetMustUseKeyBoard();
  for (TKyPassEdit* edit : {edtOldPass, edtNewPass, edtRePass}) {
    ky::SetControlReadOnly(edit, false);
    edit->SetMustUseSoftKeyboard(mustUseKeyboard);
  }
  if (FMode == 1) {
    // The key as the login's list shows it.
    edtUserName->setText(ky::Q(FToken.TokenLabel));
    // Example: a minimum of 6 and a maximum of 0 give the new-PIN edits a limit of 32 and the hint
    // "密码位数为6-32位！"; when both are 0 the hint is empty.
    const int minLength = PinBound(edtPinMinLength), maxLength = PinBound(edtPinMaxLength);
    // A bound of 0 is no bound: the edits keep a real maximum all the same.
    for (TKyPassEdit* edit : {edtNewPass, edtRePass}) edit->setMaxLength(maxLength > 0 ? maxLength : kMaxPinLength);
    lblHint->setText(minLength > 0 || maxLength > 0
                         ? QStringLiteral("密码位数为%1-%2位！").arg(minLength).arg(maxLength > 0 ? maxLength : kMaxPinLength)
                         : QString());
  } else {
    edtUserName->setText(gKySysConfig ? ky::Q(gKySysConfig->GetUserName()) : QString());
    lblHint->clear();
  }
  UpdateStrength();
  edtOldPass->setFocus();
  return {};
}

int TfrmModiPass::PasswordLevel(const std::string& aPassword) {
  const int minLength = ParamInteger(190);
  // Example with parameter 190 at 8: "abc123" gives 0 (too short), "abcd1234" gives 2 (lower case,
  // digit) and "Abcd123!" gives 4. Any character outside the ASCII letters and digits, a blank
  // included, counts as other.
  if (int(aPassword.size()) < minLength) return 0;
  bool digit = false, upper = false, lower = false, other = false;
  for (const char c : aPassword) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c >= 'A' && c <= 'Z') upper = true;
    else if (c >= 'a' && c <= 'z') lower = true;
    else other = true;
  }
  return int(digit) + int(upper) + int(lower) + int(other);
}

void TfrmModiPass::UpdateStrength() {
  const QColor grey(0xc8, 0xc8, 0xc8);
  for (QLabel* part : {pnlLevel1, pnlLevel2, pnlLevel3}) Paint(part, grey);
  lblLevel->clear();
  const Secret password{edtNewPass->PassWord()};
  // A new password that is empty after trimming leaves the whole bar grey and the label empty.
  if (ky::TrimView(password.Text).empty()) return;
  const int level = PasswordLevel(password.Text);
  // Parts light up cumulatively: level 0 or 1 lights only the first, level 2 the first two, and
  // level 3 or 4 all three.
  Paint(pnlLevel1, QColor(0xe0, 0x30, 0x30));
  if (level <= 1) {
    lblLevel->setText(QStringLiteral("较差"));
    return;
  }
  Paint(pnlLevel2, QColor(0xf0, 0x90, 0x20));
  if (level == 2) {
    lblLevel->setText(QStringLiteral("中等"));
    return;
  }
  Paint(pnlLevel3, QColor(0x30, 0xa0, 0x40));
  lblLevel->setText(QStringLiteral("较强"));
}

bool TfrmModiPass::Refuse(const std::string& aMessage, QWidget* aField) {
  KyMessageInformation(aMessage);
  aField->setFocus();
  return false;
}

bool TfrmModiPass::CheckData() {
  const Secret oldPass{edtOldPass->PassWord()};
  const Secret newPass{edtNewPass->PassWord()};
  const Secret rePass{edtRePass->PassWord()};
  if (FMode == 0) {
    std::string cipher;
    // Mode 0 checks the old password locally: its KyEncryptString cipher must equal the password
    // cipher stored in the configuration. Mode 1 only requires the old PIN to be non-empty and
    // leaves checking it to the key.
    if (!KyEncryptString(oldPass.Text, cipher)) return Refuse("取原密码加密密文出错！", edtOldPass);
    if (!gKySysConfig || cipher != gKySysConfig->GetUserPassword()) return Refuse("原密码不正确！", edtOldPass);
  } else if (oldPass.Text.empty()) {
    return Refuse("原密码不能为空！", edtOldPass);
  }
  if (newPass.Text.empty()) return Refuse("新密码不能为空！", edtNewPass);
  const int length = int(newPass.Text.size());
  // The edit's maximum (20 in mode 0) is used only in the messages; the edit itself keeps longer
  // input out.
  const int maxLength = edtNewPass->maxLength();
  if (FMode == 1) {
    const int minLength = PinBound(edtPinMinLength);
    if (minLength != 0 && length < minLength)
      return Refuse(ky::Format("您输入的新密码长度过短，请至少输入%d位有效密码！", minLength), edtNewPass);
  } else {
    const int minLength = ParamInteger(190);
    if (minLength > 0 && length < minLength)
      return Refuse(ky::Format("您输入的新密码长度过短，请输入%d到%d位有效密码！", minLength, maxLength), edtNewPass);
    // With system parameter 147 at 1, a level of 0 or 1 is refused. A too-short password was
    // already refused above whenever the minimum is positive, so in effect this refuses a password
    // that uses only one character class.
    if (ParamInteger(147) == 1 && PasswordLevel(newPass.Text) <= 1)
      return Refuse(ky::Format("您输入的密码安全等级较差，请重新设置更加安全的密码！密码必须为%d到%d位大写字母、小写字母、"
                               "数字、特殊符号(除空格外)的任两种以上的字符组合！",
                               minLength, maxLength),
                    edtNewPass);
  }
  // Repetition is checked only after length and strength, and equality with the old password comes
  // last, so the first failing rule is the one reported.
  if (newPass.Text != rePass.Text) return Refuse("新密码两次输入不一致！", edtRePass);
  if (oldPass.Text == newPass.Text) return Refuse("原密码与新密码不能相同！", edtNewPass);
  return true;
}

bool TfrmModiPass::Execute() {
  const Secret oldPass{edtOldPass->PassWord()};
  const Secret newPass{edtNewPass->PassWord()};
  std::string message, detail;
  if (FMode == 1) {
    TKySecurity* security = KySecurity();
    // The || short-circuits: a failed Initialize skips ChangeTokenPIN, and message and detail come
    // from whichever call failed.
    if (security->Initialize(message, detail) != 0 ||
        security->ChangeTokenPIN(FToken, oldPass.Text, newPass.Text, message, detail) != 0) {
      KyMessageError(message, detail);
      return false;
    }
    return true;
  }
  std::string oldBlock, newBlock;
  // The bank receives both passwords as RSA blocks, in the body fields old_passwd and new_passwd
  // of trade 190003; the header built by KyInitXMLHead only has its tr_code replaced.
  if (!KyRSAEncryptString(oldPass.Text, oldBlock)) {
    KyMessageError("取原密码加密密文出错！", "");
    return false;
  }
  if (!KyRSAEncryptString(newPass.Text, newBlock)) {
    KyMessageError("取新密码加密密文出错！", "");
    return false;
  }
  std::unique_ptr<TKyXMLDoc> doc;
  if (KyInitXMLHead(doc, detail) != 0) {
    KyMessageError("初始化报文头出错！", detail);
    return false;
  }
  try {
    doc->UpdateChildNodeText("head", "tr_code", "190003");
    doc->AppendChildNode("body", "old_passwd", oldBlock);
    doc->AppendChildNode("body", "new_passwd", newBlock);
  } catch (const std::exception& e) {
    KyMessageError("修改密码出错！", e.what());
    return false;
  }
  if (KySubmitTrade(doc, message, detail) != 0) {
    KyMessageError(message, detail);
    return false;
  }
  std::string cipher;
  // The local cipher is made only after the bank has accepted the change, so any failure before
  // this point leaves the stored cipher matching the old password, which is what CheckData
  // compares against in mode 0.
  if (!KyEncryptString(newPass.Text, cipher)) {
    KyMessageError("取新密码加密密文出错！", "");
    return false;
  }
  // The lock dialog now takes the new password.
  gKySysConfig->SetUserPassword(cipher);
  return true;
}

void TfrmModiPass::btnOKClick() {
  if (!CheckData()) return;
  // Disabling the whole dialog while Execute runs keeps a second click or Enter from sending the
  // change twice. The dialog is re-enabled after a failure too, so the user can correct the input
  // and retry.
  setEnabled(false);
  const bool done = Execute();
  setEnabled(true);
  if (done) accept();
}

int LoadModiPass(int aMode, const TTokenInfo& aToken) {
  try {
    ky::CheckCanShowDialog();
    TfrmModiPass dialog(aMode, aToken);
    // If CheckCanShowDialog or the constructor throws, the error is shown and -1 is returned, the
    // same result as cancelling.
    return dialog.exec() == QDialog::Accepted ? 0 : -1;
  } catch (const std::exception& e) {
    KyMessageError("加载修改密码窗体出错！", e.what());
    return -1;
  }
}
