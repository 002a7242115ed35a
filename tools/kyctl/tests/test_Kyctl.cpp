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

// Reads a whole file as bytes; a missing file gives an empty string, since the stream fails at
// once.
std::string Slurp(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own installation directory, named by process id and test name, so tests and
// concurrent runs do not share files.
class Kyctl : public ::testing::Test {
protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("ky_kyctl_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever a previous run with the same name left behind.
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }

  // Exit code; standard output and error in aOut and aErr.
  int Run(const std::string& aArgs, std::string& aOut, std::string& aErr) {
    const fs::path out = home / "out.txt", err = home / "err.txt";
    // KY_HOME is set for the child process only; standard input comes from /dev/null, so a command
    // that reads stdin sees end of file; paths are in single quotes, and callers quote their
    // arguments the same way.
    const std::string cmd = "KY_HOME='" + home.string() + "' " + KY_KYCTL + " " + aArgs + " < /dev/null > '" +
                            out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    aOut = Slurp(out);
    aErr = Slurp(err);
    // The capture files are removed so that the next run and the checks on home's contents find
    // only what the command wrote.
    fs::remove(out);
    fs::remove(err);
    // A process ended by a signal gives -1, which matches no expected exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The installation directory handed to kyctl as KY_HOME.
  fs::path home;
  // Standard output and error of the last Run.
  std::string out, err;
};

// Lists every user's favourites, or one user's, from Config/KyFavorite.xml.
TEST_F(Kyctl, FavoritesListsEachUserOrOneUser) {
  // No file: no users, and looking creates nothing.
  ASSERT_EQ(0, Run("favorites", out, err)) << err;
  EXPECT_EQ("", out);
  // Reading with no favourites file must not create the Config directory.
  EXPECT_FALSE(fs::exists(home / "Config"));

  fs::create_directories(home / "Config");
  const std::string file = (home / "Config" / "KyFavorite.xml").string();
  // Two users of organ code 0001 who share function 586101, so the listing shows the same function
  // under each user.
  const ky::FavoriteUsers users{{"0001", "C01", "u1", {{"586101", "基金申购"}, {"586102", "基金赎回"}}},
                                {"0001", "C02", "u2", {{"586101", "基金申购"}}}};
  std::string msg, detail;
  // WriteFavoriteFile returns 0 on success and fills msg and detail otherwise.
  ASSERT_EQ(0, ky::WriteFavoriteFile(file, users, msg, detail)) << msg << detail;

  ASSERT_EQ(0, Run("favorites", out, err)) << err;
  // Each user is a header line, followed by that user's functions indented two spaces as number,
  // tab, name.
  EXPECT_EQ("OrganCode=0001 CorpCode=C01 UserCode=u1\n  586101\t基金申购\n  586102\t基金赎回\n"
            "OrganCode=0001 CorpCode=C02 UserCode=u2\n  586101\t基金申购\n",
            out);
  ASSERT_EQ(0, Run("favorites u2", out, err)) << err;
  EXPECT_EQ("OrganCode=0001 CorpCode=C02 UserCode=u2\n  586101\t基金申购\n", out);
  // A user who is not in the file gives exit 1 and the system's message.
  EXPECT_EQ(1, Run("favorites nobody", out, err));
  EXPECT_EQ("收藏夹中没有用户【nobody】\n", err);
  // More than one user argument is a usage error.
  EXPECT_EQ(2, Run("favorites u1 u2", out, err));
  EXPECT_NE(std::string::npos, err.find("usage: kyctl favorites")) << err;

  // A file that does not decrypt to the favourites: the system's message,
  // the reason, and the file as it was.
  {
    // Plain XML written where the encrypted file belongs, so decryption must fail.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "<KyFavorite/>";
  }
  EXPECT_EQ(1, Run("favorites", out, err));
  // The system's message must start standard error (find gives 0).
  EXPECT_EQ(0u, err.find("收藏夹配置文件解密出错！\n")) << err;
  // Standard error is longer than the message plus an empty line, so a reason follows the message.
  EXPECT_GT(err.size(), std::string("收藏夹配置文件解密出错！\n\n").size());
  // A failed read leaves the file byte for byte as it was.
  EXPECT_EQ("<KyFavorite/>", Slurp(file));
}

// Covers list, show and delete of the grid display schemes in Config/KyGridColumnsSet.xml.
TEST_F(Kyctl, GridSchemesListShowAndDelete) {
  ASSERT_EQ(0, Run("grid-schemes list", out, err)) << err;
  EXPECT_EQ("", out);
  EXPECT_FALSE(fs::exists(home / "Config"));

  fs::create_directories(home / "Config");
  const std::string file = (home / "Config" / "KyGridColumnsSet.xml").string();
  ky::GridSchemes trades;
  trades.DefaultScheme = "简洁";
  // Going by the expected show output below, the column values are order, width and visibility,
  // e.g. order=1 width=120 visible for colAcno in the first scheme.
  trades.Schemes = {{"简洁", {{"colAcno", "acno", 1, 120, true, 0, 0}, {"colName", "acname", 2, 0, false, 0, 0}}},
                    {"全部", {{"colAcno", "acno", 1, 150, true, 0, 0}}}};
  ky::WriteGridSchemes(file, "KyFormTradeQuery", "grdList", trades);
  // A second grid with no default and one scheme without columns.
  ky::WriteGridSchemes(file, "KyFormFundList", "grdFund", {"", {{"默认", {}}}});

  ASSERT_EQ(0, Run("grid-schemes list", out, err)) << err;
  // A list line is FORM/GRID, tab, scheme count, tab, default scheme (empty when there is none).
  EXPECT_EQ("KyFormTradeQuery/grdList\t2\t简洁\nKyFormFundList/grdFund\t1\t\n", out);
  ASSERT_EQ(0, Run("grid-schemes show KyFormTradeQuery grdList", out, err)) << err;
  // The default scheme is marked after its name, and each column follows it indented two spaces.
  EXPECT_EQ("简洁  (默认)\n  colAcno\tacno\torder=1 width=120 visible\n  colName\tacname\torder=2 width=0 hidden\n"
            "全部\n  colAcno\tacno\torder=1 width=150 visible\n",
            out);

  // Deleting the default scheme leaves the grid without a default; the
  // other grid keeps its schemes.
  ASSERT_EQ(0, Run("grid-schemes delete KyFormTradeQuery grdList 简洁", out, err)) << err;
  ASSERT_EQ(0, Run("grid-schemes list", out, err)) << err;
  // The deleted scheme was the default, so the count drops to 1 and the default field is empty.
  EXPECT_EQ("KyFormTradeQuery/grdList\t1\t\nKyFormFundList/grdFund\t1\t\n", out);
  // Deleting the same scheme again is refused with exit 1.
  EXPECT_EQ(1, Run("grid-schemes delete KyFormTradeQuery grdList 简洁", out, err));
  EXPECT_EQ("表格【KyFormTradeQuery/grdList】没有方案【简洁】\n", err);
  // show needs both FORM and GRID; one is a usage error.
  EXPECT_EQ(2, Run("grid-schemes show KyFormTradeQuery", out, err));

  // A file that does not decrypt: the system's message, the file as it was.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "<KyGridColumnsSet/>";
  // A delete on a file that does not decrypt fails with exit 1 and must not rewrite the file.
  EXPECT_EQ(1, Run("grid-schemes delete KyFormFundList grdFund 默认", out, err));
  EXPECT_NE(std::string::npos, err.find("表格配置文件解密出错！")) << err;
  EXPECT_EQ("<KyGridColumnsSet/>", Slurp(file));
}

#ifdef KY_TEST_PACKAGES

// Built only when test packages are available: modules reads each .so file's catalogue without
// loading it.
TEST_F(Kyctl, ModulesShowsTheCatalogueOfADirectoryWithoutLoadingAnything) {
  const fs::path dir = home / "packages";
  fs::create_directories(dir / "Plugin");
  // Four test packages go into the directory itself; the one without an export goes into its
  // Plugin/ subdirectory.
  for (const char* name : {"KyTestModule", "KyTestModuleNoName", "KyTestModuleNoComments", "KyTestModuleNoMeta"})
    fs::copy_file(fs::path(KY_TEST_PACKAGES) / (std::string(name) + ".so"), dir / (std::string(name) + ".so"));
  fs::copy_file(fs::path(KY_TEST_PACKAGES) / "KyTestModuleNoExport.so", dir / "Plugin" / "KyTestModuleNoExport.so");
  {
    // A file named .so that is not ELF is reported as skipped, not as an error.
    std::ofstream(dir / "notes.so") << "not an ELF file";
    // Files with other extensions are ignored altogether.
    std::ofstream(dir / "KyTestModule.json") << "{}"; // not a .so: not looked at
  }

  ASSERT_EQ(0, Run("modules '" + dir.string() + "'", out, err)) << err;
  const std::string d = dir.string() + "/";
  // The expected lines follow the byte order of the file names, and Plugin/ is not searched when a
  // directory is named on the command line.
  EXPECT_EQ(d + "KyTestModule.so: 888801 888802 888803 888804 888805 888801V\n" + d +
                "KyTestModuleNoComments.so: skipped (no InternalName or Comments in 080403A8)\n" + d +
                "KyTestModuleNoMeta.so: skipped (no plugin metadata)\n" + d +
                "KyTestModuleNoName.so: skipped (InternalName without Vela)\n" + d +
                "notes.so: skipped (no plugin metadata)\n",
            out);

  // The installation's program directory, then its Plugin/.
  fs::rename(dir, home / "bin");
  // Moves the packages and their Plugin/ directly into home, so that the installation directory
  // itself is the program directory.
  fs::copy(home / "bin", home, fs::copy_options::recursive);
  fs::remove_all(home / "bin");
  // With no argument, the program directory is searched first and its Plugin/ second.
  ASSERT_EQ(0, Run("modules", out, err)) << err;
  EXPECT_NE(std::string::npos, out.find(home.string() + "/KyTestModule.so: 888801")) << out;
  // The Plugin entry is the last line of the output.
  EXPECT_NE(std::string::npos, out.rfind(home.string() + "/Plugin/KyTestModuleNoExport.so: 888901\n")) << out;
  // Files of the program directory come before any file of Plugin/.
  EXPECT_LT(out.find("/KyTestModule.so"), out.find("/Plugin/")) << out;

  // A directory that does not exist gives exit 1.
  EXPECT_EQ(1, Run("modules '" + (home / "nowhere").string() + "'", out, err));
  EXPECT_NE(std::string::npos, err.find("不存在")) << err;
}

#else

// In a build without the catalogue, modules fails with exit 1 and says why.
TEST_F(Kyctl, ModulesSaysThatThisBuildHasNoCatalogue) {
  EXPECT_EQ(1, Run("modules", out, err));
  EXPECT_NE(std::string::npos, err.find("without the module catalogue")) << err;
}

#endif

// A form-data file: each control's element with its attributes, items and
// grid rows indented below it; a file of another kind is refused.
TEST_F(Kyctl, FormDataShowsEachSavedControl) {
  // A form-data file: root KyForm, one element per control, with items and grid rows as child
  // elements.
  std::ofstream(home / "req.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyForm><edtName Value=\"v\" Text=\"张三\" Enabled=\"True\"/>"
         "<cbbType Text=\"b\" ItemIndex=\"1\" Enabled=\"False\"><Item Text=\"a\" Value=\"1\"/><Item Text=\"b\" Value=\"2\"/></cbbType>"
         "<grdList Enabled=\"True\"><Row colNo=\"1\"/></grdList></KyForm>";
  ASSERT_EQ(0, Run("formdata show '" + (home / "req.xml").string() + "'", out, err)) << err;
  // Each control prints as its element name and attributes in file order, with its children
  // indented two spaces.
  EXPECT_EQ(out,
            "edtName Value=\"v\" Text=\"张三\" Enabled=\"True\"\n"
            "cbbType Text=\"b\" ItemIndex=\"1\" Enabled=\"False\"\n"
            "  Item Text=\"a\" Value=\"1\"\n"
            "  Item Text=\"b\" Value=\"2\"\n"
            "grdList Enabled=\"True\"\n"
            "  Row colNo=\"1\"\n");
  // A document with another root element is refused as not being form data.
  std::ofstream(home / "other.xml") << "<ap><head/></ap>";
  EXPECT_EQ(1, Run("formdata show '" + (home / "other.xml").string() + "'", out, err));
  EXPECT_NE(std::string::npos, err.find("不是界面数据文件")) << err;
  // A missing file gives exit 1; an unknown subcommand (below) gives exit 2.
  EXPECT_EQ(1, Run("formdata show '" + (home / "missing.xml").string() + "'", out, err));
  EXPECT_EQ(2, Run("formdata list x", out, err));
}

#ifdef KY_KYCTL_EXPORT

// A "|" table file through the grid export's writers; the CSV quotes what
// needs quoting, an .xls name becomes .xlsx, a bad table writes nothing.
TEST_F(Kyctl, ExportWritesATableFileByItsExtension) {
  // The "|" table format: a line of field names, then one line per record, each value ended by "|"
  // and each line by CRLF.
  std::ofstream(home / "t.dat", std::ios::binary) << "NAME|AMOUNT|\r\na,b|1.5|\r\nc|2|\r\n";
  ASSERT_EQ(0, Run("export '" + (home / "t.dat").string() + "' '" + (home / "t.csv").string() + "'", out, err)) << err;
  // The value containing a comma is quoted, the trailing "|" becomes no empty column, and lines
  // keep CRLF.
  EXPECT_EQ(Slurp(home / "t.csv"), "NAME,AMOUNT\r\n\"a,b\",1.5\r\nc,2\r\n");
  ASSERT_EQ(0, Run("export '" + (home / "t.dat").string() + "' '" + (home / "t.xls").string() + "'", out, err)) << err;
  // Asking for .xls writes .xlsx instead, and no .xls file appears.
  EXPECT_TRUE(fs::exists(home / "t.xlsx"));
  EXPECT_FALSE(fs::exists(home / "t.xls"));
  // The record has fewer values than the header has fields, so the export fails before any output
  // file is written.
  std::ofstream(home / "bad.dat", std::ios::binary) << "NAME|AMOUNT|\r\na|\r\n";
  EXPECT_EQ(1, Run("export '" + (home / "bad.dat").string() + "' '" + (home / "bad.csv").string() + "'", out, err));
  EXPECT_FALSE(fs::exists(home / "bad.csv"));
  EXPECT_EQ(2, Run("export only-one", out, err));
}


// A list template: the title with the variable Remark, the captions, a row
// per record of DetailDataSet (ACNO, AMOUNT as ",0.00"), the page number of
// the total.
const char* kListTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<KyReport Version="1">
  <Page PaperSize="256" PaperWidth="210" PaperHeight="148" LeftMargin="10" TopMargin="10" RightMargin="10" BottomMargin="10"/>
  <Band Kind="ReportTitle" Height="30">
    <Memo Name="memTitle" Left="0" Top="0" Width="718" Height="30" HAlign="Center"><Text>客户历史成交信息表 [Remark]</Text></Memo>
  </Band>
  <Band Kind="DetailHeader" Height="20">
    <Memo Left="0" Top="0" Width="200" Height="20"><Text>账户</Text></Memo>
    <Memo Left="200" Top="0" Width="200" Height="20" HAlign="Right"><Text>金额</Text></Memo>
  </Band>
  <Band Kind="DetailData" Height="20" DataSet="DetailDataSet">
    <Memo Left="0" Top="0" Width="200" Height="20"><Text>[&lt;DetailDataSet."ACNO"&gt;]</Text></Memo>
    <Memo Name="memAmount" Left="200" Top="0" Width="200" Height="20" HAlign="Right">
      <DisplayFormat Kind="Number" Mask=",0.00"/><Text>[&lt;DetailDataSet."AMOUNT"&gt;]</Text></Memo>
  </Band>
  <Band Kind="PageFooter" Height="20">
    <Memo Left="0" Top="0" Width="718" Height="20" HAlign="Right"><Text>第 [Page] 页 / 共 [TotalPages] 页</Text></Memo>
  </Band>
</KyReport>
)";

// Replaces the first occurrence only; if the text is missing, the test is marked failed and the
// text comes back unchanged.
std::string Replaced(std::string aText, const std::string& aFrom, const std::string& aTo) {
  const size_t at = aText.find(aFrom);
  EXPECT_NE(at, std::string::npos) << aFrom;
  return at == std::string::npos ? aText : aText.replace(at, aFrom.size(), aTo);
}

// A template rendered with a plain-value variable and a "|" table file as
// its data, to PDF (read back by pdftotext) and to a prepared-report file;
// the check of a sound template lists what it reads, that of a broken one
// names each faulty cell.
TEST_F(Kyctl, ReportRendersAndChecksTemplates) {
  std::ofstream(home / "list.fr3", std::ios::binary) << kListTemplate;
  {
    std::ofstream data(home / "list.dat", std::ios::binary);
    data << "ACNO|AMOUNT|\r\n";
    // Thirty records acno1..acno30 with amounts i*1000 + 0.5, e.g. 1000.5 for the first, which
    // fill two pages.
    for (int i = 1; i <= 30; ++i) data << "acno" << i << '|' << i * 1000 << ".5|\r\n";
  }
  const std::string t = "'" + (home / "list.fr3").string() + "'", pdf = (home / "list.pdf").string();
  const std::string data = " --data '" + (home / "list.dat").string() + "'";
  // The variable's value holds [Page] and <Line#>; the expected PDF text shows it printed as
  // written, not expanded.
  ASSERT_EQ(0, Run("report render " + t + " '" + pdf + "' --var 'Remark=[Page] <Line#>'" + data, out, err)) << err;
  // The render prints the output file and its page count.
  EXPECT_EQ(out, pdf + ": 2 页\n");
  std::string text;
  // If pdftotext cannot be started, text stays empty and every search below fails.
  if (FILE* p = ::popen(("pdftotext -raw '" + pdf + "' -").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
  }
  // The mask ",0.00" turns 1000.5 into 1,000.50 and 30000.5 into 30,000.50; the footer shows page
  // 1 of 2 and page 2 of 2.
  for (const char* expected : {"客户历史成交信息表 [Page] <Line#>", "acno1 1,000.50", "acno30 30,000.50", "第 1 页 / 共 2 页",
                               "第 2 页 / 共 2 页"})
    EXPECT_NE(std::string::npos, text.find(expected)) << expected << " in\n" << text;

  // The .fp3 extension writes the prepared report as XML instead of a rendered page.
  ASSERT_EQ(0, Run("report render " + t + " '" + (home / "list.fp3").string() + "' --var Remark=x" + data, out, err)) << err;
  EXPECT_NE(std::string::npos, Slurp(home / "list.fp3").find("<KyPreparedReport Version=\"1\">"));
  // An unsupported output extension is a usage error (exit 2), and no file is written.
  EXPECT_EQ(2, Run("report render " + t + " '" + (home / "list.doc").string() + "'" + data, out, err));
  EXPECT_NE(std::string::npos, err.find("不支持的报表文件类型【.doc】")) << err;
  // A data file that cannot be loaded is a failure (exit 1), not a usage error.
  EXPECT_EQ(1, Run("report render " + t + " '" + pdf + "' --var Remark=x --data '" + (home / "none.dat").string() + "'",
                   out, err));
  EXPECT_NE(std::string::npos, err.find("加载文件数据出错")) << err;
  // Without --data the detail band's data set is missing, and the error names it.
  EXPECT_EQ(1, Run("report render " + t + " '" + (home / "x.pdf").string() + "' --var Remark=x", out, err))
      << "no data for the detail band";
  EXPECT_NE(std::string::npos, err.find("DetailDataSet")) << err;
  // None of the failed renders left an output file.
  EXPECT_FALSE(fs::exists(home / "list.doc") || fs::exists(home / "x.pdf"));
  // A --var with no name before the "=" is a usage error.
  EXPECT_EQ(2, Run("report render " + t + " '" + pdf + "' --var =x", out, err));

  // check prints the page set-up, each band with its object counts, the variables and fields the
  // template reads, and a trial run on empty data.
  ASSERT_EQ(0, Run("report check " + t, out, err)) << err;
  EXPECT_EQ(out,
            "Page PaperSize=256 210x148mm Portrait margins 10 10 10 10\n"
            "ReportTitle Height=30 memos=1 pictures=0 lines=0\n"
            "DetailHeader Height=20 memos=2 pictures=0 lines=0\n"
            "DetailData Height=20 DataSet=DetailDataSet memos=2 pictures=0 lines=0\n"
            "PageFooter Height=20 memos=1 pictures=0 lines=0\n"
            "variables: Remark\n"
            "fields of DetailDataSet: ACNO, AMOUNT\n"
            "prepared with empty data: 1 页\n");

  // Two faulty cells, a named and an unnamed one; the rest is still read.
  std::string broken = Replaced(kListTemplate, "<Text>[&lt;DetailDataSet.\"AMOUNT\"&gt;]</Text>",
                                "<Text>[FormatFloat(',0.00', &lt;DetailDataSet.\"AMOUNT\"&gt;]</Text>");
  // A second fault, in an unnamed memo, which the error names by band, position and coordinates.
  broken = Replaced(broken, "<Text>账户</Text>", "<Text>[1 +]</Text>");
  std::ofstream(home / "broken.fr3", std::ios::binary) << broken;
  // Faulty expressions make check fail with exit 1, yet it still prints what it could read
  // (checked below).
  EXPECT_EQ(1, Run("report check '" + (home / "broken.fr3").string() + "'", out, err));
  EXPECT_NE(std::string::npos, err.find("DetailHeader 第 1 个对象 (0, 0): 表达式【1 +】错误：")) << err;
  EXPECT_NE(std::string::npos, err.find("DetailData 文本框【memAmount】: 表达式【FormatFloat(")) << err;
  EXPECT_NE(std::string::npos, err.find("有 2 处表达式错误！")) << err;
  EXPECT_NE(std::string::npos, out.find("fields of DetailDataSet: ACNO, AMOUNT")) << out;

  // An unknown band kind is a format error in the file, reported with the bad value.
  std::ofstream(home / "bad.fr3", std::ios::binary) << "<KyReport Version=\"1\"><Band Kind=\"Nowhere\"/></KyReport>";
  EXPECT_EQ(1, Run("report check '" + (home / "bad.fr3").string() + "'", out, err));
  EXPECT_NE(std::string::npos, err.find("报表文件格式错误：区域类型“Nowhere”无效")) << err;
  // check without a template is a usage error.
  EXPECT_EQ(2, Run("report check", out, err));
}
#endif

} // namespace
