/*
 * Shows a small always-on-top window with a spinner and a hint while the update function runs,
 * then closes it. showEvent starts two timers. The single-shot tmrUpdate calls OnUpdate once, sets
 * FDone, stops the animation and accepts the dialog. tmrRefresh moves the spinner only while the
 * event loop runs, so a long OnUpdate must process events itself for the spinner to turn. reject
 * is ignored until FDone is set. LoadAutoUpdate makes the form it is running reachable through
 * frmAutoUpdate.
 */
#include "AutoUpdate.h"

#include "KySkinScheme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QtMath>

// Points at the form on LoadAutoUpdate's stack only while its exec runs.
TfrmAutoUpdate* frmAutoUpdate = nullptr;

namespace ky {

// The waiting animation: twelve spokes, the bright one going round.
class TAutoUpdateSpinner : public QWidget {
public:
  explicit TAutoUpdateSpinner(QWidget* aParent) : QWidget(aParent) { setFixedSize(40, 40); }

  // One tick of tmrRefresh; the bright spoke moves every eighth tick.
  void Tick() {
    // At tmrRefresh's 10 ms interval, eight ticks move one spoke about every 80 ms, so a full turn
    // of twelve spokes takes about 960 ms when events flow freely.
    if (++FTicks % 8 == 0) {
      FStep = (FStep + 1) % kSpokes;
      update();
    }
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::Highlight);
    for (int i = 0; i < kSpokes; ++i) {
      // Example: with FStep 3, spoke 5 has age (3-5+12)%12 = 10, so its alpha is 1-0.8*10/11 ≈
      // 0.27. Ages run from 0 (alpha 1.0) to 11 (alpha 0.2).
      const int age = (FStep - i + kSpokes) % kSpokes; // 0 = the bright one
      QColor c = base;
      c.setAlphaF(1.0 - 0.8 * age / double(kSpokes - 1));
      p.save();
      p.rotate(i * 360.0 / kSpokes);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      // Each spoke spans y -17 to -8 around the centre, which stays inside the 20 px half-width of
      // the 40×40 widget at every rotation.
      p.drawRoundedRect(QRectF(-2.0, -17.0, 4.0, 9.0), 2.0, 2.0);
      p.restore();
    }
  }

private:
  static constexpr int kSpokes = 12;
  int FTicks = 0;
  int FStep = 0;
};

} // namespace ky

TfrmAutoUpdate::TfrmAutoUpdate(QWidget* aParent) : TfrmBase(aParent) {
  setObjectName(QStringLiteral("frmAutoUpdate"));
  setWindowTitle(QStringLiteral("智能升级"));
  // No frame, above every window, and no taskbar button of its own.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(342, 76);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("pnlMain"));
  frame->setFrameShape(QFrame::Box);
  frame->setStyleSheet(QStringLiteral("QFrame#pnlMain { border: 1px solid %1; }")
                           .arg(ky::SkinGradientTo(gCurrSkinScheme).darker(150).name()));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  imgAnimate = new ky::TAutoUpdateSpinner(frame);
  imgAnimate->setObjectName(QStringLiteral("imgAnimate"));
  lblHint = new QLabel(QStringLiteral("智能升级正在更新现金管理产品, 请稍候..."), frame);
  lblHint->setObjectName(QStringLiteral("lblHint"));
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(16, 8, 12, 8);
  row->setSpacing(12);
  row->addWidget(imgAnimate);
  row->addWidget(lblHint, 1);

  tmrUpdate = new QTimer(this);
  tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
  // A single shot means the timer cannot fire OnUpdate again while OnUpdate itself processes
  // events.
  tmrUpdate->setSingleShot(true);
  tmrUpdate->setInterval(500);
  connect(tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
  tmrRefresh = new QTimer(this);
  tmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
  tmrRefresh->setInterval(10);
  connect(tmrRefresh, &QTimer::timeout, imgAnimate, [this] { imgAnimate->Tick(); });
}

void TfrmAutoUpdate::showEvent(QShowEvent* aEvent) {
  TfrmBase::showEvent(aEvent);
  // Showing the window again after the update has ended, or while the wait is still pending, does
  // not restart the timers.
  if (!FDone && !tmrUpdate->isActive()) {
    tmrRefresh->start();
    tmrUpdate->start();
  }
}

void TfrmAutoUpdate::tmrUpdateTimer() {
  if (FDone) return;
  if (OnUpdate) OnUpdate();
  // FDone is set only after OnUpdate returns, so any close request handled during the update is
  // still refused by reject.
  FDone = true;
  tmrRefresh->stop();
  accept();
}

void TfrmAutoUpdate::reject() {
  // Escape or a close request while the update waits or runs would leave it
  // half done; the window goes only when the update has ended.
  if (FDone) TfrmBase::reject();
}

int LoadAutoUpdate(std::function<void()> aUpdate) {
  // The form lives on the stack, so frmAutoUpdate is cleared right after exec, before the form is
  // destroyed. The return value is 0 whatever the update did.
  TfrmAutoUpdate form;
  frmAutoUpdate = &form;
  form.OnUpdate = std::move(aUpdate);
  form.exec();
  frmAutoUpdate = nullptr;
  return 0;
}
