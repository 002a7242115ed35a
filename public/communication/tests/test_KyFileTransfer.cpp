// File transfer between the client and the bank's file service: commands on
// the wire, packets, resumption, the entry points' checks, and the server's
// confinement of remote names.
#include "KyBankSimServer.h"
#include "KyCommTestSupport.h"
#include "KyEncoding.h"
#include "KyFileTransfer.h"
#include "KySocket.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

using namespace kytest;

namespace {

using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

class FileTransferTest : public CommDirTest {
protected:
  void SetUp() override {
    CommDirTest::SetUp();
    // Server files live under `files` and client-side files under `local`, so every check reads
    // from one side of the transfer only.
    root = dir / "files";
    local = dir / "local";
    fs::create_directories(local);
  }
  void TearDown() override {
    // The server is destroyed before the base teardown runs.
    server.reset();
    CommDirTest::TearDown();
  }

  void StartServer(kysim::FaultPlan aFileFault = {}) {
    kysim::ServerOptions o;
    o.FileRoot = root.string();
    o.FileFault = aFileFault;
    o.TimeoutSeconds = 5;
    // The callback records each file command the server receives; `commandLock` guards `commands`
    // because `TakeCommands` reads and empties the same vector.
    o.OnFileCommand = [this](const std::string& aCommand) {
      std::lock_guard lock(commandLock);
      commands.push_back(aCommand);
    };
    server = std::make_unique<kysim::FrameServer>(o, nullptr);
    server->Start();
    // Points the entry points, such as `KySendFile` and `KyRecvFile`, at this server's file port
    // through the shared config.
    config->SetFilePort(server->FilePort());
  }

  std::vector<std::string> TakeCommands() {
    // The server sees "QUIT" just after the client has moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(commandLock);
    // `std::exchange` leaves `commands` empty, so each call returns only the commands seen since
    // the previous call.
    return std::exchange(commands, {});
  }

  TOnFileProcess Recorder(Progress& aCalls) {
    // The lambda holds `aCalls` by reference, so the vector must outlive the transfer it is passed
    // to; each progress callback appends one (done, total) pair.
    return [&aCalls](std::int64_t aDone, std::int64_t aTotal) { aCalls.emplace_back(aDone, aTotal); };
  }

  fs::path root, local;
  std::unique_ptr<kysim::FrameServer> server;
  std::mutex commandLock;
  std::vector<std::string> commands;
};

TEST_F(FileTransferTest, UploadAndDownloadAreByteIdentical) {
  StartServer();
  struct Case {
    std::size_t Size;
    std::vector<std::string> Puts; // what the server sees for the upload
  };
  // Packets carry at most 102400 bytes, so 204801 bytes become three PUTs at offsets 0, 102400 and
  // 204800 with lengths 102400, 102400 and 1. An empty `Puts` list, as for the 20 MiB case, skips
  // the command check.
  const std::vector<Case> cases = {
      {0, {"PUT CORP/f0.bin 0 0"}},
      {102400, {"PUT CORP/f102400.bin 0 102400", "QUIT"}},
      {204801,
       {"PUT CORP/f204801.bin 0 102400", "PUT CORP/f204801.bin 102400 102400", "PUT CORP/f204801.bin 204800 1",
        "QUIT"}},
      {20u << 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    const std::string name = "f" + std::to_string(c.Size) + ".bin";
    const std::string remote = "CORP/" + name;
    // The seed is the size, so each case gets different data and every run gets the same data.
    const std::string data = RandomBytes(c.Size, static_cast<unsigned>(c.Size));
    WriteFile(local / name, data);

    Progress up;
    // Starting with "stale" checks that a successful call clears the message rather than leaving
    // it as it was.
    std::string msg = "stale";
    ASSERT_EQ(KySendFile(remote, (local / name).string(), msg, Recorder(up)), 0) << msg;
    EXPECT_TRUE(msg.empty());
    EXPECT_EQ(ReadFile(root / "CORP" / name), data);
    const auto upCommands = TakeCommands();
    if (!c.Puts.empty()) {
      EXPECT_EQ(upCommands, c.Puts);
    }
    // Even a zero-byte upload must report progress at least once, ending at (0, 0).
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up.back(), Progress::value_type(c.Size, c.Size));

    Progress down;
    const fs::path back = local / ("back_" + name);
    ASSERT_EQ(KyRecvFile(remote, back.string(), msg, Recorder(down)), 0) << msg;
    // `EXPECT_TRUE` on the comparison keeps a mismatch from printing the whole buffer, which can
    // be 20 MiB.
    EXPECT_TRUE(ReadFile(back) == data);
    const auto downCommands = TakeCommands();
    // An empty remote file is fetched with SIZE alone, with no GET and no QUIT, yet the local file
    // must still be created.
    if (c.Size == 0) {
      EXPECT_EQ(downCommands, std::vector<std::string>{"SIZE " + remote});
      EXPECT_TRUE(fs::exists(back));
    } else {
      EXPECT_EQ(downCommands, (std::vector<std::string>{"SIZE " + remote,
                                                        "GET " + remote + " 0 " + std::to_string(c.Size), "QUIT"}));
      EXPECT_EQ(down.back(), Progress::value_type(c.Size, c.Size));
    }
  }
}

TEST_F(FileTransferTest, RefusedPacketResumesAtTheAcknowledgedOffset) {
  kysim::FaultPlan refuse;
  refuse.Kind = kysim::FaultPlan::Kind::RefusePacket;
  // Only the second packet is refused, and only once, so the retry goes through.
  refuse.Packet = 2;
  refuse.Times = 1;
  StartServer(refuse);
  const std::string data = RandomBytes(204801, 7);
  WriteFile(local / "a.bin", data);
  Progress calls;
  std::string msg;
  ASSERT_EQ(KySendFile("CORP/a.bin", (local / "a.bin").string(), msg, Recorder(calls)), 0) << msg;
  EXPECT_EQ(ReadFile(root / "CORP/a.bin"), data);
  // The refused 102400-byte packet at offset 102400 is sent twice: the first attempt ends at the
  // refusal, and the resumed attempt starts at the offset the server acknowledged.
  EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"PUT CORP/a.bin 0 102400", "PUT CORP/a.bin 102400 102400",
                                                      "PUT CORP/a.bin 102400 102400", "PUT CORP/a.bin 204800 1",
                                                      "QUIT"}));
  // The second attempt counts its own bytes from 0.
  EXPECT_EQ(calls, (Progress{{102400, 204801}, {102400, 204801}, {102401, 204801}}));
}

TEST_F(FileTransferTest, RefusedPacketEndsTheAttemptWithTheServersText) {
  kysim::FaultPlan refuse;
  refuse.Kind = kysim::FaultPlan::Kind::RefusePacket;
  refuse.Packet = 2;
  StartServer(refuse);
  WriteFile(local / "a.bin", RandomBytes(204801, 9));
  TKyClientSocket s;
  s.SetHost("127.0.0.1");
  s.SetPort(server->FilePort());
  std::string msg, detail;
  ASSERT_EQ(s.Initialize(msg, detail), 0);
  std::int64_t done = -1;
  // At the socket level a refused packet returns -2 and leaves `done` at the bytes accepted before
  // it, here the one full first packet.
  EXPECT_EQ(s._SendFile("CORP/a.bin", (local / "a.bin").string(), 0, done, msg), -2);
  EXPECT_EQ(msg, "文件内容第2个包应答数据错误, 返回: ERR 文件内容接收失败");
  EXPECT_EQ(done, 102400);
  // The server holds exactly what it acknowledged.
  EXPECT_EQ(fs::file_size(root / "CORP/a.bin"), 102400u);
  EXPECT_EQ(s.Finalize(msg, detail), 0);
}

TEST_F(FileTransferTest, DroppedConnectionLeavesThePartialFileAndFailsClearly) {
  // Enough for the two command answers, the first packet and part of the
  // second; then the server closes the connection.
  kysim::FaultPlan drop;
  drop.Kind = kysim::FaultPlan::Kind::CloseAfterBytes;
  // A framed answer is a 10-digit length, a 2-character field and the text. That gives 21 bytes
  // for the SIZE answer and 21 for the GET answer: 10 + 2 + "OK 307200". Each data packet has a
  // 12-byte header ahead of its 102400 bytes.
  drop.Bytes = 21 + 21 + (12 + 102400) + 5000;
  drop.Times = 1;
  StartServer(drop);
  const std::string data = RandomBytes(307200, 3);
  WriteFile(root / "CORP/big.bin", data);
  const fs::path target = local / "big.bin";

  TKyClientSocket s;
  s.SetHost("127.0.0.1");
  s.SetPort(server->FilePort());
  std::string msg, detail;
  ASSERT_EQ(s.Initialize(msg, detail), 0);
  // With a short timeout the receive on the closed connection ends quickly.
  s.SetTimeout(1000);
  std::int64_t done = -1;
  EXPECT_EQ(s._RecvFile("CORP/big.bin", target.string(), 0, done, msg), -2);
  EXPECT_EQ(msg, "接收数据出错, 返回值: 0");
  // After the read error the socket marks itself disconnected, which is why the second `_RecvFile`
  // fails before any data moves.
  EXPECT_FALSE(s.GetConnected());
  // At least the first full packet reached the disk before the connection closed mid-way through
  // the second.
  EXPECT_GE(done, 102400);
  // What was written stays for the next attempt, which on this dead
  // connection fails at once and says why.
  EXPECT_EQ(ReadFile(target), data.substr(0, static_cast<std::size_t>(done)));
  std::int64_t again = -1;
  // Resuming at `done` on the dead connection fails while sending the first command, so `again`
  // stays 0.
  EXPECT_EQ(s._RecvFile("CORP/big.bin", target.string(), done, again, msg), -2);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(msg, "发送数据出错, 错误原因: 通讯连接已断开");
  EXPECT_EQ(s.Finalize(msg, detail), 0);

  // Through the entry point: the fault hit only the first connection, so
  // the next call deletes the partial file and downloads it whole.
  EXPECT_EQ(KyRecvFile("CORP/big.bin", target.string(), msg), 0) << msg;
  EXPECT_TRUE(ReadFile(target) == data);
}

TEST_F(FileTransferTest, DroppedConnectionThroughTheEntryPoint) {
  kysim::FaultPlan drop;
  drop.Kind = kysim::FaultPlan::Kind::CloseAfterBytes;
  // 14 bytes are 10 + 2 + "OK", the answer to the PUT command; the packet that follows gets no
  // answer.
  drop.Bytes = 14; // the first "OK" answer, then silence
  StartServer(drop);
  WriteFile(local / "u.bin", RandomBytes(204801, 5));
  std::string msg;
  // Through the entry point the failure comes back as -1 rather than the socket-level -2.
  EXPECT_EQ(KySendFile("CORP/u.bin", (local / "u.bin").string(), msg), -1);
  EXPECT_EQ(msg, "发送数据出错, 错误原因: 通讯连接已断开");
}

TEST_F(FileTransferTest, DownloadReplacesReadOnlyFile) {
  StartServer();
  WriteFile(root / "CORP/r.txt", "fresh content");
  const fs::path target = local / "r.txt";
  WriteFile(target, "old content that is longer");
  ::chmod(target.c_str(), 0444);
  std::string msg;
  ASSERT_EQ(KyRecvFile("CORP/r.txt", target.string(), msg), 0) << msg;
  EXPECT_EQ(ReadFile(target), "fresh content");
}

TEST_F(FileTransferTest, OffsetBeyondTheFileIsNotRetried) {
  StartServer();
  WriteFile(root / "CORP/s.bin", std::string(100, 'x'));
  WriteFile(local / "s.bin", std::string(100, 'y'));
  TKyClientSocket s;
  s.SetHost("127.0.0.1");
  s.SetPort(server->FilePort());
  std::string msg, detail;
  ASSERT_EQ(s.Initialize(msg, detail), 0);
  std::int64_t done = -1;
  // Downloading at an offset equal to the remote size is refused with -1, not -2; the local file
  // is left as it was.
  EXPECT_EQ(s._RecvFile("CORP/s.bin", (local / "s.bin").string(), 100, done, msg), -1);
  EXPECT_EQ(msg, "偏移量大于文件长度");
  // The upload offset of 101 is past the 100-byte local file. Only the SIZE from the download
  // reaches the server, so this check happens on the client before any command is sent.
  EXPECT_EQ(s._SendFile("CORP/s.bin", (local / "s.bin").string(), 101, done, msg), -1);
  EXPECT_EQ(msg, "偏移量大于文件长度");
  EXPECT_EQ(ReadFile(local / "s.bin"), std::string(100, 'y'));
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{"SIZE CORP/s.bin"});
  EXPECT_EQ(s.Finalize(msg, detail), 0);
}

TEST_F(FileTransferTest, EntryPointChecks) {
  StartServer();
  std::string msg;
  const std::string missing = (local / "missing.bin").string();
  EXPECT_EQ(KySendFile("CORP/x", missing, msg), -1);
  EXPECT_EQ(msg, "文件不存在，文件名: " + missing);

  EXPECT_EQ(KyRecvFile("CORP/none", (local / "n.bin").string(), msg), -1);
  EXPECT_EQ(msg, "文件大小请求命令应答数据错误，返回: ERR 文件不存在");
  // `KyRecvFile` makes three attempts, and each one stops after its refused SIZE, giving three
  // commands.
  EXPECT_EQ(TakeCommands().size(), 3u); // three attempts

  WriteFile(root / "Upgrade/KyVersion.xml", "<v/>");
  config->SetUpgradeHost("127.0.0.1");
  config->SetUpgradePort(server->FilePort());
  // Port 1 is not the server, so the upgrade download succeeds only if it uses the upgrade host
  // and port.
  config->SetFilePort(1); // the upgrade download must not use the trade server's file port
  ASSERT_EQ(KyRecvUpgradeFile("Upgrade/KyVersion.xml", (local / "v.xml").string(), msg), 0) << msg;
  EXPECT_EQ(ReadFile(local / "v.xml"), "<v/>");

  // The plain download still uses the file port, now 1, and so fails to connect.
  EXPECT_EQ(KyRecvFile("Upgrade/KyVersion.xml", (local / "v2.xml").string(), msg), -1);
  EXPECT_EQ(msg.rfind("建立通讯连接出错！\r\n", 0), 0u) << msg;

  // Once security is enabled, each of these calls fails before any transfer because the security
  // library file is absent.
  config->SetUpgradeSecuEnabled(true);
  EXPECT_EQ(KyRecvUpgradeFile("Upgrade/KyVersion.xml", (local / "v.xml").string(), msg), -1);
  EXPECT_EQ(0u, msg.rfind("安全库文件不存在！\r\n文件名: ", 0)) << msg; // no BiSafe library here
  config->SetSecuEnabled(true);
  WriteFile(local / "a.bin", "a");
  EXPECT_EQ(KySendFile("CORP/a.bin", (local / "a.bin").string(), msg), -1);
  EXPECT_EQ(0u, msg.rfind("安全库文件不存在！\r\n文件名: ", 0)) << msg; // no BiSafe library here
  EXPECT_EQ(KyRecvFile("CORP/a.bin", (local / "a2.bin").string(), msg), -1);
  EXPECT_EQ(0u, msg.rfind("安全库文件不存在！\r\n文件名: ", 0)) << msg; // no BiSafe library here
}

TEST_F(FileTransferTest, ServerKeepsRemoteNamesInsideItsFileArea) {
  StartServer();
  WriteFile(dir / "secret.txt", "secret");
  fs::create_directories(root / "CORP");
  // The symlink points from inside the file root to the test directory outside it;
  // "CORP/link/secret.txt" must be refused rather than followed.
  fs::create_symlink(dir, root / "CORP/link");
  WriteFile(local / "a.bin", "payload");
  // Dot segments, absolute paths, doubled slashes, backslashes, the symlink and the empty name are
  // each refused for both upload and download with the same error.
  for (const std::string name : {"../secret.txt", "/etc/passwd", "CORP//a.bin", "CORP/./a.bin", "CORP/../../x",
                                 "CORP/link/secret.txt", "CORP/a\\b", ""}) {
    SCOPED_TRACE(name);
    std::string msg;
    EXPECT_EQ(KyRecvFile(name, (local / "got.bin").string(), msg), -1);
    EXPECT_EQ(msg, "文件大小请求命令应答数据错误，返回: ERR 文件名无效");
    EXPECT_EQ(KySendFile(name, (local / "a.bin").string(), msg), -1);
    EXPECT_EQ(msg, "文件上传请求命令应答数据错误, 返回: ERR 文件名无效");
  }
  // Nothing outside the file root was read over or written: the secret file is unchanged and
  // "CORP/../../x" did not appear.
  EXPECT_EQ(ReadFile(dir / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(dir / "x"));
  // A name with blanks and Chinese characters travels as GB18030 and lands
  // as the same name.
  std::string msg;
  ASSERT_EQ(KySendFile("CORP/报表 一.txt", (local / "a.bin").string(), msg), 0) << msg;
  EXPECT_EQ(ReadFile(root / "CORP/报表 一.txt"), "payload");
}

// Commands the client never sends, straight to the file service: each refusal
// says what is wrong with the command, and a refused upload leaves nothing
// behind (no empty file, no directory, an existing file untouched).
TEST_F(FileTransferTest, ServerRefusalsNameTheirReasonAndLeaveNothing) {
  StartServer();
  WriteFile(root / "CORP/have.bin", "0123456789");
  // A raw socket can send commands and malformed packets that `TKyClientSocket` never produces.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(server->FilePort()));
  ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  // The 5-second receive timeout makes a missing answer come back as "(no answer)" rather than
  // blocking the test.
  const timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  auto frame = [](const std::string& aText) {
    // The length counts the two-character field plus the text. For "QUIT" that is 6, padded to
    // "0000000006" and followed by "00QUIT".
    const std::string length = "0000000000" + std::to_string(aText.size() + 2);
    return length.substr(length.size() - 10) + "00" + aText;
  };
  auto answer = [&] {
    std::string wire, body;
    // `substr(2)` drops the two-character field ahead of the text, which arrives in GB18030.
    return ReadFrame(fd, wire, body) ? ky::FromGB18030(body.substr(2)) : std::string("(no answer)");
  };
  auto ask = [&](const std::string& aCommand) {
    WriteAll(fd, frame(aCommand));
    return answer();
  };

  // An upload offset is checked against the current file size, and a missing file counts as size
  // 0, so offset 5 is refused even under a directory that does not exist. A length above 102400 is
  // refused, and "CORP" names a directory.
  const struct {
    std::string Command, Answer;
  } refusals[] = {
      {"PUT CORP/new.bin 5 10", "ERR 偏移量大于文件长度"},
      {"PUT NEWDIR/new.bin 5 10", "ERR 偏移量大于文件长度"},
      {"PUT CORP/new.bin -1 10", "ERR 偏移量无效"},
      {"PUT CORP/new.bin 0 -5", "ERR 数据长度无效"},
      {"PUT CORP/new.bin 0 102401", "ERR 数据长度超过102400字节"},
      {"PUT CORP/new.bin 0 ten", "ERR 命令格式错误"},
      {"PUT CORP/new.bin", "ERR 命令格式错误"},
      {"PUT CORP 0 10", "ERR 不是普通文件"},
      {"PUT CORP/have.bin 11 1", "ERR 偏移量大于文件长度"},
      {"GET CORP/have.bin -1 10", "ERR 偏移量无效"},
      {"GET CORP/have.bin 0 -1", "ERR 数据长度无效"},
      {"GET CORP/have.bin 11 1", "ERR 偏移量大于文件长度"},
      {"GET CORP/have.bin", "ERR 命令格式错误"},
      {"GET CORP 0 1", "ERR 文件不存在"},
      {"GET ../x 0 1", "ERR 文件名无效"},
  };
  for (const auto& r : refusals) EXPECT_EQ(r.Answer, ask(r.Command)) << r.Command;

  // A data packet that is not what was announced: refused, and the new file
  // does not appear.
  ASSERT_EQ("OK", ask("PUT CORP/new.bin 0 10"));
  EXPECT_EQ("ERR 数据包长度错误", ask("12345"));
  ASSERT_EQ("OK", ask("PUT CORP/have.bin 0 10"));
  EXPECT_EQ("ERR 数据包长度错误", ask("abc"));

  EXPECT_EQ("ERR 文件不存在", ask("SIZE CORP/new.bin"));
  EXPECT_FALSE(fs::exists(root / "CORP/new.bin"));
  EXPECT_FALSE(fs::exists(root / "NEWDIR"));
  EXPECT_EQ("OK 10", ask("SIZE CORP/have.bin"));
  EXPECT_EQ("0123456789", ReadFile(root / "CORP/have.bin"));

  // The connection still serves a proper upload afterwards.
  ASSERT_EQ("OK", ask("PUT NEWDIR/new.bin 0 3"));
  EXPECT_EQ("OK", ask("abc"));
  EXPECT_EQ("abc", ReadFile(root / "NEWDIR/new.bin"));
  WriteAll(fd, frame("QUIT"));
  ::close(fd);
}

// A scripted file server for answers the simulator never gives.
TEST_F(FileTransferTest, HostileCommandAnswers) {
  struct Case {
    const char* Name;
    // `Script` writes whatever answers follow the SIZE command; the server then waits for the
    // client to close.
    std::function<void(int)> Script; // runs after the SIZE command was read
    std::string Message;
  };
  // "OK 10" is 5 characters, so the frame length is 5 + 2 = 7.
  const std::string ok10 = "000000000700OK 10";
  const std::vector<Case> cases = {
      {"answer longer than 100 bytes", [](int fd) { WriteAll(fd, "0000000200" + std::string(200, 'O')); },
       "接收数据出错, 错误原因: 命令应答长度错误 [0000000200]"},
      {"answer length not a number", [](int fd) { WriteAll(fd, "00000x0005OK 10"); },
       "接收数据出错, 错误原因: 命令应答长度错误 [00000x0005]"},
      {"count other than asked",
       [&](int fd) {
         WriteAll(fd, ok10);
         std::string wire, body;
         ReadFrame(fd, wire, body);
         WriteAll(fd, "000000000600OK 5");
       },
       "文件内容请求命令应答数据错误, 返回: OK 5"},
      {"packet length not a number",
       [&](int fd) {
         WriteAll(fd, ok10);
         std::string wire, body;
         ReadFrame(fd, wire, body);
         // The packet header is 10 length characters plus a 2-character field; "00000000AB" is not
         // a number.
         WriteAll(fd, "000000000700OK 10" "00000000AB00");
       },
       "文件内容第1个包长度错误, 返回: 00000000AB"},
      {"packet longer than announced",
       [&](int fd) {
         WriteAll(fd, ok10);
         std::string wire, body;
         ReadFrame(fd, wire, body);
         // The header announces 14, which is 12 data bytes plus the field, more than the 10 bytes
         // the GET asked for.
         WriteAll(fd, "000000000700OK 10" "000000001400" + std::string(12, 'z'));
       },
       "文件内容第1个包长度错误, 返回: 0000000014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RawServer raw([&](int fd) {
      std::string wire, body;
      ReadFrame(fd, wire, body);
      c.Script(fd);
      WaitForClose(fd);
    });
    TKyClientSocket s;
    s.SetHost("127.0.0.1");
    s.SetPort(raw.Port());
    std::string msg, detail;
    ASSERT_EQ(s.Initialize(msg, detail), 0);
    // The short timeout bounds each case if the client waits on an answer the script never sends.
    s.SetTimeout(500);
    std::int64_t done = 0;
    EXPECT_EQ(s._RecvFile("CORP/h.bin", (local / "h.bin").string(), 0, done, msg), -2);
    EXPECT_EQ(msg, c.Message);
    // Every hostile answer comes before any content is accepted, so `done` stays 0.
    EXPECT_EQ(done, 0);
    s.Finalize(msg, detail);
  }

  // A prefix no command answer could hold is refused before anything is sent.
  config->SetSyncProtChar(std::string(91, 'P'));
  TKyClientSocket s;
  s.SetHost("127.0.0.1");
  s.SetPort(1);
  std::string msg, detail;
  s.Initialize(msg, detail);
  std::int64_t done = 0;
  EXPECT_EQ(s._RecvFile("CORP/h.bin", (local / "h.bin").string(), 0, done, msg), -1);
  EXPECT_EQ(msg, "接收数据出错, 错误原因: 同步字符过长");
}

} // namespace
