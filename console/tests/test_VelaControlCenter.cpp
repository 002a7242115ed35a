// The control center after a real login against KyBankSim: the group tabs
// and the function tree from the user's rights, opening functions from the
// tree, the list and the start page's to-do lines into pages of the page
// host, the page menu and "全部关闭", the favourites shared by the users of
// one installation, and the quick menu.
#include "KyControlCenterTestSupport.h"
#include "KyEncryption.h"
#include "KyFavoriteFile.h"
#include "KyGroupTabBar.h"
#include "KyModuleLoader.h"
#include "KyQuickMenuFile.h"
#include "KyStartPage.h"
#include "KyUserConfig.h"
#include "KyWindowMessages.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using kytest::ControlCenterTest;
using kytest::MessageRecorder;
using kytest::WaitFor;

std::vector<std::string> TopLevelNames(QTreeWidget* aTree) {
  std::vector<std::string> names;
  for (int i = 0; i < aTree->topLevelItemCount(); ++i) names.push_back(ky::S(aTree->topLevelItem(i)->text(0)));
  return names;
}

QTreeWidgetItem* FindNode(QTreeWidget* aTree, const std::string& aCode) {
  for (QTreeWidgetItemIterator it(aTree); *it; ++it)
    if (ky::FuncInfoOf(*it).FuncCode == aCode) return *it;
  return nullptr;
}

// A click (or double click) on a tree node as the user gives it.
void ClickNode(QTreeWidget* aTree, QTreeWidgetItem* aNode, bool aDouble) {
  aTree->scrollToItem(aNode);
  const QPoint at = aTree->visualItemRect(aNode).center();
  QTest::mouseClick(aTree->viewport(), Qt::LeftButton, {}, at);
  if (aDouble) QTest::mouseDClick(aTree->viewport(), Qt::LeftButton, {}, at);
}

class CenterTest : public ControlCenterTest {
protected:
  void SetUp() override {
    ControlCenterTest::SetUp();
    ASSERT_TRUE(LogIn("0001"));
    AddFunction("888801", "测试功能一");
    AddFunction("888802", "测试功能二");
  }
  int Pages() const { return Window->pcBusiness->count(); }
};

TEST_F(CenterTest, TwoGroupsGiveVerticalTabsAndTheTreeOfEach) {
  TfrmControlCenter& w = Open();
  // Corporation A's entry clerk: the fund group, the account group of
  // privileged users, and the test group, in the order of the rights.
  EXPECT_EQ(w.GroupCodes(), (QStringList{"58", "20", "88"}));
  ASSERT_EQ(w.tcModuleGroup->count(), 3);
  EXPECT_EQ(w.tcModuleGroup->tabText(0), QStringLiteral("  \n在\n线\n理\n财\n "));
  EXPECT_TRUE(w.tcModuleGroup->isVisible());
  // The tree of the first group, the start page selected.
  const auto roots = TopLevelNames(w.tvFuncList);
  ASSERT_GE(roots.size(), 3u);
  EXPECT_EQ(roots[0], "系统首页");
  EXPECT_EQ(roots[1], "我的收藏");
  EXPECT_EQ(ky::FuncInfoOf(w.tvFuncList->topLevelItem(2)).FuncKind, fkGroup);
  EXPECT_EQ(ky::FuncInfoOf(w.tvFuncList->currentItem()).FuncCode, "StartPage");
  EXPECT_NE(FindNode(w.tvFuncList, "586080"), nullptr);
  // Functions hidden from menus (the console's own requests) never show.
  EXPECT_EQ(FindNode(w.tvFuncList, "586091"), nullptr);
  EXPECT_EQ(FindNode(w.tvFuncList, "888801"), nullptr);

  w.tcModuleGroup->setCurrentIndex(2);
  EXPECT_EQ(TopLevelNames(w.tvFuncList), (std::vector<std::string>{"系统首页", "我的收藏", "测试业务"}));
  QTreeWidgetItem* test = FindNode(w.tvFuncList, "888801");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(ky::FuncInfoOf(test).FuncKind, fkFunction);
  // A group node fills the list with its functions.
  w.tvFuncList->setCurrentItem(w.tvFuncList->topLevelItem(2));
  EXPECT_EQ(w.nbStartPage->currentWidget()->objectName(), QStringLiteral("nbFuncList"));
  ASSERT_EQ(w.lvFuncList->count(), 2);
  EXPECT_EQ(w.lvFuncList->item(0)->text(), QStringLiteral("测试功能一"));

  // The status bar.
  EXPECT_TRUE(w.stbPanels[0]->text().startsWith(QStringLiteral(" 当前企业: ")));
  EXPECT_TRUE(w.stbPanels[1]->text().startsWith(QStringLiteral(" 欢迎您: 张录入 上次登录时间: ")));
  EXPECT_TRUE(w.stbPanels[3]->text().startsWith(QStringLiteral("会计日期: ")));
  EXPECT_EQ(w.windowTitle(), QApplication::applicationDisplayName());

  // A module tells the console that the accounting date changed (2029).
  gKySysConfig->SetAccDate("20270104");
  ky::RefreshAccDateEvent refresh;
  QCoreApplication::sendEvent(&w, &refresh);
  EXPECT_EQ(w.stbPanels[3]->text(), QStringLiteral("会计日期: 2027-01-04"));
}

TEST_F(CenterTest, OneGroupGivesNoTabs) {
  ASSERT_TRUE(LogIn("0002")); // the reviewer: the fund group only
  TfrmControlCenter& w = Open();
  EXPECT_EQ(w.tcModuleGroup->count(), 0);
  EXPECT_FALSE(w.tcModuleGroup->isVisible());
  EXPECT_EQ(w.GroupCodes(), QStringList{"58"});
  EXPECT_GT(w.tvFuncList->topLevelItemCount(), 2);
}

TEST_F(CenterTest, BankConsoleShowsTheOrganAndNoStartPageBoxes) {
  // The bank console: the configured corporation is the bank's.
  struct Console {
    std::string Corp = gKySysConfig->GetCorpCode();
    Console() { gKySysConfig->SetCorpCode(gKySysConfig->GetBankCorpCode()); }
    ~Console() { gKySysConfig->SetCorpCode(Corp); }
  } bank;
  ASSERT_TRUE(LogIn("9001"));
  TfrmControlCenter& w = Open();
  EXPECT_TRUE(w.stbPanels[0]->text().startsWith(QStringLiteral(" 当前机构: ")));
  EXPECT_FALSE(w.nbStart->pnlTodo->isVisibleTo(&w));
  EXPECT_FALSE(w.nbStart->pnlNotice->isVisibleTo(&w));
  EXPECT_FALSE(w.GroupCodes().isEmpty());
  Window.reset();
}

TEST_F(CenterTest, ViewOptionsAndSkinFollowTheUserAndAreKept) {
  TfrmControlCenter& w = Open();
  ASSERT_TRUE(w.tbrMain->isVisible());
  w.mniToolBar->trigger();
  EXPECT_FALSE(w.tbrMain->isVisible());
  EXPECT_FALSE(w.mniToolBar->isChecked());
  w.mniSkins[2]->trigger();
  EXPECT_EQ(gCurrSkinScheme, TSkinScheme(2));
  for (int i = 0; i < int(w.mniSkins.size()); ++i) EXPECT_EQ(w.mniSkins[i]->isChecked(), i == 2) << i;
  EXPECT_EQ(gKySysConfig->GetSkinScheme(), 2);
  // Kept in the user's settings for the next login.
  TKyUserConfig stored;
  std::string error;
  ASSERT_EQ(stored.LoadFromFile(gKySysConfig->GetOrganCode(), gKySysConfig->GetCorpCode(), "0001", error), 0) << error;
  EXPECT_FALSE(stored.GetShowToolBar());
  EXPECT_EQ(stored.GetSkinScheme(), 2);
  w.mniToolBar->trigger();
  w.mniSkins[0]->trigger();
  EXPECT_TRUE(w.tbrMain->isVisible());
}

TEST_F(CenterTest, PasswordChangeOnlyForUsersThePlatformChecks) {
  ASSERT_TRUE(LogIn("0009")); // the corporation checks this user's password
  TfrmControlCenter& w = Open();
  EXPECT_FALSE(w.actModiPass->isVisible());
  MessageRecorder messages;
  w.ModifyPassword();
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("info:只有平台验密的用户才允许修改密码！"); })) << messages.All();
}

TEST_F(CenterTest, DoubleClickOpensAndReopenBringsThePageBack) {
  TfrmControlCenter& w = Open();
  w.tcModuleGroup->setCurrentIndex(2);
  QTreeWidgetItem* one = FindNode(w.tvFuncList, "888801");
  ASSERT_NE(one, nullptr);
  ClickNode(w.tvFuncList, one, false);
  EXPECT_EQ(Pages(), 0) << "a single click only selects";
  ClickNode(w.tvFuncList, FindNode(w.tvFuncList, "888801"), true);
  ASSERT_EQ(Pages(), 1);
  EXPECT_EQ(w.pcWorkSpace->currentIndex(), int(TfrmControlCenter::wpBusiness));
  EXPECT_EQ(w.pcBusiness->tabText(0), QStringLiteral("测试功能一"));
  EXPECT_FALSE(w.pcBusiness->tabIcon(0).isNull());

  auto* second = new TModuleInfo;
  second->ModuleCode = "888801";
  second->ModuleName = "测试功能一";
  second->ModuleKey = "second";
  KyLoadModule(second);
  ASSERT_EQ(Pages(), 2);
  // Opening the first again activates its page; no second page.
  w.OpenFunction({"888801", "测试功能一", fkFunction});
  EXPECT_EQ(Pages(), 2);
  EXPECT_TRUE(ky::ModuleHost::Current()->Page(w.pcBusiness->currentIndex())->ModuleInfo()->ModuleKey.empty());
  // The close button shows on the active page only.
  QTabBar* bar = w.pcBusiness->tabBar();
  for (int i = 0; i < bar->count(); ++i)
    if (QWidget* button = bar->tabButton(i, QTabBar::RightSide))
      EXPECT_EQ(button->isVisibleTo(bar), i == bar->currentIndex()) << i;

  // The page menu: "全部关闭", then the pages, the active one checked.
  std::unique_ptr<QMenu> menu(w.BuildPageMenu());
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("全部关闭"));
  EXPECT_TRUE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isSeparator());
  int checked = 0;
  for (int i = 2; i < 4; ++i) checked += actions[i]->isChecked();
  EXPECT_EQ(checked, 1);
  actions[2]->trigger();
  EXPECT_EQ(w.pcBusiness->currentIndex(), 0);
}

TEST_F(CenterTest, SingleClickOpensWhenParameter216IsOne) {
  SetParam(216, "1");
  TfrmControlCenter& w = Open();
  w.tcModuleGroup->setCurrentIndex(2);
  ClickNode(w.tvFuncList, FindNode(w.tvFuncList, "888801"), false);
  EXPECT_EQ(Pages(), 1);
  w.CloseAllPages();
  ASSERT_EQ(Pages(), 0);
  // A double click no longer opens (its first click does, once).
  QTreeWidgetItem* node = FindNode(w.tvFuncList, "888802");
  const QPoint at = w.tvFuncList->visualItemRect(node).center();
  QTest::mouseDClick(w.tvFuncList->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Pages(), 0);
  SetParam(216, "0");
}

TEST_F(CenterTest, ToDoLineOpensItsFunctionWithItsKey) {
  TfrmControlCenter& w = Open();
  TTodoAnswer answer;
  answer.Result = 0;
  answer.Items = {{"测试功能二：1笔交易待复核", "888802"}, {"测试功能一：2笔交易待复核", "888801"}};
  w.nbStart->ApplyTodoAnswer(answer);
  ASSERT_TRUE(w.nbStart->lblTodoLines[1]->isVisibleTo(w.nbStart));
  EXPECT_FALSE(w.nbStart->lblTodoLines[2]->isVisibleTo(w.nbStart));
  w.nbStart->OpenTodo(1);
  ASSERT_EQ(Pages(), 1);
  auto* sheet = ky::ModuleHost::Current()->Page(0);
  ASSERT_NE(sheet->ModuleInfo(), nullptr);
  EXPECT_EQ(sheet->ModuleInfo()->ModuleCode, "888801");
  EXPECT_EQ(sheet->ModuleInfo()->ModuleKey, "8888012");
}

TEST_F(CenterTest, SevenToDoRecordsShowFiveAndTheUsersFacts) {
  TfrmControlCenter& w = Open();
  TTodoAnswer answer;
  answer.Result = 0;
  answer.CertBeginTime = "20260101";
  answer.CertEndTime = "2027/1/1"; // not eight digits: shown as it came
  for (int i = 1; i <= 7; ++i) answer.Items.push_back({"待办" + std::to_string(i), "88880" + std::to_string(i)});
  w.nbStart->ApplyTodoAnswer(answer);
  for (int i = 0; i < ky::StartPage::kTodoLines; ++i) {
    EXPECT_TRUE(w.nbStart->lblTodoLines[i]->isVisibleTo(w.nbStart)) << i;
    EXPECT_TRUE(w.nbStart->lblTodoLines[i]->text().contains(QStringLiteral("待办%1").arg(i + 1))) << i;
  }
  EXPECT_EQ(w.nbStart->lblUserLines[2]->text(), QStringLiteral("您的证书有效期为：2026年01月01日至2027/1/1"));
  EXPECT_EQ(w.nbStart->lblTodoCaption->text(), QStringLiteral("待办事项"));
}

TEST_F(CenterTest, RefusedFunctionLeavesNoPageAndNoHandle) {
  // Position 2 "2": bank consoles only.
  AddFunction("888803", "测试功能三", "020000000000");
  TfrmControlCenter& w = Open();
  MessageRecorder messages;
  w.OpenFunction({"888803", "测试功能三", fkFunction});
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("企业管理台无此交易权限！"); })) << messages.All();
  EXPECT_EQ(Pages(), 0);
  for (const TModuleFileInfo& entry : gModuleFileInfoList) EXPECT_EQ(entry.PackageHandle, 0) << entry.ModuleCode;
}

TEST_F(CenterTest, CloseAllAsksEachPageOnceAndARefusingPageStays) {
  TfrmControlCenter& w = Open();
  for (const char* key : {"a", "b", "c"}) {
    auto* info = new TModuleInfo;
    info->ModuleCode = "888801";
    info->ModuleName = "测试功能一";
    info->ModuleKey = key;
    KyLoadModule(info);
  }
  ASSERT_EQ(Pages(), 3);
  // The middle page refuses to close, and counts how often it is asked.
  QWidget* refusing = ky::ModuleHost::Current()->Page(1)->ModuleInfo()->FormHandle;
  int asked = 0;
  struct Refuse : QObject {
    int* Asked;
    explicit Refuse(int* aAsked) : Asked(aAsked) {}
    bool eventFilter(QObject*, QEvent* aEvent) override {
      if (aEvent->type() != QEvent::Close) return false;
      ++*Asked;
      aEvent->ignore();
      return true;
    }
  } refuse(&asked);
  refusing->installEventFilter(&refuse);
  w.CloseAllPages();
  kytest::ControlCenterTest::Settle();
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(Pages(), 1);
  EXPECT_EQ(ky::ModuleHost::Current()->Page(0)->ModuleInfo()->FormHandle, refusing);
  // The function still has an open page: its package handle stays.
  bool held = false;
  for (const TModuleFileInfo& entry : gModuleFileInfoList) held |= entry.ModuleCode == "888801" && entry.PackageHandle;
  EXPECT_TRUE(held);

  refusing->removeEventFilter(&refuse);
  w.CloseAllPages();
  kytest::ControlCenterTest::Settle();
  EXPECT_EQ(Pages(), 0);
  EXPECT_EQ(w.pcWorkSpace->currentIndex(), int(TfrmControlCenter::wpStart));
  EXPECT_EQ(w.nbStartPage->currentIndex(), 0);
}

TEST_F(CenterTest, ClosingOneOfTwoInstancesKeepsTheOther) {
  TfrmControlCenter& w = Open();
  for (const char* key : {"a", "b"}) {
    auto* info = new TModuleInfo;
    info->ModuleCode = "888801";
    info->ModuleKey = key;
    KyLoadModule(info);
  }
  ASSERT_EQ(Pages(), 2);
  // A module asks the main window to close its page (2025).
  QCoreApplication::postEvent(&w, new ky::CloseModuleEvent(ky::ModuleHost::Current()->Page(0)));
  kytest::ControlCenterTest::Settle();
  ASSERT_EQ(Pages(), 1);
  ky::ModuleSheet* left = ky::ModuleHost::Current()->Page(0);
  ASSERT_NE(left->ModuleInfo(), nullptr);
  ASSERT_NE(left->ModuleInfo()->FormHandle, nullptr);
  EXPECT_TRUE(left->ModuleInfo()->FormHandle->isVisible());
}

// Favourites of two users in one file: each sees and changes only his own.
TEST_F(CenterTest, FavouritesOfTwoUsersInOneFile) {
  const TKySysConfig& config = *gKySysConfig;
  const std::string file = ky::FavoriteFileName();
  ky::FavoriteUsers users = {
      {config.GetOrganCode(), config.GetCorpCode(), "0001",
       {{"888801", "测试功能一"}, {"999999", "已无权限"}, {"888802", "测试功能二"}}},
      {config.GetOrganCode(), config.GetCorpCode(), "0002", {{"888801", "李的收藏"}}},
  };
  std::string message, detail;
  ASSERT_EQ(ky::WriteFavoriteFile(file, users, message, detail), 0) << message << detail;
  TfrmControlCenter& w = Open();
  w.tvFuncList->setCurrentItem(w.tvFuncList->topLevelItem(1)); // "我的收藏"
  EXPECT_EQ(w.nbStartPage->currentWidget()->objectName(), QStringLiteral("nbFuncList"));
  ASSERT_EQ(w.lvFuncList->count(), 2) << "a function without the right is left out";
  EXPECT_EQ(w.lvFuncList->item(1)->text(), QStringLiteral("测试功能二"));

  MessageRecorder messages;
  w.lvFuncList->setCurrentRow(0);
  w.RemoveFromFavorites();
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("组件【测试功能一】已经从收藏夹中移除！"); })) << messages.All();
  ASSERT_EQ(w.lvFuncList->count(), 1);

  // Adding from the tree, then again: listed once, the name updated.
  w.tcModuleGroup->setCurrentIndex(2);
  w.tvFuncList->setCurrentItem(FindNode(w.tvFuncList, "888801"));
  w.AddToFavorites(false);
  w.AddToFavorites(false);
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("组件【测试功能一】已经成功添加至收藏夹！"); })) << messages.All();

  ky::FavoriteUsers stored;
  ASSERT_EQ(ky::ReadFavoriteFile(file, stored, message, detail), 0) << message;
  ASSERT_EQ(stored.size(), 2u);
  std::vector<std::string> mine;
  for (const auto& m : stored[0].Modules) mine.push_back(m.ModuleCode);
  EXPECT_EQ(mine, (std::vector<std::string>{"888802", "888801"}));
  ASSERT_EQ(stored[1].Modules.size(), 1u);
  EXPECT_EQ(stored[1].Modules[0].ModuleName, "李的收藏");
  // The plain text never reaches the disk.
  EXPECT_EQ(kytest::ReadText(file).find("KyFavorite"), std::string::npos);

  // A file that cannot be decrypted is reported and never overwritten.
  std::ofstream(file) << "not the cipher's";
  w.AddToFavorites(false);
  EXPECT_TRUE(WaitFor([&] { return messages.Saw("error:收藏夹配置文件解密出错！"); })) << messages.All();
  EXPECT_EQ(kytest::ReadText(file), "not the cipher's");
  std::error_code ec;
  fs::remove(file, ec);
}

// The quick menu: its tab first, named by parameter 215; a group whose
// functions the user lacks is left out; an unreadable file is reported and
// the console opens without its tab.
TEST_F(CenterTest, QuickMenuTabAndItsGroups) {
  const std::string file = ky::QuickMenuFileName();
  const std::string plain = file + ".plain";
  {
    std::ofstream out(plain);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KyQuickMenu>"
           "<Group GroupCode=\"Q1\" GroupName=\"常用交易\"><Trade TradeCode=\"888802\"/><Trade TradeCode=\"999999\"/></Group>"
           "<Group GroupCode=\"Q2\" GroupName=\"无权交易\"><Trade TradeCode=\"999998\"/></Group>"
           "</KyQuickMenu>";
  }
  ASSERT_TRUE(KyEncryptFile(plain, file));
  fs::remove(plain);
  {
    TfrmControlCenter& w = Open();
    ASSERT_EQ(w.GroupCodes().value(0), QString());
    EXPECT_EQ(w.tcModuleGroup->tabText(0), ky::VerticalCaption(gKySysParam->GetQuickMenuCaption()));
    EXPECT_EQ(TopLevelNames(w.tvFuncList), (std::vector<std::string>{"系统首页", "我的收藏", "常用交易"}));
    QTreeWidgetItem* group = w.tvFuncList->topLevelItem(2);
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->child(0)->text(0), QStringLiteral("测试功能二"));
  }
  Window.reset();

  // Not the file cipher's: reported, the tab left out, the console open.
  std::ofstream(file) << "garbage";
  MessageRecorder messages;
  TfrmControlCenter& w = Open();
  EXPECT_TRUE(messages.Saw("快捷菜单配置文件解密出错！")) << messages.All();
  EXPECT_EQ(w.GroupCodes().value(0), QStringLiteral("58"));
  EXPECT_EQ(kytest::ReadText(file), "garbage");
  fs::remove(file);
}

} // namespace
