// The daily update log: GB18030 lines "time  message\r\n" appended to
// Log/Update<yyyyMMdd>.log, whole lines even when several programs write at
// once, and a failure handed to the handler in the system's words.
#include "KyEncoding.h"
#include "KyUpdateLog.h"
#include "KyUpdateTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sys/wait.h>

namespace {

using kytest::ReadFile;
namespace fs = std::filesystem;

class UpdateLogTest : public kytest::UpdateDirTest {
protected:
  void TearDown() override {
    ky::SetUpdateLogErrorHandler({});
    UpdateDirTest::TearDown();
  }
  std::string Today() const {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
  }
};

TEST_F(UpdateLogTest, AppendsGb18030LinesToTodaysFile) {
  EXPECT_EQ(ky::UpdateLogFile(), Path("Log/Update" + Today() + ".log"));
  ASSERT_TRUE(ky::WriteUpdateLog("开始更新文件..."));
  ASSERT_TRUE(ky::WriteUpdateLog("版本: 2.1 更新成功！"));
  const std::string bytes = ReadFile(ky::UpdateLogFile());
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )");
  const std::string text = ky::FromGB18030(bytes);
  ASSERT_EQ(kytest::Count(text, "\r\n"), 2) << text;
  const std::size_t cut = text.find("\r\n") + 2;
  EXPECT_TRUE(std::regex_match(text.substr(0, 21), line));
  EXPECT_EQ(text.substr(21, cut - 21), "开始更新文件...\r\n");
  EXPECT_TRUE(std::regex_match(text.substr(cut, 21), line));
  EXPECT_EQ(text.substr(cut + 21), "版本: 2.1 更新成功！\r\n");
  // The file holds the system's ANSI bytes, not UTF-8.
  EXPECT_NE(bytes.find(ky::ToGB18030("开始更新文件")), std::string::npos);
  EXPECT_EQ(bytes.find("开始更新文件"), std::string::npos);
}

// The wizard and the updater may log at the same moment: each line is one
// append, so no line is ever cut by another's.
TEST_F(UpdateLogTest, LinesOfConcurrentWritersNeverInterleave) {
  constexpr int kWriters = 4, kLines = 300;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string msg = "写入者" + std::to_string(w) + std::string(400, char('a' + w));
      bool ok = true;
      for (int i = 0; i < kLines; ++i) ok = ky::WriteUpdateLog(msg) && ok;
      ::_exit(ok ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = ky::FromGB18030(ReadFile(ky::UpdateLogFile()));
  int lines = 0;
  for (std::size_t pos = 0; pos < text.size(); ++lines) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string msg = text.substr(pos + 21, end - pos - 21);
    const int w = msg.size() > 9 ? msg[9] - '0' : -1;
    ASSERT_TRUE(w >= 0 && w < kWriters) << msg;
    EXPECT_EQ(msg, "写入者" + std::to_string(w) + std::string(400, char('a' + w)));
    pos = end + 2;
  }
  EXPECT_EQ(lines, kWriters * kLines);
}

TEST_F(UpdateLogTest, FailureGoesToTheHandlerInTheSystemsWords) {
  std::vector<std::string> heard;
  ky::SetUpdateLogErrorHandler([&](const std::string& aText) { heard.push_back(aText); });
  // A directory where the day's file belongs, and text that is not UTF-8.
  fs::create_directories(ky::UpdateLogFile());
  EXPECT_FALSE(ky::WriteUpdateLog("开始更新文件..."));
  fs::remove(ky::UpdateLogFile());
  EXPECT_FALSE(ky::WriteUpdateLog("bad \xff byte"));
  ASSERT_EQ(heard.size(), 2u);
  for (const std::string& text : heard) {
    EXPECT_EQ(text.rfind("写本地更新日志错误！\r\n错误原因：", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("写本地更新日志错误！\r\n错误原因：").size());
  }
  EXPECT_FALSE(fs::exists(ky::UpdateLogFile()));
}

} // namespace
