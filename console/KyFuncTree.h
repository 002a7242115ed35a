// The console's function navigation: the group tabs and the function tree
// built from the user's rights (gKyUserPopedomQuery: TR_CODE, TR_NAME,
// BUSI_CODE, BUSI_NAME, RESERVED1 group code, RESERVED2 group name), the
// quick menu, and the record each tree node and list item carries.
//
// A function appears in menus when position 8 of its attribute string
// (gKyTradeCodeQuery) is "0". The attributes are read into a map once per
// build: a lookup per row would make a build quadratic in the rights.
#pragma once

#include "KyConsoleIcons.h"
#include "KyGlobalVariable.h"
#include "KyQuickMenuFile.h"

#include <QMetaType>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QListWidgetItem;

// What a tree node or list item stands for.
enum TFuncKind { fkStartPage = 0, fkFavorite = 1, fkGroup = 2, fkFunction = 3 };

Q_DECLARE_METATYPE(TFuncInfo)

namespace ky {


TFuncInfo FuncInfoOf(const QTreeWidgetItem* aItem);
TFuncInfo FuncInfoOf(const QListWidgetItem* aItem);
void SetFuncInfo(QTreeWidgetItem* aItem, const TFuncInfo& aInfo);
void SetFuncInfo(QListWidgetItem* aItem, const TFuncInfo& aInfo);

// The trade codes the user may open and that appear in menus, and a lookup
// of them. Built from the two tables once per login: the tabs and every
// tree of the session use it.
class MenuRights {
public:
  MenuRights();
  // Whether aTradeCode is a TR_CODE of the rights table.
  bool HasRight(const std::string& aTradeCode) const;
  // Whether the function appears in menus (attribute position 8 is "0").
  bool InMenu(const std::string& aTradeCode) const;

private:
  std::vector<std::string> FRights;     // sorted
  std::vector<std::string> FMenuCodes;  // sorted
};

// One group tab: its group code ("" for the quick menu) and its name.
struct ModuleGroupTab {
  std::string Code;
  std::string Name;
};

// The tabs in order: the quick menu first when aQuickMenuName is given,
// then each group of the rights table, in row order, that holds a menu
// function.
std::vector<ModuleGroupTab> ModuleGroupTabs(const MenuRights& aRights, const std::string* aQuickMenuName);

// A tab caption written downwards: a blank line, each character on a line
// of its own, a blank.
QString VerticalCaption(const std::string& aName);

// Rebuilds aTree: "系统首页" and "我的收藏", then the business groups of
// aGroupCode with their functions; for the empty code, the groups of
// aQuickMenu (functions the user lacks left out, empty groups removed).
// Selects the first group when there is one, otherwise the start page.
void FillFuncTree(QTreeWidget* aTree, const std::string& aGroupCode, const std::vector<QuickMenuGroup>& aQuickMenu,
                  const MenuRights& aRights);

} // namespace ky
