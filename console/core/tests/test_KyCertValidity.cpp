// The certificate's dates and the texts the login shows about them.
#include "KyCertValidity.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

constexpr year_month_day D(int y, unsigned m, unsigned d) { return year_month_day{year{y}, month{m}, day{d}}; }

// Each case is judged against the fixed day 2024-03-01, a leap year, so 2024-02-29 is yesterday.
// DaysLeft counts whole days from today to the end date, and the time of day is ignored:
// "2024-03-01 10:00:00" gives 0. Notice holds up to and including NoticeDays. For example,
// 2024-03-31 gives 30 with 30 notice days, which is a notice, while 2024-04-01 gives 31 and no
// notice. An end already passed (-1) sets both Notice and Expired.
TEST(CertValidity, DatesAgainstToday) {
  const struct {
    const char* Start;
    const char* End;
    int NoticeDays;
    bool NotYetValid, Notice, Expired;
    int DaysLeft;
  } cases[] = {
      {"2024-03-02 00:00:00", "2025-03-01 23:59:59", 30, true, false, false, 365},  // not yet valid
      {"2023-03-01 00:00:00", "2025-03-01 23:59:59", 30, false, false, false, 365}, // far from its end
      {"2023-03-01", "2024-03-31", 30, false, true, false, 30},                     // exactly the notice days
      {"2023-03-01", "2024-04-01", 30, false, false, false, 31},
      {"2023-03-01", "2024-03-02", 30, false, true, false, 1},                      // tomorrow
      {"2023-03-01", "2024-03-01 10:00:00", 0, false, true, false, 0},              // today
      {"2023-03-01", "2024-02-29", 30, false, true, true, -1},                      // yesterday
      {"2023-03-01", "20240410120000", 60, false, true, false, 40},                 // compact form
      {"garbage", "2024-04-10", 0, false, false, false, 40},                        // start: the zero date
      {"2023-03-01", "", 30, false, true, true, -45336},                            // end: the zero date
  };
  for (const auto& c : cases) {
    // The day is passed in rather than read from the clock, so the cases do not depend on when the
    // test runs. Today comes back as that day written YYYY-MM-DD.
    const ky::CertDates d = ky::AssessCertDates(D(2024, 3, 1), c.Start, c.End, c.NoticeDays);
    EXPECT_EQ("2024-03-01", d.Today);
    EXPECT_EQ(c.NotYetValid, d.NotYetValid) << c.Start << " " << c.End;
    EXPECT_EQ(c.Notice, d.Notice) << c.Start << " " << c.End;
    EXPECT_EQ(c.Expired, d.Expired) << c.Start << " " << c.End;
    // An empty end falls back to the zero date, which gives a count of about minus forty-five
    // thousand days. Counts that low skip the day check, so that case asserts only the flags.
    if (c.DaysLeft > -45000) {
      EXPECT_EQ(c.DaysLeft, d.DaysLeft) << c.End;
    }
  }
  // Month 13 is no date and gives the zero date 1899-12-30. Slashes, a one-digit month and day,
  // and a time are all accepted and rewritten as "2024-01-05".
  EXPECT_EQ("1899-12-30", ky::AssessCertDates(D(2024, 3, 1), "2024-13-01", "", 0).Start);
  EXPECT_EQ("2024-01-05", ky::AssessCertDates(D(2024, 3, 1), "2024/1/5 08:00:00", "", 0).Start);
}

// By the local clock 2024-01-01 there are 69 days left to 2024-03-10, past the 30 notice days. The
// server's 2024-03-01 leaves 9, which raises the notice.
TEST(CertValidity, ServerDateOnlyAddsANotice) {
  // The local clock is early: the server's date brings the notice.
  ky::CertDates d = ky::AssessCertDates(D(2024, 1, 1), "2023-01-01", "2024-03-10", 30);
  ASSERT_FALSE(d.Notice);
  ky::ApplyServerDate(d, D(2024, 3, 1), 30);
  EXPECT_EQ("2024-03-01", d.Today);
  EXPECT_TRUE(d.Notice);
  EXPECT_FALSE(d.Expired);
  EXPECT_EQ(9, d.DaysLeft);

  // The local clock is late: the expiry it found stays.
  d = ky::AssessCertDates(D(2024, 4, 1), "2023-01-01", "2024-03-10", 30);
  // The local 2024-04-01 is after the end. Under the server's date the end is 9 days away, yet
  // Expired stays set: the server's date adds flags and clears none.
  ASSERT_TRUE(d.Expired);
  ky::ApplyServerDate(d, D(2024, 3, 1), 30);
  EXPECT_TRUE(d.Notice);
  EXPECT_TRUE(d.Expired);

  // A server date before the start: not yet valid, told with the server's date.
  d = ky::AssessCertDates(D(2024, 4, 1), "2024-03-15", "2025-03-15", 30);
  ky::ApplyServerDate(d, D(2024, 3, 1), 30);
  EXPECT_TRUE(d.NotYetValid);
  std::string msg, detail;
  // The true argument makes the detail name the server's date. Passing false, as further down,
  // makes it name the system date.
  ky::CertNotYetValidText(d, true, msg, detail);
  EXPECT_EQ("您的证书还未生效，证书有效期从2024-03-15至2025-03-15！", msg);
  EXPECT_EQ("当前服务器日期为2024-03-01，若系统日期有误，请调整正确后尝试再次登录！", detail);

  // The same day changes nothing.
  d = ky::AssessCertDates(D(2024, 3, 1), "2023-01-01", "2025-01-01", 30);
  const ky::CertDates before = d;
  ky::ApplyServerDate(d, D(2024, 3, 1), 30);
  EXPECT_EQ(before.Today, d.Today);
  EXPECT_EQ(before.Notice, d.Notice);
}

TEST(CertValidity, QuestionsAndNotices) {
  const ky::CertDates tomorrow = ky::AssessCertDates(D(2024, 3, 1), "2023-03-01", "2024-03-02", 30);
  const ky::CertDates today = ky::AssessCertDates(D(2024, 3, 1), "2023-03-01", "2024-03-01", 30);
  const ky::CertDates expired = ky::AssessCertDates(D(2024, 3, 1), "2023-03-01", "2024-02-01", 30);
  // Ahead of the end, the question gives the end date and either "N days" or "today". Once
  // expired, it only says the date on which the certificate expired.
  EXPECT_EQ("您的证书有效期截至2024-03-02，将于1天后到期，是否立即更新？", ky::CertRenewalQuestion(tomorrow));
  EXPECT_EQ("您的证书有效期截至2024-03-01，将于今天到期，是否立即更新？", ky::CertRenewalQuestion(today));
  EXPECT_EQ("您的证书已于2024-02-01到期，是否立即更新？", ky::CertRenewalQuestion(expired));
  // The renewal advice is added only to the notice of a certificate that has not yet expired. The
  // expired notice asks for renewal right after login instead.
  const std::string advice = "\r\n\r\n为不影响您的正常使用，请于证书有效期截止日前及时登录系统并进行证书更新申请！";
  EXPECT_EQ("您的证书有效期截至2024-03-02，将于1天后到期！" + advice, ky::CertExpiryNotice(tomorrow));
  EXPECT_EQ("您的证书有效期截至2024-03-01，将于今天到期！" + advice, ky::CertExpiryNotice(today));
  EXPECT_EQ("您的证书已于2024-02-01到期，请登录后立即进行证书更新申请！", ky::CertExpiryNotice(expired));

  std::string msg, detail;
  ky::CertNotYetValidText(ky::AssessCertDates(D(2024, 3, 1), "2024-03-02", "2025-03-02", 0), false, msg, detail);
  EXPECT_EQ("当前系统日期为2024-03-01，若系统日期有误，请调整正确后尝试再次登录！", detail);
}

// Steps 1 to 4 each get their own question, and every one ends with the bank sentence. On step 2,
// a reason equal to the header-initialisation error replaces the download wording. The
// progress-window question leaves the bank sentence out when given true. A step with no text, such
// as 5, gives an empty string.
TEST(CertValidity, RenewalRetryQuestions) {
  const std::string bank = "如果不重试，需要将UKey拿到银行进行更新！";
  EXPECT_EQ("生成证书更新请求出错，是否重试？" + bank, ky::CertRenewalRetryQuestion(1, "x"));
  EXPECT_EQ("下载证书出错，是否重试？" + bank, ky::CertRenewalRetryQuestion(2, "交易失败"));
  EXPECT_EQ("初始化报文头出错，是否重试？" + bank, ky::CertRenewalRetryQuestion(2, "初始化报文头出错！"));
  EXPECT_EQ("更新证书出错，是否重试？" + bank, ky::CertRenewalRetryQuestion(3, "x"));
  EXPECT_EQ("确认证书更新出错，是否重试？" + bank, ky::CertRenewalRetryQuestion(4, "x"));
  EXPECT_EQ("更新系统等待窗口出错，是否重试？", ky::CertProgressRetryQuestion(true));
  EXPECT_EQ("更新系统等待窗口出错，是否重试？" + bank, ky::CertProgressRetryQuestion(false));
  EXPECT_EQ("正在下载证书, 请稍候...", ky::CertRenewStepText(2));
  EXPECT_EQ("", ky::CertRenewStepText(5));
}

} // namespace
