/*
 * Tells the user about a newer client version and starts the upgrade wizard on request.
 * CheckClientVersion asks ky::CheckClientVersion for an offer, leaves early when the wizard is
 * already running, and otherwise fills the public fields of a TfrmCheckVersion before exec. Init
 * copies those fields into the controls and hides "稍后更新(&L)" for a required version, so the fields
 * have to be set before it runs. The buttons report the user's choice through the shared
 * UpgradeDecision pointer and close the dialog, and Escape is mapped to the later button only
 * while that button is visible.
 */
#include "CheckVersion.h"

#include "KyClientVersion.h"
#include "KyConsoleProgram.h"
#include "KyFonts.h"
#include "KyFormFunction.h"
#include "KyMessage.h"
#include "KyQtText.h"
#include "RzEdit.h"
#include "RzPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The picture at the left: an arrow rising out of a box, in the banner's blue.
QPixmap UpdatePicture() {
  // The 96 × 96 pixmap is cleared to transparent first, so only the box and the arrow cover the
  // panel behind it.
  QPixmap picture(96, 96);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x4e, 0x8c));
  p.drawRoundedRect(14, 52, 68, 32, 6, 6);
  p.setBrush(QColor(0x4f, 0x8f, 0xd6));
  // The seven points trace an arrow with its tip at (48, 8), wings at y 40 and a shaft from x 36
  // to 60 reaching down to y 62. The shaft overlaps the top of the box, which starts at y 52.
  const QPoint arrow[] = {{48, 8}, {76, 40}, {60, 40}, {60, 62}, {36, 62}, {36, 40}, {20, 40}};
  p.drawPolygon(arrow, int(std::size(arrow)));
  return picture;
}

} // namespace

TfrmCheckVersion::TfrmCheckVersion(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmCheckVersion"));
  setWindowTitle(QStringLiteral("更新提示"));
  SetFixedDialog(476, 302, "ClientUpdate");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // All controls sit on one panel that fills the dialog with zero outer margins.
  auto* panel = new TRzPanel(this);
  panel->setObjectName(QStringLiteral("pnlData"));
  outer->addWidget(panel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(16, 16, 16, 12);
  row->setSpacing(14);
  imgUpdate = new QLabel(panel);
  imgUpdate->setObjectName(QStringLiteral("imgUpdate"));
  imgUpdate->setPixmap(UpdatePicture());
  row->addWidget(imgUpdate, 0, Qt::AlignTop);

  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(8);
  lblTitle = new QLabel(QStringLiteral("已经有新版本需要更新:"), panel);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont bold = ky::DialogFont();
  bold.setBold(true);
  lblTitle->setFont(bold);
  // The title spans both columns of the grid. Rows 1 to 3 pair a caption in column 0 with its
  // field in column 1.
  grid->addWidget(lblTitle, 0, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("版 本 号:"), panel), 1, 0);
  edtVersion = new TRzEdit(panel);
  edtVersion->setObjectName(QStringLiteral("edtVersion"));
  grid->addWidget(edtVersion, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("发布日期:"), panel), 2, 0);
  edtReleaseDate = new TRzEdit(panel);
  edtReleaseDate->setObjectName(QStringLiteral("edtReleaseDate"));
  grid->addWidget(edtReleaseDate, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("更新内容:"), panel), 3, 0, Qt::AlignTop);
  mmoNote = new QPlainTextEdit(panel);
  mmoNote->setObjectName(QStringLiteral("mmoNote"));
  // The notes box always shows its scroll bar.
  mmoNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid->addWidget(mmoNote, 3, 1);
  // Only the notes row stretches, so extra height goes to the release notes.
  grid->setRowStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnUpdate = new QPushButton(QStringLiteral("立即更新(&O)"), panel);
  btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
  btnUpdate->setFixedSize(90, 25);
  btnLater = new QPushButton(QStringLiteral("稍后更新(&L)"), panel);
  btnLater->setObjectName(QStringLiteral("btnLater"));
  btnLater->setFixedSize(90, 25);
  buttons->addWidget(btnUpdate);
  buttons->addWidget(btnLater);
  // The button row spans both columns at row 4, with a stretch pushing the buttons to the right.
  grid->addLayout(buttons, 4, 0, 1, 2);
  row->addLayout(grid, 1);

  connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
  connect(btnLater, &QPushButton::clicked, this, [this] { btnLaterClick(); });
}

QString TfrmCheckVersion::InitErrorMessage() const { return QStringLiteral("初始化检测版本窗体出错！"); }

QString TfrmCheckVersion::Init() {
  // When the base Init fails, the error is passed to StartInitFailure and returned, and the
  // controls are left unfilled.
  const QString error = TfrmBase::Init();
  if (!error.isEmpty()) {
    StartInitFailure(error);
    return error;
  }
  edtVersion->setText(Version);
  edtReleaseDate->setText(ReleaseDate);
  mmoNote->setPlainText(Note);
  if (MustUpdate) {
    // Only "立即更新(&O)" is left, where "稍后更新(&L)" stood.
    btnLater->hide();
  }
  // Enter and the initial focus both go to "立即更新(&O)", including when it is the only button.
  btnUpdate->setDefault(true);
  btnUpdate->setFocus();
  return {};
}

void TfrmCheckVersion::btnUpdateClick() {
  std::string message, detail;
  // A missing StartWizard is treated like a failed start. An empty message is replaced by
  // "启动升级程序出错！".
  if (!StartWizard || StartWizard(message, detail) != 0) {
    // The attempt ends with the reason shown: the program never ends without
    // an upgrade under way.
    if (UpgradeDecision) *UpgradeDecision = -1;
    KyMessageError(message.empty() ? std::string("启动升级程序出错！") : message, detail);
    reject();
    return;
  }
  // After a successful start the decision keeps the 0 that CheckClientVersion set, and exec's
  // Accepted gives the caller 0.
  accept();
}

void TfrmCheckVersion::keyPressEvent(QKeyEvent* aEvent) {
  // Escape is "稍后更新(&L)"; without that button it does nothing.
  if (aEvent->key() == Qt::Key_Escape && aEvent->modifiers() == Qt::NoModifier) {
    if (btnLater->isVisible()) btnLater->click();
    return;
  }
  TfrmBase::keyPressEvent(aEvent);
}

void TfrmCheckVersion::btnLaterClick() {
  // Clicking "稍后更新(&L)" still accepts the dialog. The caller therefore gets 0, with a decision of
  // -1, so the login carries on.
  if (UpgradeDecision) *UpgradeDecision = -1;
  accept();
}

// A negative rc is shown and gives -1, a positive rc means no newer version (1), and 0 means an
// offer was made.
int CheckClientVersion(int* aUpgradeDecision) {
  try {
    ky::ClientVersionOffer offer;
    std::string message, detail;
    const int rc = ky::CheckClientVersion(offer, message, detail);
    if (rc < 0) {
      KyMessageError(message, detail);
      return -1;
    }
    if (rc > 0) return 1;
    // The decision defaults to 0 as soon as an offer exists. Only the dialog's handlers change it
    // to -1.
    if (aUpgradeDecision) *aUpgradeDecision = 0;
    if (ky::IsUpgradeWizardRunning()) {
      // The wizard is at work already: a version that must be installed
      // keeps the user out until it is done.
      if (offer.MustUpdate) {
        // When the wizard is already running, a required version yields a decision of 1 and a
        // result of -1. An optional one returns 0 with the decision left at 0 and no dialog shown.
        if (aUpgradeDecision) *aUpgradeDecision = 1;
        return -1;
      }
      return 0;
    }
    // Construction has its own try block, so its failure is shown with the dialog-specific message
    // rather than the general one below.
    std::unique_ptr<TfrmCheckVersion> dialog;
    try {
      dialog = std::make_unique<TfrmCheckVersion>();
    } catch (const std::exception& e) {
      KyMessageError("加载检测版本窗体出错！", e.what());
      return -1;
    }
    dialog->Version = ky::Q(offer.MainVersion);
    dialog->ReleaseDate = ky::Q(offer.ReleaseDate);
    dialog->Note = ky::Q(offer.UpdateNote);
    dialog->MustUpdate = offer.MustUpdate;
    dialog->UpgradeDecision = aUpgradeDecision;
    // The lambda reads the current console command only when the button is clicked. It passes that
    // command's program and two arguments to StartClientUpdate.
    dialog->StartWizard = [](std::string& aErrMsg, std::string& aErrDetail) {
      const ky::ConsoleCommand& console = ky::CurrentConsoleCommand();
      return ky::StartClientUpdate(console.Program, console.Arg1, console.Arg2, aErrMsg, aErrDetail);
    };
    // Either accepting button gives 0. A rejection, including closing the window or a failed
    // start, gives -1.
    return dialog->exec() == QDialog::Accepted ? 0 : -1;
  } catch (const std::exception& e) {
    KyMessageError("检测系统版本出错！", e.what());
    return -1;
  }
}
