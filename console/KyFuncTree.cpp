/*
 * Builds the function navigation from the rights table and the trade-code table. MenuRights holds
 * two sorted code lists, and ModuleGroupTabs, RightsGroups and QuickMenuGroups pass rows through
 * them. FillFuncTree puts the start page and favorites nodes before the groups and swaps
 * everything into the tree with signals blocked. Each tree node and list item carries its
 * TFuncInfo under one user role, written by SetFuncInfo and read back by FuncInfoOf.
 */
#include "KyFuncTree.h"

#include "KyConsoleIcons.h"
#include "KyModuleLookup.h"
#include "KyQtText.h"
#include "KyShareUnit.h"
#include "KyStrQuery.h"
#include "KyText.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QListWidgetItem>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ky {

namespace {

// Every reader and writer of TFuncInfo must use this same role, or FuncInfoOf returns a default
// record.
constexpr int kFuncInfoRole = Qt::UserRole + 1;

// The field number of aName in aQuery, 0 without a table or field.
int FieldNo(const TKyStrQuery* aQuery, const char* aName) { return aQuery ? aQuery->FieldNo(aName) : 0; }

// Field number 0 stands for a missing column and gives an empty string without touching the table,
// so aQuery may be null only in that case.
std::string Value(const TKyStrQuery* aQuery, int aFieldNo, int aRecNo) {
  return aFieldNo ? std::string(aQuery->GetFieldValueView(aFieldNo, aRecNo)) : std::string();
}

// aSorted must be in ascending order, as MenuRights keeps both of its lists; otherwise the binary
// search misses codes.
bool Contains(const std::vector<std::string>& aSorted, const std::string& aCode) {
  return std::binary_search(aSorted.begin(), aSorted.end(), aCode);
}

} // namespace

TFuncInfo FuncInfoOf(const QTreeWidgetItem* aItem) {
  return aItem ? aItem->data(0, kFuncInfoRole).value<TFuncInfo>() : TFuncInfo{};
}

TFuncInfo FuncInfoOf(const QListWidgetItem* aItem) {
  return aItem ? aItem->data(kFuncInfoRole).value<TFuncInfo>() : TFuncInfo{};
}

void SetFuncInfo(QTreeWidgetItem* aItem, const TFuncInfo& aInfo) {
  aItem->setData(0, kFuncInfoRole, QVariant::fromValue(aInfo));
}

void SetFuncInfo(QListWidgetItem* aItem, const TFuncInfo& aInfo) {
  aItem->setData(kFuncInfoRole, QVariant::fromValue(aInfo));
}

MenuRights::MenuRights() {
  const TKyStrQuery* rights = gKyUserPopedomQuery;
  if (const int code = FieldNo(rights, "TR_CODE"))
    for (int r = 1; r <= rights->RecordCount(); ++r) FRights.push_back(Value(rights, code, r));
  // Sorted so that HasRight can binary-search; duplicate codes are kept and do no harm.
  std::sort(FRights.begin(), FRights.end());

  // The first row of a code decides, as the single lookup does.
  const TKyStrQuery* trades = gKyTradeCodeQuery;
  // Without either column FMenuCodes stays empty, and InMenu is false for every code.
  const int code = FieldNo(trades, "TR_CODE");
  const int attribute = FieldNo(trades, "ATTRIBUTE");
  if (code && attribute) {
    // The views point into the trades table and live only during this loop; FMenuCodes stores
    // owned copies.
    std::unordered_set<std::string_view> seen;
    for (int r = 1; r <= trades->RecordCount(); ++r) {
      const std::string_view trCode = trades->GetFieldValueView(code, r);
      if (!seen.insert(trCode).second) continue;
      const std::string_view attr = trades->GetFieldValueView(attribute, r);
      // Position 8 is index 7: "00000000" is in menus, while a seven-character attribute is not.
      if (attr.size() >= 8 && attr[7] == '0') FMenuCodes.emplace_back(trCode);
    }
  }
  std::sort(FMenuCodes.begin(), FMenuCodes.end());
}

bool MenuRights::HasRight(const std::string& aTradeCode) const { return Contains(FRights, aTradeCode); }

bool MenuRights::InMenu(const std::string& aTradeCode) const { return Contains(FMenuCodes, aTradeCode); }

std::vector<ModuleGroupTab> ModuleGroupTabs(const MenuRights& aRights, const std::string* aQuickMenuName) {
  std::vector<ModuleGroupTab> tabs;
  if (aQuickMenuName) tabs.push_back({std::string(), *aQuickMenuName});
  const TKyStrQuery* rights = gKyUserPopedomQuery;
  const int code = FieldNo(rights, "TR_CODE");
  const int group = FieldNo(rights, "RESERVED1");
  const int groupName = FieldNo(rights, "RESERVED2");
  if (!code) return tabs;
  std::vector<std::string> listed;
  // When the quick menu is given, its empty code is listed first, so rights rows with an empty
  // RESERVED1 add no second empty-code tab.
  for (const ModuleGroupTab& tab : tabs) listed.push_back(tab.Code);
  for (int r = 1; r <= rights->RecordCount(); ++r) {
    if (!aRights.InMenu(Value(rights, code, r))) continue;
    std::string groupCode = Value(rights, group, r);
    // The search keeps first-row order and the first row's group name: rows with groups A, B, A
    // give tabs A, B.
    if (std::find(listed.begin(), listed.end(), groupCode) != listed.end()) continue;
    listed.push_back(groupCode);
    tabs.push_back({std::move(groupCode), Value(rights, groupName, r)});
  }
  return tabs;
}

// "业务" becomes two spaces and a newline, "业", a newline, "务", a newline, then a final space.
QString VerticalCaption(const std::string& aName) {
  QString caption = QStringLiteral("  \n");
  for (const QChar ch : Q(aName)) {
    caption += ch;
    caption += QLatin1Char('\n');
  }
  caption += QLatin1Char(' ');
  return caption;
}

namespace {

QTreeWidgetItem* NewNode(const TFuncInfo& aInfo, int aImage) {
  auto* item = new QTreeWidgetItem(QStringList(Q(aInfo.FuncName)));
  item->setIcon(0, FuncIcon(aImage));
  SetFuncInfo(item, aInfo);
  return item;
}

QTreeWidgetItem* NewGroup(const std::string& aCode, const std::string& aName) {
  return NewNode({aCode, aName, fkGroup}, fiGroup);
}

QTreeWidgetItem* NewFunction(const std::string& aCode, const std::string& aName) {
  return NewNode({aCode, aName, fkFunction}, fiFunction);
}

// The groups of aGroupCode in the order of their first function.
QList<QTreeWidgetItem*> RightsGroups(const std::string& aGroupCode, const MenuRights& aRights) {
  QList<QTreeWidgetItem*> groups;
  const TKyStrQuery* rights = gKyUserPopedomQuery;
  const int code = FieldNo(rights, "TR_CODE");
  if (!code) return groups;
  const int name = FieldNo(rights, "TR_NAME");
  const int group = FieldNo(rights, "RESERVED1");
  const int busiCode = FieldNo(rights, "BUSI_CODE");
  const int busiName = FieldNo(rights, "BUSI_NAME");
  std::unordered_map<std::string, QTreeWidgetItem*> byCode;
  for (int r = 1; r <= rights->RecordCount(); ++r) {
    if (rights->GetFieldValueView(group, r) != aGroupCode) continue;
    const std::string trCode = Value(rights, code, r);
    if (!aRights.InMenu(trCode)) continue;
    std::string busi = Value(rights, busiCode, r);
    // The reference inserts a null entry the first time a BUSI_CODE appears, so each business
    // group is created once, in the order of its first function row.
    QTreeWidgetItem*& node = byCode[busi];
    if (!node) {
      node = NewGroup(busi, Value(rights, busiName, r));
      groups.append(node);
    }
    node->addChild(NewFunction(trCode, Value(rights, name, r)));
  }
  return groups;
}

QList<QTreeWidgetItem*> QuickMenuGroups(const std::vector<QuickMenuGroup>& aQuickMenu, const MenuRights& aRights) {
  QList<QTreeWidgetItem*> groups;
  for (const QuickMenuGroup& group : aQuickMenu) {
    QTreeWidgetItem* node = NewGroup(group.GroupCode, group.GroupName);
    for (const std::string& trade : group.TradeCodes)
      if (aRights.HasRight(trade) && aRights.InMenu(trade)) node->addChild(NewFunction(trade, KyGetModuleName(trade)));
    // No tree owns the node yet, so an empty group must be deleted here.
    if (node->childCount() == 0)
      delete node;
    else
      groups.append(node);
  }
  return groups;
}

} // namespace

void FillFuncTree(QTreeWidget* aTree, const std::string& aGroupCode, const std::vector<QuickMenuGroup>& aQuickMenu,
                  const MenuRights& aRights) {
  QList<QTreeWidgetItem*> nodes;
  nodes.append(NewNode({"StartPage", "系统首页", fkStartPage}, fiStartPage));
  nodes.append(NewNode({"MyFavorite", "我的收藏", fkFavorite}, fiFavorite));
  nodes.append(aGroupCode.empty() ? QuickMenuGroups(aQuickMenu, aRights) : RightsGroups(aGroupCode, aRights));

  // Clearing and refilling happen with signals blocked, and the earlier blocked state is restored
  // rather than forced to false.
  const bool blocked = aTree->blockSignals(true);
  aTree->setUpdatesEnabled(false);
  aTree->clear();
  aTree->addTopLevelItems(nodes);
  aTree->setUpdatesEnabled(true);
  aTree->blockSignals(blocked);
  // Index 2 is the first group when one exists, otherwise the start page at 0; signals are already
  // restored, so listeners see this selection.
  aTree->setCurrentItem(aTree->topLevelItem(aTree->topLevelItemCount() > 2 ? 2 : 0));
}

} // namespace ky
