// A test installation for the updater: a fresh program directory (KY_HOME)
// with installed files, the wizard's backups and backup journal, a pending
// release in Downloads/ with its download manifest (written here as plain
// XML, as the wizard leaves it), and a console stand-in that records each
// start with its arguments.
#pragma once

#include "KyCommandLine.h"
#include "KyConfigTestSupport.h"
#include "KyEncoding.h"
#include "KyShareUnit.h"
#include "KySysConfig.h"
#include "KyUpdateFiles.h"
#include "KyUpdateNotice.h"
#include "KyXMLDoc.h"

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <thread>

namespace kytest {

// Writes aData to p, creating its directory.
inline void Put(const fs::path& p, const std::string& aData) {
  fs::create_directories(p.parent_path());
  WriteFile(p, aData);
}

// One file of the pending release.
struct ReleaseFile {
  std::string Name;
  std::string Path = "\\"; // the manifest's "FilePath"
  std::string Content;     // the downloaded bytes
  bool IsExecute = false;
  bool IsCheck = true;
  std::string CheckCode = "auto"; // "auto": the content's real code
  std::string Size = "1";
};

// The console's auto-login string: blanks, quotes, a backslash and "/".
inline constexpr char kAutoLogin[] = "x/0001/pa ss\"w \\/123456";

class AutoUpdateInstallation : public ConfigDirTest {
protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    // Single-instance guards of this test only (tests run side by side),
    // in a short path: the guard's socket name has a small limit.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) savedRuntimeDir = xdg;
    char run[] = "/tmp/kyrun-XXXXXX";
    ASSERT_NE(::mkdtemp(run), nullptr);
    runtimeDir = run;
    ::setenv("XDG_RUNTIME_DIR", run, 1);
    // The names the notices give; saved so the program reads them too.
    delete gKySysConfig;
    gKySysConfig = new TKySysConfig();
    gKySysConfig->SetRegBankCnName("示例银行");
    gKySysConfig->SetRegBankEnName("DemoBank");
    gKySysConfig->SetRegProductName("现金管理平台");
    std::string error;
    ASSERT_EQ(gKySysConfig->SaveToFile(error), 0) << error;
    // The console stand-in: appends its arguments, each ended by a NUL, and
    // a line end per start.
    WriteFile(dir / "Vela", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$0.started\"\n"
                            "printf '\\n' >> \"$0.started\"\n");
    fs::permissions(dir / "Vela", fs::perms::owner_all);
    notices.clear();
    ky::SetUpdateNoticeHandler([this](const std::string& aText, const std::string&) { notices.push_back(aText); });
  }

  void TearDown() override {
    ky::SetUpdateNoticeHandler({});
    delete gKySysConfig;
    gKySysConfig = nullptr;
    if (savedRuntimeDir) ::setenv("XDG_RUNTIME_DIR", savedRuntimeDir->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(runtimeDir, ec);
    ConfigDirTest::TearDown();
  }

  static std::string Directory(const std::string& aPath) {
    std::string d;
    for (char c : aPath) d += c == '\\' ? '/' : c;
    while (!d.empty() && d.front() == '/') d.erase(0, 1);
    return d;
  }
  fs::path Installed(const ReleaseFile& f) const { return dir / Directory(f.Path) / f.Name; }
  fs::path Download(const ReleaseFile& f) const { return dir / "Downloads" / Directory(f.Path) / f.Name; }
  fs::path Backup(const ReleaseFile& f) const { return dir / "Backup" / Directory(f.Path) / f.Name; }
  fs::path DownloadManifest() const { return dir / "Downloads" / "KyVersion.xml"; }

  static std::string CodeOf(const std::string& aContent) {
    const fs::path tmp = fs::temp_directory_path() / ("ky_autoupdate_code_" + std::to_string(::getpid()));
    Put(tmp, aContent);
    std::string code, error;
    EXPECT_TRUE(KyHashFile(tmp.string(), code, error)) << error;
    fs::remove(tmp);
    return code;
  }

  // The release's downloads and its download manifest, "DownloadFlag" "True".
  void Pend(const std::vector<ReleaseFile>& aFiles, const std::string& aVersion = "9.1") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<KyVersion><MainVersion>" + aVersion +
                      "</MainVersion><ReleaseDate>2026-12-01 08:00:00</ReleaseDate>";
    for (const ReleaseFile& f : aFiles) {
      Put(Download(f), f.Content);
      const std::string code = f.CheckCode == "auto" ? CodeOf(f.Content) : f.CheckCode;
      xml += "<FileInfo FileName=\"" + f.Name + "\" FilePath=\"" + f.Path + "\" FileSize=\"" + f.Size +
             "\" FileVersion=\"" + aVersion + "\" IsExecute=\"" + (f.IsExecute ? "1" : "0") + "\" IsCheck=\"" +
             (f.IsCheck ? "1" : "0") + "\" CheckCode=\"" + code + "\" ReleaseDate=\"2026-12-01\"/>";
    }
    xml += "<DownloadFlag>True</DownloadFlag></KyVersion>";
    Put(DownloadManifest(), xml);
    release = aVersion;
  }

  // An installed file and the wizard's backup of it for this release.
  void InstallOld(const ReleaseFile& f, const std::string& aOld) {
    Put(Installed(f), aOld);
    Put(Backup(f), aOld);
    ky::TBackupJournal journal(gAppPath);
    std::string error;
    ASSERT_EQ(journal.Open(release, error), 0) << error;
    TFileInfo info;
    info.FileName = f.Name;
    info.FilePath = f.Path;
    ASSERT_EQ(journal.Add(info, error), 0) << error;
  }

  std::string Flag() const {
    TKyXMLDoc doc;
    doc.LoadFromFile(DownloadManifest().string());
    return doc.GetChildNodeText("", "DownloadFlag");
  }

  // Every file below Backup/ with its bytes.
  std::map<std::string, std::string> BackupTree() const {
    std::map<std::string, std::string> tree;
    if (!fs::exists(dir / "Backup")) return tree;
    for (const auto& e : fs::recursive_directory_iterator(dir / "Backup"))
      if (e.is_regular_file()) tree[e.path().string()] = ReadFile(e.path());
    return tree;
  }

  // Today's update log, UTF-8.
  std::string UpdateLog() const {
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y%m%d", std::localtime(&now));
    return ky::FromGB18030(ReadFile(dir / "Log" / ("Update" + std::string(day) + ".log")));
  }

  std::string ConsoleCommand() const { return ky::JoinConsoleCommand((dir / "Vela").string(), "-M", kAutoLogin); }

  // The console's starts so far, each as its argument list. With aExpected
  // the stand-in is given up to five seconds to record that many starts.
  std::vector<std::vector<std::string>> ConsoleStarts(std::size_t aExpected = 0) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::vector<std::vector<std::string>> starts;
      std::vector<std::string> args;
      std::string arg;
      for (char c : ReadFile(dir / "Vela.started")) {
        if (c == '\0') {
          args.push_back(arg);
          arg.clear();
        } else if (c == '\n' && arg.empty()) {
          starts.push_back(args);
          args.clear();
        } else {
          arg += c;
        }
      }
      if (starts.size() >= aExpected || std::chrono::steady_clock::now() > deadline) return starts;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::optional<std::string> savedRuntimeDir;
  fs::path runtimeDir;
  std::string release = "9.1";
  std::vector<std::string> notices;
};

} // namespace kytest
