// The console's single-instance guard across real processes: a second
// console sees the first, a killed first console does not block the next,
// and the raise request reaches the first console's handler.
#include "KyGlobalVariable.h"
#include "KyPubFunction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class KySingleInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ky-single-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    runtimeDir = tmpl;
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    name = "Test Bank.Vela.CorpConsole";
  }
  void TearDown() override {
    KyFreeAppMapFile();
    ky::SetRaiseWindowHandler({});
    for (pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(runtimeDir, ec);
    unsetenv("XDG_RUNTIME_DIR");
  }

  // Starts a process that runs aBody and reports its one-byte answer through
  // a pipe; the process then waits until it is killed, or ends when aStay is
  // false.
  pid_t Spawn(int& aReadFd, bool aStay, const std::function<char(int)>& aBody) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const char answer = aBody(fds[1]);
      [[maybe_unused]] ssize_t n = write(fds[1], &answer, 1);
      while (aStay) pause();
      _exit(0);
    }
    close(fds[1]);
    children.push_back(pid);
    aReadFd = fds[0];
    return pid;
  }

  static char ReadAnswer(int aFd, int aTimeoutMs = 5000) {
    pollfd p{aFd, POLLIN, 0};
    char c = '?';
    if (poll(&p, 1, aTimeoutMs) == 1 && read(aFd, &c, 1) != 1) c = '?';
    return c;
  }

  fs::path runtimeDir;
  std::string name;
  std::vector<pid_t> children;
};

TEST_F(KySingleInstanceTest, WithoutAGuardNothingIsRunning) {
  EXPECT_FALSE(KyCheckAppIsRunning(1));
  KySetAppForeground(); // nobody listens: returns quietly
  KyFreeAppMapFile();
  EXPECT_EQ(gAppHandle, -1);
  EXPECT_EQ(gAppShareMem, -1);
}

TEST_F(KySingleInstanceTest, SecondInstanceSeesTheFirstAndAKilledFirstDoesNotBlock) {
  int firstFd = -1;
  const pid_t first = Spawn(firstFd, true, [&](int) {
    KyCreateAppMapFile(name);
    return KyCheckAppIsRunning(1) ? 'R' : 'F';
  });
  ASSERT_EQ(ReadAnswer(firstFd), 'F');
  close(firstFd);

  KyCreateAppMapFile(name);
  EXPECT_NE(gAppHandle, -1);
  EXPECT_TRUE(KyCheckAppIsRunning(2));
  EXPECT_EQ(gAppShareMem, -1); // the second instance does not listen

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  children.clear();

  // The dead instance left its socket file behind; the next one takes over.
  std::mutex m;
  std::condition_variable cv;
  bool raised = false;
  ky::SetRaiseWindowHandler([&] {
    std::lock_guard lock(m);
    raised = true;
    cv.notify_all();
  });
  EXPECT_FALSE(KyCheckAppIsRunning(2));
  EXPECT_NE(gAppShareMem, -1);

  int otherFd = -1;
  Spawn(otherFd, false, [](int) {
    KySetAppForeground();
    return 'S';
  });
  EXPECT_EQ(ReadAnswer(otherFd), 'S');
  close(otherFd);
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return raised; }));
}

TEST_F(KySingleInstanceTest, RaiseRequestReachesTheFirstInstancesHandler) {
  int firstFd = -1;
  Spawn(firstFd, true, [&](int aOut) {
    ky::SetRaiseWindowHandler([aOut] {
      const char c = 'W';
      [[maybe_unused]] ssize_t n = write(aOut, &c, 1);
    });
    KyCreateAppMapFile(name);
    return KyCheckAppIsRunning(1) ? 'R' : 'F';
  });
  ASSERT_EQ(ReadAnswer(firstFd), 'F');

  KyCreateAppMapFile(name);
  ASSERT_TRUE(KyCheckAppIsRunning(2));
  KySetAppForeground();
  EXPECT_EQ(ReadAnswer(firstFd), 'W');
  close(firstFd);
}

TEST_F(KySingleInstanceTest, FreeReleasesTheGuardForTheNextInstance) {
  KyCreateAppMapFile(name);
  ASSERT_FALSE(KyCheckAppIsRunning(1));
  const fs::path socket = runtimeDir / "Test%20Bank.Vela.CorpConsole.sock";
  EXPECT_TRUE(fs::exists(socket));
  KyFreeAppMapFile();
  EXPECT_FALSE(fs::exists(socket));

  int fd = -1;
  Spawn(fd, false, [&](int) {
    KyCreateAppMapFile(name);
    const bool running = KyCheckAppIsRunning(1);
    KyFreeAppMapFile();
    return running ? 'R' : 'F';
  });
  EXPECT_EQ(ReadAnswer(fd), 'F');
  close(fd);
}

TEST_F(KySingleInstanceTest, AHeldNameIsSeenFromOutsideWithoutCreatingAFile) {
  const std::string wizard = "Test Bank.KyClientUpdate";
  const fs::path lockFile = runtimeDir / "Test%20Bank.KyClientUpdate.lock";
  const fs::path socket = runtimeDir / "Test%20Bank.KyClientUpdate.sock";
  EXPECT_FALSE(ky::IsInstanceNameHeld(wizard));
  EXPECT_FALSE(fs::exists(lockFile));

  int fd = -1;
  const pid_t holder = Spawn(fd, true, [&](int) {
    KyCreateAppMapFile(wizard);
    return KyCheckAppIsRunning(1) ? 'R' : 'F';
  });
  ASSERT_EQ(ReadAnswer(fd), 'F');
  close(fd);
  EXPECT_TRUE(ky::IsInstanceNameHeld(wizard));
  EXPECT_FALSE(ky::IsInstanceNameHeld(name));

  // Either sign alone is enough: the lock (its socket gone) or the
  // listening socket (its lock file gone).
  fs::rename(socket, runtimeDir / "moved.sock");
  EXPECT_TRUE(ky::IsInstanceNameHeld(wizard));
  fs::rename(runtimeDir / "moved.sock", socket);
  fs::rename(lockFile, runtimeDir / "moved.lock");
  EXPECT_TRUE(ky::IsInstanceNameHeld(wizard));
  fs::rename(runtimeDir / "moved.lock", lockFile);

  // A holder that died leaves its files behind; they no longer count.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  children.clear();
  EXPECT_TRUE(fs::exists(lockFile));
  EXPECT_FALSE(ky::IsInstanceNameHeld(wizard));
}

TEST_F(KySingleInstanceTest, AskingNeverKeepsAnInstanceFromTakingTheGuard) {
  // One process takes and frees the guard over and over while this one asks
  // all the time: every take must succeed.
  const std::string wizard = "Test Bank.KyClientUpdate";
  int fd = -1;
  Spawn(fd, false, [&](int) {
    for (int i = 0; i < 300; ++i) {
      KyCreateAppMapFile(wizard);
      if (KyCheckAppIsRunning(1)) return 'R';
      KyFreeAppMapFile();
    }
    return 'F';
  });
  int asked = 0;
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 0) == 0; ++asked) ky::IsInstanceNameHeld(wizard);
  EXPECT_EQ(ReadAnswer(fd), 'F') << "asked " << asked << " times";
  close(fd);
}

} // namespace
