/*
 * Runs a modeless, always-on-top progress window that callers open, update and close through three
 * functions sharing frmProcess and the recorded parent form. LoadMessageProcess disables the
 * parent unless it is modal itself, creates the window once or re-uses it, and lays it out through
 * Init. UpdateMessageProcess moves the bar and reports Cancel; FreeMessageProcess deletes the
 * window and re-enables the parent. The user cannot close the window: Escape only presses Cancel,
 * and close events are ignored.
 */
#include "KyFormProcess.h"

#include "KyDialogParts.h"
#include "KyFonts.h"
#include "KyQtText.h"
#include "KySkinScheme.h"
#include "RzPanel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

TfrmProcess* frmProcess = nullptr;
QPointer<QWidget> gProcessParentForm;
bool gParentFormModaled = false;

namespace {

// The turning wheel at the left: twelve spokes, one step every 20 ms.
class BusyImage : public QWidget {
public:
  explicit BusyImage(QWidget* aParent) : QWidget(aParent) {
    setFixedSize(32, 32);
    auto* timer = new QTimer(this);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, this, [this] {
      FFrame = (FFrame + 1) % 60;
      update();
    });
    timer->start();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    // lead moves on every fifth 20 ms tick, so the bright spoke advances every 100 ms and goes
    // round in 1.2 s.
    const int lead = FFrame / 5;
    for (int i = 0; i < 12; ++i) {
      // A spoke's age is how many steps it trails the lead; alpha falls by 18 per step, from 255
      // at the lead to 57 at age 11.
      const int age = (lead - i + 12) % 12;
      QColor c(30, 90, 200);
      c.setAlpha(255 - age * 18);
      p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
      p.save();
      p.rotate(i * 30.0);
      p.drawLine(0, -7, 0, -13);
      p.restore();
    }
  }

private:
  int FFrame = 0;
};

// A null form, such as a destroyed parent held by the QPointer, is ignored.
void SetEnabled(QWidget* aForm, bool aEnabled) {
  if (aForm) aForm->setEnabled(aEnabled);
}

} // namespace

TfrmProcess::TfrmProcess(QWidget* aParent) : TfrmBase(aParent) {
  // The loader places the window over the form that opened it.
  FCentreOnShow = false;
  setObjectName(QStringLiteral("frmProcess"));
  setWindowTitle(QStringLiteral("进度提示"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(false);
  setFixedSize(392, 116);

  pnlMessage = ky::MakeGradientPanel(this);
  pnlMessage->setObjectName(QStringLiteral("pnlMessage"));
  imgAnimate = new BusyImage(pnlMessage);
  imgAnimate->setObjectName(QStringLiteral("imgAnimate"));
  lblMessage = new QLabel(pnlMessage);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setTextFormat(Qt::PlainText);
  lblMessage->setFont(ky::DialogFont());
  lblMessage->setAttribute(Qt::WA_OpaquePaintEvent, false);
  pbProcess = new QProgressBar(pnlMessage);
  pbProcess->setObjectName(QStringLiteral("pbProcess"));
  pbProcess->setTextVisible(true);
  pbProcess->setFormat(QStringLiteral("%p%"));
  pbProcess->setAlignment(Qt::AlignCenter);
  pbProcess->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #7f9db9; background: white; height: 14px; }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
      "stop:0 #a8d8ff, stop:0.5 #3c8de0, stop:1 #a8d8ff); }"));

  pnlButton = ky::MakeGradientPanel(this);
  pnlButton->setObjectName(QStringLiteral("pnlButton"));
  btnCancel = new QPushButton(QStringLiteral("取消(&C)"), pnlButton);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setFixedSize(75, 25);
  connect(btnCancel, &QPushButton::clicked, this, [this] { CancelRequested = true; });
}

QString TfrmProcess::Init() {
  const QString error = TfrmBase::Init();
  if (!error.isEmpty()) return error;
  lblMessage->clear();
  CancelRequested = false;
  // With Cancel the form is 104 high with a 35-high button panel, leaving 69 above it; without
  // Cancel it is 75 high with no button panel.
  const int buttonHeight = CanCancel ? 35 : 0;
  const int formHeight = CanCancel ? 104 : 75;
  btnCancel->setEnabled(CanCancel);
  setFixedSize(392, formHeight);
  const int upperHeight = formHeight - buttonHeight;
  pnlMessage->setGeometry(0, 0, 392, upperHeight);
  const Qt::Edges sides = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge;
  // The message panel draws its bottom edge only when no button panel sits below it.
  pnlMessage->SetBorderSides(CanCancel ? sides : sides | Qt::BottomEdge);
  pnlButton->SetBorderSides(Qt::LeftEdge | Qt::BottomEdge | Qt::RightEdge);
  pnlButton->setGeometry(0, upperHeight, 392, buttonHeight);
  pnlButton->setVisible(buttonHeight > 0);
  btnCancel->move(392 - 75 - 12, 5);
  imgAnimate->move(14, (upperHeight - 32) / 2);
  lblMessage->setText(Message);
  pbProcess->setRange(0, std::max(0, Maximum));
  // A negative Maximum becomes 0, and the starting Position is shown clamped into 0..Maximum.
  pbProcess->setValue(std::clamp(Position, 0, std::max(0, Maximum)));
  if (ShowProgress) {
    lblMessage->setGeometry(58, 21, 318, 16);
    pbProcess->setGeometry(58, 36, 320, 16);
    pbProcess->show();
  } else {
    lblMessage->setGeometry(58, 32, 318, 16);
    pbProcess->hide();
  }
  return {};
}

void TfrmProcess::Advance(const QString& aMessage, int aStep) {
  Message = aMessage;
  lblMessage->setText(aMessage);
  // The bar refuses values outside its range, so the running count stays
  // ours and the bar shows it clamped.
  Position += aStep;
  // Example: with Maximum 100, Position 95 and step 10, Position becomes 105 and the bar shows
  // 100.
  pbProcess->setValue(std::clamp(Position, pbProcess->minimum(), pbProcess->maximum()));
}

void TfrmProcess::reject() {
  // Escape sets CancelRequested through the button only when Cancel is enabled; the window stays
  // open either way.
  if (btnCancel->isEnabled()) btnCancel->click();
}

void TfrmProcess::closeEvent(QCloseEvent* aEvent) { aEvent->ignore(); }

int LoadMessageProcess(QWidget* aParentForm, const std::string& aMessage, bool aParentModaled, bool aShowProgress,
                       int aMaxValue, int aPosition, bool aCanCancel, std::string& aErrMsg) {
  return ky::ServiceCall(aErrMsg, "加载系统等待窗口出错，错误原因：%s", [&] {
    ky::CheckCanShowDialog();
    // A window re-used for another form: the first one must not stay disabled.
    if (gProcessParentForm && gProcessParentForm != aParentForm && !gParentFormModaled)
      SetEnabled(gProcessParentForm, true);
    gProcessParentForm = aParentForm;
    gParentFormModaled = aParentModaled;
    // A modal parent is left enabled; FreeMessageProcess re-enables the parent only when it was
    // disabled here.
    if (!aParentModaled) SetEnabled(aParentForm, false);
    if (!frmProcess) frmProcess = new TfrmProcess();
    frmProcess->Message = ky::Q(aMessage);
    frmProcess->ShowProgress = aShowProgress;
    frmProcess->Maximum = aMaxValue;
    frmProcess->Position = aPosition;
    frmProcess->CanCancel = aCanCancel;
    frmProcess->Init();
    // Centres the window on the parent's top-level frame when the parent is visible, and on the
    // screen otherwise, since the constructor turned off centring on show.
    if (aParentForm && aParentForm->isVisible()) {
      const QRect area = aParentForm->window()->frameGeometry();
      frmProcess->move(area.center() - QPoint(frmProcess->width() / 2, frmProcess->height() / 2));
    } else {
      ky::CentreOnScreen(frmProcess);
    }
    frmProcess->show();
    // Paints at once rather than waiting for the event loop.
    frmProcess->repaint();
  });
}

int UpdateMessageProcess(const std::string& aMessage, int aStep, bool& aCancel, std::string& aErrMsg) {
  // Set first, so it holds false when no window is open or the call fails.
  aCancel = false;
  return ky::ServiceCall(aErrMsg, "更新系统等待窗口出错，错误原因：%s", [&] {
    // With no window open nothing happens, and the call still succeeds.
    if (!frmProcess) return;
    ky::CheckCanShowDialog();
    frmProcess->Advance(ky::Q(aMessage), aStep);
    aCancel = frmProcess->CancelRequested;
  });
}

int FreeMessageProcess(std::string& aErrMsg) {
  return ky::ServiceCall(aErrMsg, "释放系统等待窗口出错，错误原因：%s", [&] {
    if (frmProcess) {
      ky::CheckCanShowDialog();
      delete frmProcess;
      frmProcess = nullptr;
    }
    if (gProcessParentForm && !gParentFormModaled) SetEnabled(gProcessParentForm, true);
    // Cleared even when no window existed, so the next LoadMessageProcess has no earlier parent to
    // re-enable.
    gProcessParentForm = nullptr;
  });
}
