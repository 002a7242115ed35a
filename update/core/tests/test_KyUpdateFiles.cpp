// What the upgrade programs do to files: read-only bits, check codes,
// replacing a file beside itself and renaming (a mapped library keeps its
// old pages, a failure leaves the old file and no leftovers), the backup
// journal of one release, running a release's scripts and programs without
// a shell line, and the test hook that kills the process at a named point.
#include "KyUpdateFiles.h"
#include "KyUpdateTestSupport.h"
#include "KyXMLDoc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using kytest::Entry;
using kytest::ReadFile;
namespace fs = std::filesystem;

constexpr char kAbcCode[] = "A9993E364706816ABA3E25717850C26C9CD0D89D"; // SHA-1 of "abc"

mode_t ModeOf(const std::string& aFile) {
  struct stat st {};
  ::stat(aFile.c_str(), &st);
  return st.st_mode & 07777;
}

class UpdateFilesTest : public kytest::UpdateDirTest {
protected:
  // Names below the program directory that a failed replacement could leave.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().filename().string().find(".kyupdate-") != std::string::npos) found.push_back(e.path().string());
    return found;
  }
};

TEST_F(UpdateFilesTest, ReadOnlyIsAMissingOwnerWriteBit) {
  const std::string file = Put("a.so", "x");
  ::chmod(file.c_str(), 0444);
  EXPECT_TRUE(ky::IsReadOnlyFile(file));
  std::string err = "old";
  ASSERT_EQ(ky::ClearReadOnly(file, err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_FALSE(ky::IsReadOnlyFile(file));
  EXPECT_FALSE(ky::IsReadOnlyFile(Path("missing")));
  EXPECT_EQ(ky::ClearReadOnly(Path("missing"), err), 0);
}

TEST_F(UpdateFilesTest, CheckCodes) {
  const std::string file = Put("Downloads/a.so", "abc");
  std::string code, err;
  ASSERT_EQ(ky::FileCheckCode(file, code, err), 0) << err;
  EXPECT_EQ(code, kAbcCode);

  TFileInfo info = Entry("a.so");
  EXPECT_FALSE(ky::MustVerify(info));
  info.IsExecute = true;
  EXPECT_TRUE(ky::MustVerify(info)); // a program from the server is never run unchecked
  info.IsExecute = false;
  info.IsCheck = true;
  EXPECT_TRUE(ky::MustVerify(info));

  const struct {
    std::string code;
    std::string file;
    int rc;
  } cases[] = {
      {kAbcCode, file, 0},
      {"a9993e364706816aba3e25717850c26c9cd0d89d", file, -2}, // letter case counts
      {"", file, -2},                                          // "IsCheck" without a code fails
      {kAbcCode, Path("Downloads/missing.so"), -1},
  };
  for (const auto& c : cases) {
    info.CheckCode = c.code;
    std::string computed = "old";
    err = "old";
    EXPECT_EQ(ky::VerifyCheckCode(info, c.file, computed, err), c.rc) << c.code;
    EXPECT_EQ(computed, c.rc == -1 ? "" : kAbcCode);
    EXPECT_EQ(err.empty(), c.rc != -1);
  }
}

// The wizard runs on libKyPublic.so while it replaces it: the new bytes go
// to a new file renamed over the old, so the mapping keeps the old pages.
TEST_F(UpdateFilesTest, ReplaceFileLeavesAMappedFileItsOldBytesAndKeepsTheMode) {
  const std::string oldBytes(8192, 'o'), newBytes(10000, 'n');
  const std::string target = Put("libKyPublic.so", oldBytes);
  ::chmod(target.c_str(), 0755);
  const std::string source = Put("Downloads/libKyPublic.so", newBytes);
  ::chmod(source.c_str(), 0600);
  const int fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, oldBytes.size(), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(map, MAP_FAILED);

  std::string err = "old";
  ASSERT_EQ(ky::ReplaceFile(source, target, err), 0) << err;
  EXPECT_EQ(err, "");
  ky::SyncInstallation(Root());
  EXPECT_EQ(std::string(static_cast<const char*>(map), oldBytes.size()), oldBytes);
  EXPECT_EQ(ReadFile(target), newBytes);
  EXPECT_EQ(ModeOf(target), 0755u);
  EXPECT_EQ(ReadFile(source), newBytes);
  EXPECT_TRUE(Leftovers().empty());
  ::munmap(map, oldBytes.size());
}

TEST_F(UpdateFilesTest, ReplaceFileCreatesNewFilesAndFollowsLinks) {
  const std::string source = Put("Downloads/new.so", "new");
  ::chmod(source.c_str(), 0444);
  std::string err;
  fs::create_directories(dir / "Plugin");
  ASSERT_EQ(ky::ReplaceFile(source, Path("Plugin/new.so"), err), 0) << err;
  EXPECT_EQ(ReadFile(Path("Plugin/new.so")), "new");
  EXPECT_EQ(ModeOf(Path("Plugin/new.so")), 0644u); // the download's bits and the owner's write bit

  Put("Plugin/lib.so.2", "old");
  fs::create_symlink("lib.so.2", dir / "Plugin" / "lib.so");
  ASSERT_EQ(ky::ReplaceFile(source, Path("Plugin/lib.so"), err), 0) << err;
  EXPECT_TRUE(fs::is_symlink(dir / "Plugin" / "lib.so"));
  EXPECT_EQ(ReadFile(Path("Plugin/lib.so.2")), "new");

  // Downloads on another file system than the installation.
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) == 0 && ::stat(dir.c_str(), &here) == 0 && shm.st_dev != here.st_dev) {
    const fs::path other = "/dev/shm/ky_replace_" + std::to_string(::getpid());
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    kytest::WriteFile(other, bytes);
    EXPECT_EQ(ky::ReplaceFile(other.string(), Path("Plugin/new.so"), err), 0) << err;
    EXPECT_EQ(ReadFile(Path("Plugin/new.so")), bytes);
    fs::remove(other);
  }
}

TEST_F(UpdateFilesTest, AFailedReplacementLeavesTheTargetAndNoTemporaryFile) {
  const std::string target = Put("Vela", "old program");
  const std::string source = Put("Downloads/Vela", std::string(200000, 'n'));
  fs::create_directories(dir / "Plugin" / "dir.so");
  std::string err;
  EXPECT_EQ(ky::ReplaceFile(Path("Downloads/missing"), target, err), -1);
  EXPECT_NE(err, "");
  EXPECT_EQ(ky::ReplaceFile(source, Path("Plugin/dir.so"), err), -1); // a directory is never replaced
  EXPECT_TRUE(fs::is_directory(dir / "Plugin" / "dir.so"));
  EXPECT_EQ(ky::ReplaceFile(source, Path("NoSuchDir/Vela"), err), -1);
  EXPECT_EQ(ky::ReplaceFile(Path("Plugin"), target, err), -1); // a directory as source

  // The disk fills during the copy.
  const int status = kytest::RunWithFileSizeLimit(4096, false, [&] {
    std::string e;
    return ky::ReplaceFile(source, target, e) == -1 && !e.empty() ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(target), "old program");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(UpdateFilesTest, BackupJournalBelongsToOneRelease) {
  const TFileInfo a = Entry("KyPublic.so"), b = Entry("a.so", "\\Plugin\\");
  std::string err = "old";
  {
    ky::TBackupJournal journal(Root());
    ASSERT_EQ(journal.Open("2.1", err), 0) << err;
    EXPECT_FALSE(journal.Has(a));
    ASSERT_EQ(journal.Add(a, err), 0) << err;
    ASSERT_EQ(journal.Add(b, err), 0) << err;
    EXPECT_TRUE(journal.Has(a));
  }
  TKyXMLDoc doc;
  doc.LoadFromFile(Path("Backup/KyBackup.xml"));
  EXPECT_EQ(std::string(doc.RootNode().name()), "KyBackup");
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "2.1");
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "FilePath", 0, 1), "\\Plugin\\");
  EXPECT_EQ(doc.GetAttrNodeText("", "FileInfo", "FileName", 0, 1), "a.so");

  {
    // A repeated run of the same release: what is recorded stays recorded.
    ky::TBackupJournal again(dir.string());
    ASSERT_EQ(again.Open("2.1", err), 0);
    EXPECT_TRUE(again.Has(Entry("kypublic.SO", " \\ ")));
    EXPECT_TRUE(again.Has(b));
  }
  {
    ky::TBackupJournal next(Root());
    ASSERT_EQ(next.Open("2.2", err), 0);
    EXPECT_FALSE(next.Has(a));
    ASSERT_EQ(next.Add(b, err), 0);
  }
  doc.LoadFromFile(Path("Backup/KyBackup.xml"));
  EXPECT_EQ(doc.GetChildNodeText("", "MainVersion"), "2.2");
  EXPECT_EQ(doc.GetChildNodeCount("", "FileInfo"), 1);

  kytest::WriteFile(Path("Backup/KyBackup.xml"), "<KyBackup><FileInfo");
  ky::TBackupJournal damaged(Root());
  EXPECT_EQ(damaged.Open("2.2", err), -1);
  EXPECT_NE(err, "");
}

class RunReleaseFileTest : public UpdateFilesTest {
protected:
  std::string Script(const std::string& aName, const std::string& aBody, mode_t aMode = 0644) {
    const std::string file = Put("Downloads/" + aName, aBody);
    ::chmod(file.c_str(), aMode);
    return file;
  }
  std::string Out() const { return ReadFile(dir / "work" / "out.txt"); }
  void SetUp() override {
    UpdateFilesTest::SetUp();
    fs::create_directories(dir / "work");
    work = Path("work");
  }
  std::string work;
};

TEST_F(RunReleaseFileTest, ScriptsRunThroughTheShellAsFilesAndProgramsGetTheExecuteBit) {
  std::string err = "old";
  // Standard input is /dev/null: a script that reads ends instead of waiting.
  const std::string bat = Script("setup.bat", "read line; echo \"bat [$line] $(basename \"$PWD\")\" >> out.txt\n");
  EXPECT_EQ(ky::RunReleaseFile(bat, work, 10000, err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(ModeOf(bat), 0644u); // a script is read by the shell, not made executable

  const std::string tool = Script("tool", "#!/bin/sh\necho \"tool $#\" >> out.txt\n");
  EXPECT_EQ(ky::RunReleaseFile(tool, work, 10000, err), 0) << err;
  EXPECT_EQ(ModeOf(tool) & S_IXUSR, static_cast<mode_t>(S_IXUSR));

  // Characters of a shell line in the name are only characters of a name.
  const std::string odd = Script("x;touch pwned;$(touch pwned2).BAT", "echo odd >> out.txt\n");
  EXPECT_EQ(ky::RunReleaseFile(odd, work, 10000, err), 0) << err;
  EXPECT_EQ(Out(), "bat [] work\ntool 0\nodd\n");
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned") || fs::exists(dir / "Downloads" / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned2") || fs::exists(dir / "Downloads" / "pwned2"));

  // A relative name means the same file after the change of directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(ky::RunReleaseFile("Downloads/setup.bat", work, 10000, err), 0) << err;
  fs::current_path(cwd);
}

TEST_F(RunReleaseFileTest, FailuresAndTheTimeLimit) {
  std::string err;
  EXPECT_EQ(ky::RunReleaseFile(Script("fail.BAT", "exit 3\n"), work, 10000, err), -1);
  EXPECT_EQ(err, "fail.BAT 运行出错，退出码 3");
  EXPECT_EQ(ky::RunReleaseFile(Path("Downloads/missing"), work, 10000, err), -1);
  EXPECT_NE(err, "");
  EXPECT_EQ(ky::RunReleaseFile(Script("notes.txt", "no program"), work, 10000, err), -1);
  EXPECT_NE(err, "");

  // A script that waits until the test lets it go.
  const std::string gate = Path("work/gate");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  const std::string wait = Script("wait.BAT", "cat gate > /dev/null; echo released >> out.txt\n");
  EXPECT_EQ(ky::RunReleaseFile(wait, work, 50, err), -1);
  EXPECT_EQ(err, "wait.BAT 运行超过 50 毫秒仍未结束");
  const int fd = ::open(gate.c_str(), O_WRONLY); // blocks until the script opens its end
  ASSERT_GE(fd, 0);
  ::close(fd);
  int status = 0;
  ::wait(&status); // the script left running: reaped here
  EXPECT_EQ(Out(), "released\n");
}

TEST(KyUpdateFiles, TestKillPointKillsOnlyWhereNamed) {
  const struct {
    const char* env;
    int reached; // how many of the points below the child passes
  } cases[] = {{nullptr, 3}, {"file:2", 1}, {"rewrite", 2}, {"file:7", 3}};
  for (const auto& c : cases) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeFds[0]);
      if (c.env)
        ::setenv("KY_TEST_UPDATE_KILL", c.env, 1);
      else
        ::unsetenv("KY_TEST_UPDATE_KILL");
      ky::UpdateTestKillPoint("file", 1);
      (void)!::write(pipeFds[1], "x", 1);
      ky::UpdateTestKillPoint("file", 2);
      (void)!::write(pipeFds[1], "x", 1);
      ky::UpdateTestKillPoint("rewrite", 0);
      (void)!::write(pipeFds[1], "x", 1);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    char buf[8];
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    ::close(pipeFds[0]);
    EXPECT_EQ(n, c.reached) << (c.env ? c.env : "none");
    EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, c.reached < 3);
  }
}

} // namespace
