// A program without any screen (no application object): no dialog can come
// up, yet every message reaches standard error and the error log, and a
// question that could not be asked is never taken for Yes.
#include "KyFormProcess.h"
#include "KyGuiTestSupport.h"
#include "KyMessage.h"

namespace {

// Needs a process with no QCoreApplication; gAppPath points at a per-process temporary directory
// so the log goes there and is removed afterwards.
class NoGuiTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    dir = std::filesystem::temp_directory_path() / ("ky_nogui_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    saved = gAppPath;
    gAppPath = dir.string() + "/";
  }
  void TearDown() override {
    gAppPath = saved;
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::string saved;
};

TEST_F(NoGuiTest, UnaskedQuestionsAnswerZeroAndStillReachTheUser) {
  testing::internal::CaptureStderr();
  // Both questions answer 0, never Yes, and the fallback text carries both the load failure and
  // the question itself.
  EXPECT_EQ(KyMessageQuestion("确定删除该账户吗？", 0), 0);
  EXPECT_EQ(KyMessageQuestionEx("是否保存修改？", 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("确定删除该账户吗？"), std::string::npos) << err;
  EXPECT_NE(err.find("是否保存修改？"), std::string::npos) << err;
  EXPECT_NE(err.find("加载系统询问窗口出错，错误原因："), std::string::npos) << err;
}

TEST_F(NoGuiTest, InformationAndErrorFallBackToStandardErrorAndLog) {
  testing::internal::CaptureStderr();
  KyMessageInformation("交易已提交<b>x</b>");
  KyMessageError("发送交易请求出错！", "连接超时");
  KyMessageError("保存失败！", "");
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char* text : {"交易已提交<b>x</b>", "发送交易请求出错！", "连接超时", "保存失败！"})
    EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;

  // Reads today's log entry by entry, from index 1 to count, and keeps only the ltError messages.
  const std::string file = ky::LogFileName(ky::LogDateToday());
  int count = 0;
  std::string error;
  ASSERT_EQ(KyGetLogCount(file, count, error), 0) << error;
  std::vector<std::string> errors;
  for (int i = 1; i <= count; ++i) {
    TLogInfo info;
    ASSERT_EQ(KyReadLogIndex(file, i, info, error), 0);
    if (info.LogType == ltError) errors.push_back(info.Message);
  }
  // The information's own failure, then the two errors as given.
  ASSERT_EQ(errors.size(), 3u);
  // The information dialog failed, so ShowError logged that failure as ltError; the information
  // itself was not logged because aWriteLog was false.
  EXPECT_NE(errors[0].find("加载系统提示窗口出错"), std::string::npos);
  EXPECT_EQ(errors[1], "发送交易请求出错！");
  EXPECT_EQ(errors[2], "保存失败！");
}

TEST_F(NoGuiTest, ProgressWindowReportsItCannotOpen) {
  std::string error;
  // -1, with error starting with the load-failure prefix, and no window object left behind.
  EXPECT_EQ(KyMessageProcessInit(nullptr, "正在加载...", error), -1);
  EXPECT_EQ(error.rfind("加载系统等待窗口出错，错误原因：", 0), 0u) << error;
  EXPECT_EQ(frmProcess, nullptr);
  bool cancel = true;
  // With no window, Update and Free still succeed, and cancel is cleared.
  EXPECT_EQ(KyMessageProcessUpdate("x", cancel, error, 1), 0);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(KyMessageProcessFree(error), 0);
}

} // namespace
