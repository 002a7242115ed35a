// The progress window: opening over a form (disabled unless that form is
// modal), the layout with and without bar and Cancel, updates, the Cancel
// button, re-use, closing, and the adapter the core's loaders take.
#include "KyFormProcess.h"
#include "KyGuiTestSupport.h"
#include "KyMessage.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

namespace {

// Each test gets a shown 600 by 400 parent; TearDown frees any window that a failed assertion left
// open.
class ProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    kytest::App();
    parent = std::make_unique<QWidget>();
    parent->resize(600, 400);
    parent->show();
  }
  void TearDown() override {
    std::string error;
    KyMessageProcessFree(error);
  }
  std::unique_ptr<QWidget> parent;
};

TEST_F(ProcessTest, UpdateWithoutWindowIsHarmless) {
  ASSERT_EQ(frmProcess, nullptr);
  bool cancel = true;
  std::string error = "old";
  EXPECT_EQ(KyMessageProcessUpdate("正在处理...", cancel, error, 1), 0);
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(error.empty());
  ky::ProcessWindowProgress progress;
  cancel = true;
  EXPECT_EQ(progress.Update("x", cancel, error, 1), 0);
  EXPECT_FALSE(cancel);
}

TEST_F(ProcessTest, BarAndCancelLayoutUpdatesAndCancelRequest) {
  std::string error;
  // The arguments are: a non-modal parent, a visible bar, maximum 10, position 2, and Cancel
  // allowed.
  ASSERT_EQ(KyMessageProcessInit(parent.get(), "正在加载日志记录...", error, false, true, 10, 2, true), 0) << error;
  ASSERT_NE(frmProcess, nullptr);
  EXPECT_TRUE(frmProcess->isVisible());
  EXPECT_FALSE(frmProcess->isModal());
  EXPECT_TRUE(frmProcess->windowFlags() & Qt::FramelessWindowHint);
  // A non-modal parent is disabled while the window is up and is recorded in gProcessParentForm.
  EXPECT_FALSE(parent->isEnabled());
  EXPECT_EQ(gProcessParentForm, parent.get());
  // With bar and Cancel the window is 104 high; the plain window is 75.
  EXPECT_EQ(frmProcess->size(), QSize(392, 104));
  EXPECT_EQ(frmProcess->pnlButton->height(), 35);
  EXPECT_TRUE(frmProcess->btnCancel->isEnabled());
  EXPECT_EQ(frmProcess->btnCancel->text(), QStringLiteral("取消(&C)"));
  EXPECT_EQ(frmProcess->lblMessage->y(), 21);
  EXPECT_EQ(frmProcess->pbProcess->y(), 36);
  EXPECT_EQ(frmProcess->pbProcess->width(), 320);
  EXPECT_TRUE(frmProcess->pbProcess->isVisible());
  EXPECT_EQ(frmProcess->lblMessage->text(), QStringLiteral("正在加载日志记录..."));
  EXPECT_EQ(frmProcess->pbProcess->maximum(), 10);
  EXPECT_EQ(frmProcess->pbProcess->value(), 2);

  bool cancel = true;
  // aStep adds to the bar, so 2 + 1 = 3.
  EXPECT_EQ(KyMessageProcessUpdate("第3条", cancel, error, 1), 0);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(frmProcess->pbProcess->value(), 3);
  EXPECT_EQ(frmProcess->lblMessage->text(), QStringLiteral("第3条"));

  // Clicking Cancel only sets a flag: the next Update reports it through cancel, still advances
  // the bar to 4 and leaves the window open.
  frmProcess->btnCancel->click();
  ky::ProcessWindowProgress progress;
  EXPECT_EQ(progress.Update("第4条", cancel, error, 1), 0);
  EXPECT_TRUE(cancel);
  EXPECT_TRUE(frmProcess->isVisible()); // the caller decides what Cancel means
  EXPECT_EQ(frmProcess->pbProcess->value(), 4);

  // Past the maximum the bar stays full rather than freezing.
  EXPECT_EQ(KyMessageProcessUpdate("超出", cancel, error, 100), 0);
  // From 4, a step of 100 would give 104, so the bar is held at the maximum of 10.
  EXPECT_EQ(frmProcess->pbProcess->value(), 10);

  EXPECT_EQ(KyMessageProcessFree(error), 0) << error;
  EXPECT_EQ(frmProcess, nullptr);
  // Free re-enables the parent that Init disabled.
  EXPECT_TRUE(parent->isEnabled());
}

TEST_F(ProcessTest, PlainWindowOverModalParentKeepsParentEnabled) {
  std::string error;
  // aParentModaled is true, so the parent stays enabled.
  ASSERT_EQ(KyMessageProcessInit(parent.get(), "正在准备交易数据, 请稍候...", error, true), 0) << error;
  EXPECT_TRUE(parent->isEnabled());
  EXPECT_EQ(frmProcess->size(), QSize(392, 75));
  EXPECT_FALSE(frmProcess->btnCancel->isEnabled());
  EXPECT_FALSE(frmProcess->pnlButton->isVisible());
  EXPECT_FALSE(frmProcess->pbProcess->isVisible());
  // Without the bar the label sits at 32 instead of 21.
  EXPECT_EQ(frmProcess->lblMessage->y(), 32);
  // Escape does not close it: only the free function does.
  frmProcess->reject();
  EXPECT_TRUE(frmProcess->isVisible());
  // reject neither closes the window nor counts as a Cancel request.
  EXPECT_FALSE(frmProcess->CancelRequested);
  EXPECT_EQ(KyMessageProcessFree(error), 0);
  EXPECT_TRUE(parent->isEnabled());
}

TEST_F(ProcessTest, SecondInitReusesAndResetsTheWindow) {
  std::string error;
  QWidget other;
  other.show();
  ASSERT_EQ(KyMessageProcessInit(parent.get(), "一", error, false, true, 5, 0, true), 0);
  TfrmProcess* first = frmProcess;
  first->btnCancel->click();
  // The second Init over another form keeps the same window, clears the earlier Cancel, re-enables
  // the first parent and disables the new one.
  ASSERT_EQ(KyMessageProcessInit(&other, "二", error, false, false, 0, 0, false), 0);
  EXPECT_EQ(frmProcess, first);
  EXPECT_FALSE(frmProcess->CancelRequested);
  EXPECT_EQ(frmProcess->lblMessage->text(), QStringLiteral("二"));
  EXPECT_EQ(frmProcess->height(), 75);
  // The first form is not left disabled for good.
  EXPECT_TRUE(parent->isEnabled());
  EXPECT_FALSE(other.isEnabled());
  EXPECT_EQ(KyMessageProcessFree(error), 0);
  EXPECT_TRUE(other.isEnabled());
}

TEST_F(ProcessTest, MessageLineIsPlainTextAndParentMayGoFirst) {
  std::string error;
  const char* markup = "<b>x</b><img src=\"file:///etc/hosts\">";
  ASSERT_EQ(KyMessageProcessInit(parent.get(), markup, error), 0);
  EXPECT_EQ(frmProcess->lblMessage->textFormat(), Qt::PlainText);
  EXPECT_EQ(frmProcess->lblMessage->text(), QString::fromUtf8(markup));
  // The parent may be destroyed before Free; Free still succeeds and then clears
  // gProcessParentForm.
  parent.reset();
  EXPECT_EQ(KyMessageProcessFree(error), 0) << error;
  EXPECT_EQ(gProcessParentForm, nullptr);
}

} // namespace
