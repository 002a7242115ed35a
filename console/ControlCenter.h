// TfrmControlCenter: the console's main window. The user's business
// functions as group tabs and a function tree on the left; on the right the
// work area with the start page, the business area (one page per open
// module, hosted by the page host) and the log area; the main menu, the
// toolbar and the status bar. It opens functions through the module
// catalogue, keeps the user's favourites, applies the user's options and
// skin, and runs the services of a logged-in user: the start page's
// queries, the task reminder, locking, the forced sign-off, re-login and
// the closing sequence.
#pragma once

#include "KyFuncTree.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TRzPanel;

namespace ky {
class GroupTabBar;
class ModuleHost;
class StartPage;
} // namespace ky

class TfrmControlCenter : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmControlCenter(QWidget* aParent = nullptr);
  ~TfrmControlCenter() override;

  // --- controls -------------------------------------------------------------
  QToolBar* tbrMain = nullptr;
  QAction* actRelogin = nullptr;
  QAction* actLock = nullptr;
  QAction* actModiPass = nullptr;
  QAction* actUserOption = nullptr;
  QAction* actHelp = nullptr;
  QAction* actExit = nullptr;
  QAction* mniToolBar = nullptr;
  QAction* mniStatusBar = nullptr;
  std::array<QAction*, 6> mniSkins{};
  QAction* mniPrintOption = nullptr;
  QAction* mniCheckUpdate = nullptr;
  QAction* mniAbout = nullptr;
  // Status panels 0-6: organisation or corporation, welcome, filler,
  // accounting date, two unused, version.
  std::array<QLabel*, 7> stbPanels{};

  TRzPanel* pnlBackground = nullptr;
  ky::GroupTabBar* tcModuleGroup = nullptr;
  QLabel* lblFuncNav = nullptr;
  QTreeWidget* tvFuncList = nullptr;
  QSplitter* splMain = nullptr;
  QTabWidget* pcWorkSpace = nullptr;
  QStackedWidget* nbStartPage = nullptr; // "nbStart" and "nbFuncList"
  ky::StartPage* nbStart = nullptr;
  QListWidget* lvFuncList = nullptr;
  QTabWidget* pcBusiness = nullptr;
  QToolButton* btnPageMenu = nullptr;
  QWidget* tsLog = nullptr;
  QMenu* pmFavorite = nullptr;
  QAction* mniAddFavorite = nullptr;
  QAction* mniRemoveFavorite = nullptr;

  QTimer* tmrAutoLock = nullptr;
  QTimer* tmrOnlineLock = nullptr;
  QTimer* TaskMsg = nullptr;
  QTimer* LogonInfo = nullptr;

  // True exactly while the lock dialog is up.
  bool SysLocked = false;

  // The work area's pages.
  enum WorkSpacePage { wpStart = 0, wpBusiness = 1, wpLog = 2 };

  // --- initialisation -------------------------------------------------------
  // Runs after login and after each re-login: "" or the error text.
  std::string InitControlCenter();
  // Whether the initialisation at the first showing failed (the program
  // ends).
  bool InitFailed() const { return FInitFailed; }
  // Applies the user's toolbar, status bar, skin and automatic-lock options.
  void ApplyUserOptions();
  // The group tabs ("" or the error text) and the function tree of a group.
  std::string BuildModuleGroups();
  std::string BuildFuncTree(const std::string& aGroupCode);
  // The group code of each tab, in tab order ("" for the quick menu).
  const QStringList& GroupCodes() const { return FGroupCodes; }

  // --- commands -------------------------------------------------------------
  void Relogin();
  void LockSystem();
  void ModifyPassword();
  void ShowUserOptions();
  void ShowPrintOptions();
  void CheckUpdate();
  void SetSkin(int aScheme);
  void ToggleToolBar();
  void ToggleStatusBar();
  // Opens the function of a tree node or list item.
  void OpenFunction(const TFuncInfo& aInfo);
  void LoadFavorites();
  // Adds the function of the tree's selected node (aFromList false) or of
  // the list's selected item; removes the list's selected item.
  void AddToFavorites(bool aFromList);
  void RemoveFromFavorites();
  // "全部关闭": asks every open page once; a page that refuses stays.
  void CloseAllPages();
  // The page menu as the page control's menu button shows it.
  QMenu* BuildPageMenu();

  // --- timers ---------------------------------------------------------------
  void OnAutoLockTimer();
  void OnOnlineLockTimer();
  void OnTaskMsgTimer();
  void OnLogonInfoTimer();

  // Rewrites the accounting date panel ("会计日期: yyyy-MM-dd").
  void RefreshAccDate();

protected:
  bool event(QEvent* aEvent) override;
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

private:
  void CreateActions();
  void CreateMenus();
  void CreateStatusBar();
  void CreateNavigation();
  void CreateWorkSpace();
  void CreateTimers();
  void ApplySkinColours();
  void SetStatusTexts();
  void StartServices();
  void StopLockTimers();
  void RestartLockTimers();
  void ShowLogArea();
  void TreeSelectionChanged(QTreeWidgetItem* aCurrent, QTreeWidgetItem* aPrevious);
  void TreeItemActivated(QTreeWidgetItem* aItem, bool aDoubleClick);
  void ShowFavoriteMenu(const QPoint& aPos, bool aFromList);
  void FillListFromNode(QTreeWidgetItem* aNode);
  void WorkSpaceChanged(int aIndex);
  void BusinessPageChanged(int aIndex);
  void ShowStartPage();
  bool SignOffAndClose();
  // The user's menu rights of this login (read when first asked for; the
  // group tabs read them afresh after each login).
  const ky::MenuRights& MenuRights();

  QStringList FGroupCodes;
  std::vector<ky::QuickMenuGroup> FQuickMenu;
  // The user's functions in menus, read once per login.
  std::unique_ptr<ky::MenuRights> FMenuRights;
  bool FQuickMenuRead = false;
  bool FInitialised = false;
  bool FShown = false;
  bool FInitFailed = false;
  bool FClosing = false;
  bool FFavoriteMenuFromList = false;
  ky::ModuleHost* FHost = nullptr;
};

// Creates the main window and shows it. 0, or -1 after "加载%s窗体出错！"
// naming the control center or after a failed initialisation (shown).
int LoadControlCenter(TfrmControlCenter*& aWindow);
