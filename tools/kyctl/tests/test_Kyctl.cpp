// kyctl as support staff run it on an installation (KY_HOME): the
// favourites of every user, the module catalogue of a directory, form-data
// files and table exports.
#include "KyEncryption.h"
#include "KyFavoriteFile.h"
#include "KyGridColumnsSetFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Kyctl : public ::testing::Test {
protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("ky_kyctl_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }

  // Exit code; standard output and error in aOut and aErr.
  int Run(const std::string& aArgs, std::string& aOut, std::string& aErr) {
    const fs::path out = home / "out.txt", err = home / "err.txt";
    const std::string cmd = "KY_HOME='" + home.string() + "' " + KY_KYCTL + " " + aArgs + " < /dev/null > '" +
                            out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    aOut = Slurp(out);
    aErr = Slurp(err);
    fs::remove(out);
    fs::remove(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path home;
  std::string out, err;
};

TEST_F(Kyctl, FavoritesListsEachUserOrOneUser) {
  // No file: no users, and looking creates nothing.
  ASSERT_EQ(0, Run("favorites", out, err)) << err;
  EXPECT_EQ("", out);
  EXPECT_FALSE(fs::exists(home / "Config"));

  fs::create_directories(home / "Config");
  const std::string file = (home / "Config" / "KyFavorite.xml").string();
  const ky::FavoriteUsers users{{"0001", "C01", "u1", {{"586101", "基金申购"}, {"586102", "基金赎回"}}},
                                {"0001", "C02", "u2", {{"586101", "基金申购"}}}};
  std::string msg, detail;
  ASSERT_EQ(0, ky::WriteFavoriteFile(file, users, msg, detail)) << msg << detail;

  ASSERT_EQ(0, Run("favorites", out, err)) << err;
  EXPECT_EQ("OrganCode=0001 CorpCode=C01 UserCode=u1\n  586101\t基金申购\n  586102\t基金赎回\n"
            "OrganCode=0001 CorpCode=C02 UserCode=u2\n  586101\t基金申购\n",
            out);
  ASSERT_EQ(0, Run("favorites u2", out, err)) << err;
  EXPECT_EQ("OrganCode=0001 CorpCode=C02 UserCode=u2\n  586101\t基金申购\n", out);
  EXPECT_EQ(1, Run("favorites nobody", out, err));
  EXPECT_EQ("收藏夹中没有用户【nobody】\n", err);
  EXPECT_EQ(2, Run("favorites u1 u2", out, err));
  EXPECT_NE(std::string::npos, err.find("usage: kyctl favorites")) << err;

  // A file that does not decrypt to the favourites: the system's message,
  // the reason, and the file as it was.
  {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "<KyFavorite/>";
  }
  EXPECT_EQ(1, Run("favorites", out, err));
  EXPECT_EQ(0u, err.find("收藏夹配置文件解密出错！\n")) << err;
  EXPECT_GT(err.size(), std::string("收藏夹配置文件解密出错！\n\n").size());
  EXPECT_EQ("<KyFavorite/>", Slurp(file));
}

TEST_F(Kyctl, GridSchemesListShowAndDelete) {
  ASSERT_EQ(0, Run("grid-schemes list", out, err)) << err;
  EXPECT_EQ("", out);
  EXPECT_FALSE(fs::exists(home / "Config"));

  fs::create_directories(home / "Config");
  const std::string file = (home / "Config" / "KyGridColumnsSet.xml").string();
  ky::GridSchemes trades;
  trades.DefaultScheme = "简洁";
  trades.Schemes = {{"简洁", {{"colAcno", "acno", 1, 120, true, 0, 0}, {"colName", "acname", 2, 0, false, 0, 0}}},
                    {"全部", {{"colAcno", "acno", 1, 150, true, 0, 0}}}};
  ky::WriteGridSchemes(file, "KyFormTradeQuery", "grdList", trades);
  ky::WriteGridSchemes(file, "KyFormFundList", "grdFund", {"", {{"默认", {}}}});

  ASSERT_EQ(0, Run("grid-schemes list", out, err)) << err;
  EXPECT_EQ("KyFormTradeQuery/grdList\t2\t简洁\nKyFormFundList/grdFund\t1\t\n", out);
  ASSERT_EQ(0, Run("grid-schemes show KyFormTradeQuery grdList", out, err)) << err;
  EXPECT_EQ("简洁  (默认)\n  colAcno\tacno\torder=1 width=120 visible\n  colName\tacname\torder=2 width=0 hidden\n"
            "全部\n  colAcno\tacno\torder=1 width=150 visible\n",
            out);

  // Deleting the default scheme leaves the grid without a default; the
  // other grid keeps its schemes.
  ASSERT_EQ(0, Run("grid-schemes delete KyFormTradeQuery grdList 简洁", out, err)) << err;
  ASSERT_EQ(0, Run("grid-schemes list", out, err)) << err;
  EXPECT_EQ("KyFormTradeQuery/grdList\t1\t\nKyFormFundList/grdFund\t1\t\n", out);
  EXPECT_EQ(1, Run("grid-schemes delete KyFormTradeQuery grdList 简洁", out, err));
  EXPECT_EQ("表格【KyFormTradeQuery/grdList】没有方案【简洁】\n", err);
  EXPECT_EQ(2, Run("grid-schemes show KyFormTradeQuery", out, err));

  // A file that does not decrypt: the system's message, the file as it was.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "<KyGridColumnsSet/>";
  EXPECT_EQ(1, Run("grid-schemes delete KyFormFundList grdFund 默认", out, err));
  EXPECT_NE(std::string::npos, err.find("表格配置文件解密出错！")) << err;
  EXPECT_EQ("<KyGridColumnsSet/>", Slurp(file));
}

#ifdef KY_TEST_PACKAGES

TEST_F(Kyctl, ModulesShowsTheCatalogueOfADirectoryWithoutLoadingAnything) {
  const fs::path dir = home / "packages";
  fs::create_directories(dir / "Plugin");
  for (const char* name : {"KyTestModule", "KyTestModuleNoName", "KyTestModuleNoComments", "KyTestModuleNoMeta"})
    fs::copy_file(fs::path(KY_TEST_PACKAGES) / (std::string(name) + ".so"), dir / (std::string(name) + ".so"));
  fs::copy_file(fs::path(KY_TEST_PACKAGES) / "KyTestModuleNoExport.so", dir / "Plugin" / "KyTestModuleNoExport.so");
  {
    std::ofstream(dir / "notes.so") << "not an ELF file";
    std::ofstream(dir / "KyTestModule.json") << "{}"; // not a .so: not looked at
  }

  ASSERT_EQ(0, Run("modules '" + dir.string() + "'", out, err)) << err;
  const std::string d = dir.string() + "/";
  EXPECT_EQ(d + "KyTestModule.so: 888801 888802 888803 888804 888805 888801V\n" + d +
                "KyTestModuleNoComments.so: skipped (no InternalName or Comments in 080403A8)\n" + d +
                "KyTestModuleNoMeta.so: skipped (no plugin metadata)\n" + d +
                "KyTestModuleNoName.so: skipped (InternalName without Vela)\n" + d +
                "notes.so: skipped (no plugin metadata)\n",
            out);

  // The installation's program directory, then its Plugin/.
  fs::rename(dir, home / "bin");
  fs::copy(home / "bin", home, fs::copy_options::recursive);
  fs::remove_all(home / "bin");
  ASSERT_EQ(0, Run("modules", out, err)) << err;
  EXPECT_NE(std::string::npos, out.find(home.string() + "/KyTestModule.so: 888801")) << out;
  EXPECT_NE(std::string::npos, out.rfind(home.string() + "/Plugin/KyTestModuleNoExport.so: 888901\n")) << out;
  EXPECT_LT(out.find("/KyTestModule.so"), out.find("/Plugin/")) << out;

  EXPECT_EQ(1, Run("modules '" + (home / "nowhere").string() + "'", out, err));
  EXPECT_NE(std::string::npos, err.find("不存在")) << err;
}

#else

TEST_F(Kyctl, ModulesSaysThatThisBuildHasNoCatalogue) {
  EXPECT_EQ(1, Run("modules", out, err));
  EXPECT_NE(std::string::npos, err.find("without the module catalogue")) << err;
}

#endif

// A form-data file: each control's element with its attributes, items and
// grid rows indented below it; a file of another kind is refused.
TEST_F(Kyctl, FormDataShowsEachSavedControl) {
  std::ofstream(home / "req.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyForm><edtName Value=\"v\" Text=\"张三\" Enabled=\"True\"/>"
         "<cbbType Text=\"b\" ItemIndex=\"1\" Enabled=\"False\"><Item Text=\"a\" Value=\"1\"/><Item Text=\"b\" Value=\"2\"/></cbbType>"
         "<grdList Enabled=\"True\"><Row colNo=\"1\"/></grdList></KyForm>";
  ASSERT_EQ(0, Run("formdata show '" + (home / "req.xml").string() + "'", out, err)) << err;
  EXPECT_EQ(out,
            "edtName Value=\"v\" Text=\"张三\" Enabled=\"True\"\n"
            "cbbType Text=\"b\" ItemIndex=\"1\" Enabled=\"False\"\n"
            "  Item Text=\"a\" Value=\"1\"\n"
            "  Item Text=\"b\" Value=\"2\"\n"
            "grdList Enabled=\"True\"\n"
            "  Row colNo=\"1\"\n");
  std::ofstream(home / "other.xml") << "<ap><head/></ap>";
  EXPECT_EQ(1, Run("formdata show '" + (home / "other.xml").string() + "'", out, err));
  EXPECT_NE(std::string::npos, err.find("不是界面数据文件")) << err;
  EXPECT_EQ(1, Run("formdata show '" + (home / "missing.xml").string() + "'", out, err));
  EXPECT_EQ(2, Run("formdata list x", out, err));
}

#ifdef KY_KYCTL_EXPORT

// A "|" table file through the grid export's writers; the CSV quotes what
// needs quoting, an .xls name becomes .xlsx, a bad table writes nothing.
TEST_F(Kyctl, ExportWritesATableFileByItsExtension) {
  std::ofstream(home / "t.dat", std::ios::binary) << "NAME|AMOUNT|\r\na,b|1.5|\r\nc|2|\r\n";
  ASSERT_EQ(0, Run("export '" + (home / "t.dat").string() + "' '" + (home / "t.csv").string() + "'", out, err)) << err;
  EXPECT_EQ(Slurp(home / "t.csv"), "NAME,AMOUNT\r\n\"a,b\",1.5\r\nc,2\r\n");
  ASSERT_EQ(0, Run("export '" + (home / "t.dat").string() + "' '" + (home / "t.xls").string() + "'", out, err)) << err;
  EXPECT_TRUE(fs::exists(home / "t.xlsx"));
  EXPECT_FALSE(fs::exists(home / "t.xls"));
  std::ofstream(home / "bad.dat", std::ios::binary) << "NAME|AMOUNT|\r\na|\r\n";
  EXPECT_EQ(1, Run("export '" + (home / "bad.dat").string() + "' '" + (home / "bad.csv").string() + "'", out, err));
  EXPECT_FALSE(fs::exists(home / "bad.csv"));
  EXPECT_EQ(2, Run("export only-one", out, err));
}

#endif

} // namespace
