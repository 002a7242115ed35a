// The daily log file: what KyWriteLog puts into it, byte for byte, what the
// readers give back, and how the file survives other writers and damage.
#include "KyCompoundFile.h"
#include "KyConfigTestSupport.h"
#include "KyFileIO.h"
#include "KyLog.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

namespace {

using kytest::ReadFile;
using kytest::WriteFile;
using ky::CompoundFile;

// A string value of the log's encoding with a one-byte length.
std::string Short(const std::string& aAnsi) { return std::string(1, '\x06') + char(aAnsi.size()) + aAnsi; }

// Fixture for every log test: ConfigDirTest provides the temporary directory dir, and SetUp
// installs a fresh global TKySysConfig. That config's organ, corporation and user fill the index
// fields of each entry, and its "11111111" log flag switches on all eight type positions. today is
// the path of today's log file under dir/Log, where KyWriteLog writes.
class LogTest : public kytest::ConfigDirTest {
protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    // KyWriteLog reads gKySysConfig, so it must be set before any write. TearDown deletes it and
    // sets it back to null so no later test sees a freed object.
    gKySysConfig = new TKySysConfig();
    gKySysConfig->SetLogFlag("11111111");
    gKySysConfig->SetOrganCode("0001");
    gKySysConfig->SetOrganName("总行");
    gKySysConfig->SetCorpCode("C01");
    gKySysConfig->SetCorpName("测试公司");
    gKySysConfig->SetUserCode("u1");
    gKySysConfig->SetUserName("张三");
    today = ky::LogFileName(ky::LogDateToday());
  }
  void TearDown() override {
    delete gKySysConfig;
    gKySysConfig = nullptr;
    ConfigDirTest::TearDown();
  }

  // Wraps KyGetLogCount. n starts at -1, so a failing call returns -1 next to the failed
  // expectation and its error text.
  int Count(const std::string& aFile) {
    int n = -1;
    std::string error;
    EXPECT_EQ(KyGetLogCount(aFile, n, error), 0) << error;
    return n;
  }

  std::string today;
};

// The first write creates the file, a root stream "KyLogSerialNo" holding the serial of the last
// entry, and the storages KyLogIndex and KyLogContent, each with one stream named after the
// entry's serial.
TEST_F(LogTest, FirstEntryCreatesTheFileItsElementsAndSerialOne) {
  ASSERT_FALSE(ky::FileExists(today));
  EXPECT_EQ(KyWriteLog(ltSystem, "登录成功", "用户u1登录"), 0);
  ASSERT_EQ(today, (dir / "Log" / (ky::LogDateToday() + ".log")).string());
  ASSERT_TRUE(ky::FileExists(today));

  {
    // The compound file is opened inside a block so it is closed again before the reader functions
    // open the same path.
    auto f = CompoundFile::Open(today, CompoundFile::Mode::ReadOnly);
    const auto serial = f->Find(CompoundFile::kRoot, "KyLogSerialNo");
    ASSERT_TRUE(serial);
    EXPECT_EQ(f->ReadStream(*serial), "LOG0000000001");
    const auto index = f->FindPath("KyLogIndex"), content = f->FindPath("KyLogContent");
    ASSERT_TRUE(index && content);
    // Both names must be storages, that is directories inside the compound file, not streams.
    EXPECT_TRUE(f->Stat(*index).storage && f->Stat(*content).storage);
    EXPECT_TRUE(f->FindPath("KyLogIndex/LOG0000000001"));
    EXPECT_TRUE(f->FindPath("KyLogContent/LOG0000000001"));
  }
  EXPECT_EQ(Count(today), 1);

  TLogInfo info;
  std::string error, detail;
  ASSERT_EQ(KyReadLogIndex(today, 1, info, error), 0) << error;
  EXPECT_EQ(info.SerialNo, "LOG0000000001");
  EXPECT_EQ(info.OrganCode, "0001");
  EXPECT_EQ(info.OrganName, "总行");
  EXPECT_EQ(info.CorpCode, "C01");
  EXPECT_EQ(info.CorpName, "测试公司");
  EXPECT_EQ(info.UserCode, "u1");
  EXPECT_EQ(info.UserName, "张三");
  EXPECT_EQ(info.LogType, ltSystem);
  // LogTime carries milliseconds. Only its date part is compared with LogTimeNow, so the test does
  // not depend on how long the write took.
  EXPECT_TRUE(std::regex_match(info.LogTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << info.LogTime;
  EXPECT_EQ(info.LogTime.substr(0, 10), ky::LogTimeNow().substr(0, 10));
  EXPECT_EQ(info.Message, "登录成功");
  ASSERT_EQ(KyReadLogContent(today, 1, detail, error), 0) << error;
  EXPECT_EQ(detail, "用户u1登录");

  // A write with no detail still creates a content stream, and that stream reads back as an empty
  // string.
  EXPECT_EQ(KyWriteLog(ltError, "second"), 0);
  EXPECT_EQ(Count(today), 2);
  ASSERT_EQ(KyReadLogContent(today, 2, detail, error), 0);
  EXPECT_EQ(detail, "");
}

// Each character of the log flag switches on the log type whose number equals its position,
// counting from 0.
TEST_F(LogTest, LogFlagSwitchesTypesOn) {
  struct Case {
    const char* flag;
    std::set<TLogType> written;
  };
  const Case cases[] = {
      {"10000000", {ltSystem}},
      {"01000001", {ltError, ltDebug}},
      {"11111111", {ltSystem, ltError, ltTrade, ltFile, ltCommunicate, ltSecurity, ltDebug}}, // never ltSecuLibrary
      {"111", {ltSystem, ltError, ltTrade}}, // a short flag switches the rest off
  };
  for (const Case& c : cases) {
    // Removing the file makes each case start with no entries. If a flag writes no type at all, no
    // file is created, which is why the count at 243 checks FileExists first.
    std::filesystem::remove(today);
    gKySysConfig->SetLogFlag(c.flag);
    // One entry of each type is written. A type that is switched off still returns 0; it is simply
    // not stored.
    for (int t = 0; t < kLogTypeCount; ++t)
      EXPECT_EQ(KyWriteLog(TLogType(t), "entry " + std::to_string(t)), 0) << c.flag << " type " << t;
    std::set<TLogType> written;
    const int n = ky::FileExists(today) ? Count(today) : 0;
    for (int i = 1; i <= n; ++i) {
      TLogInfo info;
      std::string error;
      ASSERT_EQ(KyReadLogIndex(today, i, info, error), 0) << error;
      EXPECT_EQ(info.Message, "entry " + std::to_string(int(info.LogType)));
      written.insert(info.LogType);
    }
    EXPECT_EQ(size_t(n), c.written.size()) << c.flag;
    EXPECT_EQ(written, c.written) << c.flag;
  }
}

// Texts longer than 255 bytes get marker 0x0C and a four-byte little-endian length instead of the
// one-byte length used by Short. For example, 400 = 0x190 is stored as 90 01 00 00, and 70000 =
// 0x11170 as 70 11 01 00. Each "长" is stored as the two bytes B3 A4.
TEST_F(LogTest, TextsOver255BytesUseFourByteLengths) {
  // 200 characters, 400 bytes in the file: the length is counted in bytes.
  std::string message;
  for (int i = 0; i < 200; ++i) message += "长";
  const std::string detail(70000, 'd');
  ASSERT_EQ(KyWriteLog(ltTrade, message, detail), 0);

  auto f = CompoundFile::Open(today, CompoundFile::Mode::ReadOnly);
  const std::string index = f->ReadStream(*f->FindPath("KyLogIndex/LOG0000000001"));
  std::string gbMessage;
  for (int i = 0; i < 200; ++i) gbMessage += "\xB3\xA4";
  const std::string tail = std::string("\x0C\x90\x01\x00\x00", 5) + gbMessage;
  ASSERT_GE(index.size(), tail.size());
  EXPECT_EQ(index.substr(index.size() - tail.size()), tail);
  EXPECT_EQ(f->ReadStream(*f->FindPath("KyLogContent/LOG0000000001")),
            std::string("\x0C\x70\x11\x01\x00", 5) + detail);
  // Closes the compound file before the reader functions reopen it.
  f.reset();

  TLogInfo info;
  std::string error, readDetail;
  ASSERT_EQ(KyReadLogIndex(today, 1, info, error), 0) << error;
  EXPECT_EQ(info.Message, message);
  // 3+8+2+4 corporation and user, 1 type, 23 time, 200 characters, 70000 bytes.
  EXPECT_EQ(info.LogSize, "70241");
  ASSERT_EQ(KyReadLogContent(today, 1, readDetail, error), 0) << error;
  EXPECT_EQ(readDetail, detail);
}

// Serial numbers below 1 are refused with an error. Numbers past the last entry return 0: info is
// left as it was, SerialNo stays empty and detail is cleared.
TEST_F(LogTest, EntryNumbersOutsideTheFile) {
  ASSERT_EQ(KyWriteLog(ltSystem, "one", "d1"), 0);
  ASSERT_EQ(KyWriteLog(ltSystem, "two", "d2"), 0);

  TLogInfo info;
  info.Message = "untouched";
  std::string error, detail = "stale";
  for (int n : {0, -1}) {
    EXPECT_EQ(KyReadLogIndex(today, n, info, error), -1);
    EXPECT_EQ(error, "日志流水号不能小于0");
    EXPECT_EQ(KyReadLogContent(today, n, detail, error), -1);
    EXPECT_EQ(error, "日志流水号不能小于0");
  }
  for (int n : {3, 1000}) {
    detail = "stale";
    EXPECT_EQ(KyReadLogIndex(today, n, info, error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(info.Message, "untouched");
    EXPECT_EQ(info.SerialNo, "");
    EXPECT_EQ(KyReadLogContent(today, n, detail, error), 0);
    EXPECT_EQ(detail, "");
  }

  // A file name that is empty or names no file.
  int count = 7;
  // count is set to 0 even though the call fails.
  EXPECT_EQ(KyGetLogCount("", count, error), -1);
  EXPECT_EQ(error, "文件名不能为空");
  EXPECT_EQ(count, 0);
  const std::string missing = (dir / "Log" / "20000101.log").string();
  EXPECT_EQ(KyGetLogCount(missing, count, error), -1);
  EXPECT_EQ(error, "打开日志文件出错，文件名：" + missing);
  // The count reader reports a missing file but does not create it.
  EXPECT_FALSE(ky::FileExists(missing));
}

// Writes through a TKyLog object for a file of its own, with every field set by hand, so the exact
// bytes of both streams can be compared.
TEST_F(LogTest, IndexRecordBytesOfAKnownEntry) {
  TLogInfo info;
  info.OrganCode = "0001";
  info.OrganName = "总行";
  info.CorpCode = "C01";
  info.CorpName = "测试公司";
  info.UserCode = "u1";
  info.UserName = "张三";
  info.LogType = ltTrade;
  info.LogTime = "2024-01-31 10:20:30.456";
  info.Message = "转账成功";
  info.Detail = "明细";
  const std::string file = (dir / "20240131.log").string();
  TKyLog log(file);
  ASSERT_EQ(log.WriteLog(info), 0) << log.GetLastError();
  EXPECT_EQ(log.GetSerialName(), "LOG0000000001");

  // Size: 3 + 8 + 2 + 4 bytes of corporation and user, 1 type, 23 time,
  // 4 characters of message, 4 bytes of detail.
  const std::string expected = Short("0001") + Short("\xD7\xDC\xD0\xD0") + Short("C01") +
                               Short("\xB2\xE2\xCA\xD4\xB9\xAB\xCB\xBE") + Short("u1") + Short("\xD5\xC5\xC8\xFD") +
                               Short("2") + Short("2024-01-31 10:20:30.456") + Short("49") +
                               Short("\xD7\xAA\xD5\xCB\xB3\xC9\xB9\xA6");
  {
    auto f = CompoundFile::Open(file, CompoundFile::Mode::ReadOnly);
    // The index record holds each field as a Short string, in the order organ code, organ name,
    // corporation code, corporation name, user code, user name, type, time, size, message. The
    // detail goes alone into the content stream.
    EXPECT_EQ(f->ReadStream(*f->FindPath("KyLogIndex/LOG0000000001")), expected);
    EXPECT_EQ(f->ReadStream(*f->FindPath("KyLogContent/LOG0000000001")), Short("\xC3\xF7\xCF\xB8"));
  }
  TLogInfo back;
  ASSERT_EQ(log.ReadLogIndex(1, back), 0) << log.GetLastError();
  // The size 49 is the fixed 41 bytes plus the four message characters plus the four detail bytes.
  EXPECT_EQ(back.LogSize, "49");
  EXPECT_EQ(back.LogTime, info.LogTime);
  EXPECT_EQ(back.LogType, ltTrade);
  EXPECT_EQ(back.CorpName, info.CorpName);

  // Another writer may store the message and the detail as wide strings.
  const std::string wide = (dir / "20240201.log").string();
  {
    // Builds a file by hand whose strings use marker 0x12 and a four-byte length counted in
    // two-byte units. For example, the four-character message is 12 04 00 00 00 followed by 8
    // bytes.
    auto f = CompoundFile::Create(wide);
    f->CreateStream(CompoundFile::kRoot, "KyLogSerialNo", "LOG0000000001");
    const std::string message("\x12\x04\x00\x00\x00\x6C\x8F\x26\x8D\x10\x62\x9F\x52", 13);
    // Dropping the last 10 bytes removes the Short message (2 header bytes plus 8 text bytes) so
    // the wide form can replace it.
    const std::string record = expected.substr(0, expected.size() - 10) + message;
    f->CreateStream(f->OpenStorage("KyLogIndex", true), "LOG0000000001", record);
    f->CreateStream(f->OpenStorage("KyLogContent", true), "LOG0000000001",
                    std::string("\x12\x02\x00\x00\x00\x0E\x66\xC6\x7E", 9));
    f->Commit();
  }
  std::string error, detail;
  ASSERT_EQ(KyReadLogIndex(wide, 1, back, error), 0) << error;
  EXPECT_EQ(back.Message, "转账成功");
  EXPECT_EQ(back.UserName, "张三");
  ASSERT_EQ(KyReadLogContent(wide, 1, detail, error), 0) << error;
  EXPECT_EQ(detail, "明细");
}

// Checks the file with a reader outside this library. The script prints the last serial, then one
// tab-separated line per entry.
TEST_F(LogTest, AnIndependentReaderSeesTheEntries) {
  std::string longMessage;
  for (int i = 0; i < 300; ++i) longMessage += "错";
  const std::string longDetail(5000, 'd');
  ASSERT_EQ(KyWriteLog(ltSystem, "登录成功"), 0);
  ASSERT_EQ(KyWriteLog(ltError, longMessage, "详细信息"), 0);
  ASSERT_EQ(KyWriteLog(ltTrade, "trade", longDetail), 0);

  // organ, corporation and user as configured, then type, time, size, message, detail;
  // the fixed part of the size is 3 + 8 + 2 + 4 + 1 + 23 = 41.
  const struct {
    const char* type;
    std::string size, message, detail;
  } entries[] = {{"0", "45", "登录成功", ""}, {"1", "349", longMessage, "详细信息"}, {"2", "5046", "trade", longDetail}};
  std::string expected = "LOG0000000003\n";
  for (int i = 1; i <= 3; ++i) {
    TLogInfo info;
    std::string error;
    ASSERT_EQ(KyReadLogIndex(today, i, info, error), 0) << error;
    const auto& e = entries[i - 1];
    expected += TKyLog::SerialName(i) + "\t0001\t总行\tC01\t测试公司\tu1\t张三\t" + e.type + "\t" + info.LogTime + "\t" +
                e.size + "\t" + e.message + "\t" + e.detail + "\n";
  }

  // KY_OLEFILE_PYTHON and KY_TEST_DATA are compile-time paths. The file name is wrapped in single
  // quotes for the shell.
  const std::string cmd =
      std::string(KY_OLEFILE_PYTHON) + " " + KY_TEST_DATA + "/log_olefile_read.py '" + today + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd;
  EXPECT_EQ(out, expected);
}

// Two forked children block on a pipe so both start writing at about the same moment. Each child
// exits with its number of failed writes as its status.
TEST_F(LogTest, TwoProcessesWritingAtOnceKeepEveryEntry) {
  constexpr int kPerChild = 150;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  // Flushes stdio buffers before fork so that text still buffered is not written a second time by
  // each child.
  std::fflush(nullptr);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      ::close(start[1]);
      char go;
      // A child that gets no byte, because the pipe closed early, exits with 100 and fails the
      // status check.
      if (::read(start[0], &go, 1) != 1) ::_exit(100);
      int failures = 0;
      for (int i = 0; i < kPerChild; ++i)
        if (KyWriteLog(ltSystem, "child " + std::to_string(c) + " entry " + std::to_string(i), "detail " + std::to_string(i)) != 0)
          ++failures;
      ::_exit(failures);
    }
  }
  ::close(start[0]);
  // One byte for each child's read, which releases both children.
  ASSERT_EQ(::write(start[1], "gg", 2), 2);
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes";
  }

  // All 300 serials must exist and read back. Each detail must match its message's number, and the
  // set of messages must hold 300 distinct entries, so no entry was lost or overwritten.
  ASSERT_EQ(Count(today), 2 * kPerChild);
  std::set<std::string> messages;
  for (int i = 1; i <= 2 * kPerChild; ++i) {
    TLogInfo info;
    std::string error, detail;
    ASSERT_EQ(KyReadLogIndex(today, i, info, error), 0) << error;
    ASSERT_EQ(KyReadLogContent(today, i, detail, error), 0) << error;
    EXPECT_EQ(detail, "detail " + info.Message.substr(info.Message.rfind(' ') + 1));
    messages.insert(info.Message);
  }
  EXPECT_EQ(messages.size(), size_t(2 * kPerChild));
  CompoundFile::Open(today, CompoundFile::Mode::ReadOnly)->Validate(true);
}

// This process holds the file open read-write while a thread writes. After 300 ms the result must
// still be 99, showing the writer is waiting; once the holder is released the write must finish
// with 0.
TEST_F(LogTest, AWriterWaitsWhileAnotherProgramHoldsTheFile) {
  ASSERT_EQ(KyWriteLog(ltSystem, "first"), 0);
  auto holder = CompoundFile::Open(today, CompoundFile::Mode::ReadWrite);
  std::atomic<int> result{99};
  std::thread writer([&] { result = KyWriteLog(ltSystem, "second"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(result.load(), 99) << "the writer did not wait";
  holder.reset();
  writer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(Count(today), 2);
}

// A plain text file at today's path: the writer and every reader fail with the same message, and
// the file keeps its bytes.
TEST_F(LogTest, NonCompoundFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(dir / "Log");
  const std::string text = "2024-01-31 a text log, not a compound file\n";
  WriteFile(today, text);

  std::string error;
  EXPECT_EQ(ky::WriteLogEntry(ltSystem, "m", "d", error), -1);
  EXPECT_EQ(error, "文件不是有效的日志文件，文件名称：" + today);
  EXPECT_EQ(KyWriteLog(ltSystem, "m"), -1);
  int count = 5;
  EXPECT_EQ(KyGetLogCount(today, count, error), -1);
  EXPECT_EQ(error, "文件不是有效的日志文件，文件名称：" + today);
  TLogInfo info;
  EXPECT_EQ(KyReadLogIndex(today, 1, info, error), -1);
  EXPECT_EQ(error, "文件不是有效的日志文件，文件名称：" + today);
  EXPECT_EQ(ReadFile(today), text);
}

TEST_F(LogTest, DamagedFileIsReportedAndLeftByteIdentical) {
  // Forty entries with 300-byte details push the file beyond 4096 bytes, so it spans several
  // sectors.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(KyWriteLog(ltSystem, "entry " + std::to_string(i), std::string(300, 'x')), 0);
  const std::string good = ReadFile(today);
  ASSERT_GT(good.size(), 4096u);
  // Reads a 32-bit little-endian sector number from the compound file header at the given offset
  // and turns it into a file offset. Sector n starts at (n + 1) * 512 because the 512-byte header
  // comes first, so sector 2 starts at byte 1536.
  const auto sector = [&](uint32_t aHeaderField) {
    const auto* h = reinterpret_cast<const unsigned char*>(good.data()) + aHeaderField;
    return (size_t(h[0] | h[1] << 8 | h[2] << 16 | size_t(h[3]) << 24) + 1) * 512;
  };
  std::string zeroFat = good, brokenDir = good;
  // 0x4C holds the first FAT sector listed in the header, and 0x30 the first directory sector,
  // whose first 128-byte entry is the root.
  std::fill_n(zeroFat.begin() + long(sector(0x4C)), 512, '\0');
  std::fill_n(brokenDir.begin() + long(sector(0x30)), 128, '\xFF');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated to half", good.substr(0, good.size() / 2)},
      {"header and one sector", good.substr(0, 1024)},
      {"empty", ""},
      {"FAT zeroed", zeroFat},
      {"root directory entry overwritten", brokenDir},
  };
  // For each damaged copy the writer must fail with an error, the readers may read or report but
  // must not crash, and the file must stay byte for byte as written.
  for (const auto& c : cases) {
    WriteFile(today, c.bytes);
    std::string error;
    EXPECT_EQ(ky::WriteLogEntry(ltSystem, "m", "d", error), -1) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(KyWriteLog(ltSystem, "m"), -1) << c.what;
    // The readers report or read what is left; they never crash.
    int count = 0;
    if (KyGetLogCount(today, count, error) != 0) {
      EXPECT_FALSE(error.empty()) << c.what;
    }
    for (int i = 1; i <= 3; ++i) {
      TLogInfo info;
      std::string detail;
      if (KyReadLogIndex(today, i, info, error) != 0) {
        EXPECT_FALSE(error.empty()) << c.what;
      }
      if (KyReadLogContent(today, i, detail, error) != 0) {
        EXPECT_FALSE(error.empty()) << c.what;
      }
    }
    EXPECT_TRUE(ReadFile(today) == c.bytes) << c.what << ": the file was changed";
  }

  // A serial number stream that holds no serial number.
  WriteFile(today, good);
  {
    auto f = CompoundFile::Open(today, CompoundFile::Mode::ReadWrite);
    f->WriteStream(*f->Find(CompoundFile::kRoot, "KyLogSerialNo"), "LOG00000000x1");
    f->Commit();
  }
  const std::string bad = ReadFile(today);
  std::string error;
  EXPECT_EQ(ky::WriteLogEntry(ltSystem, "m", "d", error), -1);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(error.rfind("取流水号出错，错误原因：", 0), 0u) << error;
  int count = 0;
  EXPECT_EQ(KyGetLogCount(today, count, error), -1);
  EXPECT_EQ(error.rfind("取日志数出错，错误原因：", 0), 0u) << error;
  EXPECT_TRUE(ReadFile(today) == bad);
}

// The support tool's export: fields with separators, quotes, line breaks and
// control characters survive a CSV or JSON reader.
TEST_F(LogTest, KyctlWritesAndExportsQuotedCsvAndEscapedJson) {
  // The message contains a comma and quotes; the detail contains a line break, a tab and control
  // byte 0x01.
  ASSERT_EQ(KyWriteLog(ltError, "a,b \"c\"", "line1\nline2\t\x01"), 0);
  TLogInfo info;
  std::string error;
  ASSERT_EQ(KyReadLogIndex(today, 1, info, error), 0) << error;
  const std::string kyctl = std::string(KY_KYCTL) + " log ";
  // Runs "kyctl log" with the given arguments, with stderr merged into the output. Returns the
  // exit status from pclose together with the output, or -1 if popen failed.
  const auto run = [&](const std::string& aArgs) {
    FILE* p = ::popen((kyctl + aArgs + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = p ? ::pclose(p) : -1;
    return std::make_pair(status, out);
  };

  const std::string csv = (dir / "out.csv").string(), json = (dir / "out.jsonl").string();
  // Export without a date takes today's file and prints the number of entries exported. The CSV
  // has a header row and CRLF line ends; fields containing a comma, quote or line break are
  // quoted, and their quotes are doubled.
  EXPECT_EQ(run("export '" + csv + "'"), std::make_pair(0, std::string("1\n")));
  EXPECT_EQ(ReadFile(csv),
            "SerialNo,OrganCode,OrganName,CorpCode,CorpName,UserCode,UserName,LogType,LogTime,LogSize,Message,Detail\r\n"
            "LOG0000000001,0001,总行,C01,测试公司,u1,张三,1," + info.LogTime + "," + info.LogSize +
            ",\"a,b \"\"c\"\"\",\"line1\nline2\t\x01\"\r\n");
  EXPECT_EQ(run("export '" + json + "' " + ky::LogDateToday()).first, 0);
  EXPECT_EQ(ReadFile(json), "{\"SerialNo\": \"LOG0000000001\", \"OrganCode\": \"0001\", \"OrganName\": \"总行\", "
                            "\"CorpCode\": \"C01\", \"CorpName\": \"测试公司\", \"UserCode\": \"u1\", \"UserName\": "
                            "\"张三\", \"LogType\": 1, \"LogTime\": \"" + info.LogTime + "\", \"LogSize\": \"" +
                                info.LogSize + "\", \"Message\": \"a,b \\\"c\\\"\", \"Detail\": "
                                "\"line1\\nline2\\t\\u0001\"}\n");

  // Written with the installation's configuration: no file, so the default
  // LogFlag (trade on, debug off) and no user.
  EXPECT_EQ(run("write trade 'sent 586080'"), std::make_pair(0, std::string("LOG0000000002\n")));
  // Type 7 is debug, which the default flag leaves off: the command still succeeds, but nothing is
  // stored, so the count below is 2.
  EXPECT_EQ(run("write 7 dbg").first, 0);
  EXPECT_EQ(run("count '" + today + "'"), std::make_pair(0, std::string("2\n")));
  const auto list = run("list");
  EXPECT_EQ(list.first, 0);
  EXPECT_NE(list.second.find("LOG0000000002\t"), std::string::npos) << list.second;
  // The list shows the type's name, an empty field where no user is configured, then the message.
  EXPECT_NE(list.second.find("\tltTrade\t\tsent 586080\n"), std::string::npos) << list.second;
  // Showing an entry from a date that has no log file fails with a nonzero status.
  EXPECT_NE(run("show 1 20000101").first, 0);
}

} // namespace
