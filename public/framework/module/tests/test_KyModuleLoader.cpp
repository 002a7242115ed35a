// The module catalogue and the opening of functions, with real packages
// copied into a program directory of the test's own: the test module
// package (KyTestModule), and beside it files that are no packages or
// broken ones. The page host is the one of a main window like the console's.
#include "KyFormError.h"
#include "KyFormGlobals.h"
#include "KyFormInformation.h"
#include "KyGuiTestSupport.h"
#include "KyModuleHost.h"
#include "KyModuleLoader.h"
#include "KyModuleTestSupport.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KyWindowMessages.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using kytest::Settle;

// Console always uses kBank as the bank corp code and, for a bank console, as the corp code too;
// kCorp differs from it and gives the corporate console.
constexpr char kBank[] = "00000000000000000000";
constexpr char kCorp[] = "10000000000000000001";

// The function numbers each copy of KyTestModule adds to the catalogue, in catalogue order. The
// first test expects them once per copy, and the opening test indexes gModuleFileInfoList at
// size() of this list to reach the first entry of the Plugin/ copy.
const std::vector<std::string> kTestModuleCodes = {"888801", "888802", "888803", "888804", "888805", "888801V"};

// Path of a package built for the tests, e.g. Built("KyTestModule") gives
// KY_TEST_PACKAGES/KyTestModule.so; Install copies these into the test's own program directory.
fs::path Built(const std::string& aName) { return fs::path(KY_TEST_PACKAGES) / (aName + ".so"); }

// Reads a whole file into one string; the catalogue test runs it on /proc/self/maps to see whether
// any file of the program directory is mapped.
std::string ReadAll(const fs::path& aFile) {
  std::ifstream in(aFile);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a message dialog showed.
struct Shown {
  // Meta-object class name, compared with "TfrmInformation" or "TfrmError"; it stays empty when no
  // dialog came, which is how cases without a dialog are checked.
  std::string Class;
  QString Message;
  QString Detail;
};

// Records the next message dialog and closes it.
void Capture(Shown& aShown) {
  // aShown is captured by reference, so the caller keeps it alive across the call that raises the
  // dialog.
  kytest::OnNextModal([&aShown](QWidget* w) {
    aShown.Class = w->metaObject()->className();
    if (auto* info = qobject_cast<TfrmInformation*>(w)) {
      // An information dialog holds its text in Message; clicking OK ends the modal loop so the
      // call under test can return.
      aShown.Message = info->Message;
      info->btnOK->click();
    } else if (auto* error = qobject_cast<TfrmError*>(w)) {
      // An error dialog splits its text into a message and a detail memo; some cases only check
      // that the detail contains a fragment.
      aShown.Message = error->memMessage->toPlainText();
      aShown.Detail = error->memDetail->toPlainText();
      error->btnOK->click();
    } else {
      // Any other modal is closed unrecorded apart from its class, leaving Message and Detail
      // empty.
      w->close();
    }
  });
}

class ModuleLoaderTest : public kytest::AppDirTest {
protected:
  void SetUp() override {
    AppDirTest::SetUp();
    // The three globals are saved before being pointed at fixture objects, so TearDown can put
    // them back whatever the test changed.
    FSaved = {gKyTradeCodeQuery, gKySysConfig, gKySysParam};
    gKySysConfig = &FConfig;
    gKySysParam = &FParam;
    // Each test starts as a corporate console with attribute "0000" for 888801, and with an empty
    // catalogue so no entry of an earlier test leaks in.
    Console(false);
    Trades("0000");
    gModuleFileInfoList.clear();
  }
  void TearDown() override {
    // The window goes first and Settle runs the deferred deletions of its pages and package forms,
    // before the catalogue is cleared and the globals restored.
    FWindow.reset();
    Settle();
    gModuleFileInfoList.clear();
    gKyTradeCodeQuery = FSaved.Trade;
    gKySysConfig = FSaved.Config;
    gKySysParam = FSaved.Param;
    AppDirTest::TearDown();
  }

  void Console(bool aBank) {
    FConfig.SetBankCorpCode(kBank);
    // A bank console is the one whose corp code equals the bank corp code.
    FConfig.SetCorpCode(aBank ? kBank : kCorp);
  }
  // The trade-code table: the test module's functions, 888801 with
  // aAttribute.
  void Trades(const std::string& aAttribute) {
    // Six rows of three columns, hence 3 and 6. The 888901 row names the function of the package
    // without a LoadModule export; a code with no row, such as 777777, gets the "取交易属性出错！"
    // refusal.
    FTrades.LoadFromString("TR_CODE|TR_NAME|ATTRIBUTE|"
                           "888801|测试功能一|" + aAttribute + "|"
                           "888802|测试功能二|0|"
                           "888803|测试功能三|0|"
                           "888804|测试功能四|0|"
                           "888805|测试功能五|0|"
                           "888901|测试无入口|0|",
                           3, 6);
    // Set again on each call, since a test may reload the table after SetUp, as the view-variant
    // test does.
    gKyTradeCodeQuery = &FTrades;
  }
  // Parameters 209 and 210 (privilege and user-kind checks).
  void Checks(int aPrivilege, int aUserKind) {
    // Two rows of dictionary type 0, serials 209 and 210; Checks(1, 0), for example, turns on the
    // privilege check only.
    TKyStrQuery table;
    table.LoadFromString("DICTTYPE|SERINO|VALUE|0|209|" + std::to_string(aPrivilege) + "|0|210|" +
                             std::to_string(aUserKind) + "|",
                         3, 2);
    FParam.Refresh(&table);
  }

  // The program directory: the test module package and the files beside it.
  void Install() {
    const fs::path app(gAppPath), plugin = app / "Plugin";
    // A directory named like a package: it is not among the seven files the scan reports, so the
    // scan skips directories whatever their suffix.
    fs::create_directories(plugin / "Folder.so");
    fs::copy_file(Built("KyTestModule"), app / "KyTestModule.so");
    fs::copy_file(Built("KyTestModuleNoName"), app / "KyTestModuleNoName.so");
    // A text file with the package suffix, reported as having no plugin metadata.
    std::ofstream(app / "Notes.so") << "not a shared object\n";
    // A second copy under Plugin/, so every function number is catalogued twice, program directory
    // first.
    fs::copy_file(Built("KyTestModule"), plugin / "AKyTestModule.so");
    fs::copy_file(Built("KyTestModuleNoComments"), plugin / "KyTestModuleNoComments.so");
    fs::copy_file(Built("KyTestModuleNoExport"), plugin / "KyTestModuleNoExport.so");
    fs::copy_file(Built("KyTestModuleNoMeta"), plugin / "KyTestModuleNoMeta.so");
  }
  // Installed, catalogued, and a main window with the page host.
  void Start() {
    Install();
    // The catalogue is read before the window with its page host exists.
    KyLoadModuleFileInfoList();
    FWindow = std::make_unique<kytest::HostWindow>();
  }

  // A fresh record per call; an empty key is the default instance, and the same code with the same
  // key reopens that instance's page.
  static TModuleInfo* Record(const std::string& aCode, const std::string& aKey = "") {
    auto* record = new TModuleInfo;
    record->ModuleCode = aCode;
    record->ModuleKey = aKey;
    return record;
  }
  static std::intptr_t CatalogueHandle(const std::string& aCode) {
    for (const TModuleFileInfo& entry : gModuleFileInfoList)
      if (entry.ModuleCode == aCode) return entry.PackageHandle;
    // -1 for a code not catalogued, apart from 0 for a catalogued package not loaded; EXPECT_LE(…,
    // 0) below accepts both.
    return -1;
  }
  static QWidget* Helper(const std::string& aKey) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("helper_") + QString::fromStdString(aKey)) return w;
    return nullptr;
  }
  QTabWidget* Pages() const { return FWindow->Pages; }
  ky::ModuleHost* Host() const { return FWindow->Host; }

  struct {
    TKyStrQuery* Trade;
    TKySysConfig* Config;
    TKySysParam* Param;
  } FSaved{};
  TKyStrQuery FTrades;
  TKySysConfig FConfig;
  // Built with &FConfig, which is why FConfig is declared before it.
  TKySysParam FParam{&FConfig};
  std::unique_ptr<kytest::HostWindow> FWindow;
};

TEST_F(ModuleLoaderTest, CatalogueReadsEveryPackageOfTheProgramDirectoryThenPluginWithoutLoadingAny) {
  Install();
  // A stale entry with a nonzero handle: reading the catalogue must replace the list, not append
  // to it.
  gModuleFileInfoList.push_back({"000000", "/stale.so", 7});
  KyLoadModuleFileInfoList();

  const std::string app = gAppPath, plugin = gAppPath + "Plugin/";
  TModuleFileInfoList expected;
  for (const std::string& file : {app + "KyTestModule.so", plugin + "AKyTestModule.so"})
    for (const std::string& code : kTestModuleCodes) expected.push_back({code, file, 0});
  expected.push_back({"888901", plugin + "KyTestModuleNoExport.so", 0});
  ASSERT_EQ(gModuleFileInfoList.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gModuleFileInfoList[i].ModuleCode, expected[i].ModuleCode);
    EXPECT_EQ(gModuleFileInfoList[i].FileName, expected[i].FileName);
    EXPECT_EQ(gModuleFileInfoList[i].PackageHandle, 0);
  }

  // Every file looked at, and why those that give nothing were passed over.
  struct Case {
    std::string File;
    size_t Codes;
    std::string Reason;
  } cases[] = {
      {app + "KyTestModule.so", kTestModuleCodes.size(), ""},
      {app + "KyTestModuleNoName.so", 0, "InternalName without Vela"},
      {app + "Notes.so", 0, "no plugin metadata"},
      {plugin + "AKyTestModule.so", kTestModuleCodes.size(), ""},
      {plugin + "KyTestModuleNoComments.so", 0, "no InternalName or Comments in 080403A8"},
      {plugin + "KyTestModuleNoExport.so", 1, ""},
      {plugin + "KyTestModuleNoMeta.so", 0, "no plugin metadata"},
  };
  // Seven files, program directory before Plugin/. NoExport still gives its one code, because its
  // metadata is whole; the missing export only shows when 888901 is opened.
  const std::vector<ky::ModulePackageFile> files = ky::ScanModulePackageFiles();
  ASSERT_EQ(files.size(), std::size(cases));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].File);
    EXPECT_EQ(files[i].FileName, cases[i].File);
    EXPECT_EQ(files[i].ModuleCodes.size(), cases[i].Codes);
    EXPECT_EQ(files[i].SkipReason, cases[i].Reason);
  }

  // Read, not loaded: nothing of the program directory is mapped.
  EXPECT_EQ(ReadAll("/proc/self/maps").find(gAppPath), std::string::npos);
}

TEST_F(ModuleLoaderTest, AttributeLimitsByConsoleKindPrivilegeAndUserKind) {
  struct Case {
    bool Bank;
    int PrivilegeCheck, UserKindCheck;
    const char* Privilege;
    const char* Kind;
    const char* Attribute; // "" leaves the function out of the table
    const char* Refusal;
  } cases[] = {
      {false, 0, 0, "0", "0", "", "取交易属性出错！"},
      {true, 0, 0, "0", "0", "01", "银行管理台无此交易权限！"},
      {false, 0, 0, "0", "0", "02", "企业管理台无此交易权限！"},
      {true, 0, 0, "0", "0", "02", ""},
      {false, 0, 0, "0", "0", "01", ""},
      {false, 1, 0, "1", "0", "002", "特权用户无此交易权限！"},
      {false, 1, 0, "0", "0", "001", "普通用户无此交易权限！"},
      {false, 0, 0, "1", "0", "002", ""},
      {false, 0, 1, "0", "0", "0003", "录入员无此交易权限！"},
      {false, 0, 1, "0", "1", "0001", "复核员无此交易权限！"},
      {false, 0, 1, "0", "2", "0002", "审批员无此交易权限！"},
      {false, 0, 1, "0", "1", "0002", ""},
      {false, 1, 0, "0", "0", "0002", ""},
      {false, 1, 1, "1", "0", "0", ""}, // missing positions impose nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Attribute) + " " + c.Privilege + c.Kind);
    Console(c.Bank);
    Checks(c.PrivilegeCheck, c.UserKindCheck);
    FConfig.SetPrivilegeFlag(c.Privilege);
    FConfig.SetUserKind(c.Kind);
    Trades(c.Attribute);
    std::string refusal = "stale";
    // An empty attribute asks for 777777, which has no row; "stale" in refusal checks that a pass
    // leaves it empty.
    EXPECT_EQ(KyCheckModuleAttrLimit(*c.Attribute ? "888801" : "777777", refusal), *c.Refusal ? -1 : 0);
    EXPECT_EQ(refusal, c.Refusal);
  }
}

TEST_F(ModuleLoaderTest, OpensAFunctionIntoAPageAndBringsItBackWhenOpenedAgain) {
  Start();
  QSignalSpy shown(Host(), &ky::ModuleHost::ModulePageShown);
  TModuleInfo* first = Record("888801");
  first->ModuleName = "菜单上的名字";
  // The tab and the page's record take the trade table's name, not the menu's.
  ASSERT_EQ(KyLoadModule(first), 0);
  ASSERT_EQ(Pages()->count(), 1);
  EXPECT_EQ(Pages()->tabText(0), QStringLiteral("测试功能一"));
  auto* sheet = Host()->Page(0);
  ASSERT_NE(sheet->ModuleInfo(), nullptr);
  EXPECT_EQ(sheet->ModuleInfo()->ModuleName, "测试功能一");
  ASSERT_NE(sheet->ModuleInfo()->FormHandle, nullptr);
  EXPECT_EQ(sheet->ModuleInfo()->FormHandle->objectName(), QStringLiteral("frmTestModule"));
  // The handle of the package, in the page's record and in the first entry
  // of the function number (the program directory's package).
  const std::intptr_t handle = sheet->ModuleInfo()->PackageHandle;
  EXPECT_NE(handle, 0);
  EXPECT_EQ(CatalogueHandle("888801"), handle);
  // Index 6 is the Plugin/ copy's first entry, which stays unloaded.
  EXPECT_EQ(gModuleFileInfoList[kTestModuleCodes.size()].PackageHandle, 0); // Plugin/'s copy
  EXPECT_EQ(shown.count(), 1);

  // Another instance key opens a second page; the same one brings the
  // first page to the front without calling the package.
  ASSERT_EQ(KyLoadModule(Record("888801", "K2")), 0);
  ASSERT_EQ(Pages()->count(), 2);
  EXPECT_EQ(Pages()->currentIndex(), 1);
  ASSERT_EQ(KyLoadModule(Record("888801")), 0);
  EXPECT_EQ(Pages()->count(), 2);
  EXPECT_EQ(Pages()->currentWidget(), sheet);
  // One signal per open or bring-to-front: two opens and one reopen make three.
  EXPECT_EQ(shown.count(), 3);
  int helpers = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) helpers += w->objectName().startsWith(QStringLiteral("helper_"));
  // Two instance keys, two helpers; the reopen did not call the package again.
  EXPECT_EQ(helpers, 2);

  bool logged = false;
  for (const TLogInfo& entry : LogEntries())
    logged = logged || (entry.LogType == ltSystem && entry.Message == "组件【测试功能一】加载成功");
  EXPECT_TRUE(logged);
}

TEST_F(ModuleLoaderTest, ViewVariantOpensWithoutTheAttributeCheck) {
  Start();
  Console(true);
  Trades("01"); // corporate consoles only
  Shown refused;
  Capture(refused);
  // The refusal shows an information dialog, opens no page and leaves the package unloaded (handle
  // 0).
  EXPECT_EQ(KyLoadModule(Record("888801")), -1);
  EXPECT_EQ(refused.Class, "TfrmInformation");
  EXPECT_EQ(refused.Message, QStringLiteral("银行管理台无此交易权限！"));
  EXPECT_EQ(Pages()->count(), 0);
  EXPECT_EQ(CatalogueHandle("888801"), 0);

  // 888801V has no trade row and is still opened; the catalogue lists it like any other code.
  ASSERT_EQ(KyLoadModule(Record("888801V")), 0);
  ASSERT_EQ(Pages()->count(), 1);
  EXPECT_EQ(Pages()->tabText(0), QStringLiteral("测试功能一"));
  EXPECT_NE(CatalogueHandle("888801V"), 0);
  // The refusal is not logged.
  for (const TLogInfo& entry : LogEntries()) EXPECT_NE(entry.Message, "银行管理台无此交易权限！");
}

TEST_F(ModuleLoaderTest, WhatOpensNoPageLeavesNoPageAndNoHandle) {
  Start();
  // An open instance stays in front while each failing case runs, to check that failures do not
  // disturb it.
  ASSERT_EQ(KyLoadModule(Record("888801", "open")), 0);
  QWidget* open = Pages()->currentWidget();
  struct Case {
    const char* Code;
    int Result;
    const char* Dialog; // nullptr: none
    const char* Message;
    const char* InDetail;
  } cases[] = {
      {"999999", -1, "TfrmInformation", "组件【999999】对应的文件不存在！", ""},
      {"888802", 0, nullptr, "", ""},  // docks its form, then fails
      {"888803", 0, nullptr, "", ""},  // sets Unload
      {"888804", 0, nullptr, "", ""},  // docks nothing
      {"888805", -1, "TfrmError", "加载组件【测试功能五】出错！", "测试组件的异常"},
      {"888901", -1, "TfrmError", "加载组件【测试无入口】出错！", "LoadModule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    Shown shown;
    if (c.Dialog) Capture(shown);
    EXPECT_EQ(KyLoadModule(Record(c.Code)), c.Result);
    Settle();
    EXPECT_EQ(shown.Class, c.Dialog ? c.Dialog : "");
    EXPECT_EQ(shown.Message, QString::fromUtf8(c.Message));
    EXPECT_TRUE(shown.Detail.contains(QString::fromUtf8(c.InDetail)));
    EXPECT_EQ(Pages()->count(), 1);
    EXPECT_EQ(Pages()->currentWidget(), open);
    // The failed code leaves its catalogue entry unloaded, or absent for 999999.
    EXPECT_LE(CatalogueHandle(c.Code), 0);
    // The other instance of the package keeps its objects.
    EXPECT_NE(Helper("open"), nullptr);
  }
  bool logged = false;
  for (const TLogInfo& entry : LogEntries()) logged = logged || entry.Message == "组件【999999】对应的文件不存在！";
  EXPECT_TRUE(logged);
}

TEST_F(ModuleLoaderTest, ClosingOneInstanceKeepsThePackageObjectsOfTheOther) {
  Start();
  QSignalSpy closedAll(Host(), &ky::ModuleHost::AllPagesClosed);
  QWidget stranger; // a window of no package
  stranger.setObjectName(QStringLiteral("helper_stranger"));
  ASSERT_EQ(KyLoadModule(Record("888801", "A")), 0);
  ASSERT_EQ(KyLoadModule(Record("888801", "B")), 0);
  QPointer<QWidget> helperA = Helper("A"), helperB = Helper("B");
  ASSERT_TRUE(helperA && helperB);
  const std::intptr_t handle = CatalogueHandle("888801");

  // The module's own close message for page A.
  ky::CloseModuleEvent close(Host()->Page(0));
  QCoreApplication::sendEvent(Host(), &close);
  Settle();
  ASSERT_EQ(Pages()->count(), 1);
  EXPECT_TRUE(helperA && helperB);
  // One instance left, so the package stays loaded with the same handle.
  EXPECT_EQ(CatalogueHandle("888801"), handle);
  EXPECT_EQ(closedAll.count(), 0);

  // The last page from its close button: the package's objects go, and
  // nothing else.
  auto* button = qobject_cast<QAbstractButton*>(Pages()->tabBar()->tabButton(0, QTabBar::RightSide));
  ASSERT_NE(button, nullptr);
  // Closing the last page unloads the package: both instances' helpers go, the handle returns to 0
  // and AllPagesClosed fires once.
  button->click();
  Settle();
  EXPECT_EQ(Pages()->count(), 0);
  EXPECT_TRUE(helperA.isNull());
  EXPECT_TRUE(helperB.isNull());
  EXPECT_EQ(CatalogueHandle("888801"), 0);
  EXPECT_EQ(closedAll.count(), 1);
  EXPECT_TRUE(FWindow->Window.isVisible());
  // A window of no package, though its name has the helper_ prefix, survives the unload.
  EXPECT_EQ(Helper("stranger"), &stranger);
}

TEST_F(ModuleLoaderTest, AtMostThreeHundredPages) {
  Start();
  // 299 pages docked directly with no form, so the 300th comes through KyLoadModule itself.
  for (int i = 0; i < ky::kMaxModulePages - 1; ++i) {
    TModuleInfo info;
    info.ModuleCode = "000000";
    info.ModuleKey = std::to_string(i);
    Host()->Dock(Host()->NewSheet(info), nullptr, QStringLiteral("页面"));
  }
  ASSERT_EQ(KyLoadModule(Record("888801", "last")), 0);
  ASSERT_EQ(Pages()->count(), ky::kMaxModulePages);

  Shown limit;
  Capture(limit);
  // Over the limit the result is still 0, with a message instead; the package is not called, so no
  // helper appears.
  EXPECT_EQ(KyLoadModule(Record("888801", "one more")), 0);
  EXPECT_EQ(limit.Message, QStringLiteral("已加载组件数量已经达到系统设置上限(300)，请先关闭一些暂时不用的业务窗口后重新再试！"));
  EXPECT_EQ(Pages()->count(), ky::kMaxModulePages);
  EXPECT_EQ(Helper("one more"), nullptr);

  // An open page is still brought to the front.
  Pages()->setCurrentIndex(0);
  // At the limit an existing key is still brought to the front rather than refused.
  EXPECT_EQ(KyLoadModule(Record("888801", "last")), 0);
  EXPECT_EQ(Host()->Page(Pages()->currentIndex())->ModuleInfo()->ModuleKey, "last");
}

} // namespace
