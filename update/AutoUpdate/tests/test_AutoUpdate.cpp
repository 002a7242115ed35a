// The updater's window: how it stands on the screen, the half second it
// waits before the update, and that nobody closes it before the update ends.
#include "AutoUpdate.h"
#include "KyGuiTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

TEST(AutoUpdateWindow, WaitsHalfASecondRunsTheUpdateOnceAndCloses) {
  kytest::App();
  QElapsedTimer clock;
  int runs = 0;
  // An early close request (Escape, the window manager) must not skip the
  // update.
  QTimer::singleShot(100, [] {
    if (frmAutoUpdate) frmAutoUpdate->reject();
  });
  clock.start();
  EXPECT_EQ(LoadAutoUpdate([&] {
              ++runs;
              EXPECT_GE(clock.elapsed(), 450);
              ASSERT_NE(frmAutoUpdate, nullptr);
              TfrmAutoUpdate& form = *frmAutoUpdate;
              EXPECT_TRUE(form.isVisible());
              EXPECT_EQ(form.size(), QSize(342, 76));
              EXPECT_EQ(form.windowTitle(), QStringLiteral("智能升级"));
              const Qt::WindowFlags flags = form.windowFlags();
              EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
              EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
              EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
              EXPECT_EQ(form.lblHint->text(), QStringLiteral("智能升级正在更新现金管理产品, 请稍候..."));
              EXPECT_TRUE(form.tmrRefresh->isActive());
              EXPECT_EQ(form.tmrRefresh->interval(), 10);
            }),
            0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(frmAutoUpdate, nullptr);
}
