// Login's download and load of a 100,000-row account table: the user's
// archive (twelve tables, the corporation's accounts 100,000 rows) fetched
// from the file service of KyBankSim's FrameServer in this process, unpacked
// and loaded into the shared tables through ky::DownloadUserData and
// ky::LoadUserData, against the baseline of the same archive taken in with
// KyRecvFile, KyUnGZipFile, KyUnTarFile and TKyStrQuery::LoadFromFile into
// the same tables. Both run side by side in every iteration, in turns; the
// counter time_ratio is ours over the baseline (target: within 1.2).
#include "KyArchive.h"
#include "KyBankSimServer.h"
#include "KyEncoding.h"
#include "KyFileTransfer.h"
#include "KyLoginData.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// kCorp and kUser name both the served path root/kCorp/kUser.tar.gz and the prefix of the per-user
// members; kAccounts is checked again against the loaded table after the timing loop.
constexpr char kCorp[] = "10000000000000000001";
constexpr char kUser[] = "0001";
constexpr int kAccounts = 100000;

// A table file as the bank writes it: names, then one record per line,
// every item followed by "|", CR LF, GB18030.
std::string TableFile(const std::vector<std::string>& aNames, const std::vector<std::vector<std::string>>& aRows) {
  // Names {"A","B"} and one row {"1","甲"} give "A|B|\r\n1|甲|\r\n" before the conversion to
  // GB18030.
  std::string text;
  for (const std::string& n : aNames) text += n + "|";
  text += "\r\n";
  for (const auto& row : aRows) {
    for (const std::string& v : row) text += v + "|";
    text += "\r\n";
  }
  return ky::ToGB18030(text);
}

// Only dict and trade_code keep bare names; every other member is prefixed with the user code, as
// in "0001corp_accno", which is the rule Baseline follows when it picks file names.
std::vector<std::pair<std::string, std::string>> Members() {
  const std::string u = kUser;
  std::vector<std::pair<std::string, std::string>> m;
  m.emplace_back("dict", TableFile({"DICTTYPE", "SERINO", "VALUE"},
                                   {{"0", "120", "00000000000000000000"}, {"0", "207", "1"}, {"0", "190", "6"},
                                    {"13", "0", "录入"}, {"13", "1", "复核"}}));
  m.emplace_back("trade_code", TableFile({"TR_CODE", "TR_NAME", "ATTRIBUTE"},
                                         {{"200014", "账户查询", "0020000100000"}, {"586080", "基金申购", "0020000100000"}}));
  m.emplace_back(u + "fun_rights", TableFile({"TR_CODE", "TR_NAME"}, {{"200014", "账户查询"}, {"586080", "基金申购"}}));
  std::vector<std::vector<std::string>> accounts;
  accounts.reserve(kAccounts);
  for (int i = 0; i < kAccounts; ++i) {
    char acno[32];
    // %010d pads i to ten digits, so i = 42 gives 622202000000000042, eighteen characters, well
    // inside the 32-byte buffer.
    std::snprintf(acno, sizeof acno, "62220200%010d", i);
    // The account name cycles through i % 977, so names repeat every 977 rows while account
    // numbers stay unique.
    accounts.push_back({kCorp, acno, "01", "测试企业" + std::to_string(i % 977) + "号结算户", "0", "1", "1", "001"});
  }
  m.emplace_back(u + "corp_accno", TableFile({"vela_corp_no", "acno", "cur_code", "acname", "acno_stat", "acno_kind",
                                              "vela_kindsflag", "bank_no"},
                                             accounts));
  // The seven remaining tables get the same two-row placeholder with columns A, B and C.
  for (const char* name : {"corp_rel", "cust_account", "partner_account", "acc_rights", "userasaccnolimit",
                           "ob_acnoinfo", "ob_useracnolimit"})
    m.emplace_back(u + name, TableFile({"A", "B", "C"}, {{"1", "甲", "x"}, {"2", "乙", "y"}}));
  return m;
}

// Only a failure to open the output throws; each member is a regular file of mode 0644 whose size
// is set before its header so the data written matches it.
void WriteTarGz(const fs::path& aFile, const std::vector<std::pair<std::string, std::string>>& aMembers) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_ustar(a);
  if (archive_write_open_filename(a, aFile.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  for (const auto& [name, data] : aMembers) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

struct Setup {
  fs::path Dir;
  std::unique_ptr<kysim::FrameServer> Server;
  std::int64_t ArchiveBytes = 0;

  Setup() {
    // The process id keeps concurrent runs apart; remove_all clears anything left under the same
    // name first.
    Dir = fs::temp_directory_path() / ("vela_bench_logindata_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir / "root" / kCorp);
    fs::create_directories(Dir / "home");
    const fs::path archive = Dir / "root" / kCorp / (std::string(kUser) + ".tar.gz");
    WriteTarGz(archive, Members());
    ArchiveBytes = static_cast<std::int64_t>(fs::file_size(archive));
    kysim::ServerOptions o;
    o.FileRoot = (Dir / "root").string();
    // The frame handler echoes each request; the benchmark uses only the file service, whose root
    // holds the archive.
    Server = std::make_unique<kysim::FrameServer>(o, [](const std::string& aRequest) { return aRequest; });
    Server->Start();

    ::setenv("KY_HOME", (Dir / "home").c_str(), 1);
    KyShareUnitLoad();
    gKySysConfig = new TKySysConfig();
    gKySysParam = new TKySysParam();
    TKySysConfig& c = *gKySysConfig;
    c.SetServerHost("127.0.0.1");
    c.SetFilePort(Server->FilePort());
    c.SetTimeout(30);
    c.SetLogFlag("00000000");
    c.SetCorpCode(kCorp);
    c.SetBankCorpCode("00000000000000000000");
    c.SetUserCode(kUser);
  }
  // The server stops before the library is unloaded, and the error_code form of remove_all keeps a
  // failed removal from throwing out of the destructor.
  ~Setup() {
    Server.reset();
    KyShareUnitUnload();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

// The function-local static builds the archive, server and globals once, on the first call, so
// none of that falls inside the timed loop.
Setup& Bench() {
  static Setup setup;
  return setup;
}

// The baseline: the library's own steps, no checks, into the same tables.
void Baseline() {
  const std::string temp = KyGetTempPath();
  const std::string user = kUser;
  const std::string archive = temp + user + ".tar.gz", tar = temp + user + ".tar";
  std::string error;
  if (KyRecvFile(KyGetRemotePath() + user + ".tar.gz", archive, error) != 0) throw std::runtime_error(error);
  // The code expects the gunzip step to leave user.tar in the temporary directory, which the tar
  // step then expands into the table files.
  KyUnGZipFile(archive, temp);
  KyUnTarFile(tar, temp);
  const std::pair<const char*, TKyStrQuery*> tables[] = {
      {"dict", gKyPubCodeQuery},
      {"trade_code", gKyTradeCodeQuery},
      {"fun_rights", gKyUserPopedomQuery},
      {"corp_accno", gKyCorpAccount},
      {"corp_rel", gKyCorpRelation},
      {"cust_account", gKyOftenAccount},
      {"partner_account", gKyPartnerAccount},
      {"acc_rights", gKyUserAuthAccount},
      {"userasaccnolimit", gKyUserAccountBook},
      {"ob_acnoinfo", gKyCorpOtherBankAccount},
      {"ob_useracnolimit", gKyUserOtherBankAccount},
  };
  for (const auto& [name, table] : tables) {
    // dict and trade_code sit in the archive without the user prefix; the others are read as, for
    // example, temp + "0001corp_accno".
    const bool perUser = std::string(name) != "dict" && std::string(name) != "trade_code";
    table->Clear();
    table->LoadFromFile(temp + (perUser ? user : std::string()) + name, 0, 0);
  }
  std::error_code ec;
  // Emptying the temporary directory lets the next run, ours or the baseline, start with no files
  // left over; errors are ignored.
  for (const auto& entry : fs::directory_iterator(temp)) fs::remove_all(entry.path(), ec);
}

void Ours() {
  std::string msg, detail;
  // LoadUserData runs only after a successful download; either failure throws and ends the
  // benchmark.
  if (ky::DownloadUserData(msg, detail) != 0 || ky::LoadUserData(msg, detail) != 0)
    throw std::runtime_error(msg + " " + detail);
  ky::RemoveUserData();
}

void BM_LoginDownloadAndLoad_Ratio(benchmark::State& state) {
  Setup& setup = Bench();
  using Clock = std::chrono::steady_clock;
  double ours = 0, baseline = 0;
  int turn = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Even turns run ours first and odd turns the baseline first, so neither side always runs
    // second.
    if (turn % 2 == 0) Ours(); else Baseline();
    const auto t1 = Clock::now();
    if (turn % 2 == 0) Baseline(); else Ours();
    const auto t2 = Clock::now();
    const double first = std::chrono::duration<double>(t1 - t0).count();
    const double second = std::chrono::duration<double>(t2 - t1).count();
    // On turn 0 the first span is ours, on turn 1 the second span is.
    ours += turn % 2 == 0 ? first : second;
    baseline += turn % 2 == 0 ? second : first;
    ++turn;
  }
  // The table holds the rows of the last run: with 10 iterations the last turn is 9, odd, so ours
  // loaded it last.
  if (gKyCorpAccount->RecordCount() != kAccounts) state.SkipWithError("the account table was not loaded whole");
  // turn equals the iteration count, so these are per-run averages in milliseconds.
  state.counters["ours_ms"] = ours * 1e3 / turn;
  state.counters["baseline_ms"] = baseline * 1e3 / turn;
  // A ratio of totals: 1.1 s of ours against 1.0 s of baseline gives 1.1.
  state.counters["time_ratio"] = ours / baseline;
  state.counters["archive_MB"] = static_cast<double>(setup.ArchiveBytes) / 1e6;
}
// Ten fixed iterations give each side the first position five times.
BENCHMARK(BM_LoginDownloadAndLoad_Ratio)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
