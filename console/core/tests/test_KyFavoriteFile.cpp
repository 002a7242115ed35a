// The favourites and quick-menu files: every user's favourites in one
// encrypted file that a change of one user's list must leave whole for the
// others, never written in clear, never overwritten when it cannot be read;
// the quick menu's groups as the bank deploys them.
#include "KyEncryption.h"
#include "KyFavoriteFile.h"
#include "KyQuickMenuFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes with no decryption. A file that cannot be opened gives an
// empty string.
std::string Slurp(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes exactly as given, unencrypted, replacing any old content. It plants files that
// the reader must refuse.
void Spill(const fs::path& aFile, const std::string& aBytes) {
  std::ofstream(aFile, std::ios::binary | std::ios::trunc) << aBytes;
}

// True only when one module matches both the code and the name exactly. A renamed module therefore
// no longer counts under its old name.
bool Holds(const ky::FavoriteUser& aUser, const std::string& aCode, const std::string& aName) {
  for (const ky::FavoriteModule& m : aUser.Modules)
    if (m.ModuleCode == aCode && m.ModuleName == aName) return true;
  return false;
}

class FavoriteFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The pid and test name make a fresh directory for each test, so no test sees another's file.
    dir = fs::temp_directory_path() /
          ("ky_favorites_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = (dir / "KyFavorite.xml").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // User A (0001/C01/u1) with two functions, user B (0001/C02/u2) with one.
  void WriteTwoUsers() {
    // User B's second code carries blanks on both sides. The tests below show that codes are
    // trimmed wherever they are compared or shown.
    ASSERT_TRUE(ky::EncryptBytesToFile(
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<KyFavorite>"
        "<User OrganCode=\"0001\" CorpCode=\"C01\" UserCode=\"u1\">"
        "<Module ModuleCode=\"586101\" ModuleName=\"A\"/><Module ModuleCode=\" 586102 \" ModuleName=\"B\"/></User>"
        "<User OrganCode=\"0001\" CorpCode=\"C02\" UserCode=\"u2\">"
        "<Module ModuleCode=\"586101\" ModuleName=\"A\"/></User></KyFavorite>\r\n",
        file));
  }

  ky::FavoriteUsers Read() {
    ky::FavoriteUsers users;
    std::string msg, detail;
    EXPECT_EQ(0, ky::ReadFavoriteFile(file, users, msg, detail)) << msg << detail;
    return users;
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  // Both helpers always work on organ 0001 and corp C01. So "u1" is user A, and user B under C02
  // is never their target. Their messages land in the fixture's msg and detail.
  int Add(const std::string& aUser, const std::string& aCode, const std::string& aName,
          const ky::HasTradeRight& aRight) {
    return ky::AddFavorite(file, "0001", "C01", aUser, {aCode, aName}, aRight, msg, detail);
  }
  int Remove(const std::string& aUser, const std::string& aCode) {
    return ky::RemoveFavorite(file, "0001", "C01", aUser, aCode, msg, detail);
  }

  static bool AnyRight(const std::string&) { return true; }

  fs::path dir;
  std::string file;
  std::string msg, detail;
};

TEST_F(FavoriteFile, RemovingOneOfAUsersFunctionsLeavesTheOtherUserAsHeWas) {
  WriteTwoUsers();
  // "586102" removes the stored " 586102 ", since matching trims the code. User B must come back
  // unchanged in order, corp and modules.
  ASSERT_EQ(0, Remove("u1", "586102")) << msg << detail;
  const ky::FavoriteUsers users = Read();
  ASSERT_EQ(2u, users.size());
  ASSERT_EQ(1u, users[0].Modules.size());
  EXPECT_TRUE(Holds(users[0], "586101", "A"));
  EXPECT_EQ("u2", users[1].UserCode);
  EXPECT_EQ("C02", users[1].CorpCode);
  ASSERT_EQ(1u, users[1].Modules.size());
  EXPECT_TRUE(Holds(users[1], "586101", "A"));

  // A code the user does not list, a user the file does not hold, a missing
  // file: nothing to do, and no file appears.
  EXPECT_EQ(0, Remove("u1", "999999"));
  EXPECT_EQ(0, Remove("nobody", "586101"));
  fs::remove(file);
  EXPECT_EQ(0, Remove("u1", "586101"));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(FavoriteFile, AddingAListedCodeOnlyRenamesItAndCodesWithoutRightGo) {
  WriteTwoUsers();
  // u1 holds no right to 586102 any more: it leaves his list on the next add.
  auto right = [](const std::string& aCode) { return aCode != "586102"; };
  ASSERT_EQ(0, Add("u1", "586101", "基金申购", right)) << msg << detail;
  ky::FavoriteUsers users = Read();
  ASSERT_EQ(1u, users[0].Modules.size());
  EXPECT_TRUE(Holds(users[0], "586101", "基金申购"));
  EXPECT_TRUE(Holds(users[1], "586101", "A")); // the other user's name stays

  // The code is trimmed before it is stored, so the list grows to two with "586103".
  ASSERT_EQ(0, Add("u1", " 586103 ", "基金赎回", right));
  users = Read();
  ASSERT_EQ(2u, users[0].Modules.size());
  EXPECT_TRUE(Holds(users[0], "586103", "基金赎回"));

  // A new user is appended after the others.
  ASSERT_EQ(0, Add("u3", "586101", "A", AnyRight));
  users = Read();
  ASSERT_EQ(3u, users.size());
  EXPECT_EQ("u3", users[2].UserCode);
  EXPECT_EQ(1u, ky::UserFavorites(users, "0001", "C01", "u3", AnyRight).size());

  // A code of blanks only is refused with -1 and the add error.
  EXPECT_EQ(-1, Add("u1", "  ", "空", AnyRight));
  EXPECT_EQ("添加组件到收藏夹出错！", msg);
}

TEST_F(FavoriteFile, TheListShownHoldsTrimmedCodesWithRightOfTheFirstMatchingUser) {
  WriteTwoUsers();
  const ky::FavoriteUsers users = Read();
  auto only586102 = [](const std::string& aCode) { return aCode == "586102"; };
  // Only codes passing the right check are shown, and each is trimmed. " 586102 " appears as
  // "586102".
  const auto shown = ky::UserFavorites(users, "0001", "C01", "u1", only586102);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("586102", shown[0].ModuleCode);
  // The user is found by organ, corp and user code together. u1 exists only under C01, so under
  // C02 nothing is found.
  EXPECT_TRUE(ky::UserFavorites(users, "0001", "C02", "u1", AnyRight).empty()); // all three codes count
}

TEST_F(FavoriteFile, TheFileIsNeverInClearOnDisk) {
  // Adding to a missing file creates it, and only that one file is left in the directory.
  ASSERT_EQ(0, Add("u1", "586101", "基金申购", AnyRight)) << msg << detail;
  EXPECT_EQ(std::set<std::string>{"KyFavorite.xml"}, Files());
  const std::string raw = Slurp(file);
  // Neither a module code nor the root name shows in the raw bytes, so the file is encrypted as a
  // whole.
  EXPECT_EQ(std::string::npos, raw.find("586101"));
  EXPECT_EQ(std::string::npos, raw.find("KyFavorite"));
  std::string plain;
  std::int64_t length = 0;
  ASSERT_TRUE(KyDecryptStringFromFile(file, plain, length));
  EXPECT_EQ(0u, plain.find("<?xml version=\"1.0\" encoding=\"gb2312\"?>"));
  EXPECT_NE(std::string::npos, plain.find("ModuleCode=\"586101\""));
  // The literal here is UTF-8, so its absence from the decrypted text shows the name was written
  // in another encoding.
  EXPECT_EQ(std::string::npos, plain.find("基金申购")); // GB18030 on disk, not UTF-8
}

TEST_F(FavoriteFile, AFileThatCannotBeReadIsNeverOverwritten) {
  const struct {
    const char* Case;
    std::string Bytes;
    bool Encrypt;
  } cases[] = {
      {"plain XML, not encrypted", "<KyFavorite><User UserCode=\"u1\"/></KyFavorite>", false},
      {"random bytes", std::string("\x13\x57\x9b\xdf\x02\x46\x8a\xce\xf1\x35\x79\xbd", 12) + std::string(300, 'q'),
       false},
      {"shorter than the salt", "abc", false},
      {"not XML", "KyFavorite", true},
      {"another document", "<KySysConfig><User UserCode=\"u1\"/></KySysConfig>", true},
      {"cut off", "<KyFavorite><User UserCode=\"u1\"><Module ModuleCode=\"586101\"", true},
      {"not GB18030", "<?xml version=\"1.0\" encoding=\"gb2312\"?><KyFavorite a=\"\x80\"/>", true},
  };
  // Each case ends in the same way. Reading fails with the decryption message and clears the list.
  // Adding and removing fail too, the bytes stay the same and no other file appears.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    if (c.Encrypt)
      ASSERT_TRUE(ky::EncryptBytesToFile(c.Bytes, file));
    else
      Spill(file, c.Bytes);
    const std::string before = Slurp(file);
    // The list starts with a dummy user, so the test can see that a failed read leaves it empty
    // rather than stale.
    ky::FavoriteUsers users{{"x", "x", "x", {}}};
    EXPECT_EQ(-1, ky::ReadFavoriteFile(file, users, msg, detail));
    EXPECT_EQ("收藏夹配置文件解密出错！", msg);
    EXPECT_FALSE(detail.empty());
    EXPECT_TRUE(users.empty());

    EXPECT_EQ(-1, Add("u1", "586101", "A", AnyRight));
    EXPECT_EQ("收藏夹配置文件解密出错！", msg);
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(-1, Remove("u1", "586101"));
    EXPECT_EQ("收藏夹配置文件解密出错！", msg);
    EXPECT_EQ(before, Slurp(file));
    EXPECT_EQ(std::set<std::string>{"KyFavorite.xml"}, Files());
  }
}

TEST_F(FavoriteFile, AFileTooLargeOrNoFileIsRefusedWithTheReason) {
  // The limit is 4 MiB, 4194304 bytes. One byte more is refused with that number in the detail,
  // and a failed add leaves the file's size as it was.
  Spill(file, std::string(4 * 1024 * 1024 + 1, 'x'));
  ky::FavoriteUsers users;
  EXPECT_EQ(-1, ky::ReadFavoriteFile(file, users, msg, detail));
  EXPECT_EQ("收藏夹配置文件解密出错！", msg);
  EXPECT_NE(std::string::npos, detail.find("超过上限4194304字节")) << detail;
  EXPECT_EQ(-1, Add("u1", "586101", "A", AnyRight));
  EXPECT_EQ(4u * 1024 * 1024 + 1, fs::file_size(file));

  fs::remove(file);
  // A directory at the file's path is refused as not a regular file, and the add leaves it in
  // place.
  fs::create_directory(file);
  EXPECT_EQ(-1, ky::ReadFavoriteFile(file, users, msg, detail));
  EXPECT_NE(std::string::npos, detail.find("不是普通文件")) << detail;
  EXPECT_EQ(-1, Add("u1", "586101", "A", AnyRight));
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(FavoriteFile, AWriteThatFailsLeavesTheOldFileWhole) {
  WriteTwoUsers();
  const std::string before = Slurp(file);
  // Files of this process may not grow past 64 bytes: the new file cannot be
  // written (EFBIG), as on a full disk. In a child, so the limit stays there.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the 64-byte limit fails with EFBIG and does not kill the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string m, d;
    const int rc = ky::AddFavorite(file, "0001", "C01", "u1", {"586109", "新功能"}, AnyRight, m, d);
    ::_exit(rc == -1 && m == "收藏夹配置文件加密出错！" && !d.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The old file is byte for byte unchanged, and no temporary file is left beside it.
  EXPECT_EQ(before, Slurp(file));
  EXPECT_EQ(std::set<std::string>{"KyFavorite.xml"}, Files()); // no temporary file left

  // A directory that does not exist: the message of the write.
  ky::FavoriteUsers users = Read();
  // A write into a missing directory fails with the encryption message, like any other failed
  // write.
  EXPECT_EQ(-1, ky::WriteFavoriteFile((dir / "gone" / "KyFavorite.xml").string(), users, msg, detail));
  EXPECT_EQ("收藏夹配置文件加密出错！", msg);
}

TEST(Favorites, TextRoundTripsAndMalformedTextIsRefused) {
  const ky::FavoriteUsers users{
      {"0001", "C01", "u1", {{"586101", "基金<申购>&\"赎回\""}, {"", ""}}},
      {"", "", "", {}},
  };
  ky::FavoriteUsers again;
  std::string err;
  ASSERT_EQ(0, ky::ParseFavorites(ky::FavoritesXml(users), again, err)) << err;
  ASSERT_EQ(2u, again.size());
  EXPECT_TRUE(Holds(again[0], "586101", "基金<申购>&\"赎回\""));
  EXPECT_EQ(2u, again[0].Modules.size());

  // Unknown elements and attributes pass, missing attributes are empty.
  ASSERT_EQ(0, ky::ParseFavorites("<kyfavorite x=\"1\"><Note/><user UserCode=\"u\"><module ModuleCode=\"1\"/>"
                                  "<Other ModuleCode=\"2\"/></user></kyfavorite>",
                                  again, err));
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ("", again[0].OrganCode);
  ASSERT_EQ(1u, again[0].Modules.size());
  EXPECT_EQ("", again[0].Modules[0].ModuleName);

  // An empty or blank text, an unclosed or mismatched tag, a wrong root, two roots and control
  // bytes all fail. Each gives a message and an emptied list.
  for (const char* bad : {"", "   ", "<KyFavorite>", "<KyFavorite></User>", "<Other/>", "<a/><b/>",
                          "\x01\x02"}) {
    again = {{"x", "x", "x", {}}};
    EXPECT_EQ(-1, ky::ParseFavorites(bad, again, err)) << bad;
    EXPECT_FALSE(err.empty()) << bad;
    EXPECT_TRUE(again.empty()) << bad;
  }
}

TEST(QuickMenu, GroupsAndTradesInFileOrderOthersPassedOver) {
  std::vector<ky::QuickMenuGroup> groups;
  std::string err;
  // Any root name is accepted, and Group matches regardless of case. A Trade with no TradeCode
  // still adds an empty code in its place. Separators, notes and a nested group are passed over.
  ASSERT_EQ(0, ky::ParseQuickMenu("<?xml version=\"1.0\" encoding=\"gb2312\"?><AnyRoot>"
                                  "<Group GroupCode=\"Q1\" GroupName=\"常用交易\"><Trade TradeCode=\"586101\"/>"
                                  "<Note>x</Note><Trade/><Trade TradeCode=\"586102\"/></Group>"
                                  "<Separator/><group GroupCode=\"Q2\"><Group GroupCode=\"inner\"/></group>"
                                  "</AnyRoot>",
                                  groups, err))
      << err;
  ASSERT_EQ(2u, groups.size());
  EXPECT_EQ("Q1", groups[0].GroupCode);
  EXPECT_EQ("常用交易", groups[0].GroupName);
  EXPECT_EQ((std::vector<std::string>{"586101", "", "586102"}), groups[0].TradeCodes);
  EXPECT_EQ("Q2", groups[1].GroupCode);
  EXPECT_TRUE(groups[1].TradeCodes.empty()); // a nested group is no trade

  // A wrong root is fine here, but text that is not one well-formed element is refused, and the
  // groups are emptied.
  for (const char* bad : {"", "<KyQuickMenu>", "<a></b>", "<a/>trailing<b/>"}) {
    groups = {{"x", "x", {}}};
    EXPECT_EQ(-1, ky::ParseQuickMenu(bad, groups, err)) << bad;
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(groups.empty());
  }
}

TEST(QuickMenu, TheFileIsReadEncryptedAndAFileThatCannotBeIsAnError) {
  const fs::path dir = fs::temp_directory_path() / ("ky_quickmenu_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "KyQuickMenu.xml").string();
  std::vector<ky::QuickMenuGroup> groups;
  std::string err;
  // A missing file is an error whose text says the file does not exist.
  EXPECT_EQ(-1, ky::ReadQuickMenuFile(file, groups, err));
  EXPECT_NE(std::string::npos, err.find("不存在")) << err;

  ASSERT_TRUE(ky::EncryptBytesToFile("<KyQuickMenu><Group GroupCode=\"Q1\"><Trade TradeCode=\"586101\"/></Group>"
                                     "</KyQuickMenu>",
                                     file));
  ASSERT_EQ(0, ky::ReadQuickMenuFile(file, groups, err)) << err;
  ASSERT_EQ(1u, groups.size());
  EXPECT_EQ(std::vector<std::string>{"586101"}, groups[0].TradeCodes);

  // A file in clear text is refused. Only an encrypted file is read.
  Spill(file, "<KyQuickMenu><Group GroupCode=\"Q1\"/></KyQuickMenu>"); // in clear: not the bank's file
  EXPECT_EQ(-1, ky::ReadQuickMenuFile(file, groups, err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(groups.empty());
  fs::remove_all(dir);
}

} // namespace
