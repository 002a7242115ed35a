/*
 * Implements the login dialog and the whole login sequence. Init lays the form out for one of two
 * modes. Without the secure channel the user types a user code. With it, the user picks a key from
 * a list filled from the security library's tokens and enters both the user password and the key
 * or certificate password. btnLoginClick runs the steps in a fixed order and stops at the first
 * that fails. In secure mode these are channel set-up, network and version checks, and certificate
 * identification and validity; otherwise network and version. Then come the login exchange and
 * Accepted, which stores the answer and loads the user's settings and data. One cleanup block then
 * signs off if needed, wipes the certificate PIN and re-enables the form. An optional auto-login
 * text, applied from a timer, fills the fields and clicks login.
 */
#include "UserLogin.h"

#include "CheckVersion.h"
#include "CertValidity.h"
#include "KyConsoleStart.h"
#include "KyError.h"
#include "KyFormFunction.h"
#include "KyHelp.h"
#include "KyLogApi.h"
#include "KyLoginAnswer.h"
#include "KyLoginData.h"
#include "KyLoginExchange.h"
#include "KyMessage.h"
#include "KyNetworkCheck.h"
#include "KyPassEdit.h"
#include "KyPubFunction.h"
#include "KyPublicAddress.h"
#include "KyQtText.h"
#include "KyScreen.h"
#include "KySecurityInterface.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyTitlePicture.h"
#include "KyXMLDoc.h"
#include "ModiPass.h"
#include "RzComboBox.h"
#include "RzEdit.h"
#include "RzPanel.h"
#include "SecuConfig.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <openssl/crypto.h>

#include <vector>

namespace {

// The wider form keeps a column for the links at x 298. Without the refresh link the form is 35
// pixels narrower.
constexpr int kWidthWithLink = 381, kWidthWithoutLink = 346;
constexpr int kTitleHeight = 60;
// The three rows sit at y 10, 37 and 64 inside pnlLogin.
constexpr int kRowTop = 10, kRowStep = 27;
constexpr int kLabelLeft = 22, kEditLeft = 92, kEditWidth = 200, kLinkLeft = 298;
// How long the public address may take: the login does not wait on it.
constexpr int kPublicAddressTimeoutMs = 3000;

// A link beside a field: blue and underlined, clicked like a button.
QLabel* MakeLink(QWidget* aParent, const char* aName, const QString& aText) {
  auto* link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(aText), aParent);
  link->setObjectName(QString::fromLatin1(aName));
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setCursor(Qt::PointingHandCursor);
  return link;
}

QLabel* MakeLabel(QWidget* aParent, const char* aName, const QString& aText) {
  auto* label = new QLabel(aText, aParent);
  label->setObjectName(QString::fromLatin1(aName));
  // Each label spans the gap up to the edits: 92 - 22 - 4 = 66 pixels wide.
  label->setFixedSize(kEditLeft - kLabelLeft - 4, 21);
  return label;
}

// A copy of a password, wiped when it goes.
struct Secret {
  std::string Text;
  ~Secret() { OPENSSL_cleanse(Text.data(), Text.size()); }
};

// Wipes the certificate password the secure channel holds.
void ForgetCertPassword() {
  TKySecurity* security = KySecurity();
  // The string that GetCertPassword refers to is overwritten in place, then an empty password
  // replaces it.
  auto& held = const_cast<std::string&>(security->GetCertPassword());
  OPENSSL_cleanse(held.data(), held.size());
  security->SetCertPassword(std::string());
}

// A user code that may name a file: letters and digits only.
bool IsPlainUserCode(const std::string& aCode) {
  // Empty codes fail. Only ASCII letters and digits pass, so "ab12" is accepted while "a.b", "a/b"
  // or any non-ASCII byte is refused.
  if (aCode.empty()) return false;
  for (const char c : aCode)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

} // namespace

TfrmUserLogin::TfrmUserLogin(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmUserLogin"));
  setWindowTitle(QStringLiteral("系统登录"));
  SetFixedDialog(365, 215);
  BuildControls();
}

TfrmUserLogin::~TfrmUserLogin() = default;

void TfrmUserLogin::BuildControls() {
  imgTitle = ky::MakeTitlePicture(this, QStringLiteral("UserLogin.jpg"), kWidthWithLink, kTitleHeight,
                                  QStringLiteral("系统登录"));
  imgTitle->move(0, 0);
  pnlLogin = new TRzPanel(this);
  pnlLogin->setObjectName(QStringLiteral("pnlLogin"));

  lblUserCode = MakeLabel(pnlLogin, "lblUserCode", QStringLiteral("用 户 名:"));
  edtUserCode = new TRzEdit(pnlLogin);
  edtUserCode->setObjectName(QStringLiteral("edtUserCode"));
  // Typed user codes are at most 10 characters, digits only.
  edtUserCode->SetLimitType(ltInLimit);
  edtUserCode->SetLimitText(QStringLiteral("0123456789"));
  edtUserCode->setMaxLength(10);
  cbbUserList = new TRzComboBox(pnlLogin);
  cbbUserList->setObjectName(QStringLiteral("cbbUserList"));
  lblRefresh = MakeLink(pnlLogin, "lblRefresh", QStringLiteral("刷新用户"));

  const QString chars = ky::PasswordChars(true);
  lblUserPass = MakeLabel(pnlLogin, "lblUserPass", QStringLiteral("用户密码:"));
  edtUserPass = new TKyPassEdit(pnlLogin);
  edtUserPass->setObjectName(QStringLiteral("edtUserPass"));
  edtUserPass->SetLimitText(chars);
  edtUserPass->setPlaceholderText(QStringLiteral("为安全起见,建议使用软键盘!"));
  lblUKeyPass = MakeLabel(pnlLogin, "lblUKeyPass", QStringLiteral("UKey密码:"));
  edtUKeyPass = new TKyPassEdit(pnlLogin);
  edtUKeyPass->setObjectName(QStringLiteral("edtUKeyPass"));
  edtUKeyPass->SetLimitText(chars);
  edtUKeyPass->setPlaceholderText(QStringLiteral("为安全起见,建议使用软键盘!"));
  lblModiPin = MakeLink(pnlLogin, "lblModiPin", QStringLiteral("修改密码"));

  lblStatus = new QLabel(pnlLogin);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setTextFormat(Qt::PlainText);
  pbStatus = new QProgressBar(pnlLogin);
  pbStatus->setObjectName(QStringLiteral("pbStatus"));
  pbStatus->setRange(0, 100);
  pbStatus->setTextVisible(false);
  btnLogin = new QPushButton(QStringLiteral("登录(&L)"), pnlLogin);
  btnLogin->setObjectName(QStringLiteral("btnLogin"));
  btnLogin->setFixedSize(75, 25);
  btnSetup = new QPushButton(QStringLiteral("设置(&S)"), pnlLogin);
  btnSetup->setObjectName(QStringLiteral("btnSetup"));
  btnSetup->setFixedSize(75, 25);
  // Neither button takes Enter; the event filter decides what Enter does in each field.
  btnSetup->setAutoDefault(false);
  btnLogin->setAutoDefault(false);

  tmrAutoLogin = new QTimer(this);
  tmrAutoLogin->setObjectName(QStringLiteral("tmrAutoLogin"));
  tmrAutoLogin->setSingleShot(true);
  // Started at the end of Init, the timer fires from the event loop 100 ms later. This way the
  // auto-login runs once the dialog is running, not inside Init.
  tmrAutoLogin->setInterval(100);

  connect(tmrAutoLogin, &QTimer::timeout, this, [this] { tmrAutoLoginTimer(); });
  connect(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(); });
  connect(btnSetup, &QPushButton::clicked, this, [this] { btnSetupClick(); });
  connect(lblRefresh, &QLabel::linkActivated, this, [this] { RefreshUserList(); });
  connect(lblModiPin, &QLabel::linkActivated, this, [this] { lblModiPinClick(); });
  connect(cbbUserList, &QComboBox::activated, this, [this] { cbbUserListSelect(); });
  for (QWidget* input : std::initializer_list<QWidget*>{edtUserCode, edtUserPass, edtUKeyPass})
    input->installEventFilter(this);
}

void TfrmUserLogin::FormCreate() {
  TfrmBase::FormCreate();
  if (gKySysConfig) {
    const int scheme = gKySysConfig->GetSkinScheme();
    // Only a scheme inside the known range is adopted; any other value keeps the current scheme.
    if (scheme >= 0 && scheme < kSkinSchemeCount) gCurrSkinScheme = TSkinScheme(scheme);
  }
  XMLDoc = std::make_unique<TKyXMLDoc>();
  // The design-time caption and visibility, after the form settings.
  FUKeyCaption = lblUKeyPass->text();
  FModiPinVisible = !lblModiPin->isHidden();
  FRefreshVisible = !lblRefresh->isHidden();
}

QString TfrmUserLogin::InitErrorMessage() const { return QStringLiteral("初始化系统登录窗体出错！"); }

bool TfrmUserLogin::SecureEnabled() const { return gKySysConfig && gKySysConfig->GetSecuEnabled(); }

std::string TfrmUserLogin::PasswordLabel() const {
  QString caption = lblUserPass->text();
  // Either an ASCII colon or a full-width colon is removed, so "用户密码:" becomes "用户密码".
  if (caption.endsWith(QLatin1Char(':')) || caption.endsWith(QChar(0xFF1A))) caption.chop(1);
  return ky::S(caption);
}

QString TfrmUserLogin::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  HelpKeyword = "SystemLogin";
  // -1 means no upgrade decision yet; CheckVersion treats any value of 0 or more as a decision
  // that ends the login.
  UpgradeDecision = -1;
  const bool secure = SecureEnabled();
  const int certType = gKySysConfig ? gKySysConfig->GetSecuCertType() : 0;
  btnSetup->setVisible(secure);
  // Certificate type 0 shows "证书密码:"; any other type restores the saved caption.
  lblUKeyPass->setText(certType != 0 ? FUKeyCaption : QStringLiteral("证书密码:"));
  edtUserCode->setVisible(!secure);
  cbbUserList->setVisible(secure);
  lblUKeyPass->setVisible(secure);
  edtUKeyPass->setVisible(secure);
  lblRefresh->setVisible(secure && FRefreshVisible);
  lblModiPin->setVisible(secure && certType != 0 && FModiPinVisible);
  lblUserPass->setVisible(true);
  edtUserPass->setVisible(true);
  ArrangeControls();

  ky::SetControlReadOnly(edtUserCode, secure);
  const bool mustUseKeyboard = gKySysConfig && gKySysConfig->GetMustUseKeyBoard();
  for (TKyPassEdit* edit : {edtUserPass, edtUKeyPass}) {
    ky::SetControlReadOnly(edit, false);
    edit->SetMustUseSoftKeyboard(mustUseKeyboard);
  }
  ky::SetControlReadOnly(cbbUserList, false);
  lblStatus->hide();
  pbStatus->hide();
  pbStatus->setValue(0);

  if (!secure) {
    edtUserCode->setText(gKySysConfig ? ky::Q(gKySysConfig->GetUserCode()) : QString());
  } else {
    cbbUserList->ClearItems();
    // Without the refresh link, the list gets a last item "刷新用户列表..." with the value "0", and the
    // tokens are inserted above it.
    if (lblRefresh->isHidden()) cbbUserList->AddItemValue(QStringLiteral("刷新用户列表..."), QStringLiteral("0"));
    TKySecurity* security = KySecurity();
    std::string message, detail;
    // The library is finalised first so that a repeated Init starts it afresh; the result of
    // Finalize is ignored.
    security->Finalize(message, detail);
    // A failure is shown, but Init still returns no error. The dialog opens with an empty list and
    // the auto-login timer is not started.
    if (security->Initialize(message, detail) != 0 || security->GetTokenInfo(TokenList, message, detail) != 0) {
      TokenList.clear();
      KyMessageError(message, detail);
      FocusFirstInput();
      return {};
    }
    // Inserting at 0 from the last token back to the first keeps the tokens in order. Each value
    // is a 1-based position: with three tokens the values are "1", "2" and "3", which
    // SelectedToken maps back into TokenList.
    for (int i = int(TokenList.size()) - 1; i >= 0; --i)
      cbbUserList->InsertItemValue(0, ky::Q(TokenList[size_t(i)].TokenLabel), QString::number(i + 1));
    if (!TokenList.empty()) cbbUserList->setCurrentIndex(0);
  }
  FocusFirstInput();
  tmrAutoLogin->start();
  return {};
}

void TfrmUserLogin::ArrangeControls() {
  const bool bothPasswords = !edtUKeyPass->isHidden();
  const bool link = !lblRefresh->isHidden();
  const int width = link ? kWidthWithLink : kWidthWithoutLink;
  // The form with both password rows is 27 pixels taller, one row step.
  const int height = bothPasswords ? 249 : 222;
  setFixedSize(width, height);
  imgTitle->setFixedWidth(width);
  imgTitle->setGeometry(0, 0, width, kTitleHeight);
  pnlLogin->setGeometry(0, kTitleHeight, width, height - kTitleHeight);

  int y = kRowTop;
  lblUserCode->move(kLabelLeft, y);
  edtUserCode->setGeometry(kEditLeft, y, kEditWidth, 21);
  cbbUserList->setGeometry(kEditLeft, y, kEditWidth, 21);
  lblRefresh->setGeometry(kLinkLeft, y, 70, 21);
  y += kRowStep;
  lblUserPass->move(kLabelLeft, y);
  edtUserPass->setGeometry(kEditLeft, y, kEditWidth, 21);
  y += kRowStep;
  lblUKeyPass->move(kLabelLeft, y);
  edtUKeyPass->setGeometry(kEditLeft, y, kEditWidth, 21);
  lblModiPin->setGeometry(kLinkLeft, y, 70, 21);

  // The status line and the bar under the fields, across the dialog.
  lblStatus->setGeometry(3, bothPasswords ? 99 : 72, width - 6, 13);
  pbStatus->setGeometry(3, bothPasswords ? 112 : 85, width - 6, 4);
  // The buttons sit 37 pixels above the panel's bottom edge. At width 381, setup is at x 294 and
  // login at x 211, 8 pixels to its left.
  const int buttonsTop = height - kTitleHeight - 37;
  btnSetup->move(width - 12 - 75, buttonsTop);
  btnLogin->move(width - 12 - 75 - 8 - 75, buttonsTop);
}

void TfrmUserLogin::FocusFirstInput() {
  if (!SecureEnabled()) {
    edtUserCode->setFocus();
  } else if (!edtUserPass->isHidden()) {
    edtUserPass->setFocus();
  } else {
    edtUKeyPass->setFocus();
  }
}

void TfrmUserLogin::tmrAutoLoginTimer() {
  tmrAutoLogin->stop();
  // The text is split on "/" and needs at least 5 fields. Field 1 is the corporation or organ
  // code, 2 the user code, 3 the user password and 4 the key password; field 0 is not read. Fields
  // 1 and 2 must not be blank. In secure mode with certificate type 0 or 1, field 4 must not be
  // blank either.
  AutoLoginText = ky::Trim(AutoLoginText);
  if (AutoLoginText.empty()) return;
  std::vector<std::string> fields;
  KyStrToStrList(AutoLoginText, "/", fields);
  const bool secure = SecureEnabled();
  const int certType = gKySysConfig ? gKySysConfig->GetSecuCertType() : 0;
  const bool usable = fields.size() >= 5 && !ky::TrimView(fields[1]).empty() && !ky::TrimView(fields[2]).empty() &&
                      !(secure && (certType == 0 || certType == 1) && ky::TrimView(fields[4]).empty());
  if (!usable) {
    // An unusable text is wiped and emptied, so the auto-login stops here and Exchange later sends
    // AutoLogin as false.
    OPENSSL_cleanse(AutoLoginText.data(), AutoLoginText.size());
    AutoLoginText.clear();
    return;
  }
  if (ky::IsBankConsole())
    gKySysConfig->SetOrganCode(fields[1]);
  else
    gKySysConfig->SetCorpCode(fields[1]);
  edtUserCode->setText(ky::Q(fields[2]));
  // The edits show decoys of the same length, never the passwords.
  edtUserPass->SetPassWord(fields[3]);
  edtUKeyPass->SetPassWord(fields[4]);
  // Every split field is wiped once the passwords have been handed to the edits.
  for (std::string& field : fields) OPENSSL_cleanse(field.data(), field.size());
  // click() runs btnLoginClick straight away, within this timer call.
  btnLogin->click();
}

bool TfrmUserLogin::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(aEvent);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter moves through the form one field at a time: user code, then user password, then the
      // key password in secure mode, and finally login. Returning true keeps the key from reaching
      // the edit.
      if (aWatched == edtUserCode) {
        // Nothing typed yet: Enter stays in the field.
        if (!edtUserCode->text().trimmed().isEmpty()) edtUserPass->setFocus();
        return true;
      }
      if (aWatched == edtUserPass) {
        if (!SecureEnabled())
          btnLogin->click();
        else
          edtUKeyPass->setFocus();
        return true;
      }
      if (aWatched == edtUKeyPass) {
        btnLogin->click();
        return true;
      }
    }
  }
  return TfrmBase::eventFilter(aWatched, aEvent);
}

void TfrmUserLogin::RefreshUserList() {
  SetInputsEnabled(false);
  // A refresh reruns the whole Init, which restarts the security library and the timer; the timer
  // returns at once when there is no auto-login text.
  const QString error = Init();
  SetInputsEnabled(true);
  if (!error.isEmpty()) KyMessageError(ky::S(error), "");
  cbbUserList->setFocus();
}

void TfrmUserLogin::cbbUserListSelect() {
  // The last item without the refresh link is "刷新用户列表...".
  if (lblRefresh->isHidden() && cbbUserList->currentIndex() == cbbUserList->count() - 1) RefreshUserList();
}

void TfrmUserLogin::btnSetupClick() {
  bool saved = false;
  // The list is refreshed only when the settings dialog ran and was confirmed.
  if (LoadSecuConfig(&saved) == 0 && saved) RefreshUserList();
}

bool TfrmUserLogin::UserSelected() const {
  // Without the link the last item is the refresh entry. A real user then needs at least 2 items
  // and a current index below the last one.
  if (lblRefresh->isHidden()) return cbbUserList->count() >= 2 && cbbUserList->currentIndex() >= 0 &&
                                     cbbUserList->currentIndex() < cbbUserList->count() - 1;
  return cbbUserList->count() >= 1 && cbbUserList->currentIndex() >= 0;
}

const TTokenInfo* TfrmUserLogin::SelectedToken() const {
  // The refresh entry's value "0", or any value that is not a number, gives position 0 and thus no
  // token.
  const int position = cbbUserList->Value().toInt();
  if (position < 1 || position > int(TokenList.size())) return nullptr;
  return &TokenList[size_t(position - 1)];
}

void TfrmUserLogin::lblModiPinClick() {
  const TTokenInfo* token = UserSelected() ? SelectedToken() : nullptr;
  if (!token) {
    KyMessageInformation("请先选择用户！");
    cbbUserList->setFocus();
    return;
  }
  SetInputsEnabled(false);
  // Mode 1 changes the selected key's password. Inputs are disabled meanwhile so the form cannot
  // start anything else.
  LoadModiPass(1, *token);
  SetInputsEnabled(true);
  edtUKeyPass->setFocus();
}

void TfrmUserLogin::SetInputsEnabled(bool aEnabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{edtUserCode, cbbUserList, edtUserPass, edtUKeyPass, lblRefresh,
                                                    lblModiPin, btnLogin, btnSetup})
    w->setEnabled(aEnabled);
}

// Each step adds 3, capped at the maximum of 100, so about 34 steps fill the bar.
void TfrmUserLogin::StepBar() { pbStatus->setValue(std::min(pbStatus->maximum(), pbStatus->value() + 3)); }

void TfrmUserLogin::Status(const std::string& aText) {
  lblStatus->setText(ky::Q(aText));
  StepBar();
  // The dialog keeps repainting between the steps.
  QCoreApplication::processEvents();
}

void TfrmUserLogin::ResetNetworkCheckFlag() {
  // Called after a failed version check or login exchange. The flag is cleared and the
  // configuration saved; a failed save is only reported.
  gKySysConfig->SetNetworkCheckFlag(false);
  std::string error;
  if (gKySysConfig->SaveToFile(error) != 0) KyMessageError("保存系统参数配置出错！", error);
}

bool TfrmUserLogin::Validate() {
  if (!SecureEnabled()) {
    if (edtUserCode->text().trimmed().isEmpty()) {
      KyMessageInformation("用户名不能为空！");
      edtUserCode->setFocus();
      return false;
    }
  } else if (!UserSelected() || !SelectedToken()) {
    KyMessageInformation("请先选择用户！");
    cbbUserList->setFocus();
    return false;
  }
  return true;
}

bool TfrmUserLogin::PrepareSecureChannel() {
  Status("正在初始化安全认证服务, 请稍候...");
  TKySecurity* security = KySecurity();
  std::string message, detail;
  security->Finalize(message, detail);
  if (security->Initialize(message, detail) != 0) {
    KyMessageError(message, detail);
    return false;
  }
  return true;
}

bool TfrmUserLogin::CheckNetwork(int aMode) {
  std::string report, message;
  // The callback shows each check's progress text without advancing the bar.
  const bool passed = ky::CheckNetwork(aMode, report, message, [this](const std::string& aText) {
    lblStatus->setText(ky::Q(aText));
    QCoreApplication::processEvents();
  });
  if (!passed) KyMessageError(message, report);
  return passed;
}

bool TfrmUserLogin::CheckVersion() {
  Status("正在检测系统版本, 请稍候...");
  const int rc = CheckClientVersion(&UpgradeDecision);
  // A decision of 1 also tells the user to log in later. Every decision sets Terminated, which
  // makes btnLoginClick reject the dialog.
  if (UpgradeDecision >= 0) {
    if (UpgradeDecision == 1) KyMessageInformation("系统升级中，请稍后登录！");
    // The program ends: the upgrade takes over.
    Terminated = true;
    return false;
  }
  // A failure without any decision only clears the network-check flag. No message is shown here,
  // and the form stays open for another try.
  if (rc < 0) {
    ResetNetworkCheckFlag();
    return false;
  }
  return true;
}

bool TfrmUserLogin::IdentifyByCertificate() {
  Status("正在进行安全认证, 请稍候...");
  TKySecurity* security = KySecurity();
  const TTokenInfo* token = SelectedToken();
  std::string message, detail;
  {
    // The PIN copy is wiped when this block ends, after the channel has been given it.
    const Secret pin{edtUKeyPass->PassWord()};
    security->SetCertPassword(pin.Text);
  }
  // The PIN stays with the channel: the vendor library asks for it again
  // whenever it works on the key (the certificate renewal of this attempt,
  // the signatures of some vendors). An attempt that logs nobody in forgets it.
  const int rc = security->ImportCertInfo(*token, message, detail) != 0 ? -1
                 : security->GetUserCertInfo(message, detail) != 0     ? -1
                                                                       : 0;
  if (rc != 0) {
    KyMessageError(message, detail);
    return false;
  }
  // The certificate names the user; its user code names files (the user's
  // data), so it must be letters and digits.
  const TUserCertInfo& cert = security->UserCertInfo();
  const std::string userCode = ky::Trim(cert.UserCode);
  if (!IsPlainUserCode(userCode)) {
    KyMessageError("证书中的用户代码无效！", ky::Format("证书主题：%s", cert.Subject.c_str()));
    return false;
  }
  // The bank console keeps the certificate's corporation code as the organ code; any other console
  // keeps it as the corporation code.
  if (ky::IsBankConsole())
    gKySysConfig->SetOrganCode(ky::Trim(cert.CorpCode));
  else
    gKySysConfig->SetCorpCode(ky::Trim(cert.CorpCode));
  // The hidden user-code edit receives the certificate's user code, and Exchange reads it from
  // there.
  edtUserCode->setText(ky::Q(userCode));
  return true;
}

bool TfrmUserLogin::Exchange() {
  Status("正在验证用户身份, 请稍候...");
  ky::LoginRequest request;
  request.UserCode = ky::Trim(ky::S(edtUserCode->text()));
  request.Password = edtUserPass->PassWord();
  // True only when the auto-login text passed the checks in tmrAutoLoginTimer.
  request.AutoLogin = !AutoLoginText.empty();
  if (SecureEnabled())
    if (const TTokenInfo* token = SelectedToken()) request.KeySerialNo = token->KeySerialNo;
  if (!ky::IsBankConsole()) {
    lblStatus->setText(QStringLiteral("正在加载, 请稍候..."));
    QCoreApplication::processEvents();
    std::string address, error;
    // A failed lookup is only logged and WanIP is sent empty. The bank console skips the lookup.
    if (ky::FetchPublicAddress(gKySysConfig->GetPublicAddressUrl(), kPublicAddressTimeoutMs, address, error) != 0)
      KyWriteLog(ltSystem, error, "");
    request.WanIP = address;
  }
  std::string message, detail;
  const int rc = ky::UserLoginExchange(XMLDoc, request, message, detail);
  // The password copy in the request is wiped whether the exchange succeeded or not.
  OPENSSL_cleanse(request.Password.data(), request.Password.size());
  if (rc != 0) {
    ResetNetworkCheckFlag();
    KyMessageError(message, detail);
    return false;
  }
  return true;
}

bool TfrmUserLogin::ChangePasswordFirst(const std::string& aMessage) {
  if (!aMessage.empty()) KyMessageInformation(aMessage);
  // Mode 0 with an empty token changes the user password. Returning false keeps the dialog open
  // for a new attempt with the new password.
  LoadModiPass(0, TTokenInfo{});
  edtUserPass->ClearPassWord();
  // The user was accepted: the attempt ends with a sign-off.
  FSignOffNeeded = true;
  return false;
}

bool TfrmUserLogin::Accepted(const ky::LoginAnswer& aAnswer) {
  // Set first, so any later failure in this method leads to a sign-off in btnLoginClick's cleanup.
  FLoggedIn = true;
  if (!aAnswer.RetMsg.empty()) KyMessageInformation(aAnswer.RetMsg);
  std::string message, detail;
  {
    const Secret password{edtUserPass->PassWord()};
    if (ky::StoreLoginAnswer(aAnswer, ky::S(edtUserCode->text()), password.Text, message) != 0) {
      KyMessageInformation(ky::Format("取%s加密密文出错！", PasswordLabel().c_str()));
      FSignOffNeeded = true;
      return false;
    }
  }
  KyWriteLog(ltSystem, "用户身份验证成功", "");
  Status("正在加载用户个性化配置, 请稍候...");
  if (ky::LoadUserSettings(message, detail) != 0) {
    KyMessageError(message, detail);
    FSignOffNeeded = true;
    return false;
  }
  // The order matters. A first login always forces a change. An expiring password asks, and Yes
  // forces a change. Only then is the data loaded, after which the typed password's rule check can
  // still force a change.
  if (aAnswer.FirstLogin()) return ChangePasswordFirst(ky::FirstLoginText());
  if (aAnswer.PasswordExpiring() && KyMessageQuestion(ky::PasswordExpiringText(aAnswer), 0) == mrYes)
    return ChangePasswordFirst("");
  if (!LoadUserData()) return false;
  const Secret password{edtUserPass->PassWord()};
  const std::string rule = ky::PasswordRuleText(aAnswer, password.Text);
  if (!rule.empty()) return ChangePasswordFirst(rule);
  return true;
}

bool TfrmUserLogin::LoadUserData() {
  std::string message, detail;
  Status("正在下载系统数据, 请稍候...");
  // StepBar is passed as the progress callback, so the bar advances during both the download and
  // the load.
  if (ky::DownloadUserData(message, detail, [this] { StepBar(); }) != 0) {
    KyMessageError(message, detail);
    FSignOffNeeded = true;
    return false;
  }
  KyWriteLog(ltSystem, "下载系统数据成功", "");
  Status("正在加载系统数据, 请稍候...");
  if (ky::LoadUserData(message, detail, [this] { StepBar(); }) != 0) {
    KyMessageError(message, detail);
    FSignOffNeeded = true;
    return false;
  }
  KyWriteLog(ltSystem, "加载系统数据成功", "");
  return true;
}

void TfrmUserLogin::SignOff() {
  std::string message, detail;
  if (ky::UserSignOff(message, detail) != 0) KyMessageError(message, detail);
}

bool TfrmUserLogin::CheckCertValidity() {
  bool renewed = false;
  // Each progress text goes through Status. go alone decides whether the login goes on.
  const bool go = RunCertValidityCheck(this, [this](const std::string& aText) { Status(aText); }, renewed);
  // A renewed certificate: the keys are read again and the user logs in anew.
  if (renewed) {
    const QString error = Init();
    if (!error.isEmpty()) KyMessageError(ky::S(error), "");
  }
  return go;
}

void TfrmUserLogin::btnLoginClick() {
  if (!Validate()) return;
  SetInputsEnabled(false);
  lblStatus->clear();
  lblStatus->show();
  pbStatus->setValue(0);
  pbStatus->show();
  FLoggedIn = false;
  FSignOffNeeded = false;
  bool done = false;
  const bool secure = SecureEnabled();
  // The one-pass loop lets every step break out to the shared cleanup below.
  do {
    if (secure) {
      if (!PrepareSecureChannel()) break;
      Status("正在检测网络通讯环境(升级服务), 请稍候...");
      if (!CheckNetwork(ky::ncmUpgrade)) break;
      if (!CheckVersion()) break;
      if (!IdentifyByCertificate()) break;
      Status("正在检测网络通讯环境, 请稍候...");
      if (!CheckNetwork(ky::ncmTrade)) break;
      if (!CheckCertValidity()) break;
    } else {
      Status("正在检测网络通讯环境, 请稍候...");
      if (!CheckNetwork(ky::ncmAll)) break;
      if (!CheckVersion()) break;
    }
    if (!Exchange()) break;
    const ky::LoginAnswer answer = ky::ReadLoginAnswer(*XMLDoc);
    if (answer.PasswordRefused()) {
      KyMessageInformation(ky::LoginPasswordRefusal(*XMLDoc, ky::S(edtUserCode->text())));
      break;
    }
    done = Accepted(answer);
  } while (false);
  // A sign-off happens only when the server accepted the user and a later step asked for it.
  if (FLoggedIn && FSignOffNeeded) SignOff();
  // In secure mode the PIN the channel holds is wiped unless the login completed.
  if (secure && !done) ForgetCertPassword();
  // Runs after every attempt, successful or not.
  ky::RemoveUserData();
  // A version decision rejects the dialog; done is always false on that path.
  if (Terminated) {
    reject();
    return;
  }
  if (done) {
    accept();
    return;
  }
  SetInputsEnabled(true);
  lblStatus->hide();
  pbStatus->hide();
  FocusFirstInput();
}

int LoadUserLogin(const std::string& aAutoLoginText) {
  int rc = -1;
  try {
    ky::CheckCanShowDialog();
    TfrmUserLogin dialog;
    dialog.AutoLoginText = ky::Trim(aAutoLoginText);
    rc = dialog.exec() == QDialog::Accepted ? 0 : -1;
  } catch (const std::exception& e) {
    KyMessageError("加载用户登录窗体出错！", e.what());
    rc = -1;
  }
  // After a failed or cancelled login in secure mode the security library is finalised, and freed
  // only when finalising succeeds.
  if (rc != 0 && gKySysConfig && gKySysConfig->GetSecuEnabled()) {
    std::string message, detail;
    if (KySecurity()->Finalize(message, detail) != 0)
      KyMessageError(message, detail);
    else
      KySecurityFree();
  }
  return rc;
}
