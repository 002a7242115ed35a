// Library load and unload, the directory layout and system initialisation.
#include "KyConfigTestSupport.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysPath.h"
#include "KyXMLDoc.h"

#include <regex>

using kytest::ConfigDirTest;
namespace fs = std::filesystem;

class SysInitTest : public ConfigDirTest {
protected:
  // Loading comes after the base SetUp so the process-wide objects are built against the fixture's
  // directory, which the first test checks through gAppPath.
  void SetUp() override {
    ConfigDirTest::SetUp();
    KyShareUnitLoad();
  }
  // Unloading mirrors SetUp in reverse order, freeing the shared objects before the base fixture
  // tears down.
  void TearDown() override {
    KyShareUnitUnload();
    ConfigDirTest::TearDown();
  }

  // Stores the form settings where KySysInit reads them: encrypted, as KyFormSet.xml in the
  // configuration directory, which KyGetConfigPath creates on demand. A failed ASSERT here only
  // leaves this helper, so the calling test goes on.
  void WriteFormSet(const std::string& aXml) {
    TKyXMLDoc doc(aXml);
    ASSERT_TRUE(ky::SaveEncryptedDocument(doc, KyGetConfigPath() + "KyFormSet.xml"));
  }
};

TEST_F(SysInitTest, LoadCreatesTheProcessWideObjectsAndUnloadFreesThem) {
  EXPECT_EQ(gAppPath, dir.string() + "/");
  ASSERT_NE(gKyFormSet, nullptr);
  // Every shared table exists and is empty right after loading.
  for (TKyStrQuery* table : {gKyPubCodeQuery, gKyTradeCodeQuery, gKyUserPopedomQuery, gKyCorpAccount, gKyCorpRelation,
                             gKyOftenAccount, gKyPartnerAccount, gKyUserAuthAccount, gKyUserAccountBook,
                             gKyCorpOtherBankAccount, gKyUserOtherBankAccount}) {
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->IsEmpty());
  }
  // An entry is added by hand so that unloading is seen to clear the module list, not merely to
  // find it empty.
  gModuleFileInfoList.push_back({"5860801", "/x/KyFundOnLine.so", 0});
  KyShareUnitUnload();
  EXPECT_EQ(gKyFormSet, nullptr);
  EXPECT_EQ(gKyUserOtherBankAccount, nullptr);
  EXPECT_TRUE(gModuleFileInfoList.empty());
  // Loaded again so that TearDown's unload pairs with a load.
  KyShareUnitLoad();
}

TEST_F(SysInitTest, PathFunctionsCreateTheirDirectories) {
  // The directory is made by the path function on first call, not by loading.
  EXPECT_FALSE(fs::exists(dir / "Config"));
  EXPECT_EQ(KyGetConfigPath(), dir.string() + "/Config/");
  EXPECT_TRUE(fs::is_directory(dir / "Config"));
  EXPECT_EQ(KyGetLogPath(), dir.string() + "/Log/");
  EXPECT_EQ(KyGetSecurityPath(), dir.string() + "/Security/");
  EXPECT_EQ(KyGetResPath(), dir.string() + "/Resources/");
  // A directory that cannot be created gives "", never a wrong path.
  kytest::WriteFile(dir / "Temp", "a file where the directory should be");
  EXPECT_EQ(KyGetTempPath(), "");
}

TEST_F(SysInitTest, InitNeedsTheFormSettingsFile) {
  std::string message;
  // With no form settings file the call fails, yet the system configuration is loaded before that
  // and holds its defaults, trade port 30010 among them.
  EXPECT_EQ(KySysInit(message), -1);
  EXPECT_EQ(message.rfind("加载界面配置数据出错！错误原因：", 0), 0u) << message;
  ASSERT_NE(gKySysConfig, nullptr); // the configuration itself was loaded (defaults)
  EXPECT_EQ(gKySysConfig->GetTradePort(), 30010);

  // A file too short to be an encrypted file cannot be decrypted.
  kytest::WriteFile(dir / "Config" / "KyFormSet.xml", "short");
  EXPECT_EQ(KySysInit(message), -1);
  EXPECT_EQ(message, "界面配置文件解密出错！");
}

TEST_F(SysInitTest, InitLoadsConfigurationAndFormSettings) {
  WriteFormSet("<KyFormSet><Form Name=\"TfrmUserLogin\"><Width>400</Width></Form></KyFormSet>");
  // Starting from "stale" shows that success clears the message rather than leaving it untouched.
  std::string message = "stale";
  ASSERT_EQ(KySysInit(message), 0) << message;
  EXPECT_EQ(message, "");
  ASSERT_NE(gKyUserConfig, nullptr);
  ASSERT_NE(gKySysParam, nullptr);
  EXPECT_EQ(gKyFormSet->GetChildNodeText("Form", "Width"), "400");
}

TEST_F(SysInitTest, InitReportsADamagedConfiguration) {
  WriteFormSet("<KyFormSet/>");
  // The form settings are good here, so the failure can only come from the damaged system
  // configuration, which has its own message.
  kytest::WriteFile(dir / "Config" / "KySysConfig.xml", "short");
  std::string message;
  EXPECT_EQ(KySysInit(message), -1);
  EXPECT_EQ(message, "系统配置文件解密出错！");
}

TEST_F(SysInitTest, SerialNumberUsesTheAccountingDateOnceKnown) {
  const std::regex shape("[0-9]{17}");
  // Before any accounting date is set, the 17-digit serial number begins with today's local date
  // as YYYYMMDD.
  const std::string before = KyGetSerialNoByNow();
  ASSERT_TRUE(std::regex_match(before, shape)) << before;
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y%m%d", &local);
  EXPECT_EQ(before.substr(0, 8), today);

  WriteFormSet("<KyFormSet/>");
  std::string message;
  ASSERT_EQ(KySysInit(message), 0) << message;
  // Once the configuration holds an accounting date, the serial number starts with it instead of
  // the clock's date: 20240131 here.
  ASSERT_TRUE(gKySysConfig->SetAccDate("20240131"));
  const std::string after = KyGetSerialNoByNow();
  EXPECT_EQ(after.substr(0, 8), "20240131");
  EXPECT_TRUE(std::regex_match(after, shape)) << after;
}

TEST_F(SysInitTest, RemotePathsFollowTheConfiguration) {
  WriteFormSet("<KyFormSet/>");
  std::string message;
  ASSERT_EQ(KySysInit(message), 0) << message;
  gKySysConfig->SetCorpCode("0100000001");
  gKySysConfig->SetUpgradePath("upgrade/v2");
  // Each remote path is the configured value with one slash appended: corp code 0100000001 gives
  // 0100000001/.
  EXPECT_EQ(KyGetRemotePath(), "0100000001/");
  EXPECT_EQ(KyGetRemoteUpgradePath(), "upgrade/v2/");
}
