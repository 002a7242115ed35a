// Per-user console settings in the one shared encrypted file.
#include "KyConfigTestSupport.h"
#include "KyEncoding.h"
#include "KySysConfig.h"
#include "KyUserConfig.h"

#include <gtest/gtest.h>

using namespace kytest;

namespace {

using UserConfigTest = ConfigDirTest;

// With no user file yet, loading succeeds, clears the error and gives the defaults, taking the
// skin scheme from the machine configuration passed in.
TEST_F(UserConfigTest, AFirstLoginGetsTheDefaultsAndTheMachineScheme) {
  TKySysConfig sys;
  sys.SetSkinScheme(ssOrange);
  TKyUserConfig u(&sys);
  std::string error = "stale";
  ASSERT_EQ(0, u.LoadFromFile("0001", "C1", "U1", error));
  EXPECT_EQ("", error);
  EXPECT_TRUE(u.GetShowToolBar());
  EXPECT_TRUE(u.GetShowStatusBar());
  EXPECT_TRUE(u.GetAutoLock());
  EXPECT_EQ(5, u.GetAutoLockIntervalTime());
  EXPECT_EQ(ssOrange, u.GetSkinScheme());
  EXPECT_EQ("", u.GetUserName());
}

// Settings are keyed by organ, corporate and user code together, so user U1 under CORP-A and under
// CORP-B has two separate entries in the one file.
TEST_F(UserConfigTest, UsersWithTheSameCodeInTwoCorporationsKeepTheirOwnSettings) {
  TKySysConfig sys;
  std::string error;
  {
    TKyUserConfig a(&sys);
    ASSERT_EQ(0, a.LoadFromFile("0001", "CORP-A", "U1", error));
    a.SetUserName("甲");
    a.SetSkinScheme(ssGreen);
    a.SetAutoLock(false);
    ASSERT_EQ(0, a.SaveToFile("0001", "CORP-A", "U1", error)) << error;
    TKyUserConfig b(&sys);
    ASSERT_EQ(0, b.LoadFromFile("0001", "CORP-B", "U1", error));
    // B gets ssBlue, the scheme of a machine configuration that sets none, rather than A's saved
    // ssGreen.
    EXPECT_EQ(ssBlue, b.GetSkinScheme()); // not A's
    b.SetUserName("乙");
    b.SetShowToolBar(false);
    b.SetAutoLockIntervalTime(30);
    ASSERT_EQ(0, b.SaveToFile("0001", "CORP-B", "U1", error)) << error;
    // A saves again: B's element stays, A's is updated in place.
    a.SetSkinScheme(ssLemon);
    ASSERT_EQ(0, a.SaveToFile("0001", "CORP-A", "U1", error)) << error;
  }
  // The file holds GB18030 text under the file cipher; decrypted, it shows exactly two User
  // elements and one CORP-A, so A's second save replaced its element.
  const std::string plain = ky::FromGB18030(Decrypt(config / "KyUserConfig.xml"));
  EXPECT_EQ(2, Count(plain, "<User "));
  EXPECT_EQ(1, Count(plain, "CorpCode=\"CORP-A\""));
  EXPECT_NE(std::string::npos,
            plain.find(R"(<User OrganCode="0001" CorpCode="CORP-B" UserCode="U1" UserName="乙">)")) << plain;

  TKyUserConfig a(&sys), b(&sys);
  ASSERT_EQ(0, a.LoadFromFile("0001", "CORP-A", "U1", error));
  ASSERT_EQ(0, b.LoadFromFile("0001", "CORP-B", "U1", error));
  EXPECT_EQ("甲", a.GetUserName());
  EXPECT_EQ(ssLemon, a.GetSkinScheme());
  EXPECT_FALSE(a.GetAutoLock());
  // A never changed the toolbar, so the default true was saved for it.
  EXPECT_TRUE(a.GetShowToolBar());
  EXPECT_EQ("乙", b.GetUserName());
  EXPECT_FALSE(b.GetShowToolBar());
  EXPECT_EQ(30, b.GetAutoLockIntervalTime());
  // Empty organ and corporate codes are not compared: the first U1 wins.
  TKyUserConfig any(&sys);
  ASSERT_EQ(0, any.LoadFromFile("", "", "U1", error));
  EXPECT_EQ("甲", any.GetUserName());
  ASSERT_EQ(0, any.LoadFromFile("", "CORP-B", "U1", error));
  EXPECT_EQ("乙", any.GetUserName());
  // A given organ code that matches no element finds no user and loads the defaults, an empty name
  // among them.
  ASSERT_EQ(0, any.LoadFromFile("0002", "CORP-B", "U1", error));
  EXPECT_EQ("", any.GetUserName());
}

TEST_F(UserConfigTest, OtherUsersElementsAreLeftAsTheyAre) {
  fs::create_directories(config);
  // Another user's element with an unknown scheme and an unknown child element, to be kept byte
  // for byte when a different user saves.
  const std::string other =
      R"(<User OrganCode="9" CorpCode="X" UserCode="Z" UserName="旧"><SkinScheme>oops</SkinScheme><Extra k="v">t</Extra></User>)";
  ASSERT_TRUE(ky::EncryptBytesToFile(
      ky::ToGB18030("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<KyUserConfig>" + other + "</KyUserConfig>\r\n"),
      (config / "KyUserConfig.xml").string()));
  TKyUserConfig u;
  std::string error;
  ASSERT_EQ(0, u.LoadFromFile("9", "X", "Z", error));
  EXPECT_EQ(ssBlue, u.GetSkinScheme()); // "oops" is no scheme
  EXPECT_EQ("旧", u.GetUserName());
  TKyUserConfig n;
  ASSERT_EQ(0, n.LoadFromFile("1", "Y", "N", error));
  // The new user is saved with every default written out as an element, the toolbar as 1 and the
  // lock interval as 5.
  ASSERT_EQ(0, n.SaveToFile("1", "Y", "N", error)) << error;
  const std::string plain = ky::FromGB18030(Decrypt(config / "KyUserConfig.xml"));
  EXPECT_NE(std::string::npos, plain.find(other)) << plain;
  EXPECT_NE(std::string::npos, plain.find("<ShowToolBar>1</ShowToolBar>")) << plain;
  EXPECT_NE(std::string::npos, plain.find("<AutoLockIntervalTime>5</AutoLockIntervalTime>")) << plain;
}

TEST_F(UserConfigTest, FailuresLeaveTheFileAsItWas) {
  TKyUserConfig u;
  std::string error;
  u.SetUserName("用户");
  ASSERT_EQ(0, u.SaveToFile("1", "C", "U", error)) << error;
  const fs::path file = config / "KyUserConfig.xml";
  const std::string before = ReadFile(file);
  // A leftover unencrypted copy beside the file, which only a successful save deletes.
  kytest::WriteFile(config / "KyUserConfig.xml.NotEncrypt", "<KyUserConfig/>");

  // The save runs in a child process limited to half the current file's size, so writing the
  // encrypted file fails; the child returns 0 only if the save failed with the encryption message,
  // 1 if it succeeded and 2 for any other message.
  const int status = RunWithFileSizeLimit(static_cast<rlim_t>(before.size() / 2), false, [&] {
    TKyUserConfig child;
    std::string e;
    // A 4000-character name makes the encrypted result larger than the limit.
    child.SetUserName(std::string(4000, 'n'));
    if (child.SaveToFile("1", "C", "U", e) == 0) return 1;
    return e == "用户配置文件加密出错！" ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The failed save left the original encrypted file unchanged.
  EXPECT_EQ(before, ReadFile(file));
  EXPECT_TRUE(fs::exists(config / "KyUserConfig.xml.NotEncrypt")); // only a good save removes it
  ASSERT_EQ(0, u.SaveToFile("1", "C", "U", error)) << error;
  EXPECT_FALSE(fs::exists(config / "KyUserConfig.xml.NotEncrypt"));
  // After the good save no file in the directory holds the configuration as plain text.
  EXPECT_TRUE(FilesHolding("<KyUserConfig").empty());

  kytest::WriteFile(file, "x");
  EXPECT_EQ(-1, u.LoadFromFile("1", "C", "U", error));
  EXPECT_EQ("用户配置文件解密出错！", error);
  // Saving reads the existing file first, so an undecryptable file makes the save fail with the
  // same decryption message.
  EXPECT_EQ(-1, u.SaveToFile("1", "C", "U", error));
  EXPECT_EQ("用户配置文件解密出错！", error);
  kytest::WriteFile(file, std::string(8, 's') + "garbage");
  // Eight bytes followed by text get past decryption, so the failure comes from reading the result
  // as XML, with its own message prefix.
  EXPECT_EQ(-1, u.LoadFromFile("1", "C", "U", error));
  EXPECT_EQ(0u, error.rfind("取用户选项配置信息出错, 详细信息: ", 0)) << error;
  EXPECT_TRUE(u.GetShowToolBar()); // defaults after a failed load
}

} // namespace
