/*
 * Runs the client update as a three-page wizard (ready, files, complete) beside a painted picture,
 * with Back, Next and Cancel buttons and a tray icon with a menu when the system has a tray. The
 * pages, the buttons and the step code share state through ky::gClientUpdate, which holds the
 * hidden mode, the console command, the result, download completion, the stop request and the
 * errors. The form registers itself with SetClientUpdateView, so the step code reports step, file
 * state, status, progress and errors through its forwarders and calls Pump to keep the window live
 * during long steps. LoadClientUpdate builds the form, calls Start and runs a local event loop
 * until EndProgram calls done(). In hidden mode each page shown queues a click of Next, or of
 * Finish on the last page, so the wizard runs itself to the end.
 */
#include "ClientUpdate.h"

#include "KyMessage.h"
#include "KyProgramStart.h"
#include "UpdateComplete.h"
#include "UpdateFile.h"
#include "UpdateReady.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

// Set only while LoadClientUpdate runs, and null before and after.
TfrmClientUpdate* frmClientUpdate = nullptr;

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 400;
constexpr int kPictureWidth = 150;
constexpr char kTrayText[] = "正在进行升级更新，请稍候...";

// The wizard's mark: a box with an upward arrow over it.
void DrawMark(QPainter& p, const QRectF& aBox) {
  p.setPen(QPen(QColor(255, 255, 255, 230), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(255, 255, 255, 40));
  // The box is the lower half of aBox, and the arrow rises from 60% down the box to 4 px below the
  // top of aBox. For the tray icon's 20x24 area at (6,4), the box starts at y 16 and is 12 px
  // high.
  const QRectF box(aBox.left(), aBox.center().y(), aBox.width(), aBox.height() / 2);
  p.drawRoundedRect(box, 4, 4);
  const qreal x = aBox.center().x();
  p.drawLine(QPointF(x, box.top() + box.height() * 0.6), QPointF(x, aBox.top() + 4));
  p.drawPolyline(QPolygonF({QPointF(x - aBox.width() / 4, aBox.top() + aBox.height() / 4), QPointF(x, aBox.top() + 4),
                            QPointF(x + aBox.width() / 4, aBox.top() + aBox.height() / 4)}));
}

} // namespace

QPixmap TfrmClientUpdate::DrawPicture(int aWidth, int aHeight) {
  QPixmap pixmap(aWidth, aHeight);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, aWidth * 0.4, aHeight);
  gradient.setColorAt(0, QColor(0x2F, 0x7C, 0xD8));
  gradient.setColorAt(1, QColor(0x0E, 0x3B, 0x7A));
  p.fillRect(pixmap.rect(), gradient);
  // Soft rings behind the mark.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 18));
  p.drawEllipse(QPointF(aWidth * 0.9, aHeight * 0.85), aWidth * 0.7, aWidth * 0.7);
  p.drawEllipse(QPointF(aWidth * 0.1, aHeight * 0.15), aWidth * 0.45, aWidth * 0.45);
  // The mark is square, 42% of the width, and centred horizontally: for 150 px that is a 63 px
  // side starting at x 43.5.
  const qreal side = aWidth * 0.42;
  DrawMark(p, QRectF((aWidth - side) / 2, aHeight * 0.22, side, side));
  p.setPen(Qt::white);
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  p.setFont(font);
  // The title sits in a 28 px band 14 px below the mark.
  p.drawText(QRectF(0, aHeight * 0.22 + side + 14, aWidth, 28), Qt::AlignHCenter, QStringLiteral("智能升级"));
  return pixmap;
}

TfrmClientUpdate::TfrmClientUpdate(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmClientUpdate"));
  setWindowTitle(QStringLiteral("智能升级"));
  setFixedSize(kWidth, kHeight);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  imgPicture = new QLabel(this);
  imgPicture->setObjectName(QStringLiteral("imgPicture"));
  // The picture fills the body's height, leaving 52 of the 400 px for the line and button row
  // below it.
  const int pictureHeight = kHeight - 52;
  imgPicture->setFixedSize(kPictureWidth, pictureHeight);
  imgPicture->setPixmap(DrawPicture(kPictureWidth, pictureHeight));
  body->addWidget(imgPicture);
  pgcPages = new QStackedWidget(this);
  pgcPages->setObjectName(QStringLiteral("pgcPages"));
  fraUpdateReady = new TfraUpdateReady(this, pgcPages);
  fraUpdateFile = new TfraUpdateFile(this, pgcPages);
  fraUpdateComplete = new TfraUpdateComplete(this, pgcPages);
  pgcPages->addWidget(fraUpdateReady);
  pgcPages->addWidget(fraUpdateFile);
  pgcPages->addWidget(fraUpdateComplete);
  body->addWidget(pgcPages, 1);
  outer->addLayout(body, 1);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(12, 10, 12, 10);
  buttons->setSpacing(8);
  buttons->addStretch();
  auto button = [&](const QString& aText, const char* aName) {
    auto* b = new QPushButton(aText, this);
    b->setObjectName(QString::fromLatin1(aName));
    b->setMinimumWidth(88);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  btnPrior = button(QStringLiteral("上一步(&B)"), "btnPrior");
  btnNext = button(QStringLiteral("下一步(&N)"), "btnNext");
  buttons->addSpacing(8);
  btnCancel = button(QStringLiteral("取消(&C)"), "btnCancel");
  outer->addLayout(buttons);
  // Each route goes through the click handlers, so the busy and ended guards apply to buttons, the
  // tray menu and the automatic clicks alike.
  connect(btnPrior, &QPushButton::clicked, this, [this] { btnPriorClick(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

  mnuTray = new QMenu(this);
  mniShow = mnuTray->addAction(QStringLiteral("显示详情(&S)"));
  mniShow->setObjectName(QStringLiteral("mniShow"));
  mniClose = mnuTray->addAction(QStringLiteral("退出(&X)"));
  mniClose->setObjectName(QStringLiteral("mniClose"));
  connect(mniShow, &QAction::triggered, this, [this] {
    showNormal();
    raise();
    activateWindow();
  });
  // Exit from the tray takes the same path as Cancel, with the same question and stop request.
  connect(mniClose, &QAction::triggered, this, [this] { btnCancelClick(); });
  // Without a system tray, trayUpdate stays null and Start and EndProgram skip it, so a hidden run
  // then shows nothing at all.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    trayUpdate = new QSystemTrayIcon(this);
    trayUpdate->setObjectName(QStringLiteral("trayUpdate"));
    QPixmap icon(32, 32);
    icon.fill(QColor(0x2F, 0x7C, 0xD8));
    {
      QPainter p(&icon);
      p.setRenderHint(QPainter::Antialiasing);
      DrawMark(p, QRectF(6, 4, 20, 24));
    }
    trayUpdate->setIcon(QIcon(icon));
    trayUpdate->setContextMenu(mnuTray);
    connect(trayUpdate, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason aReason) {
      if (aReason == QSystemTrayIcon::DoubleClick) mniShow->trigger();
    });
  }

  tmrAutoUpdate = new QTimer(this);
  tmrAutoUpdate->setObjectName(QStringLiteral("tmrAutoUpdate"));
  tmrAutoUpdate->setSingleShot(true);
  tmrAutoUpdate->setInterval(200);
  // Single-shot and 200 ms; it is started by Start, not here.
  connect(tmrAutoUpdate, &QTimer::timeout, this, [this] { tmrAutoUpdateTimer(); });

  // Cleared in the destructor, so the step code reports to this form only while it exists.
  ky::SetClientUpdateView(this);
  ShowPage(0);
}

TfrmClientUpdate::~TfrmClientUpdate() { ky::SetClientUpdateView(nullptr); }

void TfrmClientUpdate::Start() {
  const ky::TClientUpdateState& s = ky::gClientUpdate;
  // A hidden run shows no window, only the tray icon and a balloon held for 10 s.
  if (s.Hidden) {
    if (trayUpdate) {
      const QString title = QString::fromStdString(ky::ApplicationTitle());
      trayUpdate->setToolTip(title + QStringLiteral("\r\n") + QString::fromUtf8(kTrayText));
      trayUpdate->show();
      trayUpdate->showMessage(title, QString::fromUtf8(kTrayText), QSystemTrayIcon::Information, 10000);
    }
  } else {
    show();
  }
  tmrAutoUpdate->start();
}

void TfrmClientUpdate::tmrAutoUpdateTimer() {
  const ky::TClientUpdateState& s = ky::gClientUpdate;
  // Advances automatically only from the first page, and only when a console command was given or
  // the run is hidden.
  if (!FEnded && CurrentPage() == 0 && (!s.ConsoleCommand.empty() || s.Hidden)) btnNext->click();
}

TfraUpdateBase* TfrmClientUpdate::Page(int aTag) const {
  switch (aTag) {
  case 0:
    return fraUpdateReady;
  case 1:
    return fraUpdateFile;
  default:
    return fraUpdateComplete;
  }
}

int TfrmClientUpdate::CurrentPage() const {
  const auto* page = qobject_cast<TfraUpdateBase*>(pgcPages->currentWidget());
  return page ? page->Tag() : 0;
}

void TfrmClientUpdate::ShowPage(int aTag) {
  TfraUpdateBase* page = Page(aTag);
  pgcPages->setCurrentWidget(page);
  page->Activate();
  UpdateButtons();
  // The queued click runs after the current event is handled and is dropped if the program ended,
  // a step is still busy or the page has changed since. On page 2 it presses Cancel, which acts as
  // Finish there.
  if (ky::gClientUpdate.Hidden && !FEnded)
    QTimer::singleShot(0, this, [this, aTag] {
      if (FEnded || FBusy || CurrentPage() != aTag) return;
      (aTag == 2 ? btnCancel : btnNext)->click();
    });
}

void TfrmClientUpdate::UpdateButtons() {
  const ky::TClientUpdateState& s = ky::gClientUpdate;
  const int tag = CurrentPage();
  // A failed result without a complete download lets the last page offer going back.
  const bool retry = s.Result == ky::urFailed && !s.DownloadComplete;
  btnPrior->setVisible(tag == 1 || (tag == 2 && retry));
  btnNext->setVisible(tag != 2 || retry);
  btnPrior->setEnabled(!FBusy);
  btnNext->setEnabled(!FBusy && tag != 2);
  btnCancel->setEnabled(true);
  // On the last page Cancel is the Finish button.
  btnCancel->setText(tag == 2 ? QStringLiteral("完成(&F)") : QStringLiteral("取消(&C)"));
}

void TfrmClientUpdate::SetBusy(bool aBusy) {
  FBusy = aBusy;
  UpdateButtons();
}

void TfrmClientUpdate::ClearErrors() {
  ky::gClientUpdate.Errors.clear();
  fraUpdateComplete->mmoError->clear();
}

void TfrmClientUpdate::btnPriorClick() {
  if (FBusy || FEnded) return;
  Page(CurrentPage())->GoPrior();
}

void TfrmClientUpdate::btnNextClick() {
  // Busy covers the whole of GoNext. Clicks that arrive through Pump during the step are ignored,
  // and Cancel only sets Stop.
  if (FBusy || FEnded) return;
  SetBusy(true);
  Page(CurrentPage())->GoNext();
  SetBusy(false);
}

void TfrmClientUpdate::btnCancelClick() {
  if (FEnded) return;
  ky::TClientUpdateState& s = ky::gClientUpdate;
  // Finish: only on the last page with no step running.
  if (CurrentPage() == 2 && !FBusy) {
    ky::FinishClientUpdate();
    EndProgram();
    return;
  }
  // Only the first cancel request counts; later ones are ignored.
  if (s.Stop) return; // already asked
  // A hidden run stops without asking.
  if (!s.Hidden && KyMessageQuestion("升级尚未完成，您确定要取消升级吗？") != mrYes) return;
  s.Stop = true;
  // A running step ends at its next file (an installation first finishes or
  // restores); the page then ends the program.
  if (!FBusy) EndProgram();
}

// Runs once: done() emits finished, which ends the loop in LoadClientUpdate.
void TfrmClientUpdate::EndProgram() {
  if (FEnded) return;
  FEnded = true;
  tmrAutoUpdate->stop();
  if (trayUpdate) trayUpdate->hide();
  done(QDialog::Accepted);
}

// A close before the end is refused and treated as Cancel, and after EndProgram it proceeds
// normally.
void TfrmClientUpdate::closeEvent(QCloseEvent* aEvent) {
  if (FEnded) {
    TfrmBase::closeEvent(aEvent);
    return;
  }
  aEvent->ignore();
  btnCancelClick();
}

// Escape is the cancel button, never a silent close.
void TfrmClientUpdate::reject() {
  if (FEnded)
    TfrmBase::reject();
  else
    btnCancelClick();
}

void TfrmClientUpdate::SetCurrState(int aStep) { fraUpdateFile->SetCurrState(aStep); }
void TfrmClientUpdate::FileState(int aRow, ky::TFileState aState) { fraUpdateFile->SetFileState(aRow, aState); }
void TfrmClientUpdate::Status(const std::string& aText) { fraUpdateFile->SetStatus(QString::fromStdString(aText)); }
void TfrmClientUpdate::Progress(std::int64_t aDone, std::int64_t aTotal) { fraUpdateFile->SetProgress(aDone, aTotal); }
void TfrmClientUpdate::Error(const std::string& aText) {
  fraUpdateComplete->mmoError->appendPlainText(QString::fromStdString(aText));
}
// Called by the step code so repaints, tray actions and Cancel are handled while a step holds the
// busy flag.
void TfrmClientUpdate::Pump() { QApplication::processEvents(); }

// Returns -1 only when the form cannot be built, after showing the error, and otherwise 0 whatever
// the update's result.
int LoadClientUpdate() {
  std::unique_ptr<TfrmClientUpdate> form;
  try {
    form = std::make_unique<TfrmClientUpdate>();
  } catch (const std::exception& e) {
    KyMessageError("加载智能升级窗体出错！", e.what());
    return -1;
  }
  frmClientUpdate = form.get();
  QEventLoop loop;
  QObject::connect(form.get(), &QDialog::finished, &loop, &QEventLoop::quit);
  form->Start();
  // The loop is skipped if the form already ended, since finished would not come again.
  if (!form->Ended()) loop.exec();
  // Cleared before the form is destroyed at return.
  frmClientUpdate = nullptr;
  return 0;
}
