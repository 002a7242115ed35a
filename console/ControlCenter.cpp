/*
 * Builds and runs the console's main window. It has a toolbar and menus that share handlers, a
 * seven-panel status bar, and a splitter holding the module-group tabs with the function tree on
 * the left and a three-tab workspace on the right. The workspace tabs are the start page or
 * function list, the business pages managed by ky::ModuleHost, and the log. The constructor builds
 * widgets only; the data is loaded by InitControlCenter, which runs once from the first showEvent
 * and fills the status texts, applies the user options and builds the group tabs and tree from the
 * menu rights and the quick menu. Selection in the tree fills the icon list, both views open
 * modules through KyLoadModule, and a shared pop-up menu edits the favourites file. Each option
 * toggle writes gKyUserConfig and reapplies and saves every option through ApplyUserOptions.
 */
#include "ControlCenter.h"

#include "About.h"
#include "KyConsoleSession.h"
#include "KyDateText.h"
#include "KyError.h"
#include "KyFavoriteFile.h"
#include "KyFonts.h"
#include "KyGlobalVariable.h"
#include "KyConsoleIcons.h"
#include "KyGroupTabBar.h"
#include "KyHelp.h"
#include "KyMessage.h"
#include "KyModuleHost.h"
#include "KyModuleLoader.h"
#include "KyModuleLookup.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KySkinScheme.h"
#include "KyStartPage.h"
#include "KySysConfig.h"
#include "KySysParam.h"
#include "KySysPath.h"
#include "KyText.h"
#include "KyUserConfig.h"
#include "KyWindowMessages.h"
#include "ModiPass.h"
#include "CheckVersion.h"
#include "RzPanel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <stdexcept>

namespace {

// The captions are listed in skin-scheme order. CreateMenus indexes this array with every position
// of mniSkins, so it needs at least as many entries as mniSkins has.
const char* const kSkinCaptions[] = {"银灰色(&S)", "淡蓝色(&B)", "橄榄色(&G)", "金属色(&M)", "橘黄色(&O)", "柠檬色(&L)"};

// A stretching panel takes the remaining width of the bar. A fixed panel of width 0 is hidden,
// which is how CreateStatusBar leaves panels 4 and 5 empty. Panels show plain text, so
// configuration values are never read as rich text.
QLabel* NewPanel(QStatusBar* aBar, int aNo, int aWidth, Qt::Alignment aAlign, bool aStretch) {
  auto* panel = new QLabel(aBar);
  panel->setObjectName(QStringLiteral("stbPanel%1").arg(aNo));
  panel->setTextFormat(Qt::PlainText);
  panel->setAlignment(aAlign | Qt::AlignVCenter);
  panel->setContentsMargins(4, 0, 4, 0);
  if (aStretch) {
    panel->setMinimumWidth(0);
    aBar->addWidget(panel, 1);
  } else {
    panel->setFixedWidth(aWidth);
    if (aWidth == 0) panel->setVisible(false);
    aBar->addWidget(panel);
  }
  return panel;
}

} // namespace

// CreateActions must run before CreateMenus, which connects to actModiPass. The splitter must
// exist before CreateNavigation and CreateWorkSpace add to it, and their call order makes the
// navigation splitter widget 0 and the workspace widget 1.
TfrmControlCenter::TfrmControlCenter(QWidget* aParent) : QMainWindow(aParent) {
  setObjectName(QStringLiteral("frmControlCenter"));
  setWindowTitle(QStringLiteral("控制中心"));
  setFont(ky::DialogFont());
  resize(1063, 721);
  CreateActions();
  CreateMenus();
  CreateStatusBar();

  pnlBackground = new TRzPanel(this);
  pnlBackground->setObjectName(QStringLiteral("pnlBackground"));
  auto* layout = new QHBoxLayout(pnlBackground);
  layout->setContentsMargins(4, 4, 4, 4);
  splMain = new QSplitter(Qt::Horizontal, pnlBackground);
  splMain->setObjectName(QStringLiteral("splMain"));
  splMain->setChildrenCollapsible(false);
  splMain->setHandleWidth(5);
  layout->addWidget(splMain);
  setCentralWidget(pnlBackground);

  CreateNavigation();
  CreateWorkSpace();
  CreateTimers();
  // The catalogue of the installed module packages.
  KyLoadModuleFileInfoList();
}

TfrmControlCenter::~TfrmControlCenter() = default;

void TfrmControlCenter::CreateActions() {
  QStyle* style = this->style();
  // Each action is parented to the window, which therefore owns it. The toolbar and the signal
  // connections below reuse the same objects.
  auto action = [this](const char* aName, const QString& aText, const QIcon& aIcon) {
    auto* a = new QAction(aIcon, aText, this);
    a->setObjectName(QString::fromLatin1(aName));
    return a;
  };
  actRelogin = action("actRelogin", QStringLiteral("重新登录"), style->standardIcon(QStyle::SP_BrowserReload));
  actLock = action("actLock", QStringLiteral("系统锁定"), ky::LockIcon());
  actModiPass = action("actModiPass", QStringLiteral("修改密码"), ky::KeyIcon());
  actUserOption = action("actUserOption", QStringLiteral("用户选项"), style->standardIcon(QStyle::SP_FileDialogDetailedView));
  actHelp = action("actHelp", QStringLiteral("联机帮助"), style->standardIcon(QStyle::SP_DialogHelpButton));
  actExit = action("actExit", QStringLiteral("退出系统"), style->standardIcon(QStyle::SP_DialogCloseButton));
  connect(actRelogin, &QAction::triggered, this, &TfrmControlCenter::Relogin);
  connect(actLock, &QAction::triggered, this, &TfrmControlCenter::LockSystem);
  connect(actModiPass, &QAction::triggered, this, &TfrmControlCenter::ModifyPassword);
  connect(actUserOption, &QAction::triggered, this, &TfrmControlCenter::ShowUserOptions);
  connect(actHelp, &QAction::triggered, this, [] { KyShowHelp("ControlCenter"); });
  // Exit closes the window rather than quitting directly, so closing follows the window's normal
  // close path.
  connect(actExit, &QAction::triggered, this, &QWidget::close);

  tbrMain = addToolBar(QStringLiteral("工具栏"));
  tbrMain->setObjectName(QStringLiteral("tbrMain"));
  tbrMain->setMovable(false);
  tbrMain->setIconSize(QSize(32, 32));
  tbrMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbrMain->addAction(actRelogin);
  tbrMain->addAction(actLock);
  tbrMain->addAction(actModiPass);
  tbrMain->addSeparator();
  tbrMain->addAction(actUserOption);
  tbrMain->addSeparator();
  tbrMain->addAction(actHelp);
  tbrMain->addSeparator();
  tbrMain->addAction(actExit);
}

void TfrmControlCenter::CreateMenus() {
  auto item = [this](QMenu* aMenu, const char* aName, const QString& aText, const QKeySequence& aKey = {}) {
    QAction* a = aMenu->addAction(aText);
    a->setObjectName(QString::fromLatin1(aName));
    if (!aKey.isEmpty()) a->setShortcut(aKey);
    return a;
  };
  QMenu* system = menuBar()->addMenu(QStringLiteral("系统(&F)"));
  system->setObjectName(QStringLiteral("mniSystem"));
  connect(item(system, "mniRelogin", QStringLiteral("重新登录(&R)"), QKeySequence(QStringLiteral("Ctrl+L"))),
          &QAction::triggered, this, &TfrmControlCenter::Relogin);
  connect(item(system, "mniLock", QStringLiteral("系统锁定(&L)")), &QAction::triggered, this,
          &TfrmControlCenter::LockSystem);
  QAction* modiPass = item(system, "mniModiPass", QStringLiteral("修改密码(&P)"), QKeySequence(QStringLiteral("Ctrl+M")));
  connect(modiPass, &QAction::triggered, this, &TfrmControlCenter::ModifyPassword);
  // QAction::changed fires when actModiPass's visibility changes. The menu item copies it, so when
  // InitControlCenter hides the toolbar action the menu entry is hidden too.
  connect(actModiPass, &QAction::changed, modiPass, [this, modiPass] { modiPass->setVisible(actModiPass->isVisible()); });
  system->addSeparator();
  connect(item(system, "mniExit", QStringLiteral("退出系统(&X)"), QKeySequence(QStringLiteral("Alt+F4"))),
          &QAction::triggered, this, &QWidget::close);

  QMenu* view = menuBar()->addMenu(QStringLiteral("视图(&V)"));
  view->setObjectName(QStringLiteral("mniView"));
  // The check states of the toolbar and status-bar items are set by ApplyUserOptions from
  // gKyUserConfig. Triggering one flips the stored option.
  mniToolBar = item(view, "mniToolBar", QStringLiteral("工具栏(&T)"));
  mniToolBar->setCheckable(true);
  connect(mniToolBar, &QAction::triggered, this, &TfrmControlCenter::ToggleToolBar);
  mniStatusBar = item(view, "mniStatusBar", QStringLiteral("状态栏(&S)"));
  mniStatusBar->setCheckable(true);
  connect(mniStatusBar, &QAction::triggered, this, &TfrmControlCenter::ToggleStatusBar);
  QMenu* language = view->addMenu(QStringLiteral("语言(&L)"));
  language->setObjectName(QStringLiteral("mniLanguage"));
  language->addAction(QStringLiteral("简体中文(&G)"));
  language->addAction(QStringLiteral("繁体中文(&B)"));
  language->addAction(QStringLiteral("英文(&E)"));
  // The language submenu is built but kept hidden.
  language->menuAction()->setVisible(false);
  QMenu* skins = view->addMenu(QStringLiteral("界面风格(F)"));
  skins->setObjectName(QStringLiteral("mniSkin"));
  // QActionGroup is exclusive by default, so exactly one skin item can be checked at a time.
  auto* skinGroup = new QActionGroup(this);
  for (int i = 0; i < int(mniSkins.size()); ++i) {
    // item gives every skin action the same name, which is then replaced by an indexed one. For
    // example, index 3, "金属色(&M)", becomes mniSkin3.
    mniSkins[i] = item(skins, "mniSkin", QString::fromUtf8(kSkinCaptions[i]));
    mniSkins[i]->setObjectName(QStringLiteral("mniSkin%1").arg(i));
    mniSkins[i]->setCheckable(true);
    skinGroup->addAction(mniSkins[i]);
    // Each lambda captures its own index, so the item at position i selects scheme i.
    connect(mniSkins[i], &QAction::triggered, this, [this, i] { SetSkin(i); });
  }

  QMenu* options = menuBar()->addMenu(QStringLiteral("设置(&O)"));
  options->setObjectName(QStringLiteral("mniOptions"));
  connect(item(options, "mniUserOption", QStringLiteral("用户选项(&U)")), &QAction::triggered, this,
          &TfrmControlCenter::ShowUserOptions);
  mniPrintOption = item(options, "mniPrintOption", QStringLiteral("打印选项(&P)"));
  connect(mniPrintOption, &QAction::triggered, this, &TfrmControlCenter::ShowPrintOptions);

  QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
  help->setObjectName(QStringLiteral("mniHelp"));
  connect(item(help, "mniOnlineHelp", QStringLiteral("联机帮助(&H)"), QKeySequence(Qt::Key_F1)), &QAction::triggered,
          this, [] { KyShowHelp("ControlCenter"); });
  help->addSeparator();
  mniCheckUpdate = item(help, "mniCheckUpdate", QStringLiteral("检查更新(&C)"));
  connect(mniCheckUpdate, &QAction::triggered, this, &TfrmControlCenter::CheckUpdate);
  item(help, "mniSupport", QStringLiteral("反馈支持(&S)"));
  item(help, "mniBankSite", QStringLiteral("银行网站(&H)"));
  help->addSeparator();
  mniAbout = item(help, "mniAbout", QStringLiteral("关于系统(&A)..."));
  // The result of LoadAbout is discarded because LoadAbout shows its own error.
  connect(mniAbout, &QAction::triggered, this, [] { LoadAbout(); });
}

void TfrmControlCenter::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("stbMain"));
  // The panel widths are 250, 350, a stretching panel, 150 centred for the accounting date, two
  // hidden panels and 125 right-aligned for the version. The last width is the 125 that
  // SetStatusTexts elides against.
  stbPanels[0] = NewPanel(bar, 0, 250, Qt::AlignLeft, false);
  stbPanels[1] = NewPanel(bar, 1, 350, Qt::AlignLeft, false);
  stbPanels[2] = NewPanel(bar, 2, 0, Qt::AlignLeft, true);
  stbPanels[3] = NewPanel(bar, 3, 150, Qt::AlignCenter, false);
  stbPanels[4] = NewPanel(bar, 4, 0, Qt::AlignLeft, false);
  stbPanels[5] = NewPanel(bar, 5, 0, Qt::AlignLeft, false);
  stbPanels[6] = NewPanel(bar, 6, 125, Qt::AlignRight, false);
}

void TfrmControlCenter::CreateNavigation() {
  // The navigation pane can be dragged between 25 and 300 px wide. The splitter does not collapse
  // it, because children are not collapsible.
  auto* navigation = new QWidget(splMain);
  navigation->setObjectName(QStringLiteral("pnlNavigation"));
  navigation->setMaximumWidth(300);
  navigation->setMinimumWidth(25);
  auto* row = new QHBoxLayout(navigation);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  tcModuleGroup = new ky::GroupTabBar(navigation);
  tcModuleGroup->setObjectName(QStringLiteral("tcModuleGroup"));
  row->addWidget(tcModuleGroup, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  row->addLayout(column, 1);
  lblFuncNav = new QLabel(QStringLiteral("功能导航"), navigation);
  lblFuncNav->setObjectName(QStringLiteral("lblFuncNav"));
  lblFuncNav->setContentsMargins(8, 5, 8, 5);
  lblFuncNav->setAutoFillBackground(true);
  QFont bold = lblFuncNav->font();
  bold.setBold(true);
  lblFuncNav->setFont(bold);
  column->addWidget(lblFuncNav);
  tvFuncList = new QTreeWidget(navigation);
  tvFuncList->setObjectName(QStringLiteral("tvFuncList"));
  tvFuncList->setHeaderHidden(true);
  tvFuncList->setIconSize(QSize(16, 16));
  tvFuncList->setContextMenuPolicy(Qt::CustomContextMenu);
  column->addWidget(tvFuncList, 1);
  splMain->addWidget(navigation);

  // Tab i maps to FGroupCodes[i]. The guard ignores the -1 and out-of-range indexes a tab bar can
  // report while its tabs change.
  connect(tcModuleGroup, &QTabBar::currentChanged, this, [this](int aIndex) {
    if (aIndex < 0 || aIndex >= FGroupCodes.size()) return;
    if (const std::string error = BuildFuncTree(ky::S(FGroupCodes[aIndex])); !error.empty())
      KyMessageError("加载交易组件列表出错！", error);
  });
  // Single and double clicks both go to TreeItemActivated, which decides from the click mode
  // whether to open the function.
  connect(tvFuncList, &QTreeWidget::currentItemChanged, this, &TfrmControlCenter::TreeSelectionChanged);
  connect(tvFuncList, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* aItem) { TreeItemActivated(aItem, false); });
  connect(tvFuncList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* aItem) { TreeItemActivated(aItem, true); });
  connect(tvFuncList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aPos) { ShowFavoriteMenu(aPos, false); });

  // One pop-up menu serves both the tree and the list. FFavoriteMenuFromList records which view
  // opened it, so that "添加到收藏夹" reads that view's current item.
  pmFavorite = new QMenu(this);
  pmFavorite->setObjectName(QStringLiteral("pmFavorite"));
  mniAddFavorite = pmFavorite->addAction(QStringLiteral("添加到收藏夹"));
  mniAddFavorite->setObjectName(QStringLiteral("mniAddFavorite"));
  mniRemoveFavorite = pmFavorite->addAction(QStringLiteral("从收藏夹移除"));
  mniRemoveFavorite->setObjectName(QStringLiteral("mniRemoveFavorite"));
  connect(mniAddFavorite, &QAction::triggered, this, [this] { AddToFavorites(FFavoriteMenuFromList); });
  connect(mniRemoveFavorite, &QAction::triggered, this, &TfrmControlCenter::RemoveFromFavorites);
}

void TfrmControlCenter::CreateWorkSpace() {
  // WorkSpaceChanged, ShowStartPage and the host's signals compare tab indexes with wpStart and
  // wpBusiness, so the order of the addTab calls below matters.
  pcWorkSpace = new QTabWidget(splMain);
  pcWorkSpace->setObjectName(QStringLiteral("pcWorkSpace"));
  pcWorkSpace->setTabPosition(QTabWidget::South);
  pcWorkSpace->setDocumentMode(true);

  // Page 0 of this stack is the start page and page 1 is the function list. TreeSelectionChanged,
  // WorkSpaceChanged and ShowStartPage switch between them by these indexes.
  nbStartPage = new QStackedWidget;
  nbStartPage->setObjectName(QStringLiteral("nbStartPage"));
  nbStart = new ky::StartPage(nbStartPage);
  nbStartPage->addWidget(nbStart);
  auto* listPage = new QWidget(nbStartPage);
  listPage->setObjectName(QStringLiteral("nbFuncList"));
  auto* listLayout = new QVBoxLayout(listPage);
  listLayout->setContentsMargins(0, 0, 0, 0);
  lvFuncList = new QListWidget(listPage);
  lvFuncList->setObjectName(QStringLiteral("lvFuncList"));
  lvFuncList->setViewMode(QListView::IconMode);
  lvFuncList->setIconSize(QSize(32, 32));
  lvFuncList->setGridSize(QSize(120, 76));
  lvFuncList->setResizeMode(QListView::Adjust);
  lvFuncList->setMovement(QListView::Static);
  lvFuncList->setWordWrap(true);
  lvFuncList->setContextMenuPolicy(Qt::CustomContextMenu);
  listLayout->addWidget(lvFuncList);
  nbStartPage->addWidget(listPage);
  // A double click in the list opens the item's function. OpenFunction ignores group items.
  connect(lvFuncList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* aItem) { OpenFunction(ky::FuncInfoOf(aItem)); });
  connect(lvFuncList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aPos) { ShowFavoriteMenu(aPos, true); });
  pcWorkSpace->addTab(nbStartPage, QStringLiteral("系统首页"));

  pcBusiness = new QTabWidget;
  pcBusiness->setObjectName(QStringLiteral("pcBusiness"));
  pcBusiness->setTabsClosable(true);
  pcBusiness->setMovable(false);
  btnPageMenu = new QToolButton(pcBusiness);
  btnPageMenu->setObjectName(QStringLiteral("btnPageMenu"));
  btnPageMenu->setArrowType(Qt::DownArrow);
  btnPageMenu->setAutoRaise(true);
  btnPageMenu->setToolTip(QStringLiteral("页面列表"));
  // The page menu is rebuilt on every click so that it lists the pages open at that moment. It is
  // deleted later, after exec returns.
  connect(btnPageMenu, &QToolButton::clicked, this, [this] {
    QMenu* menu = BuildPageMenu();
    menu->exec(btnPageMenu->mapToGlobal(QPoint(0, btnPageMenu->height())));
    menu->deleteLater();
  });
  pcBusiness->setCornerWidget(btnPageMenu, Qt::TopRightCorner);
  pcWorkSpace->addTab(pcBusiness, QStringLiteral("业务区"));
  // The host manages the module pages inside pcBusiness.
  FHost = new ky::ModuleHost(pcBusiness);
  FHost->SetPageIcon(ky::FuncIcon(ky::fiFunction));
  // Showing a module page brings the business tab forward. When the last page closes, the window
  // returns to the start page.
  connect(FHost, &ky::ModuleHost::ModulePageShown, this, [this] { pcWorkSpace->setCurrentIndex(wpBusiness); });
  connect(FHost, &ky::ModuleHost::AllPagesClosed, this, &TfrmControlCenter::ShowStartPage);
  connect(pcBusiness, &QTabWidget::currentChanged, this, &TfrmControlCenter::BusinessPageChanged);

  tsLog = new QWidget;
  tsLog->setObjectName(QStringLiteral("tsLog"));
  auto* logLayout = new QVBoxLayout(tsLog);
  auto* logNote = new QLabel(QStringLiteral("日志查看器尚未提供：本版本的日志区暂无内容。"), tsLog);
  logNote->setObjectName(QStringLiteral("lblLogViewerStandIn"));
  logNote->setAlignment(Qt::AlignCenter);
  logLayout->addWidget(logNote);
  pcWorkSpace->addTab(tsLog, QStringLiteral("日志区"));
  connect(pcWorkSpace, &QTabWidget::currentChanged, this, &TfrmControlCenter::WorkSpaceChanged);

  splMain->addWidget(pcWorkSpace);
  // Only the workspace stretches when the window grows. The navigation pane keeps its width,
  // starting from 230 of the initial 1060 px.
  splMain->setStretchFactor(0, 0);
  splMain->setStretchFactor(1, 1);
  splMain->setSizes({230, 830});
  // Moving the splitter re-arranges the list's icons.
  connect(splMain, &QSplitter::splitterMoved, lvFuncList, [this] { lvFuncList->doItemsLayout(); });
}

void TfrmControlCenter::CreateTimers() {
  auto timer = [this](const char* aName, int aInterval, bool aSingleShot) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(aName));
    t->setInterval(aInterval);
    t->setSingleShot(aSingleShot);
    return t;
  };
  // tmrAutoLock and tmrOnlineLock repeat every second, while TaskMsg (500 ms) and LogonInfo (2000
  // ms) fire once per start. None is started here; in this file only ApplyUserOptions starts or
  // stops tmrAutoLock.
  tmrAutoLock = timer("tmrAutoLock", 1000, false);
  tmrOnlineLock = timer("tmrOnlineLock", 1000, false);
  TaskMsg = timer("TaskMsg", 500, true);
  LogonInfo = timer("LogonInfo", 2000, true);
  connect(tmrAutoLock, &QTimer::timeout, this, &TfrmControlCenter::OnAutoLockTimer);
  connect(tmrOnlineLock, &QTimer::timeout, this, &TfrmControlCenter::OnOnlineLockTimer);
  connect(TaskMsg, &QTimer::timeout, this, &TfrmControlCenter::OnTaskMsgTimer);
  connect(LogonInfo, &QTimer::timeout, this, &TfrmControlCenter::OnLogonInfoTimer);
}

// --- initialisation -----------------------------------------------------------

std::string TfrmControlCenter::InitControlCenter() {
  // Returns an empty string on success and an error text otherwise; any std::exception is turned
  // into its text. showEvent treats a non-empty result as fatal.
  try {
    setWindowTitle(QApplication::applicationDisplayName());
    // The password action, and through the changed connection its menu item, is shown only when
    // the check mode is "0".
    actModiPass->setVisible(gKySysConfig->GetCheckMode() == "0");

    // The welcome picture is optional and is used only when Welcome.jpg exists as a file in the
    // resource path.
    const QString welcome = ky::Q(KyGetResPath()) + QStringLiteral("Welcome.jpg");
    if (QFileInfo(welcome).isFile()) nbStart->SetWelcomePicture(QPixmap(welcome));

    pcBusiness->setCurrentIndex(-1);
    SetStatusTexts();
    ApplyUserOptions();
    if (std::string error = BuildModuleGroups(); !error.empty()) return ky::Format("加载功能分组列表出错！错误原因：%s", error.c_str());
    // The tree is built for the first group code, or for an empty code when there are no groups.
    const std::string first = FGroupCodes.isEmpty() ? std::string() : ky::S(FGroupCodes.first());
    if (std::string error = BuildFuncTree(first); !error.empty())
      return ky::Format("加载交易组件列表出错！错误原因：%s", error.c_str());
    // Selecting the first top-level item triggers TreeSelectionChanged, which shows the start
    // page, the favourites or a group's list according to that item's kind.
    tvFuncList->setCurrentItem(tvFuncList->topLevelItem(0));
    StartServices();
    // FInitialised is set only after every step has succeeded, including StartServices.
    FInitialised = true;
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

void TfrmControlCenter::SetStatusTexts() {
  const TKySysConfig& config = *gKySysConfig;
  // A bank console shows the organisation's name; any other console shows the company's name.
  stbPanels[0]->setText(ky::IsBankConsole()
                            ? QStringLiteral(" 当前%1: %2").arg(QStringLiteral("机构"), ky::Q(config.GetOrganName()))
                            : QStringLiteral(" 当前%1: %2").arg(QStringLiteral("企业"), ky::Q(config.GetCorpName())));
  stbPanels[1]->setText(QStringLiteral(" 欢迎您: %1 上次登录时间: %2")
                            .arg(ky::Q(config.GetUserName()), ky::Q(config.GetLastLoginTime())));
  stbPanels[2]->clear();
  RefreshAccDate();
  const QString version = QStringLiteral("版本号: %1 ").arg(ky::Q(config.GetVersion()));
  stbPanels[6]->setToolTip(version);
  // The version is elided to 117 px, the panel's 125 px less its 4 px margins on each side. The
  // full text stays available as the tooltip.
  stbPanels[6]->setText(stbPanels[6]->fontMetrics().elidedText(version, Qt::ElideRight, 125 - 8));
}

void TfrmControlCenter::RefreshAccDate() {
  // RefreshAccDate is also run on WM_REFRESHACCDATE, so the date can change while the window is
  // open.
  stbPanels[3]->setText(QStringLiteral("会计日期: %1").arg(ky::Q(ky::DateText(gKySysConfig->GetAccDate()))));
}

void TfrmControlCenter::ApplyUserOptions() {
  TKyUserConfig& user = *gKyUserConfig;
  tbrMain->setVisible(user.GetShowToolBar());
  mniToolBar->setChecked(user.GetShowToolBar());
  statusBar()->setVisible(user.GetShowStatusBar());
  mniStatusBar->setChecked(user.GetShowStatusBar());

  // Out-of-range stored schemes are clamped. With six skins, 9 becomes 5 and -1 becomes 0.
  const int skin = std::clamp(user.GetSkinScheme(), 0, int(mniSkins.size()) - 1);
  gCurrSkinScheme = TSkinScheme(skin);
  for (int i = 0; i < int(mniSkins.size()); ++i) mniSkins[i]->setChecked(i == skin);
  KyChangeSkinScheme(TSkinScheme(skin));
  ApplySkinColours();

  // Auto-lock depends only on the timer running, and the timer follows the user option.
  if (user.GetAutoLock())
    tmrAutoLock->start();
  else
    tmrAutoLock->stop();

  TKySysConfig& config = *gKySysConfig;
  // The user's options file is keyed by organisation, company and user code, and the current user
  // name is stored with it.
  user.SetUserName(config.GetUserName());
  std::string error;
  if (user.SaveToFile(config.GetOrganCode(), config.GetCorpCode(), config.GetUserCode(), error) != 0) {
    KyMessageError("保存用户选项配置出错！", error);
    // If the user file cannot be saved, the system configuration's skin is left unsynchronised.
    return;
  }
  // The system configuration is written only when its skin differs from the user's, so unchanged
  // options cause no second save.
  if (config.GetSkinScheme() != user.GetSkinScheme()) {
    config.SetSkinScheme(user.GetSkinScheme());
    if (config.SaveToFile(error) != 0) KyMessageError("保存系统参数配置出错！", error);
  }
}

void TfrmControlCenter::ApplySkinColours() {
  const TSkinScheme scheme = gCurrSkinScheme;
  pnlBackground->SetGradientColors(ky::SkinGradientFrom(scheme), ky::SkinGradientTo(scheme));
  const QColor tabs = ky::SkinFormColor(scheme);
  // All five widgets get the skin's form colour as their window colour.
  for (QWidget* w : {static_cast<QWidget*>(tcModuleGroup), static_cast<QWidget*>(lblFuncNav),
                     static_cast<QWidget*>(splMain), static_cast<QWidget*>(pcWorkSpace),
                     static_cast<QWidget*>(pcBusiness)}) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, tabs);
    w->setPalette(palette);
  }
}

// Each of the three option changes edits one value in gKyUserConfig, then reapplies and saves
// every option through ApplyUserOptions.
void TfrmControlCenter::SetSkin(int aScheme) {
  gKyUserConfig->SetSkinScheme(aScheme);
  ApplyUserOptions();
}

void TfrmControlCenter::ToggleToolBar() {
  gKyUserConfig->SetShowToolBar(!gKyUserConfig->GetShowToolBar());
  ApplyUserOptions();
}

void TfrmControlCenter::ToggleStatusBar() {
  gKyUserConfig->SetShowStatusBar(!gKyUserConfig->GetShowStatusBar());
  ApplyUserOptions();
}

std::string TfrmControlCenter::BuildModuleGroups() {
  try {
    // Signals are blocked while the tabs are rebuilt, so currentChanged cannot build a tree for a
    // half-built list. The previous blocking state is restored at the end.
    const bool blocked = tcModuleGroup->blockSignals(true);
    while (tcModuleGroup->count() > 0) tcModuleGroup->removeTab(0);
    FGroupCodes.clear();
    FQuickMenu.clear();
    // Fresh menu rights are created for each rebuild, and the quick menu is reread.
    FMenuRights = std::make_unique<ky::MenuRights>();

    // The quick menu's tab, when its file can be read; one that cannot is
    // reported and left out, and the console opens without it.
    const std::string quickName = gKySysParam->GetQuickMenuCaption();
    bool quickMenu = false;
    if (QFileInfo::exists(ky::Q(ky::QuickMenuFileName()))) {
      std::string error;
      if (ky::ReadQuickMenuFile(ky::QuickMenuFileName(), FQuickMenu, error) == 0)
        quickMenu = true;
      else
        KyMessageError(ky::Format("%s配置文件解密出错！", quickName.c_str()), error);
    }
    // The quick menu's caption is passed only when its file was read successfully; otherwise
    // nullptr is passed.
    for (const ky::ModuleGroupTab& tab : ky::ModuleGroupTabs(*FMenuRights, quickMenu ? &quickName : nullptr)) {
      tcModuleGroup->addTab(ky::VerticalCaption(tab.Name));
      FGroupCodes.append(ky::Q(tab.Code));
    }
    // A single group gets no tab and the tab bar is hidden. FGroupCodes still holds that group's
    // code, which InitControlCenter uses to build the tree.
    if (tcModuleGroup->count() == 1) tcModuleGroup->removeTab(0);
    tcModuleGroup->setVisible(tcModuleGroup->count() > 0);
    // This selection happens while signals are blocked, so it builds no tree. InitControlCenter
    // builds it afterwards.
    if (tcModuleGroup->count() > 0) tcModuleGroup->setCurrentIndex(0);
    tcModuleGroup->blockSignals(blocked);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string TfrmControlCenter::BuildFuncTree(const std::string& aGroupCode) {
  try {
    // The tree is filled for the group from the quick menu and the current menu rights. A throw
    // becomes the returned error text.
    ky::FillFuncTree(tvFuncList, aGroupCode, FQuickMenu, MenuRights());
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

// --- the tree and the list ------------------------------------------------------

void TfrmControlCenter::TreeSelectionChanged(QTreeWidgetItem* aCurrent, QTreeWidgetItem* aPrevious) {
  // The previous group node gets its plain icon back, and the newly current group gets the
  // selected icon below.
  if (aPrevious && ky::FuncInfoOf(aPrevious).FuncKind == fkGroup) aPrevious->setIcon(0, ky::FuncIcon(ky::fiGroup));
  if (!aCurrent) return;
  const TFuncInfo info = ky::FuncInfoOf(aCurrent);
  switch (info.FuncKind) {
  case fkStartPage:
    nbStartPage->setCurrentIndex(0);
    break;
  case fkFavorite:
    LoadFavorites();
    nbStartPage->setCurrentIndex(1);
    break;
  case fkGroup:
    aCurrent->setIcon(0, ky::FuncIcon(ky::fiGroupSelected));
    FillListFromNode(aCurrent);
    // The function list is brought forward only when the start tab is showing. A group picked
    // while the business area is in view just fills the list.
    if (pcWorkSpace->currentIndex() == wpStart) nbStartPage->setCurrentIndex(1);
    aCurrent->setExpanded(true);
    break;
  default:
    break;
  }
}

void TfrmControlCenter::FillListFromNode(QTreeWidgetItem* aNode) {
  lvFuncList->clear();
  for (int i = 0; i < aNode->childCount(); ++i) {
    const TFuncInfo info = ky::FuncInfoOf(aNode->child(i));
    auto* item = new QListWidgetItem(ky::FuncIcon(info.FuncKind == fkGroup ? ky::fiListGroup : ky::fiListFunction),
                                     ky::Q(info.FuncName), lvFuncList);
    ky::SetFuncInfo(item, info);
  }
}

// The mode decides the trigger. With mode 1, a single click gives false ≠ true and opens the
// function, while a double click gives true ≠ true and does not. With any other mode only a double
// click opens it.
void TfrmControlCenter::TreeItemActivated(QTreeWidgetItem* aItem, bool aDoubleClick) {
  const TFuncInfo info = ky::FuncInfoOf(aItem);
  if (info.FuncKind != fkFunction) return;
  const bool singleClick = gKySysParam->GetFuncTreeClickMode() == 1;
  if (aDoubleClick != singleClick) OpenFunction(info);
}

void TfrmControlCenter::OpenFunction(const TFuncInfo& aInfo) {
  if (aInfo.FuncKind != fkFunction) return;
  // The module info is released to KyLoadModule, and this function no longer deletes it.
  auto module = std::make_unique<TModuleInfo>();
  module->ModuleCode = aInfo.FuncCode;
  module->ModuleName = aInfo.FuncName;
  KyLoadModule(module.release());
}

// --- favourites ---------------------------------------------------------------------

void TfrmControlCenter::LoadFavorites() {
  lvFuncList->clear();
  const TKySysConfig& config = *gKySysConfig;
  ky::FavoriteUsers users;
  std::string message, detail;
  // A failed read shows the message and the detail joined by a space, and leaves the list empty.
  if (ky::ReadFavoriteFile(ky::FavoriteFileName(), users, message, detail) != 0) {
    KyMessageError("加载收藏夹数据出错！", message + (detail.empty() ? "" : " " + detail));
    return;
  }
  const ky::MenuRights& rights = MenuRights();
  // The current user's favourites are filtered by the menu rights, so modules the user may no
  // longer open are left out.
  const auto modules = ky::UserFavorites(users, config.GetOrganCode(), config.GetCorpCode(), config.GetUserCode(),
                                         [&rights](const std::string& aCode) { return rights.HasRight(aCode); });
  for (const ky::FavoriteModule& module : modules) {
    const std::string code = ky::Trim(module.ModuleCode);
    const std::string name = KyGetModuleName(code);
    auto* item = new QListWidgetItem(ky::FuncIcon(ky::fiListFunction), ky::Q(name), lvFuncList);
    ky::SetFuncInfo(item, {code, name, fkFunction});
  }
}

void TfrmControlCenter::ShowFavoriteMenu(const QPoint& aPos, bool aFromList) {
  // Right-clicking a list item makes it current; right-clicking empty space keeps the previous
  // current item. Either way, the menu opens only for a function. The tree's current node decides
  // between add and remove: remove is offered only while the favourites node is selected.
  if (aFromList) {
    QListWidgetItem* item = lvFuncList->itemAt(aPos);
    if (item) lvFuncList->setCurrentItem(item);
    if (!lvFuncList->currentItem() || ky::FuncInfoOf(lvFuncList->currentItem()).FuncKind != fkFunction) return;
    const bool inFavorites = ky::FuncInfoOf(tvFuncList->currentItem()).FuncKind == fkFavorite;
    mniAddFavorite->setVisible(!inFavorites);
    mniRemoveFavorite->setVisible(inFavorites);
  } else {
    // In the tree, only function nodes get the menu, and they are only offered "添加到收藏夹".
    QTreeWidgetItem* node = tvFuncList->itemAt(aPos);
    if (!node || ky::FuncInfoOf(node).FuncKind != fkFunction) return;
    tvFuncList->setCurrentItem(node);
    mniAddFavorite->setVisible(true);
    mniRemoveFavorite->setVisible(false);
  }
  FFavoriteMenuFromList = aFromList;
  // For item views, customContextMenuRequested reports the position in viewport coordinates, so it
  // is mapped from the viewport.
  QWidget* source = aFromList ? lvFuncList->viewport() : tvFuncList->viewport();
  pmFavorite->popup(source->mapToGlobal(aPos));
}

void TfrmControlCenter::AddToFavorites(bool aFromList) {
  // The item is read from whichever view opened the menu.
  const TFuncInfo info = aFromList ? ky::FuncInfoOf(lvFuncList->currentItem()) : ky::FuncInfoOf(tvFuncList->currentItem());
  if (info.FuncKind != fkFunction) return;
  const TKySysConfig& config = *gKySysConfig;
  const ky::MenuRights& rights = MenuRights();
  std::string message, detail;
  // AddFavorite is given the rights check as well, along with the current organisation, company
  // and user codes.
  if (ky::AddFavorite(ky::FavoriteFileName(), config.GetOrganCode(), config.GetCorpCode(), config.GetUserCode(),
                      {info.FuncCode, info.FuncName}, [&rights](const std::string& aCode) { return rights.HasRight(aCode); },
                      message, detail) != 0) {
    KyMessageError(message, detail); // the step that failed says which
    return;
  }
  KyMessageInformation(ky::Format("组件【%s】已经成功添加至收藏夹！", info.FuncName.c_str()));
}

void TfrmControlCenter::RemoveFromFavorites() {
  QListWidgetItem* item = lvFuncList->currentItem();
  const TFuncInfo info = ky::FuncInfoOf(item);
  // The file is updated first. The list item is deleted only when the removal succeeded, so the
  // list and the file stay in step.
  if (!item || info.FuncKind != fkFunction) return;
  const TKySysConfig& config = *gKySysConfig;
  std::string message, detail;
  if (ky::RemoveFavorite(ky::FavoriteFileName(), config.GetOrganCode(), config.GetCorpCode(), config.GetUserCode(),
                         info.FuncCode, message, detail) != 0) {
    KyMessageError(message, detail);
    return;
  }
  // Deleting a QListWidgetItem also removes it from lvFuncList.
  delete item;
  KyMessageInformation(ky::Format("组件【%s】已经从收藏夹中移除！", info.FuncName.c_str()));
}

// --- business pages -----------------------------------------------------------------

QMenu* TfrmControlCenter::BuildPageMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("pmPageList"));
  QAction* closeAll = menu->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("全部关闭"));
  closeAll->setObjectName(QStringLiteral("mniCloseAll"));
  // "全部关闭" is disabled while no page is open.
  closeAll->setEnabled(pcBusiness->count() > 0);
  connect(closeAll, &QAction::triggered, this, &TfrmControlCenter::CloseAllPages);
  menu->addSeparator();
  for (int i = 0; i < pcBusiness->count(); ++i) {
    QAction* page = menu->addAction(pcBusiness->tabIcon(i), pcBusiness->tabText(i));
    page->setEnabled(pcBusiness->isTabEnabled(i));
    page->setCheckable(true);
    page->setChecked(i == pcBusiness->currentIndex());
    // The tab's widget is held through a QPointer, so a page closed while the menu is open is
    // skipped rather than selected.
    QPointer<QWidget> widget = pcBusiness->widget(i);
    connect(page, &QAction::triggered, this, [this, widget] {
      if (widget) pcBusiness->setCurrentWidget(widget);
    });
  }
  return menu;
}

void TfrmControlCenter::CloseAllPages() {
  // Each page is asked once, from the last; a page that refuses stays open.
  QList<QPointer<ky::ModuleSheet>> pages;
  for (int i = 0; i < FHost->PageCount(); ++i) pages.append(FHost->Page(i));
  for (auto it = pages.rbegin(); it != pages.rend(); ++it)
    if (*it) FHost->ClosePage(*it);
}

void TfrmControlCenter::BusinessPageChanged(int aIndex) {
  // The close button shows on the active page only.
  QTabBar* bar = pcBusiness->tabBar();
  // The close button of every tab except the active one is hidden, and the active tab's button is
  // shown.
  for (int i = 0; i < bar->count(); ++i)
    if (QWidget* button = bar->tabButton(i, QTabBar::RightSide)) button->setVisible(i == aIndex);
}

void TfrmControlCenter::WorkSpaceChanged(int aIndex) {
  // The active module's form learns whether the business area is in view.
  if (ky::ModuleSheet* sheet = FHost->Page(pcBusiness->currentIndex()); sheet && sheet->ModuleInfo())
    if (QWidget* form = sheet->ModuleInfo()->FormHandle)
    {
      // The event carries true only when the business tab became current. It is sent only if the
      // current page has a form.
      ky::DockControlChangeEvent change(aIndex == wpBusiness);
      QCoreApplication::sendEvent(form, &change);
    }
  // Returning to the start tab with no business pages open also resets the stack to the start
  // page.
  if (aIndex == wpStart && pcBusiness->count() == 0) nbStartPage->setCurrentIndex(0);
}

void TfrmControlCenter::ShowStartPage() {
  pcWorkSpace->setCurrentIndex(wpStart);
  nbStartPage->setCurrentIndex(0);
}

const ky::MenuRights& TfrmControlCenter::MenuRights() {
  // The rights are created on first use, so MenuRights works before BuildModuleGroups has run.
  if (!FMenuRights) FMenuRights = std::make_unique<ky::MenuRights>();
  return *FMenuRights;
}

bool TfrmControlCenter::event(QEvent* aEvent) {
  // The accounting date panel is refreshed in place, and the event counts as handled.
  if (aEvent->type() == WM_REFRESHACCDATE) {
    RefreshAccDate();
    return true;
  }
  if (aEvent->type() == WM_CLOSEMODULE) {
    // Modules address the main window; the page host closes the page.
    QCoreApplication::sendEvent(FHost, aEvent);
    return true;
  }
  return QMainWindow::event(aEvent);
}

void TfrmControlCenter::showEvent(QShowEvent* aEvent) {
  QMainWindow::showEvent(aEvent);
  // FShown makes the initialisation run on the first show only; later shows skip it.
  if (FShown) return;
  FShown = true;
  if (const std::string error = InitControlCenter(); !error.empty()) {
    // FInitFailed is read by LoadControlCenter right after show() returns.
    FInitFailed = true;
    KyMessageError("初始化控制中心窗体出错！", error);
    ky::TerminateApplication();
  }
}

// The window is sized to the primary screen's available area, placed at (0, 0) and shown. Showing
// runs InitControlCenter synchronously through showEvent. On failure the window is deleted and
// aWindow is left null. WA_DeleteOnClose makes a later close delete the window.
int LoadControlCenter(TfrmControlCenter*& aWindow) {
  aWindow = nullptr;
  try {
    aWindow = new TfrmControlCenter;
    aWindow->setAttribute(Qt::WA_DeleteOnClose);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) aWindow->setGeometry(screen->availableGeometry());
    aWindow->move(0, 0);
    aWindow->show();
    // Start-up's loop has not begun yet: a failed initialisation ends the
    // program through the result.
    if (aWindow->InitFailed()) {
      delete aWindow;
      aWindow = nullptr;
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    // aWindow may still be null here if the constructor threw. Deleting a null pointer does
    // nothing.
    delete aWindow;
    aWindow = nullptr;
    KyMessageError(ky::Format("加载%s窗体出错！", "控制中心"), e.what());
    return -1;
  }
}
