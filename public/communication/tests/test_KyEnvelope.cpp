// Request envelope and trade submission against an in-process bank server
// whose trade port answers with the test's own handler and whose file port
// serves a directory of the test.
#include "KyArchive.h"
#include "KyBankSimServer.h"
#include "KyEncoding.h"
#include "KyEncryption.h"
#include "KySecretSettings.h"
#include "KyEnvelope.h"
#include "KyError.h"
#include "KyLog.h"
#include "KyLoginExchange.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so GB18030 text and CRLF line ends come back unchanged; a
// file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates any missing parent directories and truncates an existing file. Binary mode keeps the
// bytes exactly as given, which matters for the GB18030 tables and their "\r\n" row ends.
void WriteFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Today's local date as eight digits, e.g. 20240105. The head tests compare it with tr_acdt and
// with the date inside req_no before a business date has been set.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
  return buffer;
}

// An answer envelope; aBody is inserted as it is.
std::string Answer(const std::string& aHead, const std::string& aBody = "") {
  // The head text is also inserted unescaped, so a test can pass markup that is not well-formed on
  // purpose (the "not well-formed" case supplies its own string instead).
  return "<ap><head>" + aHead + "</head><body>" + aBody + "</body></ap>";
}
// A success answer: succ_flag 0 always comes first in the head, then aHeadExtra. For example,
// Ok("", "<file_flag>1</file_flag>") gives
// "<ap><head><succ_flag>0</succ_flag><file_flag>1</file_flag></head><body></body></ap>".
std::string Ok(const std::string& aBody = "", const std::string& aHeadExtra = "") {
  return Answer("<succ_flag>0</succ_flag>" + aHeadExtra, aBody);
}

// Element names and texts of the children of aPath, in document order.
std::vector<std::pair<std::string, std::string>> Children(TKyXMLDoc& aDoc, const std::string& aPath) {
  // A path that does not exist gives an empty pugixml node, whose first_child is also empty, so
  // the result is an empty vector rather than an error.
  std::vector<std::pair<std::string, std::string>> out;
  // Only element children count; text and comment nodes between the fields are skipped, so the
  // index in the result is the field's position among elements.
  for (TKyXMLNode n = aDoc.GetPathNode(aPath).first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) out.emplace_back(n.name(), ky::NodeText(n));
  return out;
}
// Drops the texts so that order checks compare names only, independent of generated values such as
// req_no or tr_time.
std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& aFields) {
  std::vector<std::string> names;
  for (const auto& f : aFields) names.push_back(f.first);
  return names;
}

// Records each progress message in order. The index n of the current call is 0-based and decides
// both failure and cancel.
struct RecordingProgress : IKyProgress {
  std::vector<std::string> Messages;
  int FailAt = -1;   // the update (0-based) that fails
  int CancelAt = -1; // the update from which Cancel is reported
  // Cancel is reported on every call from CancelAt onward. Only the single call equal to FailAt
  // fails, and on that call aCancel is still set as usual.
  int Update(const std::string& aMessage, bool& aCancel, std::string& aErrMsg, int) override {
    const int n = static_cast<int>(Messages.size());
    Messages.push_back(aMessage);
    aCancel = CancelAt >= 0 && n >= CancelAt;
    if (n == FailAt) {
      aErrMsg = "进度窗口已关闭";
      return -1;
    }
    return 0;
  }
};

struct FakeForm : IKyFormData {
  std::string Content = "<KyForm><edtAmount>100.00</edtAmount></KyForm>";
  std::string Error;
  std::string SavedAs;
  int SaveFormDataToXML(const std::string& aFileName, std::string& aErrMsg) override {
    SavedAs = aFileName;
    if (!Error.empty()) {
      aErrMsg = Error;
      return -1;
    }
    // The file name is appended directly to KyGetTempPath(). The upload test later expects this
    // file, its .gz and the trade file all gone from home/Temp.
    WriteFile(KyGetTempPath() + aFileName, Content);
    return 0;
  }
};

// Rows stays -1 until a load succeeds, so -1 means the grid was never loaded and 0 means it was
// loaded with an empty table (the cancel case).
struct FakeGrid : IKyDataGrid {
  int Rows = -1;
  bool Option = false;
  std::string Error;
  // Option records the bool that KySubmitTrade passes through, which lets a test check that false
  // reaches the grid. When Error is set, Rows is left untouched.
  int LoadFromQuery(TKyStrQuery& aQuery, bool aGridOption, std::string& aErrMsg) override {
    Option = aGridOption;
    if (!Error.empty()) {
      aErrMsg = Error;
      return -1;
    }
    Rows = aQuery.RecordCount();
    return 0;
  }
};

class EnvelopeTest : public ::testing::Test {
protected:
  // Each test gets its own directory, named from the process id and the test name, under the
  // system temp directory. Leftovers from an earlier run are removed first.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ky_envelope_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "files");
    ::setenv("KY_HOME", (dir / "home").c_str(), 1);
    // The share unit is loaded after KY_HOME is set. gAppPath ends with a slash because paths are
    // built from it by concatenation.
    KyShareUnitLoad();
    gAppPath = (dir / "home").string() + "/";
    home = dir / "home";

    // The bank server serves dir/files on its file port; uploads land there and downloads come
    // from there, under the corporation code's subdirectory (C001).
    kysim::ServerOptions options;
    options.FileRoot = (dir / "files").string();
    options.TimeoutSeconds = 5;
    // Every trade request is recorded and then answered by the test's handler, or by a bare
    // success answer when no handler is set. The mutex guards both requests and handler, which the
    // test body also reads and replaces.
    server = std::make_unique<kysim::FrameServer>(options, [this](const std::string& aRequest) {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(aRequest);
      return handler ? handler(aRequest) : Ok();
    });
    server->Start();

    // The configuration points both ports at this server and becomes the global gKySysConfig. It
    // is not deleted here because the share unit's unload frees it.
    config = new TKySysConfig();
    config->SetServerHost("127.0.0.1");
    config->SetTradePort(server->TradePort());
    config->SetFilePort(server->FilePort());
    config->SetTimeout(5);
    config->SetOrganCode("0101");
    config->SetCorpCode("C001");
    config->SetUserCode("U01");
    gKySysConfig = config;
  }

  // The server stops before the share unit unloads, so no request is still being answered while
  // the configuration is freed.
  void TearDown() override {
    server->Stop();
    server.reset();
    KyShareUnitUnload(); // frees gKySysConfig
    ::unsetenv("KY_HOME");
    fs::remove_all(dir);
  }

  // Replacing the handler under the same mutex the server callback takes keeps a swap from racing
  // with an answer in progress.
  void SetHandler(std::function<std::string(const std::string&)> aHandler) {
    std::lock_guard<std::mutex> lock(mutex);
    handler = std::move(aHandler);
  }
  // The reply ignores the request; the text is captured by value, so the caller's string may go
  // away.
  void AnswerWith(const std::string& aText) {
    SetHandler([aText](const std::string&) { return aText; });
  }
  // Returns a copy taken under the lock, so callers can index and iterate without holding the
  // mutex.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }
  // The last request as a document.
  std::unique_ptr<TKyXMLDoc> LastRequest() {
    // With no request recorded yet, an empty document is parsed, so lookups on it return empty
    // texts instead of dereferencing a missing element.
    const auto all = Requests();
    return std::make_unique<TKyXMLDoc>(all.empty() ? std::string() : all.back());
  }
  // File names directly in home/Temp; a missing Temp directory counts as empty. Tests use this to
  // prove that every temporary file was removed.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    if (fs::exists(home / "Temp"))
      for (const auto& e : fs::directory_iterator(home / "Temp")) names.push_back(e.path().filename().string());
    return names;
  }
  // A request with a fresh head and trade code 200001.
  std::unique_ptr<TKyXMLDoc> NewRequest() {
    // Passing a null pointer makes KyInitXMLHead create the document. The head's tr_code is left
    // empty (the head test checks this), so one is filled in here.
    std::unique_ptr<TKyXMLDoc> doc;
    std::string error;
    EXPECT_EQ(0, KyInitXMLHead(doc, error)) << error;
    doc->UpdateChildNodeText("head", "tr_code", "200001");
    return doc;
  }

  fs::path dir;
  fs::path home;
  TKySysConfig* config = nullptr;
  std::unique_ptr<kysim::FrameServer> server;
  std::mutex mutex;
  std::function<std::string(const std::string&)> handler;
  std::vector<std::string> requests;
};

// --- the head ------------------------------------------------------------------------------

TEST_F(EnvelopeTest, HeadCarriesTheTwelveFieldsInOrder) {
  // The channel code set here must appear as the ninth head field, "3".
  config->SetChannelCode("3");
  std::unique_ptr<TKyXMLDoc> doc;
  // "stale" proves that a successful call clears the error text rather than leaving it as it was.
  std::string error = "stale";
  ASSERT_EQ(0, KyInitXMLHead(doc, error));
  EXPECT_EQ("", error);
  ASSERT_NE(nullptr, doc);
  EXPECT_EQ("ap", std::string(doc->RootNode().name()));
  const auto head = Children(*doc, "head");
  EXPECT_EQ((std::vector<std::string>{"tr_code", "org_code", "vela_corp_no", "user_no", "serial_no", "req_no",
                                      "tr_acdt", "tr_time", "channel", "sign", "file_flag", "reserved"}),
            Names(head));
  // Before login the business date is the local date.
  const std::string today = Today();
  EXPECT_EQ("", head[0].second);
  EXPECT_EQ("0101", head[1].second);
  EXPECT_EQ("C001", head[2].second);
  EXPECT_EQ("U01", head[3].second);
  EXPECT_EQ("", head[4].second);
  // req_no is the user code, the business date and nine digits, e.g. U0120240105 followed by nine
  // digits.
  EXPECT_TRUE(std::regex_match(head[5].second, std::regex("U01" + today + "[0-9]{9}"))) << head[5].second;
  EXPECT_EQ(today, head[6].second);
  // Only the shape HHMMSS is checked; the pattern is loose (it allows 29 hours and a 60th second),
  // so it never depends on the clock.
  EXPECT_TRUE(std::regex_match(head[7].second, std::regex("[0-2][0-9][0-5][0-9][0-6][0-9]"))) << head[7].second;
  EXPECT_EQ("3", head[8].second);
  EXPECT_EQ("0", head[9].second);
  EXPECT_EQ("0", head[10].second);
  EXPECT_EQ("", head[11].second);
  EXPECT_FALSE(doc->GetPathNode("body")) << "the caller appends the body";

  // After login the server's business date is used.
  config->SetAccDate(std::string("20240105"));
  // A body child is added so the next call can show that reusing the document also drops the body.
  doc->AppendChildNode("body", "acno", "1");
  TKyXMLDoc* same = doc.get();
  // A second call with the same pointer must keep the object and rebuild its contents. Once the
  // business date is set, both tr_acdt and the date in req_no come from it instead of from the
  // local date.
  ASSERT_EQ(0, KyInitXMLHead(doc, error));
  EXPECT_EQ(same, doc.get()) << "an existing document is reused";
  EXPECT_FALSE(doc->ChildNodeIsExists("body", "acno")) << "the old request is cleared";
  EXPECT_EQ("20240105", doc->GetChildNodeText("head", "tr_acdt"));
  EXPECT_TRUE(ky::StartsWith(doc->GetChildNodeText("head", "req_no"), "U0120240105"));
}

TEST_F(EnvelopeTest, HeadAfterAnUnreadableAnswerStartsAFreshEnvelope) {
  // An unterminated answer makes the submission fail while the document holds the parse result.
  // The next head call must still produce all twelve head fields.
  AnswerWith("<ap><head>broken");
  auto doc = NewRequest();
  std::string msg, detail;
  ASSERT_EQ(-1, KySubmitTrade(doc, msg, detail));
  std::string error;
  ASSERT_EQ(0, KyInitXMLHead(doc, error)) << error;
  EXPECT_EQ(12u, Children(*doc, "head").size());
}

// --- sending -----------------------------------------------------------------------------------

TEST_F(EnvelopeTest, SubmissionSendsTheDocumentAndLogsRequestAndAnswer) {
  // serial_record lists the field_num names first, then the rows, each value ending with "|". Here
  // acno|acname| is the header and 001/甲公司 and 002/乙公司 are the two rows.
  AnswerWith(Ok("<field_num>2</field_num><record_num>2</record_num>"
                "<serial_record>acno|acname|001|甲公司|002|乙公司|</serial_record>"));
  auto doc = NewRequest();
  doc->AppendChildNode("body", "acno", "001");
  const std::string sent = doc->GetXMLText();
  std::unique_ptr<TKyStrQuery> query;
  std::string msg = "stale", detail = "stale";
  // The trailing arguments are the grid, its option, the form and the progress; with all null,
  // only the query receives the table.
  ASSERT_EQ(0, KySubmitTrade(doc, query, msg, detail, nullptr, true, nullptr, nullptr)) << msg << detail;
  EXPECT_EQ("", msg);
  EXPECT_EQ("", detail);
  ASSERT_EQ(1u, Requests().size());
  // The request as produced by GetXMLText must reach the server byte for byte.
  EXPECT_EQ(sent, Requests()[0]) << "the root's markup goes out, without the declaration";
  // The answer has replaced the request.
  EXPECT_EQ("0", doc->GetChildNodeText("head", "succ_flag"));
  // tr_code missing from the head shows that the document now holds the answer and no longer the
  // request.
  EXPECT_FALSE(doc->ChildNodeIsExists("head", "tr_code"));
  ASSERT_NE(nullptr, query);
  ASSERT_EQ(2, query->RecordCount());
  // Record indexes start at 1, so record 2 is the second data row.
  EXPECT_EQ("乙公司", query->GetFieldValue("acname", 2));

  const std::string logFile = ky::LogFileName(ky::LogDateToday());
  int count = 0;
  std::string error;
  // Log entries are indexed from 1 to count. Only the trade-type entries are collected; exactly
  // two are expected, the request and then the answer.
  ASSERT_EQ(0, KyGetLogCount(logFile, count, error)) << error;
  std::vector<std::pair<std::string, std::string>> trade;
  for (int i = 1; i <= count; ++i) {
    TLogInfo info;
    std::string content;
    ASSERT_EQ(0, KyReadLogIndex(logFile, i, info, error));
    ASSERT_EQ(0, KyReadLogContent(logFile, i, content, error));
    if (info.LogType == ltTrade) trade.emplace_back(info.Message, content);
  }
  ASSERT_EQ(2u, trade.size());
  EXPECT_EQ("交易请求报文", trade[0].first);
  EXPECT_EQ(sent, trade[0].second);
  EXPECT_EQ("交易应答报文", trade[1].first);
  EXPECT_NE(std::string::npos, trade[1].second.find("甲公司"));
}

// Failure msg is ret_info trimmed plus "！"; detail is "错误代码: " ret_code, CRLF, "错误原因: " ext_info.
// For example, " 余额不足 " and " E001 " become "余额不足！" and "E001". A missing, blank or empty answer
// fails with empty parts, while a padded " 0 " still counts as success.
TEST_F(EnvelopeTest, AnswersThatFailOrCarryNoTable) {
  struct Case {
    const char* Name;
    std::string Answer;
    int Result;
    std::string Msg, Detail;
  } cases[] = {
      {"missing succ_flag", Answer("<ret_info></ret_info>"), -1, "！", "错误代码: \r\n错误原因: "},
      {"refused", Answer("<succ_flag>1</succ_flag><ret_code> E001 </ret_code><ret_info> 余额不足 </ret_info>"
                         "<ext_info>可用余额0.00</ext_info>"),
       -1, "余额不足！", "错误代码: E001\r\n错误原因: 可用余额0.00"},
      {"blank succ_flag", Answer("<succ_flag> </succ_flag><ret_info>失败</ret_info>"), -1, "失败！",
       "错误代码: \r\n错误原因: "},
      {"empty answer", "", -1, "！", "错误代码: \r\n错误原因: "},
      {"not well-formed", "<ap><head><succ_flag>0</succ_flag></head>", -1, "交易提交出错！", "从文本加载XML出错！"},
      {"no table", Ok("<note>done</note>"), 0, "", ""},
      {"no table, padded flag", Answer("<succ_flag> 0 </succ_flag><file_flag>0</file_flag>"), 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AnswerWith(c.Answer);
    auto doc = NewRequest();
    auto query = std::make_unique<TKyStrQuery>();
    // The query is preloaded with two fields (a, b) and one record (1, 2), so any load from an
    // answer would change its count or values.
    query->LoadFromString("a|b|1|2|", 2, 1);
    FakeGrid grid;
    std::string msg, detail;
    EXPECT_EQ(c.Result, KySubmitTrade(doc, query, msg, detail, &grid, true, nullptr, nullptr));
    EXPECT_EQ(c.Msg, msg);
    EXPECT_EQ(c.Detail, detail);
    // The query and the grid are left alone when the answer carries no table.
    EXPECT_EQ(1, query->RecordCount());
    EXPECT_EQ("1", query->GetFieldValue("a", 1));
    EXPECT_EQ(-1, grid.Rows);
  }
}

// None of these failures replace the document, unlike a received answer, so the same request could
// be sent again.
TEST_F(EnvelopeTest, CommunicationFailuresKeepTheRequest) {
  auto doc = NewRequest();
  const std::string request = doc->GetXMLText();
  std::string msg, detail;

  // With security enabled, the send goes through the BiSafe library. Its absence from the program
  // directory fails the submission before any connection is made.
  config->SetSecuEnabled(true);
  EXPECT_EQ(-1, KySubmitTrade(doc, msg, detail));
  EXPECT_EQ("通讯出错！", msg);
  // No BiSafe library in this program directory.
  EXPECT_EQ(0u, detail.rfind("安全库文件不存在！\r\n文件名: ", 0)) << detail;
  config->SetSecuEnabled(false);

  // With the server stopped, the trade port refuses the connection; detail starts with the
  // connection error followed by CRLF.
  server->Stop();
  EXPECT_EQ(-1, KySubmitTrade(doc, msg, detail));
  EXPECT_EQ("通讯出错！", msg);
  EXPECT_TRUE(ky::StartsWith(detail, "建立通讯连接出错！\r\n")) << detail;
  EXPECT_EQ(request, doc->GetXMLText());

  // A null document is rejected with the general submission message.
  std::unique_ptr<TKyXMLDoc> none;
  EXPECT_EQ(-1, KySubmitTrade(none, msg, detail));
  EXPECT_EQ("交易提交出错！", msg);
}

// --- tables ------------------------------------------------------------------------------------

TEST_F(EnvelopeTest, FileFlagDownloadsTheNamedFileEvenWithASerialRecord) {
  // The table file sits under the corporation code's directory on the file server, GB18030-encoded
  // with CRLF rows: a header and three rows.
  WriteFile(dir / "files/C001/R20240105.txt", ky::ToGB18030("acno|acname|\r\n001|甲公司|\r\n002|乙公司|\r\n003|丙|\r\n"));
  // The answer carries both a one-row serial_record and file_flag 1 with a space-padded name. The
  // three rows of the named file win, and the padding is trimmed before the download.
  AnswerWith(Ok("<field_num>2</field_num><record_num>3</record_num><serial_record>x|y|1|2|</serial_record>"
                "<file_name> R20240105.txt </file_name>",
                "<file_flag>1</file_flag>"));
  auto doc = NewRequest();
  std::unique_ptr<TKyStrQuery> query;
  FakeGrid grid;
  std::string msg, detail;
  ASSERT_EQ(0, KySubmitTrade(doc, query, msg, detail, &grid, false, nullptr, nullptr)) << msg << detail;
  ASSERT_EQ(3, query->RecordCount());
  EXPECT_EQ("丙", query->GetFieldValue("acname", 3));
  EXPECT_EQ(3, grid.Rows);
  // false was passed as the grid option and must arrive unchanged.
  EXPECT_FALSE(grid.Option);
  EXPECT_TRUE(TempFiles().empty());

  // A file the server does not have fails the download, and nothing stays behind.
  AnswerWith(Ok("<file_name>missing.txt</file_name>", "<file_flag>1</file_flag>"));
  doc = NewRequest();
  // The file server has no missing.txt, so the download fails and no partial copy stays in Temp.
  EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, &grid, false, nullptr, nullptr));
  EXPECT_EQ("下载交易数据出错！", msg);
  EXPECT_FALSE(detail.empty());
  EXPECT_TRUE(TempFiles().empty());

  // A file that is not a table fails the load; the downloaded copy is removed.
  WriteFile(dir / "files/C001/bad.txt", "a|b|\r\n1|\r\n");
  AnswerWith(Ok("<file_name>bad.txt</file_name>", "<file_flag>1</file_flag>"));
  doc = NewRequest();
  EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, nullptr, false, nullptr, nullptr));
  EXPECT_EQ("下载交易数据出错！", msg);
  EXPECT_TRUE(ky::StartsWith(detail, "取交易返回数据出错！错误原因：")) << detail;
  EXPECT_TRUE(TempFiles().empty());
}

// The files are real so that a download would succeed if the name were passed to the file server
// unchecked. Refusal must happen before any fetch.
TEST_F(EnvelopeTest, HostileResultFileNamesAreRefused) {
  // Files the server would hand out if asked for these names.
  WriteFile(dir / "files/evil.txt", "a|\r\n1|\r\n");
  WriteFile(dir / "files/C001/sub/x.txt", "a|\r\n1|\r\n");
  // The names cover parent and subdirectory references with either separator, dot names, blank and
  // empty names, a control character, an absolute path and an embedded newline.
  const std::string names[] = {"../evil.txt", "sub/x.txt", "sub\\x.txt", "..", ".", "   ", "",
                               "a\x01" "b.txt", "/etc/passwd", "x\ny.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string answer = Ok("<field_num>1</field_num><file_name>" + name + "</file_name>",
                                  "<file_flag>1</file_flag>");
    AnswerWith(answer);
    auto doc = NewRequest();
    std::unique_ptr<TKyStrQuery> query;
    std::string msg, detail;
    EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, nullptr, true, nullptr, nullptr));
    EXPECT_EQ("下载交易数据出错！", msg);
    EXPECT_TRUE(ky::StartsWith(detail, "交易数据文件名无效，文件名: ")) << detail;
    // detail quotes the name as trimmed, so "   " appears as an empty name after the prefix.
    EXPECT_NE(std::string::npos, detail.find(ky::Trim(name))) << detail;
    // The document holds the answer, and nothing was fetched anywhere.
    EXPECT_EQ("0", doc->GetChildNodeText("head", "succ_flag"));
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_FALSE(fs::exists(home / "evil.txt"));
    EXPECT_FALSE(fs::exists(home / "sub"));
    // The query may never have been created, or may exist but hold nothing; either way no rows
    // were loaded.
    EXPECT_TRUE(query == nullptr || query->IsEmpty());
  }
}

// --- uploads and progress ----------------------------------------------------------------------

TEST_F(EnvelopeTest, ScreenDataAndTradeFileAreUploadedBeforeTheRequest) {
  // A trade file of more than 150000 bytes, so the upload is far larger than the small table files
  // used elsewhere.
  const std::string batch = "批量代发|0001|100.00|\r\n" + std::string(150000, 'x');
  WriteFile(home / "Temp/PAY0001.txt", batch);
  // The server checks that both files arrived before the request.
  std::string reqNo;
  // The handler only answers success if both uploaded files already exist on the file server when
  // the request arrives, which proves uploads come first. reqNo is captured by reference and set
  // before the submission runs.
  SetHandler([this, &reqNo](const std::string&) {
    const bool ready =
        fs::exists(dir / "files/C001/PAY0001.txt") && fs::exists(dir / "files/C001" / (reqNo + ".xml.gz"));
    return ready ? Ok("<field_num>1</field_num><record_num>1</record_num><serial_record>n|1|</serial_record>")
                 : Answer("<succ_flag>1</succ_flag><ret_info>文件未到</ret_info>");
  });
  auto doc = NewRequest();
  doc->UpdateChildNodeText("head", "file_flag", "1");
  doc->AppendChildNode("body", "file_name", "PAY0001.txt");
  reqNo = doc->GetChildNodeText("head", "req_no");
  FakeForm form;
  FakeGrid grid;
  RecordingProgress progress;
  std::unique_ptr<TKyStrQuery> query;
  std::string msg, detail;
  ASSERT_EQ(0, KySubmitTrade(doc, query, msg, detail, &grid, true, &form, &progress)) << msg << detail;

  // The screen data is saved under the request number with .xml and uploaded compressed as .xml.gz
  // next to the trade file.
  EXPECT_EQ(reqNo + ".xml", form.SavedAs);
  const fs::path uploaded = dir / "files/C001" / (reqNo + ".xml.gz");
  ASSERT_TRUE(fs::exists(uploaded));
  ASSERT_TRUE(KyDeCompressFile(uploaded.string(), (dir / "screen.xml").string()));
  EXPECT_EQ(form.Content, ReadFile(dir / "screen.xml"));
  EXPECT_EQ(batch, ReadFile(dir / "files/C001/PAY0001.txt"));
  EXPECT_TRUE(TempFiles().empty()) << "screen data, its .gz and the trade file are gone";
  EXPECT_EQ(1, grid.Rows);

  // Six updates in order: screen upload, trade file upload, submit, download, one per-record
  // update ("1 / 1" for the single record), then the grid load.
  EXPECT_EQ((std::vector<std::string>{"正在上传界面数据文件, 请稍候...", "正在上传交易数据文件, 请稍候...",
                                      "正在提交交易, 请稍候...", "正在下载交易数据, 请稍候...",
                                      "正在加载数据(1 / 1), 请稍候...", "正在加载交易数据, 请稍候..."}),
            progress.Messages);
}

// Each of the three failures happens before the trade port is contacted; the check after them
// covers all three.
TEST_F(EnvelopeTest, FailedUploadsStopBeforeTheRequestAndLeaveNoFiles) {
  std::string msg, detail;
  std::unique_ptr<TKyStrQuery> query;

  FakeForm form;
  form.Error = "生成XML数据文件出错！错误原因：磁盘已满";
  auto doc = NewRequest();
  EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, nullptr, true, &form, nullptr));
  EXPECT_EQ("生成界面数据文件出错！", msg);
  EXPECT_EQ(form.Error, detail);

  // No file service: the screen data cannot go up.
  form.Error.clear();
  // Nothing is expected to listen on port 1, so the screen-data upload cannot connect.
  config->SetFilePort(1);
  doc = NewRequest();
  EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, nullptr, true, &form, nullptr));
  EXPECT_EQ("上传界面数据文件出错！", msg);
  EXPECT_FALSE(detail.empty());

  // The attached trade file is missing.
  config->SetFilePort(server->FilePort());
  doc = NewRequest();
  doc->UpdateChildNodeText("head", "file_flag", "1");
  doc->AppendChildNode("body", "file_name", "absent.txt");
  // file_flag 1 with a body file_name makes the submission upload home/Temp/absent.txt, which does
  // not exist; detail names the file.
  EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, nullptr, true, nullptr, nullptr));
  EXPECT_EQ("上传交易数据文件出错！", msg);
  EXPECT_NE(std::string::npos, detail.find("absent.txt")) << detail;

  EXPECT_TRUE(Requests().empty()) << "no request goes out after a failed upload";
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(EnvelopeTest, ProgressFailuresAndCancel) {
  // Three records make the load send three per-record updates.
  const std::string table =
      Ok("<field_num>1</field_num><record_num>3</record_num><serial_record>n|1|2|3|</serial_record>");
  AnswerWith(table);
  // Each step's update failing ends the submission with the same message.
  for (int failAt : {0, 1, 2, 3, 6}) {
    SCOPED_TRACE(failAt);
    RecordingProgress progress;
    progress.FailAt = failAt;
    FakeForm form;
    FakeGrid grid;
    auto doc = NewRequest();
    std::unique_ptr<TKyStrQuery> query;
    std::string msg, detail;
    EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, &grid, true, &form, &progress));
    if (failAt == 3) {
      // Inside the table load the progress failure is the load's own error.
      EXPECT_EQ("下载交易数据出错！", msg);
    } else {
      EXPECT_EQ("更新系统等待窗口出错！", msg);
      EXPECT_EQ("进度窗口已关闭", detail);
    }
    EXPECT_TRUE(TempFiles().empty());
  }

  // Cancel does not withdraw the trade; it stops loading the table.
  RecordingProgress progress;
  // Cancel is reported from the first update onward, yet the request is still sent once. The table
  // is left empty and the grid is loaded with 0 rows.
  progress.CancelAt = 0;
  FakeGrid grid;
  auto doc = NewRequest();
  std::unique_ptr<TKyStrQuery> query;
  std::string msg, detail;
  const size_t before = Requests().size();
  EXPECT_EQ(0, KySubmitTrade(doc, query, msg, detail, &grid, true, nullptr, &progress)) << msg << detail;
  EXPECT_EQ(before + 1, Requests().size());
  EXPECT_TRUE(query->IsEmpty());
  EXPECT_EQ(0, grid.Rows);

  // A grid that cannot take the table.
  grid.Error = "表格列定义不存在";
  doc = NewRequest();
  EXPECT_EQ(-1, KySubmitTrade(doc, query, msg, detail, &grid, true, nullptr, nullptr));
  EXPECT_EQ("加载表格数据出错！", msg);
  EXPECT_EQ(grid.Error, detail);
}

// --- actions on existing trades ------------------------------------------------------------------

TEST_F(EnvelopeTest, ActionsOnATradeSetTradeCodeAndBody) {
  // The trade being acted on: its serial number, date and original trade code 586080.
  TTradeSerialInfo info;
  info.SerialNo = "S0001";
  info.TradeDate = "20240105";
  info.TradeCode = "586080";
  // Abort, confirm and undo use fixed trade codes. Check and approval keep the trade's own code
  // with deal_flag 0, their reversals use 1, and the remaining kinds send an empty tr_code
  // element.
  struct Case {
    TActionKind Action;
    std::string TrCode;
    std::string DealFlag; // "-" for none
  } cases[] = {
      {akAbort, "100040", "-"},   {akConfirm, "130001", "-"},  {akUndo, "130000", "-"},
      {akVerify, "586080", "0"},  {akAuditing, "586080", "0"}, {akUnVerify, "586080", "1"},
      {akUnAuditing, "586080", "1"}, {akQuery, "", "-"},       {akReEdit, "", "-"},
      {akCustom1, "", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    std::unique_ptr<TKyXMLDoc> doc;
    std::string msg, detail;
    // A null document is created by the call; the message text goes into the body for every kind.
    ASSERT_EQ(0, KySubmitTrade(doc, info, c.Action, "同意", msg, detail)) << msg << detail;
    auto sent = LastRequest();
    EXPECT_EQ(c.TrCode, sent->GetChildNodeText("head", "tr_code"));
    // Even an empty trade code is present as an element, which GetChildNodeText alone could not
    // show.
    EXPECT_TRUE(sent->ChildNodeIsExists("head", "tr_code"));
    std::vector<std::pair<std::string, std::string>> body = {
        {"serial_no", "S0001"}, {"tr_acdt", "20240105"}, {"message", "同意"}};
    // Body order is serial_no, tr_acdt, message and then, only for check and approval kinds,
    // deal_flag.
    if (c.DealFlag != "-") body.emplace_back("deal_flag", c.DealFlag);
    EXPECT_EQ(body, Children(*sent, "body"));
  }

  // Check and approval with an explicit trade code and deal flag.
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;
  // The explicit form takes its trade code and deal flag from the caller and sends no message
  // element.
  ASSERT_EQ(0, KySubmitVerifyTrade(doc, "586081", info, 2, msg, detail));
  auto sent = LastRequest();
  EXPECT_EQ("586081", sent->GetChildNodeText("head", "tr_code"));
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"serial_no", "S0001"}, {"tr_acdt", "20240105"}, {"deal_flag", "2"}}),
            Children(*sent, "body"));
  // The refusal surfaces as ret_info plus "！"; the request still went out with the given code.
  AnswerWith(Answer("<succ_flag>1</succ_flag><ret_info>流程已结束</ret_info>"));
  EXPECT_EQ(-1, KySubmitAuditingTrade(doc, "586082", info, 1, msg, detail));
  EXPECT_EQ("流程已结束！", msg);
  EXPECT_EQ("586082", LastRequest()->GetChildNodeText("head", "tr_code"));
}

TEST_F(EnvelopeTest, QueryAccountInfo) {
  // The handler mimics the bank: 6222001 or an empty number returns the single account, and any
  // other number returns the header with zero records.
  SetHandler([](const std::string& aRequest) {
    TKyXMLDoc request(aRequest);
    // Like the bank, an empty number lists every account of the corporation.
    const std::string acno = request.GetChildNodeText("body", "acno");
    if (acno != "6222001" && !acno.empty())
      return Ok("<field_num>5</field_num><record_num>0</record_num>"
                "<serial_record>acno|acname|cur_code|vela_corp_no|corp_cn_name|</serial_record>");
    return Ok("<field_num>5</field_num><record_num>1</record_num>"
              "<serial_record>acno|acname|cur_code|vela_corp_no|corp_cn_name|"
              "6222001|甲公司基本户|01|C001|甲公司|</serial_record>");
  });
  TAccountInfo account;
  account.AccNo = "6222001";
  account.CurrCode = "01";
  // BankName is not in the answer, so it must survive the query unchanged.
  account.BankName = "总行";
  std::string msg = "stale";
  ASSERT_EQ(0, KyQueryAccInfo(account, msg)) << msg;
  EXPECT_EQ("", msg);
  EXPECT_EQ("6222001", account.AccNo);
  EXPECT_EQ("甲公司基本户", account.AccName);
  EXPECT_EQ("01", account.CurrCode);
  EXPECT_EQ("C001", account.CorpCode);
  EXPECT_EQ("甲公司", account.CorpName);
  EXPECT_EQ("总行", account.BankName);
  auto sent = LastRequest();
  EXPECT_EQ("200014", sent->GetChildNodeText("head", "tr_code"));
  // The body asks by account number and currency with op_flag 1; corp_list and acname are sent
  // empty.
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"corp_list", ""}, {"acno", "6222001"}, {"acname", ""}, {"cur_code", "01"}, {"op_flag", "1"}}),
            Children(*sent, "body"));

  TAccountInfo unknown = account;
  unknown.AccNo = "9999";
  // Zero records is reported as a missing account, and the record's fields are cleared rather than
  // left holding the previous account's data.
  EXPECT_EQ(-1, KyQueryAccInfo(unknown, msg));
  EXPECT_EQ("账户【9999】不存在！", msg);
  EXPECT_EQ("", unknown.AccNo);
  EXPECT_EQ("", unknown.AccName);
  EXPECT_EQ("", unknown.CurrCode);
  EXPECT_EQ("", unknown.CorpCode);
  EXPECT_EQ("", unknown.CorpName);

  // No number is no account, not the first of the corporation's; the bank is
  // not asked.
  for (const char* number : {"", "  "}) {
    SCOPED_TRACE(number);
    TAccountInfo none = account;
    none.AccNo = number;
    const std::size_t sent = Requests().size();
    EXPECT_EQ(-1, KyQueryAccInfo(none, msg));
    EXPECT_EQ(std::string("账户【") + number + "】不存在！", msg);
    EXPECT_EQ("", none.AccNo);
    EXPECT_EQ("", none.AccName);
    EXPECT_EQ("", none.CorpCode);
    EXPECT_EQ(sent, Requests().size());
  }

  // A refused query returns the server's message only.
  AnswerWith(Answer("<succ_flag>1</succ_flag><ret_code>E9</ret_code><ret_info>无权查询</ret_info>"));
  EXPECT_EQ(-1, KyQueryAccInfo(account, msg));
  EXPECT_EQ("无权查询！", msg);
}

// --- login exchange ------------------------------------------------------------------------------

#ifdef KY_USERENCRYPT_SO
struct RsaKey {
  // A fresh 1024-bit key stands in for the bank's key pair; its modulus is what the client
  // encrypts to.
  EVP_PKEY* Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
  ~RsaKey() { EVP_PKEY_free(Key); }
  // BN_bn2hex writes the modulus as upper-case hex, which is the form stored in the modulus file.
  std::string ModulusHex() const {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(Key, "n", &n);
    char* hex = BN_bn2hex(n);
    std::string s = hex;
    OPENSSL_free(hex);
    BN_free(n);
    return s;
  }
  // Parses the ciphertext as hex pairs (a trailing odd character is ignored) and decrypts with
  // PKCS#1 v1.5 padding. The 512-byte buffer exceeds any plaintext a 1024-bit key can hold, and a
  // failure returns a marker so the comparison reports a mismatch.
  std::string Decrypt(const std::string& aHex) const {
    std::vector<unsigned char> in;
    for (std::size_t i = 0; i + 1 < aHex.size(); i += 2) in.push_back(std::stoi(aHex.substr(i, 2), nullptr, 16));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(Key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    std::string out(512, '\0');
    size_t len = out.size();
    const int rc = EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, in.data(), in.size());
    EVP_PKEY_CTX_free(ctx);
    if (rc != 1) return "(decrypt failed)";
    out.resize(len);
    return out;
  }
};

TEST_F(EnvelopeTest, LoginExchangeSendsOnlyTheEncryptedPassword) {
  const std::string password = "Secret#2024";
  ky::LoginRequest request;
  request.UserCode = " U07 ";
  request.Password = password;
  request.AutoLogin = true;
  std::unique_ptr<TKyXMLDoc> doc;
  std::string msg, detail;

  // Without the plug-in the attempt ends before anything is sent.
  ASSERT_EQ(-1, ky::UserLoginExchange(doc, request, msg, detail));
  EXPECT_EQ("用户密码加密出错！", msg);
  EXPECT_EQ("取用户加密插件句柄出错, 文件名: " + KyGetPluginPath() + "KyUserEncrypt.so", detail);
  EXPECT_TRUE(Requests().empty());

  fs::copy_file(KY_USERENCRYPT_SO, home / "Plugin/KyUserEncrypt.so");
  RsaKey key;
  WriteFile(dir / "modulus.txt", key.ModulusHex());
  // The client reads the public key as an encrypted file named PUBLICKEY.txt in the program
  // directory.
  ASSERT_TRUE(KyEncryptFile((dir / "modulus.txt").string(), (home / "PUBLICKEY.txt").string()));
  AnswerWith(Ok("<user_name>张三</user_name>", "<ret_code>0000</ret_code>"));
  ASSERT_EQ(0, ky::UserLoginExchange(doc, request, msg, detail)) << msg << detail;
  EXPECT_EQ("张三", doc->GetChildNodeText("body", "user_name"));

  auto sent = LastRequest();
  EXPECT_EQ("190001", sent->GetChildNodeText("head", "tr_code"));
  // The head's user code is the request's user code trimmed: " U07 " becomes "U07".
  EXPECT_EQ("U07", sent->GetChildNodeText("head", "user_no"));
  const auto body = Children(*sent, "body");
  EXPECT_EQ((std::vector<std::string>{"passwd", "msg_ip", "msg_port", "key_serial_no", "cpu_serial_no",
                                      "app_version", "login_flag", "WAN_IP"}),
            Names(body));
  // login_flag is "1" because AutoLogin is set.
  EXPECT_EQ("1", body[6].second);
  // The block is the pre-encrypted password (SHA-256 of user code and
  // password) under the bank's public key.
  unsigned char md[32];
  unsigned int mdLen = 0;
  // The digest input is the trimmed user code followed by the password, "U07Secret#2024". Its
  // SHA-256 is 32 bytes, written as 64 upper-case hex characters.
  const std::string data = "U07" + password;
  EVP_Digest(data.data(), data.size(), md, &mdLen, EVP_sha256(), nullptr);
  std::string digest;
  for (unsigned char b : md) digest += ky::Format("%02X", b);
  // The decrypted block is the prefix, the literal "64", then the hex digest.
  EXPECT_EQ(ky::GetPasswordBlockPrefix() + "64" + digest, key.Decrypt(body[0].second));

  // The typed password is nowhere in what was sent or logged.
  for (const std::string& r : Requests()) EXPECT_EQ(std::string::npos, r.find(password));
  // Every regular file under the program directory, including logs and temporaries, is searched
  // for both the password and its digest.
  for (const auto& e : fs::recursive_directory_iterator(home))
    if (e.is_regular_file()) {
      const std::string bytes = ReadFile(e.path());
      EXPECT_EQ(std::string::npos, bytes.find(password)) << e.path();
      EXPECT_EQ(std::string::npos, bytes.find(digest)) << e.path();
    }

  // The server's verdict on a wrong password.
  TKyXMLDoc refused(Ok("<pwderr_count>2</pwderr_count>", "<ret_code>0009</ret_code>"));
  // ret_code 0009 with a numeric pwderr_count reports the remaining chances; the user code is
  // trimmed in the message.
  EXPECT_EQ("用户密码错误，您还有2次机会重新输入！", ky::LoginPasswordRefusal(refused, " U07 "));
  TKyXMLDoc locked(Ok("<pwderr_count>x</pwderr_count>", "<ret_code>0009</ret_code>"));
  // A non-numeric count gives the locked-user message instead.
  EXPECT_EQ("用户【U07】已被锁定，请联系系统管理员进行解锁！", ky::LoginPasswordRefusal(locked, " U07 "));
  EXPECT_EQ("", ky::LoginPasswordRefusal(*doc, "U07"));

  // A refused exchange makes the next start check the network again.
  config->SetNetworkCheckFlag(true);
  AnswerWith(Answer("<succ_flag>1</succ_flag><ret_info>用户【U07】不存在</ret_info>"));
  EXPECT_EQ(-1, ky::UserLoginExchange(doc, request, msg, detail));
  EXPECT_EQ("用户【U07】不存在！", msg);
  EXPECT_FALSE(config->GetNetworkCheckFlag());
}
#endif

} // namespace
