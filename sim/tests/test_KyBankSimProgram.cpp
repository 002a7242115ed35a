// The KyBankSim program end to end: start it on ephemeral loopback ports,
// read its ports line, send a probe in the system's frame over a raw socket,
// and stop it with SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

std::string ReadLine(int aFd) {
  std::string line;
  char c = 0;
  while (::read(aFd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool SendAll(int aFd, const std::string& aData) {
  std::size_t done = 0;
  while (done < aData.size()) {
    const ssize_t n = ::send(aFd, aData.data() + done, aData.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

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

TEST(KyBankSimProgram, ServesAProbeAndStopsCleanly) {
  char dirTemplate[] = "/tmp/kybanksim_prog_XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string data = std::string(dirTemplate) + "/data";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {KY_BANKSIM, "--data", data.c_str(), "--port-base", "0", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, KY_BANKSIM, &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  const std::string line = ReadLine(out[0]);
  unsigned tradePort = 0, filePort = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "KyBankSim trade=%u file=%u", &tradePort, &filePort), 2) << line;
  EXPECT_NE(tradePort, 0u);
  EXPECT_NE(filePort, 0u);

  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(tradePort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request =
      "<ap><head><tr_code>888888</tr_code><org_code/><vela_corp_no>10000000000000000001</vela_corp_no>"
      "<user_no>0001</user_no><serial_no/><req_no>0001</req_no><tr_acdt>20260315</tr_acdt><tr_time>101010</tr_time>"
      "<channel>1</channel><sign>0</sign><file_flag>0</file_flag><reserved/></head><body/></ap>";
  const std::string payload = "00" + request;
  char length[16];
  std::snprintf(length, sizeof length, "%010zu", payload.size());
  ASSERT_TRUE(SendAll(s, length + payload));
  std::string answerLength, answer;
  ASSERT_TRUE(RecvExactly(s, 10, answerLength));
  const long n = std::strtol(answerLength.c_str(), nullptr, 10);
  ASSERT_GT(n, 0) << answerLength;
  ASSERT_TRUE(RecvExactly(s, static_cast<std::size_t>(n), answer));
  ::close(s);
  EXPECT_NE(answer.find("<succ_flag>0</succ_flag>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<tr_code>888888</tr_code>"), std::string::npos) << answer;

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(out[0]);
  std::error_code ec;
  std::filesystem::remove_all(dirTemplate, ec);
}

TEST(KyBankSimProgram, InitWithoutHomeIsAnError) {
  const std::string cmd = std::string(KY_BANKSIM) + " --data /tmp/kybanksim_unused --init >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_NE(WEXITSTATUS(rc), 0);
}

} // namespace
