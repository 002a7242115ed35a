// Old log files go when the user leaves: names read as digits, "UPDATE"
// logs dated like the others, undated names kept by parameter 121's date,
// and never a log of today (the one being written), whatever the days.
#include "KyExpiredLogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr year_month_day kNoDate{year{2099}, month{12}, day{31}};

TEST(ExpiredLogs, NamesStateTheirDateInDigits) {
  const struct {
    const char* Stem;
    std::optional<year_month_day> Date;
  } cases[] = {
      {"20240101", year{2024} / 1 / 1},
      {"UPDATE20240101", year{2024} / 1 / 1},
      {"update20240229", year{2024} / 2 / 29},
      {"20240301_2", year{2024} / 3 / 1},
      {"20230229", std::nullopt},  // no such day
      {"2024-3-1", std::nullopt},  // a locale's way of writing it
      {"abc", std::nullopt},
      {"UPDATE", std::nullopt},
      {"", std::nullopt},
      {"２０２４０１０１", std::nullopt}, // full-width digits are no digits
  };
  for (const auto& c : cases) EXPECT_EQ(ky::LogFileDate(c.Stem), c.Date) << c.Stem;
}

class ExpiredLogsDir : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ky_expired_logs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "20200101.log"); // a directory is never a log
    for (const char* name : {"20240229.log", "20240301.log", "20240302.log", "UPDATE20240101.log",
                             "20240331.log", "20240401.log", "abc.log", "20200101.txt"})
      std::ofstream(dir / name) << "x";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path dir;
};

TEST_F(ExpiredLogsDir, ThirtyDaysOnTheLastOfMarchKeepFromTheSecondOn) {
  EXPECT_EQ(ky::DeleteExpiredLogs(dir.string(), year{2024} / 3 / 31, 30, kNoDate), 3);
  EXPECT_EQ(Left(), (std::set<std::string>{"20200101.log", "20240302.log", "20240331.log", "20240401.log", "abc.log",
                                           "20200101.txt"}));
}

TEST_F(ExpiredLogsDir, NoDaysToKeepStillKeepsTodaysAndLaterLogs) {
  for (const int days : {0, -5}) {
    SetUp();
    ky::DeleteExpiredLogs(dir.string(), year{2024} / 3 / 31, days, kNoDate);
    EXPECT_EQ(Left(), (std::set<std::string>{"20200101.log", "20240331.log", "20240401.log", "abc.log",
                                             "20200101.txt"}))
        << days;
  }
}

TEST_F(ExpiredLogsDir, UndatedNamesTakeTheBanksDate) {
  ky::DeleteExpiredLogs(dir.string(), year{2024} / 3 / 31, 30, year{2024} / 1 / 1);
  EXPECT_FALSE(Left().count("abc.log"));
  EXPECT_EQ(ky::DeleteExpiredLogs((dir / "missing").string(), year{2024} / 3 / 31, 0, kNoDate), 0);
}

} // namespace
