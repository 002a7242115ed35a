// The KyBankSim program end to end: start it on ephemeral loopback ports,
// read its ports line, speak the system's frame and HTTP over raw sockets,
// stop it with SIGTERM; its options for the installation, the published
// release and the login listing, and the refusal of bad ones.
#include "KyGlobalVariable.h"
#include "KySysConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Declared here so that posix_spawn can hand the test's own environment to the spawned program.
extern char** environ;

namespace {

// Reads one byte at a time, so nothing past the newline is taken from the pipe. The newline is
// dropped. At end of file or on a read error, whatever was read so far is returned, which is ""
// when the child printed nothing.
std::string ReadLine(int aFd) {
  std::string line;
  char c = 0;
  while (::read(aFd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would kill the test run. A zero or negative return also
// gives false.
bool SendAll(int aFd, const std::string& aData) {
  std::size_t done = 0;
  while (done < aData.size()) {
    const ssize_t n = ::send(aFd, aData.data() + done, aData.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Sizes aOut to aCount up front and fills it in place. If the peer closes early or recv fails, the
// result is false and aOut keeps its zero padding.
bool RecvExactly(int aFd, std::size_t aCount, std::string& aOut) {
  aOut.assign(aCount, '\0');
  std::size_t done = 0;
  while (done < aCount) {
    const ssize_t n = ::recv(aFd, aOut.data() + done, aCount - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns a connected socket, or -1. A socket whose connect fails is closed here, so callers only
// need to close what they get back.
int ConnectLoopback(unsigned aPort) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(aPort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
  if (s >= 0) ::close(s);
  return -1;
}

// One request in the system's frame, its answer's text ("" on failure).
std::string Exchange(unsigned aTradePort, const std::string& aRequest) {
  const int s = ConnectLoopback(aTradePort);
  if (s < 0) return "";
  // The frame's payload is "00" followed by the request. Its length goes in front as ten
  // zero-padded decimal digits. For example, a 5-byte request gives a 7-byte payload and the
  // prefix "0000000007".
  const std::string payload = "00" + aRequest;
  char length[16];
  std::snprintf(length, sizeof length, "%010zu", payload.size());
  std::string answerLength, answer;
  // The answer uses the same framing: ten digits, then that many bytes. Only those bytes are
  // returned, without the length.
  if (SendAll(s, length + payload) && RecvExactly(s, 10, answerLength)) {
    const long n = std::strtol(answerLength.c_str(), nullptr, 10);
    // A length of zero or less, an unparsable length, or a short body all end as "".
    if (n <= 0 || !RecvExactly(s, static_cast<std::size_t>(n), answer)) answer.clear();
  }
  ::close(s);
  return answer;
}

std::string Request(const std::string& aTrCode, const std::string& aBody = "") {
  // Every request carries the same head, including corp 10000000000000000001 and user 0001. The
  // login listing test looks for exactly these values.
  return "<ap><head><tr_code>" + aTrCode +
         "</tr_code><org_code/><vela_corp_no>10000000000000000001</vela_corp_no>"
         "<user_no>0001</user_no><serial_no/><req_no>0001</req_no><tr_acdt>20260315</tr_acdt><tr_time>101010</tr_time>"
         "<channel>1</channel><sign>0</sign><file_flag>0</file_flag><reserved/></head><body>" +
         aBody + "</body></ap>";
}

// KyBankSim with aArgs, its exit status and everything it printed.
int RunBank(const std::string& aArgs, std::string* aOutput = nullptr) {
  // The command goes through the shell, so aArgs is split and unquoted by it; this is why cases
  // such as '190=a|b' are quoted. 2>&1 puts error messages into the captured text too.
  FILE* p = ::popen((std::string(KY_BANKSIM) + " " + aArgs + " 2>&1").c_str(), "r");
  std::string text;
  char buf[4096];
  // Reads until end of file before pclose, so all output is captured and the program is not
  // blocked on a full pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = ::pclose(p);
  if (aOutput) *aOutput = text;
  // -1 stands for a program that did not exit normally, for example one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program serving on ephemeral ports until Stop.
class Serving {
public:
  // If the pipe cannot be made, the object is left with no process and an empty Line.
  explicit Serving(const std::string& aData) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end. The child then closes its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {KY_BANKSIM, "--data", aData.c_str(), "--port-base", "0", nullptr};
    // On a failed spawn, FPid stays 0 so that Stop sends no signal.
    if (::posix_spawn(&FPid, KY_BANKSIM, &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) FPid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FOut = out[0];
    // Blocks until the program prints its first line, the ports line. The ports are known only
    // from this line, since port base 0 lets them be chosen at run time.
    Line = ReadLine(FOut);
  }
  ~Serving() { Stop(); }
  // The exit status after SIGTERM.
  int Stop() {
    int status = -1;
    if (FPid > 0 && ::kill(FPid, SIGTERM) == 0) ::waitpid(FPid, &status, 0);
    FPid = 0;
    if (FOut >= 0) ::close(FOut);
    FOut = -1;
    return status;
  }
  unsigned Port(const char* aName) const {
    // Searches for " name=" with the leading space, so that one name cannot match as the tail of
    // another. The offset strlen(aName)+2 skips the space and the '='. For example, in "KyBankSim
    // trade=40001 file=40002", Port("file") reads 40002. A name that is absent gives 0.
    const std::size_t at = Line.find(std::string(" ") + aName + "=");
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::atoi(Line.c_str() + at + std::strlen(aName) + 2));
  }
  std::string Line;

private:
  pid_t FPid = 0;
  int FOut = -1;
};

TEST(KyBankSimProgram, ServesAProbeAndStopsCleanly) {
  char dirTemplate[] = "/tmp/kybanksim_prog_XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  Serving bank(std::string(dirTemplate) + "/data");
  unsigned tradePort = 0, filePort = 0;
  // The line must begin with exactly this text. Any fields after file= are ignored by sscanf.
  ASSERT_EQ(std::sscanf(bank.Line.c_str(), "KyBankSim trade=%u file=%u", &tradePort, &filePort), 2) << bank.Line;
  EXPECT_NE(tradePort, 0u);
  EXPECT_NE(filePort, 0u);

  // 888888 serves as a probe. The answer must report success and echo the same tr_code.
  const std::string answer = Exchange(tradePort, Request("888888"));
  EXPECT_NE(answer.find("<succ_flag>0</succ_flag>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<tr_code>888888</tr_code>"), std::string::npos) << answer;

  // A clean stop means the program handles SIGTERM by exiting normally with status 0.
  const int status = bank.Stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::error_code ec;
  // The error_code overload keeps a cleanup failure from throwing out of the test.
  std::filesystem::remove_all(dirTemplate, ec);
}

TEST(KyBankSimProgram, ServesThePageAndListsTheLoginsItReceived) {
  char dirTemplate[] = "/tmp/kybanksim_prog_XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string data = std::string(dirTemplate) + "/data";
  Serving bank(data);
  ASSERT_NE(bank.Port("upgrade"), 0u) << bank.Line;
  ASSERT_NE(bank.Port("http"), 0u) << bank.Line;

  const int s = ConnectLoopback(bank.Port("http"));
  ASSERT_GE(s, 0);
  // HTTP/1.0 makes the server close the connection after its response, so reading until close
  // yields the whole page.
  ASSERT_TRUE(SendAll(s, "GET / HTTP/1.0\r\n\r\n"));
  std::string page;
  char c = 0;
  while (::recv(s, &c, 1, 0) == 1) page += c;
  ::close(s);
  // The page body is expected to name the connecting loopback address.
  EXPECT_NE(page.find("\r\n\r\n<html><body><h2>127.0.0.1</h2></body></html>"), std::string::npos) << page;

  // A login whose password block does not open is still a login received.
  const std::string answer =
      Exchange(bank.Port("trade"), Request("190001", "<passwd>00</passwd><key_serial_no/><cpu_serial_no>C-1"
                                                     "</cpu_serial_no><app_version>1.0.0</app_version><login_flag>0"
                                                     "</login_flag><WAN_IP>198.51.100.1</WAN_IP>"));
  EXPECT_NE(answer.find("<ret_code>0002</ret_code>"), std::string::npos) << answer;
  // The serving process is stopped before a second run reads the same data directory with
  // --logins.
  bank.Stop();

  std::string listing;
  ASSERT_EQ(0, RunBank("--data " + data + " --logins", &listing)) << listing;
  const std::size_t eol = listing.find('\n');
  EXPECT_EQ(listing.substr(0, eol), "time\tcorp\tuser\tkey_serial_no\tcpu_serial_no\tapp_version\tlogin_flag\tWAN_IP\tret_code");
  // The search starts after the heading because the leading time column varies. The empty
  // key_serial_no shows up as two adjacent tabs.
  EXPECT_NE(listing.find("\t10000000000000000001\t0001\t\tC-1\t1.0.0\t0\t198.51.100.1\t0002\n", eol),
            std::string::npos)
      << listing;
  std::error_code ec;
  std::filesystem::remove_all(dirTemplate, ec);
}

TEST(KyBankSimProgram, InitWritesWhatTheConsoleChecks) {
  char dirTemplate[] = "/tmp/kybanksim_prog_XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string data = std::string(dirTemplate) + "/data", home = std::string(dirTemplate) + "/home";
  std::string out;
  // These expectations show the derived ports for base 31010: trade 31010, file 31020, cert 31030,
  // upgrade 31050, http 31060. That is, offsets 0, 10, 20, 40 and 50. The --date value comes back
  // with 00:00:00 added.
  ASSERT_EQ(0, RunBank("--data " + data + " --home " + home +
                       " --init --port-base 31010 --publish 2.5 --note 'a note' --date 2026-04-01 --param 190=9",
                   &out))
      << out;
  // TKySysConfig reads from gAppPath, so the value is pointed at the installation's home and put
  // back afterwards.
  const std::string saved = gAppPath;
  gAppPath = home + "/";
  TKySysConfig config;
  std::string error;
  ASSERT_EQ(0, config.LoadFromFile(error)) << error;
  EXPECT_EQ(config.GetVersion(), "2.5");
  EXPECT_EQ(config.GetReleaseDate(), "2026-04-01 00:00:00");
  EXPECT_EQ(config.GetServerList(), (TServerList{{"KyBankSim", "127.0.0.1", 31010, 31020}}));
  EXPECT_EQ(config.GetUpgradeServerList(),
            (TUpgradeServerList{{"KyBankSim升级服务", "127.0.0.1", 31050, false, "/Upgrade"}}));
  EXPECT_EQ(config.GetUpgradePort(), 31050);
  EXPECT_EQ(config.GetSecuCertUpdatePort(), 31030);
  EXPECT_EQ(config.GetPublicAddressUrl(), "http://127.0.0.1:31060/");
  gAppPath = saved;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(data) / "Upgrade" / "KyVersion.xml.gz"));
  ASSERT_EQ(0, RunBank("--data " + data + " --logins", &out)) << out;
  // Right after --init, no logins have been received.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out; // the heading alone
  std::error_code ec;
  std::filesystem::remove_all(dirTemplate, ec);
}

TEST(KyBankSimProgram, OptionErrorsAreNamedBeforeAnythingIsWritten) {
  char dirTemplate[] = "/tmp/kybanksim_prog_XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string data = std::string(dirTemplate) + "/data";
  const std::string home = std::string(dirTemplate) + "/home";
  // Status 2 marks a refused option. Status 1 marks an option that is well formed but has nothing
  // to act on. Says is a piece of the message the program must print.
  const struct {
    std::string Args;
    int Status;
    const char* Says;
  } cases[] = {
      {"--param 190", 2, "--param expects NO=VALUE"},
      {"--param x=1", 2, "--param expects a number"},
      {"--param '190=a|b'", 2, "must not hold"},
      {"--must-update", 2, "give --publish VERSION"},
      {"--publish ' '", 2, "the version must not be blank"},
      {"--publish 2.0 --date 2026-02-30", 2, "not a date"},
      {"--fault-upgrade nonsense", 2, "unknown fault"},
      {"--cert-days 3", 2, "only used with --init"},
      {"--cert-days 3 --cert-expired --home " + home + " --init", 2, "exclude each other"},
      {"--cert-expired --home " + home + " --init", 2, "certificates of a secure installation"},
      {"--logins --publish 1.0", 2, "--logins only prints"},
      {"--port-base 65490 --sign-port 1 --cert-port 2 --upgrade-port 3", 2, "give --http-port"},
      {"--seed-password ''", 2, "--seed-password must not be empty"},
      {"--release " + std::string(dirTemplate), 2, "give --publish VERSION"},
      {"--publish 2.0 --release " + std::string(dirTemplate) + "/missing", 2, "--release: not a directory"},
      {"--release-manifest " + std::string(dirTemplate) + "/missing.xml", 2, "--release-manifest: not a file"},
      {"--logins --release-manifest /etc/hostname", 2, "--logins only prints"},
      {"--logins", 1, "no bank state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    std::string out;
    EXPECT_EQ(c.Status, RunBank("--data " + data + " " + c.Args, &out)) << out;
    EXPECT_NE(out.find(c.Says), std::string::npos) << out;
    // After every case, neither directory exists, so each refusal happened before anything was
    // written.
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_FALSE(std::filesystem::exists(home));
  }
  // A user the bank does not have: named, and no renewal changes.
  std::string out;
  // The data directory does not exist yet here, so the bank has no users to refuse.
  EXPECT_EQ(1, RunBank("--data " + data + " --refuse-renewal 7777 --publish 9.9", &out));
  EXPECT_NE(out.find("no user 7777"), std::string::npos) << out;
  // A fresh --init is run so that the installed configuration can be read. It must not show 9.9.
  EXPECT_EQ(0, RunBank("--data " + data + " --home " + home + " --init --port-base 31010", &out)) << out;
  const std::string saved = gAppPath;
  gAppPath = home + "/";
  TKySysConfig config;
  EXPECT_NE(config.GetVersion(), "9.9"); // the publication did not happen either
  gAppPath = saved;
  std::error_code ec;
  std::filesystem::remove_all(dirTemplate, ec);
}

// --publish with --release packs the directory into DATA/Upgrade, the old
// release's files gone; --release-manifest then serves a manifest as given.
TEST(KyBankSimProgram, PublishesAReleaseDirectory) {
  char dirTemplate[] = "/tmp/kybanksim_prog_XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::filesystem::path dir = dirTemplate;
  const std::string data = (dir / "data").string(), home = (dir / "home").string();
  std::filesystem::create_directories(dir / "rel" / "Plugin");
  std::FILE* f = std::fopen((dir / "rel" / "Plugin" / "a.so").c_str(), "w");
  std::fputs("library", f);
  std::fclose(f);
  std::filesystem::create_directories(std::filesystem::path(data) / "Upgrade" / "Old");
  // A leftover Old/ subtree stands in for a previous release's files, which publishing must
  // remove.
  std::fclose(std::fopen((std::filesystem::path(data) / "Upgrade" / "Old" / "b.so.gz").c_str(), "w"));
  std::string out;
  ASSERT_EQ(0, RunBank("--data " + data + " --home " + home + " --init --port-base 31010 --publish 5.0 --release " +
                           (dir / "rel").string(),
                       &out))
      << out;
  const std::filesystem::path upgrade = std::filesystem::path(data) / "Upgrade";
  EXPECT_TRUE(std::filesystem::exists(upgrade / "KyVersion.xml.gz"));
  // Released files are stored gzip'd, each under its own relative path with .gz appended.
  EXPECT_TRUE(std::filesystem::exists(upgrade / "Plugin" / "a.so.gz"));
  EXPECT_FALSE(std::filesystem::exists(upgrade / "Old"));
  const std::string saved = gAppPath;
  gAppPath = home + "/";
  EXPECT_EQ(TKySysConfig().GetVersion(), "5.0");
  gAppPath = saved;

  f = std::fopen((dir / "m.xml").c_str(), "w");
  std::fputs("<?xml version=\"1.0\"?><KyVersion><MainVersion>6.0</MainVersion></KyVersion>", f);
  std::fclose(f);
  const auto before = std::filesystem::last_write_time(upgrade / "KyVersion.xml.gz");
  // Publishing a manifest as given replaces only KyVersion.xml.gz. The files released before stay
  // in place.
  ASSERT_EQ(0, RunBank("--data " + data + " --home " + home + " --init --port-base 31010 --release-manifest " +
                           (dir / "m.xml").string(),
                       &out))
      << out;
  EXPECT_NE(std::filesystem::last_write_time(upgrade / "KyVersion.xml.gz"), before);
  EXPECT_TRUE(std::filesystem::exists(upgrade / "Plugin" / "a.so.gz"));
  gAppPath = home + "/";
  EXPECT_EQ(TKySysConfig().GetVersion(), "6.0");
  gAppPath = saved;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(KyBankSimProgram, InitWithoutHomeIsAnError) {
  // The shell discards all output. Only a nonzero exit is required when --init has no --home.
  const std::string cmd = std::string(KY_BANKSIM) + " --data /tmp/kybanksim_unused --init >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_NE(WEXITSTATUS(rc), 0);
}

} // namespace
