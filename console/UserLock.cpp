/*
 * Implements the lock dialog. It closes only through CloseAllowed, which sets FCanClose before
 * calling done; while the flag is false, done and closeEvent swallow every other attempt to close.
 * To unlock, the typed password is encrypted and the cipher text is compared with the session's
 * stored password. Switching user or closing the system first ends the session through EndSession,
 * then allows the close and restarts or terminates the program. LoadUserLock runs the dialog
 * modally and returns 0 only for an unlock.
 */
#include "UserLock.h"

#include "KyConsoleSession.h"
#include "KyDialogParts.h"
#include "KyEncryption.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KyQtText.h"
#include "KyScreen.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyText.h"
#include "KyTitlePicture.h"
#include "RzPanel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <openssl/crypto.h>

namespace {

// Wipes a copy of the password when it goes.
struct Secret {
  std::string Text;
  // OPENSSL_cleanse overwrites the characters in the string's buffer when the holder goes out of
  // scope, whichever path leaves the method.
  ~Secret() { OPENSSL_cleanse(Text.data(), Text.size()); }
};

// The padlock beside the two lines: a shackle over a golden body with a
// keyhole.
QPixmap LockIcon(int aSize) {
  // Drawn at run time in coordinates proportional to aSize so the icon scales. At size 48 the body
  // rectangle starts at (7.68, 21.6) and is 32.64 by 23.04.
  QPixmap icon(aSize, aSize);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = aSize;
  p.setPen(QPen(QColor(0x6b, 0x73, 0x80), s * 0.11, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  shackle.moveTo(s * 0.30, s * 0.48);
  shackle.lineTo(s * 0.30, s * 0.32);
  // Sweeping -180 degrees from the left point of the circle runs over the top to the right point.
  // The bounding square spans x 0.30 to 0.70, so the arc joins the two vertical strokes.
  shackle.arcTo(QRectF(s * 0.30, s * 0.10, s * 0.40, s * 0.40), 180, -180);
  shackle.lineTo(s * 0.70, s * 0.48);
  p.drawPath(shackle);
  QLinearGradient body(0, s * 0.45, 0, s * 0.95);
  body.setColorAt(0, QColor(0xf6, 0xc9, 0x4a));
  body.setColorAt(1, QColor(0xd0, 0x8c, 0x14));
  p.setPen(QPen(QColor(0x9a, 0x62, 0x08), s * 0.03));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(s * 0.16, s * 0.45, s * 0.68, s * 0.48), s * 0.08, s * 0.08);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x5a, 0x3a, 0x05));
  p.drawEllipse(QPointF(s * 0.5, s * 0.63), s * 0.06, s * 0.06);
  p.drawRect(QRectF(s * 0.475, s * 0.65, s * 0.05, s * 0.14));
  return icon;
}

} // namespace

TfrmUserLock::TfrmUserLock(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmUserLock"));
  setWindowTitle(QStringLiteral("系统锁定"));
  // The caption bar carries the help button alone: no close box, no menu.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(400, 250);
  HelpKeyword = "SystemLock";
  FContextHelp = true;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  imgTitle = ky::MakeTitlePicture(this, QStringLiteral("UserLock.jpg"), 400, 50, windowTitle());
  outer->addWidget(imgTitle);
  auto* panel = new TRzPanel(this);
  panel->setObjectName(QStringLiteral("pnlData"));
  outer->addWidget(panel, 1);

  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(24, 16, 24, 12);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  imgLock = new QLabel(panel);
  imgLock->setObjectName(QStringLiteral("imgLock"));
  imgLock->setPixmap(LockIcon(48));
  imgLock->setFixedSize(48, 48);
  grid->addWidget(imgLock, 0, 0, 2, 1, Qt::AlignTop);
  lblInfo1 = new QLabel(QStringLiteral("本系统正在使用,并且已经被锁定."), panel);
  lblInfo1->setObjectName(QStringLiteral("lblInfo1"));
  grid->addWidget(lblInfo1, 0, 1, 1, 2);
  lblInfo2 = new QLabel(panel);
  lblInfo2->setObjectName(QStringLiteral("lblInfo2"));
  grid->addWidget(lblInfo2, 1, 1, 1, 2);

  lblPassword = new QLabel(QStringLiteral("密    码:"), panel);
  lblPassword->setObjectName(QStringLiteral("lblPassword"));
  grid->addWidget(lblPassword, 2, 1);
  edtPassword = new TKyPassEdit(panel);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->SetLimitText(ky::PasswordChars(false));
  edtPassword->setMaxLength(20);
  lblPassword->setBuddy(edtPassword);
  grid->addWidget(edtPassword, 2, 2);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  btnSwitchUser = ky::AddButton(buttons, QStringLiteral("切换用户(&R)"), "btnSwitchUser");
  btnSwitchUser->setAutoDefault(false);
  btnSwitchMenu = new QToolButton(panel);
  btnSwitchMenu->setObjectName(QStringLiteral("btnSwitchMenu"));
  btnSwitchMenu->setArrowType(Qt::DownArrow);
  btnSwitchMenu->setFixedSize(18, btnSwitchUser->sizeHint().height());
  buttons->addWidget(btnSwitchMenu);
  buttons->addStretch();
  btnUnlock = ky::AddButton(buttons, QStringLiteral("解锁(&U)"), "btnUnlock");
  grid->addLayout(buttons, 4, 0, 1, 3);

  pmSwitch = new QMenu(this);
  pmSwitch->setObjectName(QStringLiteral("pmSwitch"));
  mniCloseSystem = pmSwitch->addAction(QStringLiteral("关闭系统(&X)"));
  mniCloseSystem->setObjectName(QStringLiteral("mniCloseSystem"));

  connect(btnUnlock, &QPushButton::clicked, this, [this] { btnUnlockClick(); });
  connect(btnSwitchUser, &QPushButton::clicked, this, [this] { btnSwitchUserClick(); });
  connect(btnSwitchMenu, &QToolButton::clicked, this, [this] { ShowSwitchMenu(); });
  connect(mniCloseSystem, &QAction::triggered, this, [this] { mniCloseSystemClick(); });
  // The program ends (from elsewhere): nothing holds the dialog any more.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { CloseAllowed(Rejected); });
}

QString TfrmUserLock::InitErrorMessage() const { return QStringLiteral("初始化系统锁定窗体出错！"); }

QString TfrmUserLock::Init() {
  QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  // Without a configuration the name shown is empty.
  lblInfo2->setText(QStringLiteral("系统只能由 %1 解除锁定.").arg(gKySysConfig ? ky::Q(gKySysConfig->GetUserName()) : QString()));
  ky::SetControlReadOnly(edtPassword, false);
  edtPassword->SetMustUseSoftKeyboard(gKySysConfig && gKySysConfig->GetMustUseKeyBoard());
  // Enter in the password unlocks.
  btnUnlock->setDefault(true);
  edtPassword->setFocus();
  return {};
}

// Without this override, the close after a failed Init would go through done while FCanClose is
// false and be ignored, leaving the dialog up.
void TfrmUserLock::CloseAfterInitError() { CloseAllowed(Rejected); }

void TfrmUserLock::showEvent(QShowEvent* aEvent) {
  TfrmBase::showEvent(aEvent);
  // The dialog raises and activates itself each time it is shown so it comes in front of the
  // console.
  raise();
  activateWindow();
}

void TfrmUserLock::closeEvent(QCloseEvent* aEvent) {
  if (FCanClose) {
    TfrmBase::closeEvent(aEvent);
    return;
  }
  aEvent->ignore();
}

void TfrmUserLock::done(int aResult) {
  // Escape, the window manager and every other way of closing come here.
  if (FCanClose) TfrmBase::done(aResult);
}

void TfrmUserLock::CloseAllowed(int aResult) {
  FCanClose = true;
  done(aResult);
}

void TfrmUserLock::btnUnlockClick() {
  // The typed password lives only in this holder and is wiped on every return from the method.
  const Secret typed{edtPassword->PassWord()};
  std::string cipher, reason;
  bool encrypted = false;
  try {
    // A false return and an exception both count as failure. Only the exception supplies a reason;
    // after a plain false the reason is empty.
    encrypted = KyEncryptString(typed.Text, cipher);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!encrypted) {
    // The label's caption without its closing colon.
    QString label = lblPassword->text();
    // chop(1) removes the last character, turning "密    码:" into "密    码" for the message.
    label.chop(1);
    KyMessageError(ky::Format("取%s加密密文出错！", ky::S(label).c_str()), reason);
    edtPassword->setFocus();
    return;
  }
  // A session without a stored password (none was ever set) is never
  // lifted by an empty one.
  const std::string stored = gKySysConfig ? gKySysConfig->GetUserPassword() : std::string();
  // An empty stored password refuses every input, including an empty one.
  if (stored.empty() || cipher != stored) {
    KyMessageInformation("密码不正确，请重新输入！");
    edtPassword->setFocus();
    return;
  }
  CloseAllowed(Accepted);
}

bool TfrmUserLock::EndSession(const char* aQuestion, bool aRemindToken) {
  // The question is asked only while a module page is open; any answer other than Yes keeps the
  // lock. After that the steps run in order: sign-off, release of the secure channel, deletion of
  // the session logs. A failing step shows its error and stops before the next one.
  if (ky::AnyModulePageOpen() && KyMessageQuestion(aQuestion, 1) != mrYes) return false;
  std::string message, detail;
  if (ky::SignOffSession(message, detail) != 0) {
    KyMessageError(message, detail);
    return false;
  }
  if (ky::ReleaseSecureChannel(aRemindToken, message, detail) != 0) {
    KyMessageError(message, detail);
    return false;
  }
  ky::DeleteSessionLogs();
  return true;
}

void TfrmUserLock::btnSwitchUserClick() {
  // Switching user passes false for aRemindToken and closing the system passes true; the flag goes
  // on to ReleaseSecureChannel.
  if (!EndSession("系统有业务交易正在运行，您确定要强制切换吗？", false)) return;
  // CloseAllowed has to come before the restart, otherwise done would refuse the close.
  CloseAllowed(Rejected);
  ky::RestartApplication();
}

void TfrmUserLock::mniCloseSystemClick() {
  if (!EndSession("系统有业务交易正在运行，您确定要强制关闭吗？", true)) return;
  CloseAllowed(Rejected);
  ky::TerminateApplication();
}

void TfrmUserLock::ShowSwitchMenu() {
  // The pop-up's top-left corner is the switch button's bottom-left corner, converted to global
  // coordinates.
  pmSwitch->popup(btnSwitchUser->mapToGlobal(QPoint(0, btnSwitchUser->height())));
}

int LoadUserLock() {
  try {
    ky::CheckCanShowDialog();
    TfrmUserLock dialog;
    // Ending the session from the lock and a failure to show it both give -1.
    return dialog.exec() == QDialog::Accepted ? 0 : -1;
  } catch (const std::exception& e) {
    KyMessageError("加载系统锁定窗体出错！", e.what());
    return -1;
  }
}
